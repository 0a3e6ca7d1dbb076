// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/catalog_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "build_config.h"
#include "catalog/catalog_signatures.h"
#include "catalog/signature.h"
#include "checker/catalog_report.h"
#include "checker/command_line.h"
#include "checker/report_output.h"
#include "checker/signature_findings.h"
#include "checker/xml_lines.h"
#include "details/update_check.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/output.h"

namespace orvalia::checker {

namespace {

constexpr std::string_view kProgram = "orvalia-catalog";

int usageError(const std::string& problem) {
    printErrorLine(std::string(kProgram) + ": " + problem);
    printErrorLine("Try 'orvalia-catalog --help'.");
    return 2;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// A SOURCE that names an address of some scheme, such as "http://host/x".
bool looksLikeAddress(std::string_view source) {
    const std::size_t colon = source.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (const char c : source.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A size limit as people read it: "128 MiB", "16 KiB", or bytes.
std::string limitText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = kKiB * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

HttpResult tooLarge(const std::string& name, std::size_t limit) {
    return {std::nullopt, name + " is larger than the app downloads (" + limitText(limit) + ")"};
}

// Reads a whole stream, refusing more than the app would ever download.
HttpResult readStream(std::FILE* stream, const std::string& name, std::size_t limit) {
    std::string body;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        body.append(buffer, got);
        if (body.size() > limit) {
            return tooLarge(name, limit);
        }
        if (got < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(stream)) {
        return {std::nullopt, systemError("cannot read " + name)};
    }
    return {std::move(body), std::nullopt};
}

// A regular file over the limit is refused by its size, unread; a pipe or a device (such as
// /dev/fd/N from a shell's process substitution) has none and is read up to the limit.
HttpResult readFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {std::nullopt, systemError("cannot open " + path)};
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), std::fclose);
    if (!file) {
        const HttpResult failed{std::nullopt, systemError("cannot open " + path)};
        ::close(fd);
        return failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {std::nullopt, systemError("cannot open " + path)};
    }
    if (S_ISDIR(info.st_mode)) {
        return {std::nullopt, path + " is a folder, not a catalog file"};
    }
    if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > limit) {
        return tooLarge(path, limit);
    }
    return readStream(file.get(), path, limit);
}

// One GET with the app's own client and settings; waits for its completion.
HttpResult fetch(const std::string& url, const std::string& caFile,
                 std::size_t maxBodyBytes = HttpSettings{}.maxBodyBytes) {
    HttpSettings settings;
    settings.caFile = caFile;
    settings.maxBodyBytes = maxBodyBytes;
    const std::unique_ptr<HttpClient> client = makeCurlHttpClient(std::move(settings));
    std::promise<HttpResult> done;
    std::future<HttpResult> result = done.get_future();
    client->get(url, [&done](HttpResult outcome) { done.set_value(std::move(outcome)); });
    return result.get();
}

// The keys from --public-key: each the key itself or a file that holds it.
std::optional<std::vector<PublicKey>> readPublicKeys(const std::vector<std::string>& given,
                                                     std::string& problem) {
    std::vector<PublicKey> keys;
    for (const std::string& text : given) {
        std::string why;
        if (auto key = parsePublicKey(text, &why)) {
            keys.push_back(*key);
            continue;
        }
        const HttpResult file = readFile(text, kMaxSignatureBytes);
        if (!file.body) {
            problem = "--public-key " + text + " is neither a minisign public key nor a " +
                      "readable key file (" + file.error.value_or("") + ")";
            return std::nullopt;
        }
        auto key = parsePublicKey(*file.body, &why);
        if (!key) {
            problem = "--public-key " + text + ": " + why;
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    return keys;
}

HttpResult readSource(const std::string& source, const CheckArguments& arguments,
                      const ToolEnvironment& environment) {
    const std::size_t limit = HttpSettings{}.maxBodyBytes;
    if (source == "-") {
        // Standard input redirected from a file is refused by what is left of it, unread.
        struct stat info {};
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && at >= 0 &&
            info.st_size > at && static_cast<std::uintmax_t>(info.st_size - at) > limit) {
            return tooLarge("standard input", limit);
        }
        return readStream(stdin, "standard input", limit);
    }
    if (startsWithNoCase(source, "https://")) {
        const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
        if (!caFile.empty()) {
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> pem(
                std::fopen(caFile.c_str(), "rb"), std::fclose);
            if (!pem) {
                return {std::nullopt, systemError("cannot read the CA file " + caFile)};
            }
        }
        HttpResult result = fetch(source, caFile);
        if (!result.body && result.error) {
            result.error = "cannot download " + source + ": " + *result.error;
        }
        return result;
    }
    if (looksLikeAddress(source)) {
        return {std::nullopt, source +
                                  ": the app fetches its catalog over HTTPS only; give an "
                                  "https:// address or a file"};
    }
    return readFile(source, limit);
}

// The signature of one source: its text, or absent when there is none to be found (a finding);
// a problem of the checker's own (an unreadable file that was named) comes back in `problem`.
std::optional<std::string> readSignature(const std::string& source, const CheckArguments& arguments,
                                         const ToolEnvironment& environment,
                                         std::string& signatureSource, std::string& missingReason,
                                         std::string& problem) {
    if (arguments.signature) {
        signatureSource = *arguments.signature;
        const HttpResult file = readFile(signatureSource, kMaxSignatureBytes);
        if (!file.body) {
            problem = file.error.value_or("cannot read " + signatureSource);
        }
        return file.body;
    }
    signatureSource = source + ".minisig";
    if (startsWithNoCase(source, "https://")) {
        const HttpResult fetched =
            fetch(signatureSource, arguments.caFile.value_or(environment.defaultCaFile),
                  kMaxSignatureBytes);
        if (auto missing = missingSignature(fetched)) {
            missingReason = std::move(*missing);
            return std::nullopt;
        }
        return fetched.body;
    }
    const HttpResult file = readFile(signatureSource, kMaxSignatureBytes);
    if (!file.body && fileExists(signatureSource)) {
        problem = file.error.value_or("cannot read " + signatureSource);
    }
    return file.body;
}

std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Reads and checks one source; absent, with the problem on standard error, when it could not
// be read.
std::optional<CatalogReport> checkSource(const std::string& source, const CheckArguments& arguments,
                                         const std::vector<PublicKey>& keys,
                                         const ToolEnvironment& environment) {
    const HttpResult input = readSource(source, arguments, environment);
    if (!input.body) {
        printErrorLine(std::string(kProgram) + ": " +
                       input.error.value_or(source + ": the server sent no body"));
        return std::nullopt;
    }
    CheckOptions options;
    options.allBuilds = arguments.all;
    CatalogReport report = checkDownload(input, options);
    report.source = source;
    if (const auto lines = scanXmlLines(*input.body)) {
        addFindingLines(report, *lines);
    }
    if (!keys.empty()) {
        std::string signatureSource;
        std::string missingReason;
        std::string problem;
        const auto signature =
            readSignature(source, arguments, environment, signatureSource, missingReason, problem);
        if (!problem.empty()) {
            printErrorLine(std::string(kProgram) + ": " + problem);
            return std::nullopt;
        }
        std::optional<std::string_view> text;
        if (signature) {
            text = *signature;
        }
        checkReportSignature(report, std::span<const char>(*input.body), text, signatureSource,
                             keys, secondsNow(), missingReason);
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
        case CommandLine::Action::Check:
            break;
    }
    return check(line.arguments, environment);
}

}  // namespace orvalia::checker
