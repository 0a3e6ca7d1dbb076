// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/mirror_watch.h"

#include <algorithm>
#include <future>
#include <utility>

#include "catalog/catalog_source.h"
#include "catalog/mirrors.h"
#include "catalog/signature_check.h"
#include "checker/catalog_check.h"
#include "checker/catalog_input.h"
#include "checker/signature_findings.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

// Each larger unit starts at two of it, and the division truncates. 172799 seconds is "47 hours",
// 172800 is "2 days", 7199 is "119 minutes", and under 60 is "0 minutes".
std::string durationText(std::int64_t seconds) {
    const auto unit = [](std::int64_t count, const char* name) {
        return std::to_string(count) + " " + name + (count == 1 ? "" : "s");
    };
    if (seconds >= 2 * 24 * 60 * 60) {
        return unit(seconds / (24 * 60 * 60), "day");
    }
    if (seconds >= 2 * 60 * 60) {
        return unit(seconds / (60 * 60), "hour");
    }
    return unit(seconds / 60, "minute");
}

namespace {

// What is at one place: the body, read as the app reads it, and its signature, checked.
struct PlaceBody {
    CatalogReport report;
    // Absent only when the place was not reached.
    std::optional<std::string> body;
};

PlaceBody readPlace(const std::string& address, std::span<const PublicKey> keys,
                    const std::string& caFile, std::uint64_t now) {
    const CatalogRead input = readCatalogSource(address, caFile);
    PlaceBody place{.report = {}, .body = std::nullopt};
    // Not reached: no answer, or one of an error status (which the app reads and refuses).
    if (input.problem) {
        place.report.source = address;
        place.report.outcome = CatalogReport::Outcome::Unreadable;
        place.report.readError = *input.problem;
        return place;
    }
    place.report = checkDownload(input.result);
    // The report from `checkDownload` has its source set to the address asked for, so places are
    // named as the caller named them.
    place.report.source = address;
    place.body = input.result.body;
    // A signature file beside the catalog that cannot be read counts as none, for its reason.
    const SignatureInput signature = readSignatureInput(address, std::nullopt, caFile);
    std::optional<std::string_view> text;
    if (signature.text) {
        text = *signature.text;
    }
    // A problem reading the signature file is passed as the reason before the plain missing
    // reason.
    checkReportSignature(place.report, std::span<const char>(*place.body), text, signature.source,
                         keys, now, signature.problem.value_or(signature.missingReason));
    return place;
}

// Of the catalog's own findings, those of the document and its signature: what a watch over
// the places that serve it needs to know. Its entries are `check`'s concern.
std::vector<Finding> documentFindings(const CatalogReport& report) {
    // Findings whose code has no known kind are dropped, as are all notes.
    std::vector<Finding> kept;
    for (const Finding& finding : report.findings) {
        const FindingKind* kind = findingKind(finding.code);
        if (kind != nullptr && kind->concern != Concern::Entry &&
            kind->concern != Concern::Listing && finding.severity != Severity::Note) {
            kept.push_back(finding);
        }
    }
    return kept;
}

// What needs attention at a mirror, against the catalog it should serve.
std::vector<Finding> mirrorFindings(const PlaceReport& place, const PlaceReport& catalog) {
    const CatalogReport& report = place.report;
    std::vector<Finding> findings;
    // Unreachable, refused and not loaded each end the checks, so a place gets at most one of
    // them. Expired and behind can both appear.
    if (!place.reached()) {
        findings.push_back(makeFinding(FindingCode::MirrorUnreachable, std::nullopt,
                                       "Cannot be reached: " + report.readError));
        return findings;
    }
    // A refused signature is reported ahead of the outcome, even when the body also fails to load.
    if (report.signature && !report.signature->accepted) {
        findings.push_back(makeFinding(FindingCode::MirrorRefused, std::nullopt,
                                       "The app refuses its catalog: \"" +
                                           report.appLine.value_or(report.signature->reason) +
                                           "\" and tries the next place"));
        return findings;
    }
    if (report.outcome != CatalogReport::Outcome::Loaded) {
        findings.push_back(
            makeFinding(FindingCode::MirrorRefused, std::nullopt,
                        "It serves no catalog the app loads" +
                            (report.appLine ? ": \"" + *report.appLine + "\"" : std::string()) +
                            " (see orvalia-catalog check " + report.source + ")"));
        return findings;
    }
    // `expired` is set only for an accepted place whose signature has an expiry, so `expires` is
    // present here.
    if (place.expired) {
        findings.push_back(makeFinding(
            FindingCode::MirrorExpired, std::nullopt,
            "Its signature expired at " + utcTime(*report.signature->expires) +
                ": an install that finds no fresher catalog elsewhere shows it with a note that "
                "newer builds may exist"));
    }
    // `behind` is set only when both signatures carry timestamps, so both dereferences hold. The
    // test is strict: exactly a day behind is not flagged.
    if (place.behind && *place.behind > kMirrorBehindLimit) {
        findings.push_back(makeFinding(
            FindingCode::MirrorBehind, std::nullopt,
            "Its catalog was signed " + durationText(*place.behind) + " before the catalog's (at " +
                utcTime(*report.signature->timestamp) + ", the catalog at " +
                utcTime(*catalog.report.signature->timestamp) +
                "): installs that read the catalog refuse it as older, and others are shown "
                "older builds (copy both files to it again)"));
    }
    return findings;
}

}  // namespace

