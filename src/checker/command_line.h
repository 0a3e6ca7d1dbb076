// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvalia::checker {

enum class ReportFormat { Text, Json, Sarif, Github };

// What `check` was asked to do.
struct CheckArguments {
    std::vector<std::string> sources;  // files, "-" and addresses, as given
    bool all = false;
    ReportFormat format = ReportFormat::Text;
    bool quiet = false;
    bool strict = false;
    std::optional<std::string> caFile;
    std::vector<std::string> publicKeys;  // as given: a key or a key file
    std::optional<std::string> signature;
};

// What `news` was asked to do.
struct NewsArguments {
    std::string older;  // OLD and NEW: files, "-" or addresses, as given
    std::string newer;
    ReportFormat format = ReportFormat::Text;  // text or json
    std::optional<std::string> caFile;
    std::vector<std::string> publicKeys;  // as given: whether NEW's signature will be accepted
};

// The days a signature made by `sign` stays fresh unless told otherwise, and the most it takes.
inline constexpr unsigned kDefaultExpiryDays = 7;
inline constexpr unsigned kMaxExpiryDays = 366;

// What `sign` was asked to do.
struct SignArguments {
    std::string catalog;    // the file to sign
    std::string secretKey;  // minisign's secret key file
    unsigned expiresInDays = kDefaultExpiryDays;
    std::optional<std::string> against;  // the live catalog: an address or a file
    std::optional<std::string> output;   // the signature's file, else CATALOG.minisig
    std::optional<std::string> passwordFile;
    std::optional<std::string> caFile;
    bool printJob = false;  // print a daily job that signs again, rather than sign
};

// What `mirrors` was asked to do.
struct MirrorsArguments {
    std::string source;                        // the catalog: a file, "-" or an address, as given
    ReportFormat format = ReportFormat::Text;  // text, json or sarif
    std::optional<std::string> caFile;
    std::vector<std::string> publicKeys;  // as given; none: the build's own
};

// What the command line asks for.
struct CommandLine {
    enum class Action {
        Check,         // `check` with `arguments`
        News,          // `news` with `news`
        Sign,          // `sign` with `sign`
        Mirrors,       // `mirrors` with `mirrors`
        Help,          // the help, on standard output
        HelpAsUsage,   // no arguments at all: the help, on standard error, as a usage problem
        Version,       // the version line
        UsageProblem,  // `problem` says what is wrong
    };

    Action action = Action::UsageProblem;
    CheckArguments arguments;
    NewsArguments news;
    SignArguments sign;
    MirrorsArguments mirrors;
    std::string problem;
};

// Reads the arguments (without the program name): a command, then its options and operands in
// any order, by one table of every command's options, so each message is written once.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The help, one string per line. `buildTrustsOwnAuthorities`: the build names a PEM file of its
// own that --ca-file replaces.
std::vector<std::string> helpLines(bool buildTrustsOwnAuthorities);

}  // namespace orvalia::checker
