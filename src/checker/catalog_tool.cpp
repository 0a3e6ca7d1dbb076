// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/catalog_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/catalog_source.h"
#include "catalog/mirrors.h"
#include "catalog/signature_check.h"
#include "checker/catalog_check.h"
#include "checker/catalog_input.h"
#include "checker/command_line.h"
#include "checker/machine_reports.h"
#include "checker/mirror_report.h"
#include "checker/mirror_watch.h"
#include "checker/news_forecast.h"
#include "checker/news_report.h"
#include "checker/signature_findings.h"
#include "checker/text_report.h"
#include "checker/xml_lines.h"
#include "generated/build_config.h"
#include "platform/output.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

constexpr std::string_view kProgram = "orvalia-catalog";

int usageError(const std::string& problem) {
    printErrorLine(std::string(kProgram) + ": " + problem);
    printErrorLine("Try 'orvalia-catalog --help'.");
    return 2;
}

std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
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

// Reads and checks one source; absent, with the problem on standard error, when it could not
// be read.
std::optional<CatalogReport> checkSource(const std::string& source, const CheckArguments& arguments,
                                         const std::vector<PublicKey>& keys,
                                         const ToolEnvironment& environment) {
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    const HttpResult input = readCatalogSource(source, caFile);
    if (!input.body) {
        printErrorLine(std::string(kProgram) + ": " +
                       input.error.value_or(source + ": the server sent no body"));
        return std::nullopt;
    }
    CheckOptions options;
    options.allBuilds = arguments.all;
    options.hostFolders = hostFolders(source);
    CatalogReport report = checkDownload(input, options);
    report.source = source;
    if (const auto lines = scanXmlLines(*input.body)) {
        addFindingLines(report, *lines);
    }
    if (!keys.empty()) {
        const SignatureInput signature = readSignatureInput(source, arguments.signature, caFile);
        if (signature.problem) {
            printErrorLine(std::string(kProgram) + ": " + *signature.problem);
            return std::nullopt;
        }
        std::optional<std::string_view> text;
        if (signature.text) {
            text = *signature.text;
        }
        checkReportSignature(report, std::span<const char>(*input.body), text, signature.source,
                             keys, secondsNow(), signature.missingReason);
    }
    return report;
}

int check(const CheckArguments& arguments, const ToolEnvironment& environment) {
    std::string problem;
    const auto keys = readPublicKeys(arguments.publicKeys, problem);
    if (!keys) {
        return usageError(problem);
    }
    int status = 0;
    std::vector<CatalogReport> reports;
    for (const std::string& source : arguments.sources) {
        auto report = checkSource(source, arguments, *keys, environment);
        if (!report) {
            status = 2;
            continue;
        }
        status = std::max(status, exitStatus(*report, arguments.strict));
        reports.push_back(std::move(*report));
    }
    switch (arguments.format) {
        case ReportFormat::Json:
            // One source keeps the single document that scripts have read all along.
            if (arguments.sources.size() > 1) {
                printLine(jsonReports(reports));
            } else if (!reports.empty()) {
                printLine(jsonReport(reports.front()));
            }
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
            for (std::size_t i = 0; i < reports.size(); ++i) {
                if (i > 0 && !arguments.quiet) {
                    printLine("");
                }
                const auto lines =
                    arguments.quiet ? findingLines(reports[i]) : textReport(reports[i], text);
                for (const std::string& line : lines) {
                    printLine(line);
                }
            }
            break;
        }
    }
    return status;
}

// One catalog of `news`, read as the background check reads it; absent, with the problem on
// standard error, when it cannot be read or the app cannot load it.
std::optional<NewsCatalog> readNewsCatalog(const std::string& source, const std::string& caFile) {
    const HttpResult input = readCatalogSource(source, caFile);
    if (!input.body) {
        printErrorLine(std::string(kProgram) + ": " +
                       input.error.value_or(source + ": the server sent no body"));
        return std::nullopt;
    }
    CatalogReading reading = readCatalog(std::span<const char>(*input.body));
    if (reading.outcome != CatalogReading::Outcome::Loaded) {
        printErrorLine(std::string(kProgram) + ": " + source +
                       " is not a catalog the app can load (see orvalia-catalog check " + source +
                       ")");
        return std::nullopt;
    }
    return NewsCatalog{.catalog = std::move(*reading.catalog), .order = std::move(reading.order)};
}

int news(const NewsArguments& arguments, const ToolEnvironment& environment) {
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    const std::optional<NewsCatalog> older = readNewsCatalog(arguments.older, caFile);
    const std::optional<NewsCatalog> newer = readNewsCatalog(arguments.newer, caFile);
    if (!older || !newer) {
        return 2;
    }
    const NewsForecast forecast = forecastNews(*older, *newer);
    if (arguments.format == ReportFormat::Json) {
        printLine(newsJsonReport(forecast, arguments.older, arguments.newer));
        return 0;
    }
    for (const std::string& line : newsTextReport(forecast, arguments.older, arguments.newer)) {
        printLine(line);
    }
    return 0;
}

int mirrors(const MirrorsArguments& arguments, const ToolEnvironment& environment) {
    std::string problem;
    auto keys = readPublicKeys(arguments.publicKeys, problem);
    if (!keys) {
        return usageError(problem);
    }
    if (keys->empty()) {
        keys = parsePublicKeyList(build::kCatalogPublicKeys).value_or(std::vector<PublicKey>{});
    }
    if (keys->empty()) {
        return usageError(
            "mirrors needs --public-key: this build has no key of its own, and only an app "
            "with keys tries mirrors");
    }
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    const std::optional<MirrorWatch> watch =
        watchMirrors(arguments.source, *keys, caFile, CatalogSource::forThisBuild().mirrors,
                     secondsNow(), problem);
    if (!watch) {
        printErrorLine(std::string(kProgram) + ": " + problem);
        return 2;
    }
    switch (arguments.format) {
        case ReportFormat::Json:
            printLine(mirrorsJsonReport(*watch));
            break;
        case ReportFormat::Sarif:
            printLine(sarifReport(mirrorsAsReports(*watch)));
            break;
        case ReportFormat::Github:
        case ReportFormat::Text:
            for (const std::string& line : mirrorsTextReport(*watch)) {
                printLine(line);
            }
            break;
    }
    return exitStatus(*watch);
}

}  // namespace

bool wantsColour(bool stdoutIsTerminal, const char* noColor, const char* term) {
    if (!stdoutIsTerminal || (noColor != nullptr && *noColor != '\0')) {
        return false;
    }
    return term == nullptr || std::string_view(term) != "dumb";
}

int runCatalogTool(const std::vector<std::string>& args, const ToolEnvironment& environment) {
    const CommandLine line = parseCommandLine(args);
    const auto help = helpLines(!environment.defaultCaFile.empty());
    switch (line.action) {
        case CommandLine::Action::HelpAsUsage:
            for (const std::string& text : help) {
                printErrorLine(text);
            }
            return 2;
        case CommandLine::Action::Help:
            for (const std::string& text : help) {
                printLine(text);
            }
            return 0;
        case CommandLine::Action::Version:
            printLine(std::string(kProgram) + " (Orvalia Helper) " + build::kVersion);
            return 0;
        case CommandLine::Action::UsageProblem:
            return usageError(line.problem);
        case CommandLine::Action::News:
            return news(line.news, environment);
        case CommandLine::Action::Mirrors:
            return mirrors(line.mirrors, environment);
        case CommandLine::Action::Check:
            break;
    }
    return check(line.arguments, environment);
}

}  // namespace orvalia::checker
