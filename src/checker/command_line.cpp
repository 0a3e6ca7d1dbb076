// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/command_line.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "generated/build_config.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

// The commands, as bits, so that an option names the commands it belongs to.
enum CommandBit : unsigned {
    // Each command has its own bit, so that an option's `commands` mask can be tested against a
    // command with a single &.
    kCheckCommand = 1U << 0,
    kNewsCommand = 1U << 1,
    kSignCommand = 1U << 2,
    kMirrorsCommand = 1U << 3,
    // The union of all four bits, used by --ca-file and --help.
    kEveryCommand = kCheckCommand | kNewsCommand | kSignCommand | kMirrorsCommand,
};

// Ties the word given as the first argument to its bit, for option checks, and to the action that
// runCatalogTool dispatches on.
struct Command {
    std::string_view name;
    CommandBit bit;
    CommandLine::Action action;
};

// unknownCommand walks these in this order, so the first one within two edits is the one it
// suggests.
constexpr Command kCommands[] = {
    {"check", kCheckCommand, CommandLine::Action::Check},
    {"news", kNewsCommand, CommandLine::Action::News},
    {"sign", kSignCommand, CommandLine::Action::Sign},
    {"mirrors", kMirrorsCommand, CommandLine::Action::Mirrors},
};

enum class OptionId {
    All,
    Format,
    Json,
    Quiet,
    Strict,
    PublicKey,
    Signature,
    CaFile,
    SecretKey,
    ExpiresIn,
    Against,
    Output,
    PasswordFile,
    PrintJob,
    Help,
};

// Every option of every command: each is spelled out in full ("--al" is no "--all", which would
// change meaning as soon as another option started the same way), a value follows as the next
// argument or after "=", and the short forms stand alone ("-qh" is no option).
struct Option {
    // What readOptions switches on; long and short spellings share one id.
    OptionId id;
    std::string_view name;
    std::string_view shortName;  // empty: none
    std::string_view value;      // what its value must be; empty for an option without one
    // A mask of CommandBit values; readWords refuses the option for any command whose bit is not
    // set here.
    unsigned commands;
};

// Looked up by exact name or short name, never by prefix. --format and --json write the same
// field, so whichever comes later on the command line wins.
constexpr Option kOptions[] = {
    {OptionId::All, "--all", "", "", kCheckCommand},
    {OptionId::Format, "--format", "", "a report format",
     kCheckCommand | kNewsCommand | kMirrorsCommand},
    {OptionId::Json, "--json", "", "", kCheckCommand | kNewsCommand | kMirrorsCommand},
    {OptionId::Quiet, "--quiet", "-q", "", kCheckCommand},
    {OptionId::Strict, "--strict", "", "", kCheckCommand},
    {OptionId::PublicKey, "--public-key", "", "a minisign public key or its .pub file",
     kCheckCommand | kNewsCommand | kMirrorsCommand},
    {OptionId::Signature, "--signature", "", "a .minisig file", kCheckCommand},
    {OptionId::CaFile, "--ca-file", "", "the path of a PEM file", kEveryCommand},
    {OptionId::SecretKey, "--secret-key", "", "minisign's secret key file", kSignCommand},
    {OptionId::ExpiresIn, "--expires-in", "", "a number of days", kSignCommand},
    {OptionId::Against, "--against", "", "the live catalog's https:// address", kSignCommand},
    {OptionId::Output, "--output", "", "the signature file to write", kSignCommand},
    {OptionId::PasswordFile, "--password-file", "", "the file that holds the key's password",
     kSignCommand},
    {OptionId::PrintJob, "--print-job", "", "", kSignCommand},
    {OptionId::Help, "--help", "-h", "", kEveryCommand},
};

// The report formats, and the commands that write each.
constexpr std::pair<std::string_view, ReportFormat> kFormats[] = {
    {"text", ReportFormat::Text},
    {"json", ReportFormat::Json},
    {"sarif", ReportFormat::Sarif},
    {"github", ReportFormat::Github},
};
// Check writes all four formats. Every command writes text and json, and mirrors also writes
// sarif. For example, news with sarif gives false, so news refuses --format sarif.
constexpr bool formatOf(const Command& command, ReportFormat format) {
    return command.bit == kCheckCommand || format == ReportFormat::Text ||
           format == ReportFormat::Json ||
           (command.bit == kMirrorsCommand && format == ReportFormat::Sarif);
}

