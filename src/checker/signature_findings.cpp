// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/signature_findings.h"

namespace orvalia::checker {

namespace {

using Fault = SignatureCheck::Fault;

struct FaultFinding {
    Fault fault;
    FindingCode code;
    std::string_view advice;
};

// How close an expiry may come before the checker warns: a daily signing job has failed once.
constexpr std::uint64_t kExpiryWarning = 24 * 60 * 60;

constexpr FaultFinding kFaultFindings[] = {
    {Fault::Missing, FindingCode::SignatureMissing,
     "sign the catalog (minisign -Sm vs.plist) and publish vs.plist.minisig beside it"},
    {Fault::Malformed, FindingCode::SignatureMalformed,
     "publish the .minisig file exactly as minisign wrote it"},
    {Fault::UnknownKey, FindingCode::SignatureForeignKey,
     "sign with the secret key whose public key is built into the app"},
    {Fault::Mismatch, FindingCode::SignatureMismatch,
     "sign the catalog again after its last change, and publish both files together"},
    {Fault::CommentForged, FindingCode::SignatureCommentMismatch,
     "sign the catalog again; the trusted comment cannot be edited afterwards"},
    {Fault::NoTimestamp, FindingCode::SignatureNoTimestamp,
     "sign without -t, or put \"timestamp:\" and the seconds since 1970 first in the trusted "
     "comment"},
};

// A time that a signature gives, as a finding's message names it: the date and the number.
std::string whenText(std::uint64_t seconds) {
    return utcTime(seconds) + " (" + std::to_string(seconds) + ")";
}

// What an accepted signature's times say: a timestamp ahead of this clock, an expiry that has
// passed or comes within a day, or none at all.
void addTimeFindings(CatalogReport& report, const SignatureCheck& check, std::uint64_t now) {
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
            "serving this catalog and no user notices (add \"expires:\" and the seconds since "
            "1970 a few days ahead to the trusted comment, and sign again every day)"));
    } else if (catalogExpiredAt(*check.expires, now)) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureExpired, std::nullopt,
            "The signature expired at " + whenText(*check.expires) +
                ": the app still shows the catalog, but says that it expired and that newer "
                "builds may exist, and the background check tells each user so (sign it again "
                "with a later expiry)"));
    } else if (*check.expires <= now + kExpiryWarning) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureExpiresSoon, std::nullopt,
            "The signature expires at " + whenText(*check.expires) +
                ", within a day: sign the catalog again with a later expiry before then"));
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
    if (!check.accepted()) {
        for (const FaultFinding& known : kFaultFindings) {
            if (known.fault == check.fault) {
                report.findings.push_back(makeFinding(
                    known.code, std::nullopt,
                    "The app refuses the catalog: \"" + std::string(kSignatureErrorLine) +
                        check.reason + "\" (" + std::string(known.advice) + ")"));
            }
        }
        report.appLine = std::string(kSignatureErrorLine) + check.reason;
    } else {
        addTimeFindings(report, check, now);
    }
    report.signature = std::move(summary);
}

}  // namespace orvalia::checker
