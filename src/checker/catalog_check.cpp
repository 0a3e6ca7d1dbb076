// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/catalog_check.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/loader.h"
#include "catalog/plist_limits.h"
#include "checker/mirror_findings.h"
#include "platform/ascii_text.h"

namespace orvalia::checker {

namespace {

// What the app does with a document it cannot use, for the end of a finding's line.
constexpr std::string_view kDroppedSilently =
    "the app drops the catalog without a message and shows no builds";
constexpr std::string_view kParseFailed = "the app reports a parse error and shows no builds";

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
    const std::string head = asciiLowercase(start.substr(0, 1024));
    if (body.empty()) {
        return makeFinding(FindingCode::BodyEmpty, std::nullopt,
                           "The body is empty: " + std::string(kParseFailed));
    }
    if (head.starts_with("<!doctype html") || head.starts_with("<html") ||
        head.find("<html") != std::string::npos || head.find("<body") != std::string::npos) {
        return makeFinding(FindingCode::BodyHtml, std::nullopt,
                           "The body is an HTML page (a server's error page?), not a property "
                           "list: " +
                               std::string(kParseFailed));
    }
    if ((start.starts_with('{') || start.starts_with('[')) && nlohmann::json::accept(start)) {
        return makeFinding(FindingCode::BodyJson, std::nullopt,
                           "The body is JSON, not a property list: " + std::string(kParseFailed));
    }
    if (binaryForm) {
        return makeFinding(FindingCode::BodyNotPlist, std::nullopt,
                           "The body is a damaged or truncated binary property list: " +
                               std::string(kParseFailed));
    }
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
    if (fault.nonStrings > 1) {
        more = " (and " + std::to_string(fault.nonStrings - 1) + " more)";
    }
    return makeFinding(FindingCode::OrderNotStrings, key,
                       "\"order\" item " + std::to_string(fault.firstNonString) + " is " +
                           typeName(fault.firstNonStringType) + ", not a string" + more + ": " +
                           std::string(kDroppedSilently));
}

}  // namespace

CatalogReport checkCatalog(std::span<const char> body, const CheckOptions& options) {
    CatalogReport report;
    report.bodyBytes = body.size();
    CatalogReading reading = readCatalog(body);
    report.binaryForm = reading.binaryForm;
    switch (reading.outcome) {
        case CatalogReading::Outcome::NotPropertyList:
            report.outcome = CatalogReport::Outcome::NotPropertyList;
            report.appLine = std::string(kParseErrorLine) + reading.parseError;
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
    report.order = std::move(reading.order);
    checkEntries(report, *reading.catalog, options);
    checkMirrorList(report, *reading.catalog, options.hostFolders);
    return report;
}

CatalogReport checkDownload(const HttpResult& result, const CheckOptions& options) {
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
    return checkCatalog(std::span<const char>(*result.body), options);
}

}  // namespace orvalia::checker