// "a, b or c".
std::string spokenList(std::span<const std::string_view> items) {
    // Items are joined with ", " except the last join, which is " or ": {"text","json","sarif"}
    // gives "text, json or sarif". One item is returned alone, and none gives an empty string.
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            list += i + 1 == items.size() ? " or " : ", ";
        }
        list += items[i];
    }
    return list;
}

// One option as given, with its value.
struct GivenOption {
    OptionId id;
    std::string value;
};

// What follows the command: its options in order and its operands.
struct Words {
    std::vector<GivenOption> options;
    std::vector<std::string> operands;
};

// Splits the arguments after the command into options and operands; a usage problem comes back
// as its text. "-" is an operand, and after "--" everything is.
std::optional<std::string> readWords(std::span<const std::string> args, const Command& command,
                                     Words& words) {
    // Options and operands may be mixed in any order; options keep their order so that later ones
    // override earlier ones in readOptions.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& given = args[i];
        // Everything after "--" is an operand, even words that start with "-", and "--" itself is
        // dropped.
        if (given == "--") {
            words.operands.insert(words.operands.end(), args.begin() + static_cast<long>(i) + 1,
                                  args.end());
            break;
        }
        // A lone "-" names standard input, so it is an operand, not an option.
        if (given == "-" || !given.starts_with("-")) {
            words.operands.push_back(given);
            continue;
        }
        // Only long options may carry "=value"; "-q=x" is looked up whole and comes back as an
        // unknown option.
        const std::size_t equals = given.starts_with("--") ? given.find('=') : std::string::npos;
        // With no "=", npos keeps the whole argument as the name.
        const std::string_view name = std::string_view(given).substr(0, equals);
        // Long and short names are both compared exactly, so "--al" finds nothing.
        const auto known = std::ranges::find_if(kOptions, [&](const Option& option) {
            return option.name == name || (!option.shortName.empty() && option.shortName == name);
        });
        if (known == std::end(kOptions)) {
            return "unknown option " + given;
        }
        // An option known to another command is refused before any value is taken, so its value is
        // not consumed as an operand.
        if ((known->commands & command.bit) == 0) {
            return std::string(known->name) + " is not an option of " + std::string(command.name);
        }
        std::string value;
        if (known->value.empty()) {
            // Only the "=" form can give a value to a flag; a following argument stays a separate
            // word.
            if (equals != std::string::npos) {
                return std::string(known->name) + " takes no value";
            }
        } else if (equals != std::string::npos) {
            // "--format=" leaves the value empty, which the check below then refuses.
            value = given.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like: "--public-key -q" uses "-q" as
            // the key.
            value = args[++i];
        }
        // An empty value is refused whether it came from a trailing option, from "=" with nothing
        // after it, or from an empty next argument.
        if (!known->value.empty() && value.empty()) {
            return std::string(known->name) + " needs " + std::string(known->value);
        }
        words.options.push_back({known->id, std::move(value)});
    }
    return std::nullopt;
}

// The format a --format value names for the command; absent, with `problem` set, for another.
std::optional<ReportFormat> readFormat(const Command& command, std::string_view value,
                                       std::string& problem) {
    // Only formats this command writes are collected, so the problem lists exactly the choices
    // that would have worked.
    std::vector<std::string_view> names;
    for (const auto& [name, format] : kFormats) {
        if (!formatOf(command, format)) {
            continue;
        }
        if (name == value) {
            return format;
        }
        names.push_back(name);
    }
    // For example, news given "--format sarif" skips sarif and github and says "--format of news
    // takes text or json".
    problem = "--format of " + std::string(command.name) + " takes " + spokenList(names);
    return std::nullopt;
}

