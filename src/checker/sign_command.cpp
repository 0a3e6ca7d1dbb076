// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <sodium.h>

#include <filesystem>
#include <optional>
#include <span>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog.h"
#include "catalog/signature_check.h"
#include "checker/catalog_check.h"
#include "checker/catalog_input.h"
#include "checker/commands.h"
#include "checker/minisign_secret_key.h"
#include "checker/news_forecast.h"
#include "checker/news_report.h"
#include "checker/signing_job.h"
#include "checker/text_report.h"
#include "checker/xml_lines.h"
#include "platform/file_system.h"
#include "platform/output.h"
#include "platform/terminal_password.h"

namespace orvalia::checker {

namespace {

// Seconds in a day, 86400; with --expires-in 7 the expiry lands 604800 seconds after the signing
// time.
constexpr std::uint64_t kDay = 24 * 60 * 60;

// A secret key file is a few hundred bytes; a password file holds one line.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// The exit statuses of sign: 1 when the catalog or the live signature says no, 2 when something
// cannot be read (as for check).
constexpr int kRefused = 1;
// Also returned when the key cannot be opened, the new signature fails its own check, or the
// output cannot be written.
constexpr int kCannotRead = 2;

// The key's password, into `password`: the first line of --password-file, or typed on the
// terminal. False, with the problem printed, when neither can be had. Every other copy is wiped.
bool readPassword(const SignArguments& arguments, std::string& password) {
    if (arguments.passwordFile) {
        // Two bytes beyond the password limit leave room for a full-length password followed by
        // "\r\n".
        FileContents file = readFileAtMost(*arguments.passwordFile, kMaxPasswordBytes + 2);
        if (!file.bytes) {
            printProblem("cannot read the password file " + *arguments.passwordFile + ": " +
                         file.error.value_or(""));
            return false;
        }
        std::string_view line(*file.bytes);
        // With no line feed, find gives npos and substr keeps the whole text, so a file without a
        // final newline still works.
        line = line.substr(0, line.find('\n'));
        // A file written with CRLF line ends would otherwise leave the carriage return inside the
        // password.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // An empty first line or one over the limit is refused rather than passed on to open the
        // key.
        const bool fits = !line.empty() && line.size() <= kMaxPasswordBytes;
        if (fits) {
            password.assign(line);
        }
        // The file buffer is wiped on both outcomes, before the problem is printed and before
        // returning.
        sodium_memzero(file.bytes->data(), file.bytes->size());
        if (!fits) {
            printProblem("the password file " + *arguments.passwordFile +
                         " holds no password on its first line (at most " +
                         std::to_string(kMaxPasswordBytes) + " bytes)");
        }
        return fits;
    }
    std::string error;
    std::optional<std::string> typed = readTerminalPassword(
        "Password for " + arguments.secretKey + ": ", kMaxPasswordBytes, error);
    if (!typed) {
        printProblem("the secret key " + arguments.secretKey +
                     " is encrypted, and its password can be asked for on no terminal (" + error +
                     "): give it with --password-file FILE");
        return false;
    }
    password.assign(*typed);
    // The password now lives only in `password`, which openKey wipes after use; the typed copy is
    // wiped here.
    sodium_memzero(typed->data(), typed->size());
    return true;
}

// The secret key, opened; absent with the problem printed.
std::optional<MinisignSecretKey> openKey(const SignArguments& arguments) {
    // The read is capped at kMaxKeyFileBytes, so a wrong path pointing at a large file is not read
    // whole.
    const FileContents file = readFileAtMost(arguments.secretKey, kMaxKeyFileBytes);
    if (!file.bytes) {
        printProblem("cannot read the secret key " + arguments.secretKey + ": " +
                     file.error.value_or(""));
        return std::nullopt;
    }
    std::string why;
    std::optional<MinisignSecretKey> key = MinisignSecretKey::parse(*file.bytes, why);
    if (!key) {
        printProblem(arguments.secretKey + " is not a minisign secret key: " + why);
        return std::nullopt;
    }
    std::string password;
    // An unencrypted key never prompts; it is opened with the empty password.
    if (key->encrypted() && !readPassword(arguments, password)) {
        return std::nullopt;
    }
    const bool opened = key->open(password, why);
    // The password is wiped right after the one open attempt, whether or not it succeeded.
    sodium_memzero(password.data(), password.size());
    if (!opened) {
        printProblem("cannot open the secret key " + arguments.secretKey + ": " + why);
        return std::nullopt;
    }
    return key;
}

// The file name that the trusted comment gives, as one field: blanks and controls would split it.
std::string commentFileName(const std::string& catalog) {
    // Only the last path component goes into the comment, so the directory the catalog was signed
    // from is not recorded.
    std::string name = std::filesystem::path(catalog).filename().string();
    for (char& c : name) {
        // The cast keeps UTF-8 bytes above 0x7F, which a signed char would make negative and so
        // below ' '. Spaces, controls and DEL become '_': "my catalog.plist" becomes
        // "my_catalog.plist".
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
            c = '_';
        }
    }
    return name;
}

// Reads the live catalog and its signature: whether signing now is safe, and what the new catalog
// changes for installs. The status to end with, or none to go on.
std::optional<int> compareWithLive(const SignArguments& arguments,
                                   const ToolEnvironment& environment,
                                   std::span<const char> catalog, const PublicKey& key,
                                   std::uint64_t now) {
    // runSign calls this only when --against is set, which is why the optional is dereferenced
    // unchecked.
    const std::string& live = *arguments.against;
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    CatalogRead input = readCatalogSource(live, caFile);
    if (input.problem) {
        printProblem(*input.problem);
        return kCannotRead;
    }
    const std::string& liveBytes = *input.result.body;
    const SignatureInput signature = readSignatureInput(live, std::nullopt, caFile);
    if (signature.problem) {
        printProblem(*signature.problem);
        return kCannotRead;
    }
    // A missing live signature only prints a note; signing goes on, since there is no timestamp to
    // stay behind.
    if (!signature.text) {
        printLine("The live catalog has no signature yet (" +
                  (signature.missingReason.empty() ? signature.source : signature.missingReason) +
                  ").");
    } else if (const auto file = parseSignatureFile(*signature.text)) {
        // Signed with this key, the live signature is checked; with another (a key being
        // retired), its time is taken as written: never sign over a newer one.
        const PublicKey keys[] = {key};
        // Only the signing key is trusted here, so genuine means the live signature was made with
        // this same key.
        const SignatureCheck check = checkSignature(std::span<const char>(liveBytes),
                                                    std::string_view(*signature.text), keys);
        const std::optional<std::uint64_t> liveTime =
            check.genuine ? check.timestamp : readCommentTimestamp(file->trustedComment).seconds;
        // Equal counts as too late: with the live signature at 1000 and now at 1000, a new
        // signature stamped 1000 would not be newer, so signing is refused.
        if (liveTime && *liveTime >= now) {
            printProblem("the live signature " + signature.source + " was made at " +
                         utcTime(*liveTime) + ", not before now (" + utcTime(now) +
                         "): this machine's clock runs behind, or the live signature comes from "
                         "the future, and installs that accepted it would refuse a catalog "
                         "signed now as older; not signed");
            return kRefused;
        }
        if (liveTime) {
            printLine("The live signature was made at " + utcTime(*liveTime) +
                      (check.genuine ? "" : " (by another key, " + keyIdText(file->keyId) + ")") +
                      ".");
        }
    }
    CatalogReading older = readCatalog(std::span<const char>(liveBytes));
    CatalogReading newer = readCatalog(catalog);
    // Without a loadable live catalog there is nothing to forecast against, so the else branch
    // only notes that every install will read the new one.
    if (older.outcome == CatalogReading::Outcome::Loaded) {
        // Every build is forecast, not only those the check reads first.
        recordPhaseKeysGivenTwice(*older.catalog, std::span<const char>(liveBytes));
        recordPhaseKeysGivenTwice(*newer.catalog, catalog);
        // Both catalogs and their orders are moved into the forecast; older and newer are not read
        // again after this.
        const NewsForecast forecast =
            forecastNews({.catalog = std::move(*older.catalog), .order = std::move(older.order)},
                         {.catalog = std::move(*newer.catalog), .order = std::move(newer.order)});
        for (const std::string& line :
             newsTextReport(forecast, live, arguments.catalog, std::nullopt)) {
            printLine(line);
        }
    } else {
        printLine(
            "The live catalog is not one the app can load: every install that checks will "
            "read the new one.");
    }
    return std::nullopt;
}

}  // namespace

