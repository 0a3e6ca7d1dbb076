// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/signature_findings.h"

#include <utility>

#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

using Fault = SignatureCheck::Fault;

// How close an expiry may come before the checker warns: a daily signing job has failed once.
constexpr std::uint64_t kExpiryWarning = 24 * 60 * 60;

// The command that signs as the app reads signatures, as every hint and the README give it.
std::string signingCommand(std::string_view source) {
    std::string_view name = source.empty() ? std::string_view("vs.plist") : source;
    if (isHttpsAddress(name)) {
        name = name.substr(name.rfind('/') + 1);
    }
    return "orvalia-catalog sign --secret-key ~/.minisign/orvalia.key " + std::string(name);
}

// What to do about a signature the app refuses.
std::string advice(const SignatureCheck& check, std::string_view source) {
    const std::string sign = signingCommand(source);
    switch (check.fault) {
        case Fault::Missing:
            return "sign it with " + sign + ", and publish the .minisig file beside it";
        case Fault::Malformed:
            // A genuine signature whose comment's times cannot be read: the file is what the
            // signer wrote, and the comment given to it is at fault.
            if (check.genuine) {
                return "the trusted comment given to minisign -t is at fault, not the file: sign "
                       "again with " +
                       sign + ", which writes the comment as the app reads it";
            }
            return "publish the .minisig file exactly as the signing command wrote it";
        case Fault::UnknownKey:
            return "sign with the secret key whose public key is built into the app";
        case Fault::Mismatch:
            return "sign the catalog again after its last change (" + sign +
                   "), and publish both files together";
        case Fault::CommentForged:
            return "sign the catalog again (" + sign +
                   "); the trusted comment cannot be edited afterwards";
        case Fault::NoTimestamp:
            return "the trusted comment given to minisign -t has no \"timestamp:\": sign again "
                   "with " +
                   sign;
        case Fault::Rollback:
        case Fault::None:
            break;
    }
    return "sign the catalog again with " + sign;
}

constexpr std::pair<Fault, FindingCode> kFaultCodes[] = {
    {Fault::Missing, FindingCode::SignatureMissing},
    {Fault::Malformed, FindingCode::SignatureMalformed},
    {Fault::UnknownKey, FindingCode::SignatureForeignKey},
    {Fault::Mismatch, FindingCode::SignatureMismatch},
    {Fault::CommentForged, FindingCode::SignatureCommentMismatch},
    {Fault::NoTimestamp, FindingCode::SignatureNoTimestamp},
};

// A span of time gone, as a finding names it: "40 seconds", "3 minutes".
std::string durationText(std::uint64_t seconds) {
    if (seconds < 60) {
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    const std::uint64_t minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// A time that a signature gives, as a finding's message names it: the date and the number.
std::string whenText(std::uint64_t seconds) {
    return utcTime(seconds) + " (" + std::to_string(seconds) + ")";
}

// What an accepted signature's times say: a timestamp ahead of this clock, an expiry that has
// passed or comes within a day, or none at all.
void addTimeFindings(CatalogReport& report, const SignatureCheck& check, std::uint64_t now) {
    const std::string sign = signingCommand(report.source);
    if (check.timestamp && *check.timestamp > now + kFutureTolerance) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureFuture, std::nullopt,
            "The signature's timestamp (" + std::to_string(*check.timestamp) + ") is " +
                std::to_string(*check.timestamp - now) +
                " seconds ahead of this clock: users who accept it refuse every catalog signed "
                "before that time (check the signing machine's clock and sign again)"));
    }
    if (!check.expires) {
        report.findings.push_back(makeFinding(
            FindingCode::ExpiryMissing, std::nullopt,
            "The signature has no expiry: a server, or anyone who answers in its place, can keep "
            "serving this catalog and no user notices (" +
                sign +
                " adds \"expires:\" a week ahead; sign again every day, as the job that "
                "orvalia-catalog sign --print-job prints does)"));
    } else if (catalogExpiredAt(*check.expires, now)) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureExpired, std::nullopt,
            "The signature expired at " + whenText(*check.expires) +
                ": the app still shows the catalog, but says that it expired and that newer "
                "builds may exist, and the background check tells each user so (sign it again "
                "with a later expiry: " +
                sign + ")"));
    } else if (*check.expires < now) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureExpiresSoon, std::nullopt,
            "The signature expired " + durationText(now - *check.expires) + " ago, at " +
                whenText(*check.expires) + " (within the " + durationText(kFutureTolerance) +
                " the app allows for clocks, so it still reads the catalog as fresh, but not for "
                "long): sign it again now with " +
                sign));
    } else if (*check.expires <= now + kExpiryWarning) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureExpiresSoon, std::nullopt,
            "The signature expires at " + whenText(*check.expires) +
                ", within a day: sign the catalog again with a later expiry before then (" + sign +
                ")"));
    }
}

}  // namespace

void checkReportSignature(CatalogReport& report, std::span<const char> catalog,
                          std::optional<std::string_view> signatureText,
                          const std::string& signatureSource, std::span<const PublicKey> keys,
                          std::uint64_t now, std::string_view missingReason) {
    // Rollback is the user's own history; the checker has none, so it asks for nothing older.
    SignatureCheck check = checkSignature(catalog, signatureText, keys);
    if (check.fault == Fault::Missing && !missingReason.empty()) {
        check.reason = std::string(missingReason);
    }
    SignatureSummary summary;
    summary.source = signatureSource;
    summary.accepted = check.accepted();
    summary.reason = check.reason;
    // What a signature says of itself is shown only once the app accepts it: a refused one's key
    // id, comment and timestamp would read as vouched for.
    if (check.accepted() && check.file) {
        summary.keyId = keyIdText(check.file->keyId);
        summary.prehashed = check.file->prehashed;
        summary.trustedComment = check.file->trustedComment;
        summary.timestamp = check.timestamp;
        summary.expires = check.expires;
    }
    if (check.accepted()) {
        summary.keyIndex = check.keyIndex;
    }
    if (!check.accepted()) {
        for (const auto& [fault, code] : kFaultCodes) {
            if (fault == check.fault) {
                report.findings.push_back(makeFinding(
                    code, std::nullopt,
                    "The app refuses the catalog: \"" + std::string(kSignatureErrorLine) +
                        check.reason + "\" (" + advice(check, report.source) + ")"));
            }
        }
        report.appLine = std::string(kSignatureErrorLine) + check.reason;
    } else {
        addTimeFindings(report, check, now);
    }
    report.signature = std::move(summary);
}

}  // namespace orvalia::checker