// A number of days for --expires-in: decimal digits, from 1 to kMaxExpiryDays.
std::optional<unsigned> readDays(std::string_view text) {
    // At most three digits and no leading zero, so "0", "007" and "1000" are all refused. The
    // length limit also keeps stoul far from overflow.
    if (text.empty() || text.size() > 3 || text.front() == '0' ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto days = static_cast<unsigned>(std::stoul(std::string(text)));
    // Values within three digits but above kMaxExpiryDays are still refused.
    return days <= kMaxExpiryDays ? std::optional(days) : std::nullopt;
}

// Reads the options into the command's arguments; the first problem comes back as its text.
std::optional<std::string> readOptions(const Command& command, const Words& words,
                                       CommandLine& line) {
    // The options that several commands share, in the arguments of the command given.
    const bool news = command.bit == kNewsCommand;
    // The shared options are bound once to the fields of the command given. Check is the fallback,
    // and sign reaches it only for fields its own options cannot set, since readWords has already
    // refused those options.
    const bool mirrors = command.bit == kMirrorsCommand;
    ReportFormat& format = news      ? line.news.format
                           : mirrors ? line.mirrors.format
                                     : line.arguments.format;
    std::vector<std::string>& publicKeys = news      ? line.news.publicKeys
                                           : mirrors ? line.mirrors.publicKeys
                                                     : line.arguments.publicKeys;
    std::optional<std::string>& caFile = command.bit == kSignCommand ? line.sign.caFile
                                         : news                      ? line.news.caFile
                                         : mirrors                   ? line.mirrors.caFile
                                                                     : line.arguments.caFile;
    // Single values keep the last one given; --public-key accumulates, and keysProblem counts the
    // keys later.
    for (const GivenOption& option : words.options) {
        std::string problem;
        switch (option.id) {
            case OptionId::All:
                line.arguments.all = true;
                break;
            case OptionId::Format:
                // A bad format stops the reading at once, and the remaining options are not
                // applied.
                if (const auto named = readFormat(command, option.value, problem)) {
                    format = *named;
                } else {
                    return problem;
                }
                break;
            case OptionId::Json:
                format = ReportFormat::Json;
                break;
            case OptionId::Quiet:
                line.arguments.quiet = true;
                break;
            case OptionId::Strict:
                line.arguments.strict = true;
                break;
            case OptionId::PublicKey:
                // Each occurrence adds a key, so giving it twice lets either of two keys be
                // accepted.
                publicKeys.push_back(option.value);
                break;
            case OptionId::Signature:
                line.arguments.signature = option.value;
                break;
            case OptionId::CaFile:
                caFile = option.value;
                break;
            case OptionId::SecretKey:
                line.sign.secretKey = option.value;
                break;
            case OptionId::ExpiresIn:
                if (const auto days = readDays(option.value)) {
                    // Stored only after readDays has bounded it to 1 to kMaxExpiryDays.
                    line.sign.expiresInDays = *days;
                } else {
                    return "--expires-in takes a whole number of days from 1 to " +
                           std::to_string(kMaxExpiryDays);
                }
                break;
            case OptionId::Against:
                line.sign.against = option.value;
                break;
            case OptionId::Output:
                line.sign.output = option.value;
                break;
            case OptionId::PasswordFile:
                line.sign.passwordFile = option.value;
                break;
            case OptionId::PrintJob:
                line.sign.printJob = true;
                break;
            // Help does not stop the loop: later options are still read, and a bad one turns the
            // line into a usage problem.
            case OptionId::Help:
                line.action = CommandLine::Action::Help;
                break;
        }
    }
    return std::nullopt;
}

// What is wrong with the catalogs given, whatever the command: standard input can be read once.
std::optional<std::string> sourcesProblem(const std::vector<std::string>& sources) {
    // Standard input can be read only once, so a second "-" is refused for every command that
    // reads catalogs.
    if (std::ranges::count(sources, std::string("-")) > 1) {
        return "standard input (\"-\") can be read only once";
    }
    return std::nullopt;
}

// The keys an app holds: one, or two while moving to a new one (the build's own limit).
std::optional<std::string> keysProblem(const std::vector<std::string>& keys) {
    // More keys than the build can hold are refused with their count, for example "given 3 times"
    // when the build holds two.
    if (keys.size() > build::kMaxCatalogPublicKeys) {
        return "--public-key is given " + std::to_string(keys.size()) +
               " times; the app holds one key, or two while moving to a new one";
    }
    return std::nullopt;
}

// A signature is looked for beside its catalog, which standard input has not.
std::optional<std::string> signatureBesideProblem(const std::vector<std::string>& sources) {
    // Any "-" among the sources fails, because its signature would have to be found beside a file
    // it does not have.
    if (std::ranges::count(sources, std::string("-")) > 0) {
        return "the signature of standard input cannot be found beside it; name it with "
               "--signature";
    }
    return std::nullopt;
}

// The rules are tried in order and the first failure is reported. The sources move into the
// arguments only when none fails.
std::optional<std::string> checkProblem(CheckArguments& arguments,
                                        std::vector<std::string> sources) {
    if (sources.empty()) {
        return "check needs a SOURCE: a catalog file, \"-\" or an https:// address";
    }
    if (auto problem = sourcesProblem(sources)) {
        return problem;
    }
    if (auto problem = keysProblem(arguments.publicKeys)) {
        return problem;
    }
    // Without a key there is nothing to check the named signature with.
    if (arguments.signature && arguments.publicKeys.empty()) {
        return "--signature needs --public-key, the key to check it with";
    }
    // One named signature cannot cover several catalogs.
    if (arguments.signature && sources.size() > 1) {
        return "--signature names the signature of one SOURCE, not of " +
               std::to_string(sources.size());
    }
    // Only when signatures are looked for beside their catalogs does standard input get in the
    // way.
    if (!arguments.publicKeys.empty() && !arguments.signature) {
        if (auto problem = signatureBesideProblem(sources)) {
            return problem;
        }
    }
    arguments.sources = std::move(sources);
    return std::nullopt;
}

// OLD and NEW are told apart only by position.
std::optional<std::string> newsProblem(NewsArguments& arguments,
                                       const std::vector<std::string>& sources) {
    if (sources.size() != 2) {
        return "news needs two catalogs, OLD and NEW (files, \"-\" or https:// addresses), not " +
               std::to_string(sources.size());
    }
    if (auto problem = sourcesProblem(sources)) {
        return problem;
    }
    if (auto problem = keysProblem(arguments.publicKeys)) {
        return problem;
    }
    // Only NEW's signature is looked for, so OLD may still come from standard input.
    if (!arguments.publicKeys.empty() && sources[1] == "-") {
        return std::string(
            "the signature of standard input cannot be found beside it; give NEW as a file or "
            "an address");
    }
    arguments.older = sources[0];
    arguments.newer = sources[1];
    return std::nullopt;
}

std::optional<std::string> mirrorsProblem(MirrorsArguments& arguments,
                                          const std::vector<std::string>& sources) {
    // The catalog must be a file or an address: "-" is refused whether or not keys were given.
    if (sources.size() != 1) {
        return "mirrors needs one catalog, its file, \"-\" or https:// address, not " +
               std::to_string(sources.size());
    }
    if (auto problem = keysProblem(arguments.publicKeys)) {
        return problem;
    }
    if (sources.front() == "-") {
        return "the signature of standard input cannot be found beside it; give the catalog's "
               "file or address";
    }
    arguments.source = sources.front();
    return std::nullopt;
}

std::optional<std::string> signProblem(SignArguments& arguments,
                                       const std::vector<std::string>& sources) {
    // The signature is written beside the catalog, so standard input and addresses are refused.
    if (sources.size() != 1) {
        return "sign needs one CATALOG, the file to sign, not " + std::to_string(sources.size());
    }
    if (sources[0] == "-" || isHttpsAddress(sources[0])) {
        return std::string("sign needs the catalog as a file: its signature is written beside it");
    }
    if (arguments.secretKey.empty()) {
        return std::string("sign needs --secret-key, minisign's secret key file");
    }
    // A file or an address is accepted here; only standard input is refused.
    if (arguments.against == "-") {
        return std::string("--against needs the live catalog's https:// address, or a file");
    }
    arguments.catalog = sources[0];
    return std::nullopt;
}

// The Levenshtein distance of two short words.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Uses a single row: `diagonal` holds the previous row's value at j-1 before it is
    // overwritten. "chek" against "check" gives 1, and "sing" against "sign" gives 2 because two
    // letters are swapped out.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + static_cast<std::size_t>(a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// What to say of a first argument that is no command: a command spelled nearly so, or check for
// one that names a catalog.
std::string unknownCommand(const std::string& given) {
    // A distance of at most 2 counts as a misspelling, so "sing" suggests sign.
    for (const Command& command : kCommands) {
        if (editDistance(given, command.name) <= 2) {
            return "unknown command " + given + " (did you mean '" + std::string(command.name) +
                   "'?)";
        }
    }
    // A dot or a slash suggests a path, so "vs.plist" gives "did you mean 'check vs.plist'?".
    if (given.find_first_of("./") != std::string::npos) {
        return "unknown command " + given + " (did you mean 'check " + given + "'?)";
    }
    return "unknown command " + given + "; the commands are check, news, sign and mirrors";
}

}  // namespace

