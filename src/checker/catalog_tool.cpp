#include "checker/catalog_tool.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "checker/catalog_report.h"
#include "checker/report_output.h"
#include "details/update_check.h"
#include "platform/http_client.h"
#include "platform/output.h"

namespace orvalia::checker {

namespace {

constexpr std::string_view kProgram = "orvalia-catalog";

struct Arguments {
    std::string source;
    bool all = false;
    bool json = false;
    bool strict = false;
    std::optional<std::string> caFile;
};

std::vector<std::string> helpLines(const ToolEnvironment& environment) {
    const std::string defaultTrust =
        environment.defaultCaFile.empty() ? "the system's trust store" : environment.defaultCaFile;
    return {
        "Usage: orvalia-catalog check [OPTIONS] SOURCE",
        "",
        "Checks an Orvalia version catalog before you publish it. SOURCE is a file, \"-\" for",
        "standard input, or an https:// address. The catalog is read exactly as Orvalia Helper",
        "reads it; the report shows what the app will display and lists what is wrong:",
        "",
        "  error     the app shows nothing, or a build cannot be installed",
        "  warning   the app works, but probably not as you meant",
        "",
        "Options:",
        "  --all          show the details of every listed build, not only the first",
        "  --json         print the report as one JSON document (for CI)",
        "  --strict       let warnings fail the check too (exit status 1)",
        "  --ca-file PEM  trust the certificate authorities in the PEM file instead of the",
        "                 system's, for a test server on your own machine",
        "                 (default: " + defaultTrust + ")",
        "  -h, --help     show this help",
        "  --version      show the version",
        "",
        "Addresses are fetched as the app fetches them: HTTPS only, redirects included, with the",
        "certificate checked.",
        "",
        "Exit status: 0 no errors; 1 errors found (or warnings, with --strict); 2 the catalog",
        "could not be read (missing file, failed download) or the command line is wrong.",
        "Colour is used only on a terminal; set NO_COLOR to turn it off.",
        "",
        "Examples:",
        "  orvalia-catalog check vs.plist",
        "  orvalia-catalog check --json https://catalog.example.org/orvalia/vs.plist",
    };
}

int usageError(const std::string& problem) {
    printLine(std::string(kProgram) + ": " + problem);
    printLine("Try 'orvalia-catalog --help'.");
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

// Reads a whole stream, refusing more than the app would ever download.
HttpResult readStream(std::FILE* stream, const std::string& name, std::size_t limit) {
    std::string body;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        body.append(buffer, got);
        if (body.size() > limit) {
            return {std::nullopt, name + " is larger than the app downloads (" +
                                      std::to_string(limit / (1024 * 1024)) + " MB)"};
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

HttpResult readFile(const std::string& path, std::size_t limit) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {std::nullopt, systemError("cannot open " + path)};
    }
    if (S_ISDIR(info.st_mode)) {
        return {std::nullopt, path + " is a folder, not a catalog file"};
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               std::fclose);
    if (!file) {
        return {std::nullopt, systemError("cannot open " + path)};
    }
    return readStream(file.get(), path, limit);
}

// One GET with the app's own client and settings; waits for its completion.
HttpResult fetch(const std::string& url, const std::string& caFile) {
    HttpSettings settings;
    settings.caFile = caFile;
    const std::unique_ptr<HttpClient> client = makeCurlHttpClient(std::move(settings));
    std::promise<HttpResult> done;
    std::future<HttpResult> result = done.get_future();
    client->get(url, [&done](HttpResult outcome) { done.set_value(std::move(outcome)); });
    return result.get();
}

// Parses the arguments after "check"; a usage problem comes back as its text.
std::optional<std::string> parseCheckArguments(const std::vector<std::string>& args,
                                               Arguments& parsed, bool& helpAsked) {
    bool optionsEnded = false;
    std::vector<std::string> sources;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            sources.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--all") {
            parsed.all = true;
        } else if (arg == "--json") {
            parsed.json = true;
        } else if (arg == "--strict") {
            parsed.strict = true;
        } else if (arg == "-h" || arg == "--help") {
            helpAsked = true;
        } else if (arg == "--ca-file") {
            if (i + 1 == args.size()) {
                return "--ca-file needs the path of a PEM file";
            }
            parsed.caFile = args[++i];
        } else if (arg.starts_with("--ca-file=")) {
            parsed.caFile = arg.substr(std::string_view("--ca-file=").size());
        } else {
            return "unknown option " + arg;
        }
    }
    if (helpAsked) {
        return std::nullopt;
    }
    if (sources.empty()) {
        return "check needs a SOURCE: a catalog file, \"-\" or an https:// address";
    }
    if (sources.size() > 1) {
        return "check takes one SOURCE, not " + std::to_string(sources.size());
    }
    if (parsed.caFile && parsed.caFile->empty()) {
        return "--ca-file needs the path of a PEM file";
    }
    parsed.source = sources.front();
    return std::nullopt;
}

HttpResult readSource(const Arguments& arguments, const ToolEnvironment& environment) {
    const std::size_t limit = HttpSettings{}.maxBodyBytes;
    const std::string& source = arguments.source;
    if (source == "-") {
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
        return fetch(source, caFile);
    }
    if (looksLikeAddress(source)) {
        return {std::nullopt,
                "the app fetches its catalog over HTTPS only; give an https:// address or a file"};
    }
    return readFile(source, limit);
}

int check(const Arguments& arguments, const ToolEnvironment& environment) {
    const HttpResult input = readSource(arguments, environment);
    CheckOptions options;
    options.allBuilds = arguments.all;
    CatalogReport report = checkDownload(input, options);
    report.source = arguments.source;
    // The app prints a fetch line only for a failed download; reading a file is the tool's own.
    const bool fetched = startsWithNoCase(arguments.source, "https://");
    if (report.outcome == CatalogReport::Outcome::Unreadable && !fetched) {
        report.appLine.reset();
    }
    if (arguments.json) {
        printLine(jsonReport(report));
    } else {
        TextOptions text;
        text.colour = environment.colour;
        text.allBuilds = arguments.all;
        for (const std::string& line : textReport(report, text)) {
            printLine(line);
        }
    }
    return exitStatus(report, arguments.strict);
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
            printLine(line);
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
        printLine(std::string(kProgram) + " for Orvalia Helper version " +
                  std::to_string(kHelperVersion));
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
