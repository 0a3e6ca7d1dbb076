// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_source.h"
#include "catalog/mirrors.h"
#include "catalog/signature_check.h"
#include "checker/catalog_check.h"
#include "checker/catalog_input.h"
#include "checker/commands.h"
#include "checker/machine_reports.h"
#include "checker/signature_findings.h"
#include "checker/text_report.h"
#include "checker/xml_lines.h"
#include "platform/output.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

// A source that cannot be checked: its problem goes to standard error, and the machine reports
// carry it as a source that could not be read, with the line the app prints for that download.
CatalogReport unreadable(const std::string& source, const CatalogRead& input) {
    printProblem(*input.problem);
    CatalogReport report;
    // What the app prints for a download that took place: an answer of an error status still
    // has a body, which the app reads as a catalog.
    if (isHttpsAddress(source) && (input.result.body || input.result.failure)) {
        report = checkDownload(input.result);
    }
    report.source = source;
    report.outcome = CatalogReport::Outcome::Unreadable;
    report.readError = *input.problem;
    report.order.clear();
    report.findings.clear();
    report.builds.clear();
    return report;
}

// The catalog host's folders for a source: the build's own, and the source's when it is an
// address.
std::vector<std::string> hostFolders(const std::string& source) {
    std::vector<std::string> folders{folderOf(CatalogSource::forThisBuild().catalogUrl)};
    if (isHttpsAddress(source)) {
        folders.push_back(folderOf(source));
    }
    return folders;
}

// Reads and checks one source.
CatalogReport checkSource(const std::string& source, const CheckArguments& arguments,
                          const std::vector<PublicKey>& keys, const ToolEnvironment& environment) {
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    const CatalogRead input = readCatalogSource(source, caFile);
    if (input.problem) {
        return unreadable(source, input);
    }
    CheckOptions options;
    options.allBuilds = arguments.all;
    options.hostFolders = hostFolders(source);
    CatalogReport report = checkDownload(input.result, options);
    report.source = source;
    const std::string& body = *input.result.body;
    if (const auto lines = scanXmlLines(body)) {
        addFindingLines(report, *lines);
    }
    if (!keys.empty()) {
        const SignatureInput signature = readSignatureInput(source, arguments.signature, caFile);
        if (signature.problem) {
            return unreadable(source, {.result = {}, .problem = signature.problem});
        }
        std::optional<std::string_view> text;
        if (signature.text) {
            text = *signature.text;
        }
        checkReportSignature(report, std::span<const char>(body), text, signature.source, keys,
                             secondsNow(), signature.missingReason);
        if (report.signature && report.signature->keyIndex && keys.size() > 1) {
            report.signature->signedWith = arguments.publicKeys[*report.signature->keyIndex];
        }
    }
    return report;
}

void printReports(const std::vector<CatalogReport>& reports, const CheckArguments& arguments,
                  const ToolEnvironment& environment) {
    switch (arguments.format) {
        case ReportFormat::Json:
            // One source keeps the single document that scripts have read all along.
            printLine(reports.size() == 1 ? jsonReport(reports.front()) : jsonReports(reports));
            break;
        case ReportFormat::Sarif:
            printLine(sarifReport(reports));
            break;
        case ReportFormat::Github:
            for (const CatalogReport& report : reports) {
                for (const std::string& line : githubAnnotations(report)) {
                    printLine(line);
                }
            }
            break;
        case ReportFormat::Text: {
            TextOptions text;
            text.colour = environment.colour;
            text.allBuilds = arguments.all;
            bool first = true;
            for (const CatalogReport& report : reports) {
                // A source that could not be read said so on standard error.
                if (report.outcome == CatalogReport::Outcome::Unreadable) {
                    continue;
                }
                if (!first && !arguments.quiet) {
                    printLine("");
                }
                first = false;
                const auto lines =
                    arguments.quiet ? findingLines(report) : textReport(report, text);
                for (const std::string& line : lines) {
                    printLine(line);
                }
            }
            break;
        }
    }
}

}  // namespace

int runCheck(const CheckArguments& arguments, const ToolEnvironment& environment) {
    std::string problem;
    const auto keys = readPublicKeys(arguments.publicKeys, problem);
    if (!keys) {
        return usageError(problem);
    }
    int status = 0;
    std::vector<CatalogReport> reports;
    for (const std::string& source : arguments.sources) {
        reports.push_back(checkSource(source, arguments, *keys, environment));
        status = std::max(status, exitStatus(reports.back(), arguments.strict));
    }
    printReports(reports, arguments, environment);
    return status;
}

}  // namespace orvalia::checker
