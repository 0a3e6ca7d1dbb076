// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/machine_reports.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "catalog/picker_rows.h"
#include "checker/text_report.h"
#include "generated/build_config.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

// The name written to the JSON "outcome" field.
const char* outcomeName(CatalogReport::Outcome outcome) {
    switch (outcome) {
        case CatalogReport::Outcome::Unreadable:
            return "unreadable";
        case CatalogReport::Outcome::NotPropertyList:
            return "not-property-list";
        case CatalogReport::Outcome::RootNotDictionary:
            return "root-not-dictionary";
        case CatalogReport::Outcome::NoOrder:
            return "no-order";
        case CatalogReport::Outcome::Loaded:
            return "loaded";
    }
    // Reached only for a value outside the listed enumerators, which falls back to "unreadable".
    return "unreadable";
}

// The main screen's state after this body: Loading until a catalog is stored.
const char* screenName(const CatalogReport& report) {
    // A catalog that loaded but whose signature was checked and refused counts as not stored, so
    // the screen stays Loading. A report with no signature summary is judged on its outcome alone.
    if (report.outcome != CatalogReport::Outcome::Loaded ||
        (report.signature && !report.signature->accepted)) {
        return "Loading";
    }
    return report.order.empty() ? "Empty" : "Ready";
}

// Null rather than an empty string when the field does not apply, so a script can tell "absent"
// from "empty".
nlohmann::ordered_json optionalText(bool present, const std::string& text) {
    return present ? nlohmann::ordered_json(text) : nlohmann::ordered_json(nullptr);
}
// GitHub's workflow commands end a value at a line break, and a property also at "," or ":".
std::string githubEscaped(std::string_view text, bool property) {
    // The check runs one character at a time, so a '%' that this loop writes is never encoded
    // again. "a:b%" as a property becomes "a%3Ab%25"; as a message the ':' stays.
    std::string out;
    for (const char c : text) {
        if (c == '%') {
            out += "%25";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else if (property && c == ':') {
            out += "%3A";
        } else if (property && c == ',') {
            out += "%2C";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A source as a SARIF artifact location: a file path percent-encoded as a URI reference; an
// address as given.
std::string artifactUri(std::string_view source) {
    // An https address passes unchanged. Any other source is treated as a file path.
    if (isHttpsAddress(source)) {
        return std::string(source);
    }
    // Letters, digits, the unreserved marks, '/' and the URI sub-delimiters with ':' and '@' pass
    // as they are. Every other byte, non-ASCII UTF-8 bytes included, is written as %XX.
    static constexpr std::string_view kAllowed = "-._~/!$&'()*+,;=:@";
    std::string uri;
    for (const char c : source) {
        const auto byte = static_cast<unsigned char>(c);
        // isalnum gets the byte as unsigned char because a negative char argument is undefined
        // behaviour.
        if (std::isalnum(byte) != 0 || kAllowed.find(c) != std::string_view::npos) {
            uri.push_back(c);
        } else {
            static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
            uri += '%';
            // High nibble first, then low, in uppercase hex: a space (0x20) becomes "%20" and the
            // byte 0xC3 becomes "%C3".
            uri += kHexDigits[byte >> 4];
            uri += kHexDigits[byte & 0xF];
        }
    }
    return uri;
}

// ordered_json keeps keys in the order they are inserted, so the fields always appear in this
// order.
nlohmann::ordered_json jsonDocument(const CatalogReport& report) {
    using json = nlohmann::ordered_json;
    json document = {
        {"source", report.source},
        {"outcome", outcomeName(report.outcome)},
        {"readError",
         optionalText(report.outcome == CatalogReport::Outcome::Unreadable, report.readError)},
        {"appLine", report.appLine ? json(*report.appLine) : json(nullptr)},
        {"screen", screenName(report)},
    };
    // An unreadable source has no body, so "bytes" and "form" are left out. A body that is not a
    // property list has a size but a null form.
    if (report.outcome != CatalogReport::Outcome::Unreadable) {
        document["bytes"] = report.bodyBytes;
        document["form"] = report.outcome == CatalogReport::Outcome::NotPropertyList
                               ? json(nullptr)
                               : json(report.binaryForm ? "binary" : "xml");
    }
    if (report.outcome == CatalogReport::Outcome::Loaded) {
        document["order"] = report.order;
        // The first key of "order" is the selected one. An empty order gives an empty string, not
        // null.
        document["selected"] = report.order.empty() ? std::string() : report.order.front();
        json groups = json::array();
        for (const ReleaseGroup& group : report.releaseGroups) {
            groups.push_back({{"name", group.name},
                              {"label", releaseGroupLabel(group.name)},
                              {"builds", group.builds}});
        }
        document["releaseGroups"] = std::move(groups);
        document["nightlyBuilds"] = report.nightlyBuilds;
        document["listedNowhere"] = report.listedNowhere;
        json builds = json::array();
        for (const BuildDetails& build : report.builds) {
            // A build without an entry gets null texts and false flags, so no flag reads true for
            // a missing entry.
            const bool has = build.hasEntry;
            builds.push_back({
                {"key", build.key},
                {"hasEntry", has},
                {"title", optionalText(has, build.title)},
                {"changelog", optionalText(has, build.changelog)},
                {"size", optionalText(has, build.size)},
                {"helperver", optionalText(has, build.announcedHelperVersion)},
                {"updateAlert", has && build.updateAlert},
                {"installRequest", optionalText(has, build.installRequest)},
                {"installRequestAccepted", has && build.installRequestAccepted},
                {"helperRequest", optionalText(has, build.helperRequest)},
                {"helperRequestAccepted", has && build.helperRequestAccepted},
            });
        }
        document["builds"] = std::move(builds);
        json phases = json::array();
        for (const BuildPhase& phase : report.phases) {
            phases.push_back({
                {"key", phase.key},
                {"rollout", phase.rollout ? json(*phase.rollout) : json(nullptr)},
                {"rolloutGiven", phase.rolloutGiven},
                {"critical", phase.critical},
                {"heldBecause", phase.heldBecause ? json(*phase.heldBecause) : json(nullptr)},
            });
        }
        document["rollouts"] = std::move(phases);
    }
    json findings = json::array();
    for (const Finding& finding : report.findings) {
        findings.push_back({
            {"severity", std::string(severityName(finding.severity))},
            {"code", finding.code},
            {"key", finding.key ? json(*finding.key) : json(nullptr)},
            {"message", finding.message},
            {"line", finding.line ? json(*finding.line) : json(nullptr)},
        });
    }
    document["findings"] = std::move(findings);
    // Each count is computed from report.findings by report.count.
    document["errors"] = report.count(Severity::Error);
    document["warnings"] = report.count(Severity::Warning);
    document["notes"] = report.count(Severity::Note);
    // "signature" is null when no signature was checked. Inside it, "reason" is null once
    // accepted, and "form" is null until a key id was read.
    if (report.signature) {
        const SignatureSummary& signature = *report.signature;
        document["signature"] = {
            {"source", signature.source},
            {"accepted", signature.accepted},
            {"reason", signature.accepted ? json(nullptr) : json(signature.reason)},
            {"keyId", signature.keyId ? json(*signature.keyId) : json(nullptr)},
            {"form",
             signature.keyId ? json(signature.prehashed ? "prehashed" : "pure") : json(nullptr)},
            {"trustedComment",
             signature.trustedComment ? json(*signature.trustedComment) : json(nullptr)},
            {"timestamp", signature.timestamp ? json(*signature.timestamp) : json(nullptr)},
            {"expires", signature.expires ? json(*signature.expires) : json(nullptr)},
            {"signedWith", signature.signedWith ? json(*signature.signedWith) : json(nullptr)},
        };
    } else {
        document["signature"] = nullptr;
    }
    return document;
}

}  // namespace

std::string jsonReport(const CatalogReport& report) {
    using json = nlohmann::ordered_json;
    return jsonDocument(report).dump(2, ' ', false, json::error_handler_t::replace);
}

// Each element is the document that jsonReport would print. An empty vector gives "[]".
std::string jsonReports(const std::vector<CatalogReport>& reports) {
    using json = nlohmann::ordered_json;
    json documents = json::array();
    for (const CatalogReport& report : reports) {
        documents.push_back(jsonDocument(report));
    }
    return documents.dump(2, ' ', false, json::error_handler_t::replace);
}

// Rules are gathered across all reports in the order their codes first appear, one per code.
// ruleIds stays in step with the rules array, index for index, so a result's ruleIndex points at
// its own rule.
std::string sarifReport(const std::vector<CatalogReport>& reports) {
    using json = nlohmann::ordered_json;
    json rules = json::array();
    std::vector<std::string> ruleIds;
    json results = json::array();
    // A source that could not be read has no findings: the run says it did not succeed, naming
    // the source and why, so that a scan that read nothing never shows as clean.
    json notifications = json::array();
    for (const CatalogReport& report : reports) {
        // Only an unreadable source adds a notification, and any one notification makes
        // executionSuccessful false.
        if (report.outcome == CatalogReport::Outcome::Unreadable) {
            notifications.push_back(
                {{"level", "error"},
                 {"message",
                  {{"text", "Could not read " + report.source + ": " + report.readError}}},
                 {"locations", json::array({{{"physicalLocation",
                                              {{"artifactLocation",
                                                {{"uri", artifactUri(report.source)}}}}}}})}});
        }
        for (const Finding& finding : report.findings) {
            // A linear search over the codes seen so far. A new code is appended to ruleIds and to
            // rules together, keeping their indices equal.
            auto rule = std::ranges::find(ruleIds, finding.code);
            if (rule == ruleIds.end()) {
                // An unknown code (null kind) still gets a rule: its description is the code
                // itself, and its default level is this first finding's own severity.
                const FindingKind* kind = findingKind(finding.code);
                ruleIds.push_back(finding.code);
                rules.push_back(
                    {{"id", finding.code},
                     {"name", finding.code},
                     {"shortDescription",
                      {{"text", kind != nullptr ? std::string(kind->description) : finding.code}}},
                     {"defaultConfiguration",
                      {{"level", std::string(severityName(kind != nullptr ? kind->severity
                                                                          : finding.severity))}}}});
                // Taken afresh because push_back may have reallocated ruleIds; it points at the id
                // just appended.
                rule = ruleIds.end() - 1;
            }
            // Every result is located at its report's source. A known line adds a region whose
            // startLine is that line.
            json physical = {{"artifactLocation", {{"uri", artifactUri(report.source)}}}};
            if (finding.line) {
                physical["region"] = {{"startLine", *finding.line}};
            }
            json result = {
                {"ruleId", finding.code},
                {"ruleIndex", rule - ruleIds.begin()},
                {"level", std::string(severityName(finding.severity))},
                {"message", {{"text", keyedMessage(finding)}}},
                {"locations", json::array({{{"physicalLocation", std::move(physical)}}})},
            };
            // The catalog key goes into the result's property bag, as the result has no field of
            // its own for it.
            if (finding.key) {
                result["properties"] = {{"key", *finding.key}};
            }
            results.push_back(std::move(result));
        }
    }
    // All reports share one run. Its tool version comes from the build configuration.
    const json log = {
        {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", json::array({{
                     {"tool",
                      {{"driver",
                        {{"name", "orvalia-catalog"},
                         {"version", build::kVersion},
                         {"rules", std::move(rules)}}}}},
                     {"invocations",
                      json::array({{{"executionSuccessful", notifications.empty()},
                                    {"toolExecutionNotifications", std::move(notifications)}}})},
                     {"results", std::move(results)},
                 }})},
    };
    return log.dump(2, ' ', false, json::error_handler_t::replace);
}

// One workflow command per finding, for example "::warning
// file=cat.plist,line=12,title=code::text". The file and title are escaped as properties; the
// message is escaped only for '%' and line breaks.
std::vector<std::string> githubAnnotations(const CatalogReport& report) {
    std::vector<std::string> lines;
    for (const Finding& finding : report.findings) {
        // GitHub's workflow commands name the lowest level "notice".
        const std::string_view level =
            finding.severity == Severity::Note ? "notice" : severityName(finding.severity);
        std::string line =
            "::" + std::string(level) + " file=" + githubEscaped(report.source, true);
        if (finding.line) {
            line += ",line=" + std::to_string(*finding.line);
        }
        // printable runs before githubEscaped, so the escaping works on printable's output.
        line += ",title=" + githubEscaped(finding.code, true) +
                "::" + githubEscaped(printable(keyedMessage(finding)), false);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace orvalia::checker
