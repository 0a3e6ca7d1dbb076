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

enum class Format { Text, Json, Sarif, Github };

struct Arguments {
    std::vector<std::string> sources;
    bool all = false;
    Format format = Format::Text;
    bool quiet = false;
    bool strict = false;
    std::optional<std::string> caFile;
    std::vector<std::string> publicKeys;  // as given: a key or a key file
    std::optional<std::string> signature;
};

std::vector<std::string> helpLines(const ToolEnvironment& environment) {
    // The build's own authority file is named by what it is, not by where it lay when built.
    const std::string defaultTrust = environment.defaultCaFile.empty()
                                         ? "the system's trust store"
                                         : "the authorities this build was made to trust";
    return {
        "Usage: orvalia-catalog check [OPTIONS] SOURCE...",
        "",
        "Checks Orvalia version catalogs before you publish them. Each SOURCE is a file, \"-\"",
        "for standard input, or an https:// address. A catalog is read exactly as Orvalia Helper",
        "reads it; the report shows what the app will display and lists what is wrong:",
        "",
        "  error     the app shows nothing, or a build cannot be installed",
        "  warning   the app works, but probably not as you meant",
        "",
        "Options:",
        "  --all          show the details of every listed build, not only the first",
        "  --format FORMAT",
        "                 text (the default), json (one JSON document; an array of them for",
        "                 several sources), sarif (SARIF 2.1.0, for code scanning) or github",
        "                 (annotations in a GitHub Actions run)",
        "  --json         the same as --format json",
        "  --quiet        print only the findings, one line each (text format)",
        "  --strict       let warnings fail the check too (exit status 1)",
        "  --public-key KEY",
        "                 check the signature too, as an app built with this minisign public",
        "                 key does: KEY is the key itself or its .pub file; give it twice to",
        "                 accept either of two keys",
        "  --signature FILE",
        "                 the signature of the one SOURCE (default: SOURCE.minisig beside it,",
        "                 or the address with .minisig added)",
        "  --ca-file PEM  trust the certificate authorities in the PEM file instead of the",
        "                 system's, for a test server on your own machine",
        "                 (default: " + defaultTrust + ")",
        "  -h, --help     show this help",
        "  --version      show the version",
        "",
        "Addresses are fetched as the app fetches them: HTTPS only, redirects included, with the",
        "certificate checked.",
        "",
        "Exit status: 0 no errors; 1 errors found (or warnings, with --strict); 2 a catalog",
        "could not be read (missing file, failed download) or the command line is wrong. Such",
        "problems of the checker itself go to standard error, never into a report.",
        "Colour is used only on a terminal; set NO_COLOR to turn it off.",
        "",
        "Examples:",
        "  orvalia-catalog check vs.plist",
        "  orvalia-catalog check --json https://catalog.example.org/orvalia/vs.plist",
        "  orvalia-catalog check --public-key minisign.pub --format sarif vs.plist > r.sarif",
    };
}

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

// The value of an option given as "--name VALUE" or "--name=VALUE"; advances `i` past it.
std::optional<std::string> optionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::string_view name, bool& matched) {
    const std::string& arg = args[i];
    matched = false;
    if (arg == name) {
        matched = true;
        if (i + 1 == args.size()) {
            return std::nullopt;
        }
        return args[++i];
    }
    if (arg.starts_with(std::string(name) + "=")) {
        matched = true;
        return arg.substr(name.size() + 1);
    }
    return std::nullopt;
}