// Order matters: the catalog is checked before the key is opened, so no password is asked for a
// catalog that will be refused, and the new signature is verified before anything is written.
int runSign(const SignArguments& arguments, const ToolEnvironment& environment) {
    if (arguments.printJob) {
        return printSigningJob(arguments, environment) ? 0 : kCannotRead;
    }
    const CatalogRead input = readCatalogSource(arguments.catalog, {});
    if (input.problem) {
        printProblem(*input.problem);
        return kCannotRead;
    }
    const std::string& bytes = *input.result.body;
    CatalogReport report = checkCatalog(std::span<const char>(bytes));
    report.source = arguments.catalog;
    // When the bytes can be scanned as XML lines, findings gain source line numbers; otherwise
    // they keep none.
    if (const auto lines = scanXmlLines(bytes)) {
        addFindingLines(report, *lines);
    }
    // Only errors block signing; warnings are reported after the signature has been written.
    if (const std::size_t errors = report.count(Severity::Error); errors > 0) {
        for (const std::string& line : findingLines(report)) {
            printErrorLine(line);
        }
        printProblem(arguments.catalog + " has " + std::to_string(errors) +
                     (errors == 1 ? " error" : " errors") +
                     ", which the app would show: not signed (orvalia-catalog check " +
                     arguments.catalog + " shows the whole report)");
        return kRefused;
    }
    const std::optional<MinisignSecretKey> key = openKey(arguments);
    if (!key) {
        return kCannotRead;
    }
    const PublicKey publicKey = key->publicKey();
    // A single reading of the clock feeds the live-signature comparison, the comment and the final
    // message, so all three agree.
    const std::uint64_t now = secondsNow();
    if (arguments.against) {
        if (const auto status = compareWithLive(arguments, environment,
                                                std::span<const char>(bytes), publicKey, now)) {
            return *status;
        }
    }
    // The day count is widened to 64 bits before multiplying. With now 1000 and 7 days, expires is
    // 1000 + 604800 = 605800.
    const std::uint64_t expires = now + std::uint64_t{arguments.expiresInDays} * kDay;
    // With those numbers the comment reads "timestamp:1000 expires:605800 file:vs.plist".
    const std::string comment = "timestamp:" + std::to_string(now) +
                                " expires:" + std::to_string(expires) +
                                " file:" + commentFileName(arguments.catalog);
    const std::string signature = key->sign(std::span<const char>(bytes), comment);
    // The app's own verification, with the key's public half, before anything is written.
    const PublicKey keys[] = {publicKey};
    const SignatureCheck check =
        checkSignature(std::span<const char>(bytes), std::string_view(signature), keys);
    // A signature the app's own check refuses is never written, so a bad one cannot replace the
    // published file.
    if (!check.accepted()) {
        printProblem("the new signature does not verify (" + check.reason + "): not written");
        return kCannotRead;
    }
    // Without --output, the signature goes beside the catalog under the catalog's name plus
    // kSignatureSuffix.
    const std::string output =
        arguments.output.value_or(arguments.catalog + std::string(kSignatureSuffix));
    if (const auto error = writePublishedFileAtomically(output, signature)) {
        printProblem("cannot write " + output + ": " + *error);
        return kCannotRead;
    }
    if (const std::size_t warnings = report.count(Severity::Warning); warnings > 0) {
        printLine(arguments.catalog + " has " + std::to_string(warnings) +
                  (warnings == 1 ? " warning" : " warnings") + " (orvalia-catalog check " +
                  arguments.catalog + " shows them).");
    }
    printLine("Signed " + arguments.catalog + " with key " + keyIdText(publicKey.id) + ": " +
              output + " (timestamp " + utcTime(now) + ", expires " + utcTime(expires) + ").");
    // The order keeps the live signature valid for whichever catalog installs fetch while the
    // upload is in progress.
    printLine(
        "Publish both files: upload them under temporary names, then rename the signature "
        "into place first and the catalog last.");
    return 0;
}

}  // namespace orvalia::checker
