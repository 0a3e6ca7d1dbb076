// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/signing_job.h"

#include <filesystem>

#include "checker/commands.h"
#include "checker/minisign_secret_key.h"
#include "platform/file_system.h"
#include "platform/output.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

// The base name for both unit files, ".service" and ".timer", and so for the systemctl command
// printed with them.
constexpr std::string_view kUnit = "orvalia-catalog-sign";

// A scheduled job runs from another working directory, so relative paths are resolved now. On
// failure the path is kept as given. lexically_normal drops "." and "..":
// "/home/u/./x/../vs.plist" becomes "/home/u/vs.plist".
std::string absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// The job's command line, each argument as given to the program.
std::vector<std::string> jobArguments(const SignArguments& arguments, const std::string& program) {
    // The catalog is appended last, after every option, mirroring the sign command's own
    // arguments.
    std::vector<std::string> words = {program, "sign", "--secret-key",
                                      absolute(arguments.secretKey)};
    if (arguments.passwordFile) {
        words.insert(words.end(), {"--password-file", absolute(*arguments.passwordFile)});
    }
    words.insert(words.end(), {"--expires-in", std::to_string(arguments.expiresInDays)});
    if (arguments.against) {
        // An https address is kept as written; anything else is a local path and is made absolute
        // like the others.
        words.insert(words.end(), {"--against", isHttpsAddress(*arguments.against)
                                                    ? *arguments.against
                                                    : absolute(*arguments.against)});
    }
    if (arguments.caFile) {
        words.insert(words.end(), {"--ca-file", absolute(*arguments.caFile)});
    }
    if (arguments.output) {
        words.insert(words.end(), {"--output", absolute(*arguments.output)});
    }
    words.push_back(absolute(arguments.catalog));
    return words;
}

// An empty word is not plain, so it still gets quotes and stays one (empty) argument instead of
// vanishing.
bool plain(std::string_view word) {
    return !word.empty() && word.find_first_not_of(
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                "0123456789-_./:=+,@") == std::string_view::npos;
}

// An argument as systemd's ExecStart= reads it: quoted where needed, its specifiers ("%") and
// variables ("$") escaped.
std::string systemdWord(std::string_view word) {
    // Each character is escaped in one pass: "a b%" becomes "a b%%", then gets quoted, since the
    // space makes it not plain.
    std::string escaped;
    for (const char c : word) {
        if (c == '%') {
            escaped += "%%";
        } else if (c == '$') {
            escaped += "$$";
        } else if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else {
            escaped += c;
        }
    }
    // Plain words contain none of % $ " \, so for them escaped equals the word and needs no
    // quotes.
    return plain(word) ? escaped : "\"" + escaped + "\"";
}

// An argument as the shell of a crontab line reads it; cron itself takes an unescaped "%" for a
// line end.
std::string crontabWord(std::string_view word) {
    // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'. A backslash before % keeps cron from reading it as a line end.
    std::string quoted;
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else if (c == '%') {
            quoted += "\\%";
        } else {
            quoted += c;
        }
    }
    // As with systemdWord, plain words contain neither ' nor %, so they are printed unchanged and
    // unquoted.
    return plain(word) ? quoted : "'" + quoted + "'";
}

// Words are joined by single spaces, each passed through the quoting function for the target
// format.
std::string joined(const std::vector<std::string>& words, std::string (*quote)(std::string_view)) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + quote(word);
    }
    return line;
}

// Whether a file can be read now, else the problem printed.
bool readable(const std::string& path, std::string_view what) {
    // One byte is enough to show that the file opens and reads, without loading all of it.
    const FileContents file = readFileStart(path, 1);
    if (!file.bytes) {
        printProblem("cannot read " + std::string(what) + " " + path + ": " +
                     file.error.value_or(""));
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> signingJobLines(const SignArguments& arguments,
                                         const std::string& program) {
    const std::vector<std::string> words = jobArguments(arguments, program);
    const std::string service = std::string(kUnit) + ".service";
    const std::string timer = std::string(kUnit) + ".timer";
    // Without --output, the upload example names the catalog's path plus ".minisig", made absolute
    // like the job's own arguments.
    const std::string signature =
        absolute(arguments.output.value_or(arguments.catalog + ".minisig"));
    return {
        "# A daily job that signs " + absolute(arguments.catalog) + " again, so that its",
        "# signature never expires while it is served. Save the two units below in",
        "# ~/.config/systemd/user/, then run:",
        "#   systemctl --user daemon-reload",
        "#   systemctl --user enable --now " + timer,
        "# and, for the job to run while you are logged out: loginctl enable-linger",
        "",
        "# ~/.config/systemd/user/" + service,
        "[Unit]",
        "Description=Sign the Orvalia catalog again",
        "",
        "[Service]",
        "Type=oneshot",
        "ExecStart=" + joined(words, systemdWord),
        "# Upload the new signature beside the published catalog, for example:",
        "# ExecStartPost=/usr/bin/rsync " + systemdWord(signature) +
            " www.example.org:/var/www/orvalia/",
        "",
        "# ~/.config/systemd/user/" + timer,
        "[Unit]",
        "Description=Sign the Orvalia catalog again every day",
        "",
        "[Timer]",
        "OnCalendar=daily",
        "RandomizedDelaySec=1h",
        "Persistent=true",
        "",
        "[Install]",
        "WantedBy=timers.target",
        "",
        "# Or the same as a line of your crontab (crontab -e), every day at 04:17:",
        "# 17 4 * * * " + joined(words, crontabWord),
    };
}

// Checks that the files can be read and that the key can be used unattended, then prints the job.
// The key is only parsed, never opened, so a wrong password is not caught here.
bool printSigningJob(const SignArguments& arguments, const ToolEnvironment& environment) {
    if (!readable(arguments.catalog, "the catalog") ||
        !readable(arguments.secretKey, "the secret key") ||
        (arguments.passwordFile && !readable(*arguments.passwordFile, "the password file"))) {
        return false;
    }
    const FileContents keyFile = readFileAtMost(arguments.secretKey, 4096);
    std::string why;
    // When the key file cannot be read, the parse is skipped and the same "not a minisign secret
    // key" problem is printed.
    const auto key = keyFile.bytes ? MinisignSecretKey::parse(*keyFile.bytes, why) : std::nullopt;
    if (!key) {
        printProblem(arguments.secretKey + " is not a minisign secret key: " + why);
        return false;
    }
    // A scheduled job cannot prompt, so an encrypted key without --password-file is refused here
    // rather than failing at every run.
    if (key->encrypted() && !arguments.passwordFile) {
        printProblem("the secret key " + arguments.secretKey +
                     " is encrypted, and a scheduled job has no one to type its password: give "
                     "--password-file FILE (readable by you alone)");
        return false;
    }
    // Any group or other permission bit counts: 0640 gives 040, which is nonzero, so it warns.
    // Unknown permissions read as 0, which means no warning. The warning does not stop the job
    // from being printed.
    if (arguments.passwordFile &&
        (filePermissions(*arguments.passwordFile).value_or(0) & 077) != 0) {
        printErrorLine("orvalia-catalog: warning: others can read the password file " +
                       *arguments.passwordFile + " (chmod 600 " + *arguments.passwordFile + ")");
    }
    for (const std::string& line : signingJobLines(arguments, environment.program)) {
        printLine(line);
    }
    return true;
}

}  // namespace orvalia::checker
