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
    } else if (check.timestamp && *check.timestamp > now + kFutureTolerance) {
        report.findings.push_back(makeFinding(
            FindingCode::SignatureFuture, std::nullopt,
            "The signature's timestamp (" + std::to_string(*check.timestamp) + ") is " +
                std::to_string(*check.timestamp - now) +
                " seconds ahead of this clock: users who accept it refuse every catalog signed "
                "before that time (check the signing machine's clock and sign again)"));
    }
    report.signature = std::move(summary);
}

}  // namespace orvalia::checker
