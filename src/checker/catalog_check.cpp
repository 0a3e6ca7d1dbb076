// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/catalog_check.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/duplicate_keys.h"
#include "catalog/loader.h"
#include "catalog/plist_limits.h"
#include "checker/mirror_findings.h"
#include "platform/ascii_text.h"

namespace orvalia::checker {

namespace {

// What the app does with a document it cannot use, for the end of a finding's line.
constexpr std::string_view kDroppedSilently =
    "the app drops the catalog without a message and shows no builds";
// Parse failures end with kParseFailed; a body that parses but has the wrong shape ends with
// kDroppedSilently.
constexpr std::string_view kParseFailed = "the app reports a parse error and shows no builds";

// Skips a UTF-8 byte order mark, then spaces, tabs, carriage returns and line feeds; a body of
// nothing else gives an empty view.
std::string_view withoutLeadingSpace(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Names what an unparsable body most likely is, so the publisher knows where to look.
Finding unparsableBody(std::span<const char> body, bool binaryForm) {
    const std::string_view text(body.data(), body.size());
    const std::string_view start = withoutLeadingSpace(text);
    // Only the first 1024 bytes, lowercased, are searched for HTML, so a long body costs no more
    // and the test ignores case.
    const std::string head = asciiLowercase(start.substr(0, 1024));
    // Only a body with no bytes at all is BodyEmpty; one of blanks alone matches none of the HTML
    // or JSON tests and gets a later finding.
    if (body.empty()) {
        return makeFinding(FindingCode::BodyEmpty, std::nullopt,
                           "The body is empty: " + std::string(kParseFailed));
    }
    // An "<html" or "<body" tag anywhere in the head counts, not only at its start.
    if (head.starts_with("<!doctype html") || head.starts_with("<html") ||
        head.find("<html") != std::string::npos || head.find("<body") != std::string::npos) {
        return makeFinding(FindingCode::BodyHtml, std::nullopt,
                           "The body is an HTML page (a server's error page?), not a property "
                           "list: " +
                               std::string(kParseFailed));
    }
    // JSON needs the whole text after the blanks to parse as JSON, not just an opening brace or
    // bracket; accept returns false rather than throwing.
    if ((start.starts_with('{') || start.starts_with('[')) && nlohmann::json::accept(start)) {
        return makeFinding(FindingCode::BodyJson, std::nullopt,
                           "The body is JSON, not a property list: " + std::string(kParseFailed));
    }
    // Once the reader took the body for the binary form, the XML tests below are skipped.
    if (binaryForm) {
        return makeFinding(FindingCode::BodyNotPlist, std::nullopt,
                           "The body is a damaged or truncated binary property list: " +
                               std::string(kParseFailed));
    }
    // "<?xml" must be lowercase, while "<plist" is matched in any case.
    if (start.starts_with("<?xml") || startsWithNoCase(start, "<plist")) {
        return makeFinding(
            FindingCode::BodyNotPlist, std::nullopt,
            "The body is XML but not a well-formed property list: " + std::string(kParseFailed));
    }
    return makeFinding(
        FindingCode::BodyNotPlist, std::nullopt,
        "The body is neither an XML nor a binary property list: " + std::string(kParseFailed));
}

// Why the app drops a dictionary: "order" is missing, is no array, or holds a non-string.
Finding missingOrder(const CatalogReading::OrderFault& fault) {
    const std::string key(keys::kOrder);
    // PLIST_NONE here means the dictionary has no "order" key at all.
    if (fault.type == PLIST_NONE) {
        return makeFinding(FindingCode::OrderMissing, key,
                           "There is no \"order\" array: " + std::string(kDroppedSilently));
    }
    if (fault.type != PLIST_ARRAY) {
        return makeFinding(FindingCode::OrderNotArray, key,
                           "\"order\" is " + typeName(fault.type) +
                               ", not an array of entry keys: " + std::string(kDroppedSilently));
    }
    std::string more;
    // Example: nonStrings 3 with the first at item 0 reads "item 0 is ..., not a string (and 2
    // more)".
    if (fault.nonStrings > 1) {
        more = " (and " + std::to_string(fault.nonStrings - 1) + " more)";
    }
    return makeFinding(FindingCode::OrderNotStrings, key,
                       "\"order\" item " + std::to_string(fault.firstNonString) + " is " +
                           typeName(fault.firstNonStringType) + ", not a string" + more + ": " +
                           std::string(kDroppedSilently));
}

// A key that a dictionary gives twice: the app reads one of the two as the form's reader takes it,
// and an entry that gives "rollout" or "critical" twice is held for every install.
void addDuplicateKeys(CatalogReport& report, std::span<const char> body, const Catalog& catalog) {
    for (const DuplicateKey& duplicate : findDuplicateKeys(body, catalog)) {
        // Three places: the top level (no entry), a dictionary nested in an entry (`within` names
        // it), or the entry's own dictionary.
        std::string where = duplicate.entry ? "" : "The top level";
        if (duplicate.entry && !duplicate.within.empty()) {
            where = "The dictionary at " + duplicate.within + " in this entry";
        } else if (duplicate.entry) {
            where = "This entry";
        }
        std::string lines;
        if (duplicate.firstLine && duplicate.secondLine) {
            lines = " (lines " + std::to_string(*duplicate.firstLine) + " and " +
                    std::to_string(*duplicate.secondLine) + ")";
        }
        // Only "rollout" or "critical" given twice at an entry's own level holds the build; the
        // same keys repeated elsewhere get the form-specific text.
        const bool phaseKey = duplicate.entry && duplicate.within.empty() &&
                              (duplicate.key == keys::kRollout || duplicate.key == keys::kCritical);
        const std::string reads =
            phaseKey ? "nothing says which was meant, so the background check holds this build "
                       "for every install, as for an unreadable \"rollout\" (give it once)"
            : report.binaryForm
                ? "the app reads the first and ignores the other, while the XML form of the "
                  "same catalog would read the last (give it once)"
                : "the app reads the last and ignores the other, while the binary form of the "
                  "same catalog would read the first (give it once)";
        // The finding is filed under the entry's key, or under the duplicated key itself at the
        // top level.
        Finding finding = makeFinding(
            FindingCode::DuplicateDictKey, duplicate.entry.value_or(duplicate.key),
            where + " gives the key " + inQuotes(duplicate.key) + " twice" + lines + ": " + reads);
        // Points at the second occurrence, or at no line when the finder gave none.
        finding.line = duplicate.secondLine;
        report.findings.push_back(std::move(finding));
    }
}

}  // namespace

// Reads the body once; the three ways a reading fails each end with one finding and no entry
// checks, and only a loaded catalog goes on to the duplicate-key, entry and mirror-list checks, in
// that order.
CatalogReport checkCatalog(std::span<const char> body, const CheckOptions& options) {
    CatalogReport report;
    report.bodyBytes = body.size();
    CatalogReading reading = readCatalog(body);
    report.binaryForm = reading.binaryForm;
    switch (reading.outcome) {
        case CatalogReading::Outcome::NotPropertyList:
            report.outcome = CatalogReport::Outcome::NotPropertyList;
            // The line the app prints, with the reader's parse error appended.
            report.appLine = std::string(kParseErrorLine) + reading.parseError;
            // When the guard reports Parsable or Malformed, the body's content is diagnosed; any
            // other guard value gives BodyOverLimit with the reader's parse error as the reason.
            report.findings.push_back(
                reading.limits == PlistGuard::Parsable || reading.limits == PlistGuard::Malformed
                    ? unparsableBody(body, reading.binaryForm)
                    : makeFinding(FindingCode::BodyOverLimit, std::nullopt,
                                  "The body breaks a limit that keeps the app's memory bounded: " +
                                      reading.parseError + ": " + std::string(kParseFailed)));
            return report;
        case CatalogReading::Outcome::RootNotDictionary:
            report.outcome = CatalogReport::Outcome::RootNotDictionary;
            report.findings.push_back(
                makeFinding(FindingCode::RootNotDictionary, std::nullopt,
                            "The root is " + typeName(reading.rootType) +
                                ", not a dictionary: " + std::string(kDroppedSilently)));
            return report;
        case CatalogReading::Outcome::NoOrder:
            report.outcome = CatalogReport::Outcome::NoOrder;
            report.findings.push_back(missingOrder(reading.orderFault));
            return report;
        case CatalogReading::Outcome::Loaded:
            break;
    }
    report.outcome = CatalogReport::Outcome::Loaded;
    // The order is moved out of the reading while its catalog stays in place for the checks below.
    report.order = std::move(reading.order);
    addDuplicateKeys(report, body, *reading.catalog);
    checkEntries(report, *reading.catalog, options);
    checkMirrorList(report, *reading.catalog, options.hostFolders);
    return report;
}

CatalogReport checkDownload(const HttpResult& result, const CheckOptions& options) {
    // A download with no body is Unreadable and is not parsed; appLine is set only when there is
    // an error text, and readError falls back to a fixed phrase.
    if (!result.body) {
        CatalogReport report;
        report.outcome = CatalogReport::Outcome::Unreadable;
        if (result.error) {
            report.readError = *result.error;
            report.appLine = std::string(kFetchErrorLine) + *result.error;
        } else {
            report.readError = "the server sent no body";
        }
        return report;
    }
    // Any body is checked, whatever HTTP status came with it.
    return checkCatalog(std::span<const char>(*result.body), options);
}

}  // namespace orvalia::checker