bool PlaceReport::accepted() const {
    return report.outcome == CatalogReport::Outcome::Loaded && report.signature &&
           report.signature->accepted;
}

std::optional<MirrorWatch> watchMirrors(const std::string& source, std::span<const PublicKey> keys,
                                        const std::string& caFile,
                                        std::span<const std::string> builtIn, std::uint64_t now,
                                        std::string& problem) {
    // The catalog is read first, on this thread; without a body it was not reached, and its read
    // error becomes `problem`.
    PlaceBody catalog = readPlace(source, keys, caFile, now);
    if (!catalog.body) {
        problem = catalog.report.readError;
        return std::nullopt;
    }
    MirrorWatch watch;
    const auto expiredAt = [now](const PlaceReport& place) {
        return place.accepted() && place.report.signature->expires &&
               catalogExpiredAt(*place.report.signature->expires, now);
    };
    watch.catalog.report = std::move(catalog.report);
    // The catalog's findings are cut down to those of the document and its signature.
    watch.catalog.report.findings = documentFindings(watch.catalog.report);
    watch.catalog.expired = expiredAt(watch.catalog);

    std::vector<std::string> listed;
    // "mirrors" is read only from a catalog the app loads; otherwise `listed` stays empty and only
    // the build's own mirrors are tried.
    if (const CatalogReading reading = readCatalog(std::span<const char>(*catalog.body));
        reading.outcome == CatalogReading::Outcome::Loaded) {
        MirrorReading mirrors = readMirrors(*reading.catalog);
        listed = std::move(mirrors.folders);
        watch.passedOver = std::move(mirrors.ignored);
    }
    // The places in the app's order, without the catalog's own host.
    const std::string host =
        isHttpsAddress(source) ? source : CatalogSource::forThisBuild().catalogUrl;
    std::vector<CatalogAddress> places = sourcesInForce(host, listed, builtIn);
    // The first place is the host, already read as the catalog, so it is dropped.
    places.erase(places.begin());

    std::vector<std::future<PlaceBody>> reads;
    for (const CatalogAddress& place : places) {
        // Each place is read on its own thread. `caFile` is passed by reference, and every future
        // is waited on below before this function returns.
        reads.push_back(std::async(std::launch::async, readPlace, place.catalogUrl, keys,
                                   std::cref(caFile), now));
    }
    // Results are taken in place order, so mirrors keep the app's order whatever order the reads
    // finish in.
    for (std::size_t i = 0; i < places.size(); ++i) {
        PlaceBody read = reads[i].get();
        PlaceReport mirror{
            .report = std::move(read.report),
            .mirror = places[i].mirror,
            .builtIn = std::ranges::none_of(
                listed,
                [&](const std::string& folder) { return sameFolder(folder, places[i].mirror); }),
            .differs = read.body != catalog.body,
            .behind = std::nullopt,
            .expired = false};
        mirror.expired = expiredAt(mirror);
        const auto& ours = watch.catalog.report.signature;
        const auto& theirs = mirror.report.signature;
        // For example, a catalog signed at 1000 and a mirror signed at 400 give 600: ten minutes
        // behind.
        if (mirror.accepted() && watch.catalog.accepted() && ours->timestamp && theirs->timestamp) {
            mirror.behind = static_cast<std::int64_t>(*ours->timestamp) -
                            static_cast<std::int64_t>(*theirs->timestamp);
        }
        // Findings from `checkDownload` are replaced by the mirror-specific ones.
        mirror.report.findings = mirrorFindings(mirror, watch.catalog);
        watch.mirrors.push_back(std::move(mirror));
    }
    return watch;
}

int exitStatus(const MirrorWatch& watch) {
    const auto needsAttention = [](const PlaceReport& place) {
        return place.report.count(Severity::Error) > 0;
    };
    return needsAttention(watch.catalog) || std::ranges::any_of(watch.mirrors, needsAttention) ? 1
                                                                                               : 0;
}

}  // namespace orvalia::checker
