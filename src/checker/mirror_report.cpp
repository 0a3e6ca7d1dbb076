// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/mirror_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "catalog/signature_check.h"
#include "checker/text_report.h"

namespace orvalia::checker {

namespace {

// What the place serves, in one line: the signature's word on it.
std::string servedText(const PlaceReport& place, bool isCatalog) {
    const CatalogReport& report = place.report;
    // Why a place is not reached or refused is its finding's to say.
    if (!place.reached()) {
        return "not reached";
    }
    // The catalog is the reference, so only mirrors get the "same" or "different catalog" prefix.
    std::string text = isCatalog       ? std::string()
                       : place.differs ? "a different catalog, "
                                       : "the same catalog, ";
    if (!place.accepted()) {
        return text + "refused by the app";
    }
    // `accepted()` holds only with a signature present, which this dereference relies on.
    const SignatureSummary& signature = *report.signature;
    // A missing key id is shown as "?".
    text += "signed with key " + signature.keyId.value_or("?");
    if (signature.timestamp) {
        text += " at " + utcTime(*signature.timestamp);
    }
    text += signature.expires
                ? (place.expired ? ", expired at " : ", expires at ") + utcTime(*signature.expires)
                : ", without expiry";
    // The sign picks the wording: positive is older, negative newer, zero equal. For example,
    // 90000 seconds reads as ", 25 hours behind the catalog".
    if (place.behind) {
        text += *place.behind > 0   ? ", " + durationText(*place.behind) + " behind the catalog"
                : *place.behind < 0 ? ", newer than the catalog"
                                    : ", as new as the catalog";
    }
    return text;
}

// One indented line per finding: severity, the message made printable, then the code in
// parentheses.
void addFindingLines(std::vector<std::string>& lines, const CatalogReport& report) {
    for (const Finding& finding : report.findings) {
        lines.push_back("    " + std::string(severityName(finding.severity)) + ": " +
                        printable(finding.message) + " (" + finding.code + ")");
    }
}

// Only errors count; warnings and notes never make a place need attention.
bool needsAttention(const PlaceReport& place) {
    return place.report.count(Severity::Error) > 0;
}

// Fields that mean nothing for a place are null rather than left out, and ordered_json keeps
// insertion order, so every place object has the same keys in the same order.
nlohmann::ordered_json placeJson(const PlaceReport& place, bool isCatalog) {
    using json = nlohmann::ordered_json;
    const CatalogReport& report = place.report;
    const bool signatureRead = report.signature.has_value();
    // This is the signature's own verdict, not `place.accepted()`, which also requires a Loaded
    // outcome; keyId, timestamp and expires follow this one.
    const bool accepted = signatureRead && report.signature->accepted;
    json document = {
        {"address", report.source},
        {"mirror", isCatalog ? json(nullptr) : json(place.mirror)},
        {"listedBy", isCatalog ? json(nullptr) : json(place.builtIn ? "build" : "catalog")},
        {"reached", place.reached()},
        {"readError", place.reached() ? json(nullptr) : json(report.readError)},
        {"accepted", place.accepted()},
        {"reason", place.reached() && !place.accepted()
                       ? json(report.appLine.value_or(signatureRead ? report.signature->reason
                                                                    : std::string()))
                       : json(nullptr)},
        {"keyId", accepted ? json(*report.signature->keyId) : json(nullptr)},
        {"timestamp", accepted && report.signature->timestamp ? json(*report.signature->timestamp)
                                                              : json(nullptr)},
        {"expires",
         accepted && report.signature->expires ? json(*report.signature->expires) : json(nullptr)},
        {"expired", place.expired},
        {"behindSeconds", place.behind ? json(*place.behind) : json(nullptr)},
        {"differs", isCatalog || !place.reached() ? json(nullptr) : json(place.differs)},
    };
    // Messages go in raw, not through `printable`, since the JSON dump escapes them itself.
    json findings = json::array();
    for (const Finding& finding : report.findings) {
        findings.push_back({{"severity", std::string(severityName(finding.severity))},
                            {"code", finding.code},
                            {"message", finding.message}});
    }
    document["findings"] = std::move(findings);
    return document;
}

}  // namespace

// The catalog and its findings come first, then the "mirrors" entries the app passes over, then
// each mirror, then a summary.
std::vector<std::string> mirrorsTextReport(const MirrorWatch& watch) {
    std::vector<std::string> lines;
    lines.push_back("Catalog: " + printable(watch.catalog.report.source));
    lines.push_back("    " + servedText(watch.catalog, true));
    addFindingLines(lines, watch.catalog.report);
    for (const std::string& line : watch.passedOver) {
        lines.push_back("    " + printable(line));
    }
    lines.push_back("");
    // With no mirrors the report ends here, so neither summary line is printed.
    if (watch.mirrors.empty()) {
        lines.push_back("No mirrors: the catalog names none, nor does this build.");
        return lines;
    }
    lines.push_back("Mirrors");
    for (const PlaceReport& mirror : watch.mirrors) {
        lines.push_back("  " + mirror.mirror + (mirror.builtIn ? " (built into this build)" : ""));
        lines.push_back("    " + servedText(mirror, false));
        addFindingLines(lines, mirror.report);
    }
    lines.push_back("");
    const auto count = std::ranges::count_if(watch.mirrors, needsAttention);
    const std::string total = std::to_string(watch.mirrors.size());
    // For example, one good mirror gives "The mirror is good.", and three with one error give "1
    // of 3 mirrors needs attention."
    lines.push_back(count == 0 ? (watch.mirrors.size() == 1 ? "The mirror is good."
                                                            : "All " + total + " mirrors are good.")
                               : std::to_string(count) + " of " + total + " mirrors " +
                                     (count == 1 ? "needs" : "need") + " attention.");
    // The catalog's own errors are not in the mirror count; they get this separate line.
    if (needsAttention(watch.catalog)) {
        lines.push_back("The catalog itself needs attention (see orvalia-catalog check).");
    }
    return lines;
}

std::string mirrorsJsonReport(const MirrorWatch& watch) {
    using json = nlohmann::ordered_json;
    json mirrors = json::array();
    for (const PlaceReport& mirror : watch.mirrors) {
        mirrors.push_back(placeJson(mirror, false));
    }
    const json document = {
        {"catalog", placeJson(watch.catalog, true)},
        {"mirrors", std::move(mirrors)},
        {"passedOver", watch.passedOver},
        {"needAttention", std::ranges::count_if(watch.mirrors, needsAttention)},
    };
    // Indents by two spaces; the replace handler puts U+FFFD in place of invalid UTF-8 instead of
    // throwing.
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

// The catalog's report comes first, then each mirror's, in the order the watch holds them.
std::vector<CatalogReport> mirrorsAsReports(const MirrorWatch& watch) {
    std::vector<CatalogReport> reports{watch.catalog.report};
    for (const PlaceReport& mirror : watch.mirrors) {
        reports.push_back(mirror.report);
    }
    return reports;
}

}  // namespace orvalia::checker