// Help and --version are recognised only as the first argument. Any other first word starting with
// "-" is an unknown option, since options come after a command.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.empty()) {
        line.action = CommandLine::Action::HelpAsUsage;
        return line;
    }
    const std::string& first = args.front();
    if (first == "-h" || first == "--help" || first == "help") {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (first == "--version") {
        line.action = CommandLine::Action::Version;
        return line;
    }
    const auto command = std::ranges::find(kCommands, first, &Command::name);
    if (command == std::end(kCommands)) {
        line.problem = first.starts_with("-") ? "unknown option " + first : unknownCommand(first);
        return line;
    }
    Words words;
    std::optional<std::string> problem = readWords(std::span(args).subspan(1), *command, words);
    // The command's action is set before readOptions, so that --help can replace it with Help.
    line.action = command->action;
    if (!problem) {
        problem = readOptions(*command, words, line);
    }
    // With Help, the operand rules are skipped, so "check --help" needs no SOURCE.
    if (!problem && line.action != CommandLine::Action::Help) {
        switch (command->bit) {
            case kCheckCommand:
                problem = checkProblem(line.arguments, words.operands);
                break;
            case kNewsCommand:
                problem = newsProblem(line.news, words.operands);
                break;
            case kMirrorsCommand:
                problem = mirrorsProblem(line.mirrors, words.operands);
                break;
            // Sign is the only bit left, since kCommands holds four commands.
            default:
                problem = signProblem(line.sign, words.operands);
                break;
        }
    }
    // Any problem, even one found after --help was read, turns the action into UsageProblem.
    if (problem) {
        line.action = CommandLine::Action::UsageProblem;
        line.problem = std::move(*problem);
    }
    return line;
}