// Parses the arguments after "check"; a usage problem comes back as its text.
std::optional<std::string> parseCheckArguments(const std::vector<std::string>& args,
                                               Arguments& parsed, bool& helpAsked) {
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool matched = false;
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            parsed.sources.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--all") {
            parsed.all = true;
        } else if (arg == "--json") {
            parsed.format = Format::Json;
        } else if (arg == "--quiet" || arg == "-q") {
            parsed.quiet = true;
        } else if (arg == "--strict") {
            parsed.strict = true;
        } else if (arg == "-h" || arg == "--help") {
            helpAsked = true;
        } else if (auto format = optionValue(args, i, "--format", matched); matched) {
            static constexpr std::pair<std::string_view, Format> kFormats[] = {
                {"text", Format::Text},
                {"json", Format::Json},
                {"sarif", Format::Sarif},
                {"github", Format::Github}};
            const auto known = std::ranges::find_if(
                kFormats, [&](const auto& entry) { return format && entry.first == *format; });
            if (known == std::end(kFormats)) {
                return "--format takes text, json, sarif or github";
            }
            parsed.format = known->second;
        } else if (auto caFile = optionValue(args, i, "--ca-file", matched); matched) {
            if (!caFile || caFile->empty()) {
                return "--ca-file needs the path of a PEM file";
            }
            parsed.caFile = *caFile;
        } else if (auto key = optionValue(args, i, "--public-key", matched); matched) {
            if (!key || key->empty()) {
                return "--public-key needs a minisign public key or its .pub file";
            }
            parsed.publicKeys.push_back(*key);
        } else if (auto signature = optionValue(args, i, "--signature", matched); matched) {
            if (!signature || signature->empty()) {
                return "--signature needs a .minisig file";
            }
            parsed.signature = *signature;
        } else {
            return "unknown option " + arg;
        }
    }
    if (helpAsked) {
        return std::nullopt;
    }
    if (parsed.sources.empty()) {
        return "check needs a SOURCE: a catalog file, \"-\" or an https:// address";
    }
    const auto fromStdin = std::ranges::count(parsed.sources, std::string("-"));
    if (fromStdin > 1) {
        return "standard input (\"-\") can be read only once";
    }
    if (parsed.publicKeys.size() > 2) {
        return "--public-key is given " + std::to_string(parsed.publicKeys.size()) +
               " times; the app holds one key, or two while moving to a new one";
    }
    if (parsed.signature && parsed.publicKeys.empty()) {
        return "--signature needs --public-key, the key to check it with";
    }
    if (parsed.signature && parsed.sources.size() > 1) {
        return "--signature names the signature of one SOURCE, not of " +
               std::to_string(parsed.sources.size());
    }
    if (!parsed.publicKeys.empty() && !parsed.signature && fromStdin > 0) {
        return "the signature of standard input cannot be found beside it; name it with "
               "--signature";
    }
    return std::nullopt;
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

HttpResult readSource(const std::string& source, const Arguments& arguments,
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
std::optional<std::string> readSignature(const std::string& source, const Arguments& arguments,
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
std::optional<CatalogReport> checkSource(const std::string& source, const Arguments& arguments,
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

int check(const Arguments& arguments, const ToolEnvironment& environment) {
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
        case Format::Json:
            // One source keeps the single document that scripts have read all along.
            if (arguments.sources.size() > 1) {
                printLine(jsonReports(reports));
            } else if (!reports.empty()) {
                printLine(jsonReport(reports.front()));
            }
            break;
        case Format::Sarif:
            printLine(sarifReport(reports));
            break;
        case Format::Github:
            for (const CatalogReport& report : reports) {
                for (const std::string& line : githubAnnotations(report)) {
                    printLine(line);
                }
            }
            break;
        case Format::Text: {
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
    if (args.empty()) {
        for (const std::string& line : helpLines(environment)) {
            printErrorLine(line);
        }
        return 2;
    }
    const std::string& command = args.front();
    if (command == "-h" || command == "--help" || command == "help") {
        for (const std::string& line : helpLines(environment)) {
            printLine(line);
        }
        return 0;
    }
    if (command == "--version") {
        printLine(std::string(kProgram) + " (Orvalia Helper) " + build::kVersion);
        return 0;
    }
    if (command != "check") {
        if (!command.starts_with("-")) {
            return usageError("unknown command " + command + " (did you mean 'check " + command +
                              "'?)");
        }
        return usageError("unknown option " + command);
    }
    Arguments arguments;
    bool helpAsked = false;
    if (const auto problem = parseCheckArguments(args, arguments, helpAsked)) {
        return usageError(*problem);
    }
    if (helpAsked) {
        for (const std::string& line : helpLines(environment)) {
            printLine(line);
        }
        return 0;
    }
    return check(arguments, environment);
}

}  // namespace orvalia::checker
