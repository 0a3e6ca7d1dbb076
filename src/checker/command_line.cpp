// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace orvalia::checker {

namespace {

enum OptionId : int {
    kHelp = 'h',
    kQuiet = 'q',
    kAll = 256,
    kJson,
    kStrict,
    kFormat,
    kCaFile,
    kPublicKey,
    kSignature,
};

constexpr option kOptions[] = {
    {"all", no_argument, nullptr, kAll},
    {"format", required_argument, nullptr, kFormat},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, kQuiet},
    {"strict", no_argument, nullptr, kStrict},
    {"public-key", required_argument, nullptr, kPublicKey},
    {"signature", required_argument, nullptr, kSignature},
    {"ca-file", required_argument, nullptr, kCaFile},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// "-": every argument comes back in order, a SOURCE as option 1, so options and sources may mix
// whatever POSIXLY_CORRECT says; ":": a missing value comes back as ':' rather than printed.
constexpr const char* kShortOptions = "-:hq";

// Whether `given` spells the option out: getopt_long also takes "-qh" and unique abbreviations
// such as "--al", which would change meaning as soon as another option starts the same way.
bool spelledOut(std::string_view given, int id) {
    if (id == kHelp || id == kQuiet) {
        return given == std::string{'-', static_cast<char>(id)} ||
               (id == kHelp && given == "--help") || (id == kQuiet && given == "--quiet");
    }
    for (const option& known : kOptions) {
        if (known.name != nullptr && known.val == id) {
            const std::string full = std::string("--") + known.name;
            return given == full || (known.has_arg != no_argument && given.starts_with(full + "="));
        }
    }
    return false;
}

// The problem with an option's value; none when it is fine. `value` is absent when none came.
std::optional<std::string> takeValue(int id, const char* value, CheckArguments& parsed) {
    const std::string text = value == nullptr ? std::string() : std::string(value);
    switch (id) {
        case kFormat: {
            static constexpr std::pair<std::string_view, ReportFormat> kFormats[] = {
                {"text", ReportFormat::Text},
                {"json", ReportFormat::Json},
                {"sarif", ReportFormat::Sarif},
                {"github", ReportFormat::Github}};
            const auto known = std::ranges::find_if(kFormats, [&](const auto& entry) {
                return value != nullptr && entry.first == text;
            });
            if (known == std::end(kFormats)) {
                return "--format takes text, json, sarif or github";
            }
            parsed.format = known->second;
            return std::nullopt;
        }
        case kCaFile:
            if (text.empty()) {
                return "--ca-file needs the path of a PEM file";
            }
            parsed.caFile = text;
            return std::nullopt;
        case kPublicKey:
            if (text.empty()) {
                return "--public-key needs a minisign public key or its .pub file";
            }
            parsed.publicKeys.push_back(text);
            return std::nullopt;
        case kSignature:
            if (text.empty()) {
                return "--signature needs a .minisig file";
            }
            parsed.signature = text;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Reads the options and sources after "check" (args[0]); a usage problem comes back as its text.
std::optional<std::string> parseCheckArguments(const std::vector<std::string>& args,
                                               CheckArguments& parsed, bool& helpAsked) {
    std::vector<std::string> texts(args);
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());
    optind = 0;  // glibc starts over, forgetting any earlier scan
    opterr = 0;
    for (;;) {
        // In-order scanning never moves an argument, and a group such as "-qh" is refused at
        // its first letter, so the argument being read is always argv[optind] at the call.
        const std::string_view given =
            argv[std::max(optind, 1)] == nullptr ? std::string_view() : argv[std::max(optind, 1)];
        const int id = getopt_long(argc, argv.data(), kShortOptions, kOptions, nullptr);
        if (id == -1) {
            break;
        }
        if (id == 1) {
            parsed.sources.emplace_back(optarg);
            continue;
        }
        if (id == '?' || !spelledOut(given, id == ':' ? optopt : id)) {
            return "unknown option " + std::string(given);
        }
        switch (id) {
            case ':':
                return takeValue(optopt, nullptr, parsed);
            case kAll:
                parsed.all = true;
                break;
            case kJson:
                parsed.format = ReportFormat::Json;
                break;
            case kQuiet:
                parsed.quiet = true;
                break;
            case kStrict:
                parsed.strict = true;
                break;
            case kHelp:
                helpAsked = true;
                break;
            default:
                if (auto problem = takeValue(id, optarg, parsed)) {
                    return problem;
                }
                break;
        }
    }
    // After "--", everything is a SOURCE.
    for (int i = optind; i < argc; ++i) {
        parsed.sources.emplace_back(argv[static_cast<std::size_t>(i)]);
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

// Reads the options and sources after "news" (args[0]); a usage problem comes back as its text.
std::optional<std::string> parseNewsArguments(const std::vector<std::string>& args,
                                              NewsArguments& parsed, bool& helpAsked) {
    std::vector<std::string> sources;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& given = args[i];
        if (optionsEnd || given == "-" || !given.starts_with("-")) {
            sources.push_back(given);
        } else if (given == "--") {
            optionsEnd = true;
        } else if (given == "--json" || given == "--format=json") {
            parsed.json = true;
        } else if (given == "--format=text") {
            parsed.json = false;
        } else if (given == "--format") {
            if (i + 1 == args.size() || (args[i + 1] != "text" && args[i + 1] != "json")) {
                return std::string("--format takes text or json for news");
            }
            parsed.json = args[++i] == "json";
        } else if (given == "--ca-file" || given.starts_with("--ca-file=")) {
            const std::string value = given == "--ca-file"
                                          ? (i + 1 < args.size() ? args[++i] : std::string())
                                          : given.substr(std::string_view("--ca-file=").size());
            if (value.empty()) {
                return std::string("--ca-file needs the path of a PEM file");
            }
            parsed.caFile = value;
        } else if (given == "-h" || given == "--help") {
            helpAsked = true;
        } else {
            return "unknown option " + given + " for news";
        }
    }
    if (helpAsked) {
        return std::nullopt;
    }
    if (sources.size() != 2) {
        return "news needs two catalogs, OLD and NEW (files, \"-\" or https:// addresses), not " +
               std::to_string(sources.size());
    }
    if (sources[0] == "-" && sources[1] == "-") {
        return std::string("standard input (\"-\") can be read only once");
    }
    parsed.older = sources[0];
    parsed.newer = sources[1];
    return std::nullopt;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.empty()) {
        line.action = CommandLine::Action::HelpAsUsage;
        return line;
    }
    const std::string& command = args.front();
    if (command == "-h" || command == "--help" || command == "help") {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (command == "--version") {
        line.action = CommandLine::Action::Version;
        return line;
    }
    if (command == "news") {
        bool helpAsked = false;
        if (auto problem = parseNewsArguments(args, line.news, helpAsked)) {
            line.problem = std::move(*problem);
            return line;
        }
        line.action = helpAsked ? CommandLine::Action::Help : CommandLine::Action::News;
        return line;
    }
    if (command != "check") {
        line.problem = command.starts_with("-") ? "unknown option " + command
                                                : "unknown command " + command +
                                                      " (did you mean 'check " + command + "'?)";
        return line;
    }
    bool helpAsked = false;
    if (auto problem = parseCheckArguments(args, line.arguments, helpAsked)) {
        line.problem = std::move(*problem);
        return line;
    }
    line.action = helpAsked ? CommandLine::Action::Help : CommandLine::Action::Check;
    return line;
}

std::vector<std::string> helpLines(bool buildTrustsOwnAuthorities) {
    // The build's own authority file is named by what it is, not by where it lay when built.
    const std::string defaultTrust = buildTrustsOwnAuthorities
                                         ? "the authorities this build was made to trust"
                                         : "the system's trust store";
    return {
        "Usage: orvalia-catalog check [OPTIONS] SOURCE...",
        "       orvalia-catalog news [--json] [--ca-file PEM] OLD NEW",
        "",
        "Checks Orvalia version catalogs before you publish them. Each SOURCE is a file, \"-\"",
        "for standard input, or an https:// address. A catalog is read exactly as Orvalia Helper",
        "reads it; the report shows what the app will display and lists what is wrong:",
        "",
        "  error     the app shows nothing, or a build cannot be installed",
        "  warning   the app works, but probably not as you meant",
        "  note      the app works; a practice worth taking up",
        "",
        "news tells what the background check announces when the catalog goes from OLD to",
        "NEW: each build that becomes news, its \"rollout\", whether it is \"critical\", and the",
        "share of installs told at their next check; and the builds held for every install.",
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
        "could not be read (missing file, failed download; for news, also a catalog the app",
        "cannot load) or the command line is wrong. Such problems of the checker itself go to",
        "standard error, never into a report. news exits with 0 or 2.",
        "Colour is used only on a terminal; set NO_COLOR to turn it off.",
        "",
        "Examples:",
        "  orvalia-catalog check vs.plist",
        "  orvalia-catalog check --json https://catalog.example.org/orvalia/vs.plist",
        "  orvalia-catalog check --public-key minisign.pub --format sarif vs.plist > r.sarif",
        "  orvalia-catalog news https://catalog.example.org/orvalia/vs.plist vs.plist",
    };
}

}  // namespace orvalia::checker