// The argument tells whether the build carries its own authority file; runCatalogTool passes
// whether defaultCaFile is non-empty.
std::vector<std::string> helpLines(bool buildTrustsOwnAuthorities) {
    // The build's own authority file is named by what it is, not by where it lay when built.
    const std::string defaultTrust = buildTrustsOwnAuthorities
                                         ? "the authorities this build was made to trust"
                                         : "the system's trust store";
    // The expiry defaults and limits come from the same constants that readDays checks, so the
    // help cannot disagree with the parser.
    return {
        "Usage: orvalia-catalog check [OPTIONS] SOURCE...",
        "       orvalia-catalog news [--json] [--public-key KEY] [--ca-file PEM] OLD NEW",
        "       orvalia-catalog sign --secret-key FILE [OPTIONS] CATALOG",
        "       orvalia-catalog sign --print-job --secret-key FILE [OPTIONS] CATALOG",
        "       orvalia-catalog mirrors [--public-key KEY] [--format FORMAT] [--ca-file PEM]",
        "                               CATALOG",
        "",
        "check reads Orvalia version catalogs before you publish them. Each SOURCE is a file,",
        "\"-\" for standard input, or an https:// address. A catalog is read exactly as Orvalia",
        "Helper reads it; the report shows what the app will display and lists what is wrong:",
        "",
        "  error     the app shows nothing, or a build cannot be installed",
        "  warning   the app works, but probably not as you meant",
        "  note      the app works; a practice worth taking up",
        "",
        "news tells what the background check announces when the catalog goes from OLD to",
        "NEW: each build that becomes news, its \"rollout\", whether it is \"critical\", and the",
        "share of installs told of it, at their next check and in all; and the builds held for",
        "every install.",
        "",
        "sign checks CATALOG and, when it has no errors, signs it as the app reads signatures:",
        "minisign's format (prehashed Ed25519) with the trusted comment",
        "\"timestamp:NOW expires:LATER file:NAME\", written atomically to CATALOG.minisig.",
        "",
        "mirrors reads CATALOG (a file or the host's https:// address) and then each mirror",
        "that the app tries after the host: those its \"mirrors\" names, and this build's own.",
        "For each it tells whether it was reached, the signature's key, time and expiry, how",
        "far behind the catalog it is, whether it serves another catalog, and whether the app",
        "accepts it. Its formats are text, json and sarif; --public-key defaults to this",
        "build's keys.",
        "",
        "Options of check:",
        "  --all          show the details of every listed build, not only the first",
        "  --format FORMAT",
        "                 text (the default), json (one JSON document; an array of them for",
        "                 several sources), sarif (SARIF 2.1.0, for code scanning) or github",
        "                 (annotations in a GitHub Actions run)",
        "  --json         the same as --format json (news and mirrors take it too)",
        "  --quiet        print only the findings, one line each (text format)",
        "  --strict       let warnings fail the check too (exit status 1)",
        "  --public-key KEY",
        "                 check the signature too, as an app built with this minisign public",
        "                 key does: KEY is the key itself or its .pub file; give it twice to",
        "                 accept either of two keys (news: whether apps will accept NEW;",
        "                 mirrors: the keys every copy is checked with)",
        "  --signature FILE",
        "                 the signature of the one SOURCE (default: SOURCE.minisig beside it,",
        "                 or the address with .minisig added)",
        "",
        "Options of sign:",
        "  --secret-key FILE",
        "                 minisign's secret key file (made with minisign -G)",
        "  --password-file FILE",
        "                 the key's password, on the file's first line (default: asked for on",
        "                 the terminal; a key made with minisign -G -W has none)",
        "  --expires-in DAYS",
        "                 the signature expires DAYS days after now (default " +
            std::to_string(kDefaultExpiryDays) + ", at most " + std::to_string(kMaxExpiryDays) +
            ")",
        "  --against ADDRESS",
        "                 the live catalog: refuse to sign unless its signature is older than",
        "                 now, and tell what the new catalog changes for installs",
        "  --output FILE  write the signature there, not to CATALOG.minisig",
        "  --print-job    print a daily systemd timer and service (and the same as a crontab",
        "                 line) that sign CATALOG again with these options, rather than sign",
        "",
        "Options of every command:",
        "  --ca-file PEM  for https:// addresses, trust the certificate authorities in the PEM",
        "                 file instead of " + defaultTrust,
        "  -h, --help     show this help",
        "  --version      show the version",
        "",
        "Addresses are fetched as the app fetches them: HTTPS only, redirects included, with the",
        "certificate checked.",
        "",
        "Exit status: 0 no errors; 1 errors found (or warnings, with --strict; for news, NEW is",
        "refused for its signature; for sign, CATALOG has errors or the live signature is not",
        "older than now; for mirrors, a mirror is unreachable, refused, expired or more than a",
        "day behind, or the catalog's own signature is refused or expired); 2 a catalog could",
        "not be read (missing file, failed download or an HTTP status that is no success; for",
        "news, also a catalog the app cannot load), a key cannot be read or the command line is",
        "wrong. Such problems of the checker itself go to standard error, never into a report.",
        "Colour is used only on a terminal; set NO_COLOR to turn it off.",
        "",
        "Examples:",
        "  orvalia-catalog check vs.plist",
        "  orvalia-catalog check --json https://catalog.example.org/orvalia/vs.plist",
        "  orvalia-catalog check --public-key minisign.pub --format sarif vs.plist > r.sarif",
        "  orvalia-catalog news https://catalog.example.org/orvalia/vs.plist vs.plist",
        "  orvalia-catalog sign --secret-key ~/.minisign/orvalia.key vs.plist",
        "  orvalia-catalog mirrors --public-key minisign.pub "
        "https://catalog.example.org/orvalia/vs.plist",
    };
}

}  // namespace orvalia::checker
