// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <optional>
#include <span>

#include "catalog/catalog.h"
#include "catalog/signature_check.h"
#include "checker/catalog_input.h"
#include "checker/commands.h"
#include "checker/news_forecast.h"
#include "checker/news_report.h"
#include "platform/output.h"

namespace orvalia::checker {

namespace {

// One catalog of `news`, read as the background check reads it, with its bytes; absent, with the
// problem on standard error, when it cannot be read or the app cannot load it.
struct ReadCatalog {
    NewsCatalog catalog;
    std::string bytes;
};

std::optional<ReadCatalog> readNewsCatalog(const std::string& source, const std::string& caFile) {
    CatalogRead input = readCatalogSource(source, caFile);
    if (input.problem) {
        printProblem(*input.problem);
        return std::nullopt;
    }
    std::string bytes = std::move(*input.result.body);
    CatalogReading reading = readCatalog(std::span<const char>(bytes));
    if (reading.outcome != CatalogReading::Outcome::Loaded) {
        printProblem(source + " is not a catalog the app can load (see orvalia-catalog check " +
                     source + ")");
        return std::nullopt;
    }
    // Every build is forecast, not only those the check reads first.
    recordPhaseKeysGivenTwice(*reading.catalog, std::span<const char>(bytes));
    return ReadCatalog{
        .catalog = {.catalog = std::move(*reading.catalog), .order = std::move(reading.order)},
        .bytes = std::move(bytes)};
}

// The time of a catalog's genuine signature, found beside it; none without one.
std::optional<std::uint64_t> signedAt(const std::string& source, const ReadCatalog& read,
                                      std::span<const PublicKey> keys, const std::string& caFile) {
    const SignatureInput signature = readSignatureInput(source, std::nullopt, caFile);
    if (!signature.text) {
        return std::nullopt;
    }
    const SignatureCheck check =
        checkSignature(std::span<const char>(read.bytes), std::string_view(*signature.text), keys);
    return check.genuine ? check.timestamp : std::nullopt;
}

// Whether apps built with `keys` accept NEW after OLD: a catalog signed before the one they
// accepted last is refused as older.
SignatureSummary newSignature(const NewsArguments& arguments, const ReadCatalog& older,
                              const ReadCatalog& newer, std::span<const PublicKey> keys,
                              const std::string& caFile) {
    const SignatureInput signature = readSignatureInput(arguments.newer, std::nullopt, caFile);
    SignatureSummary summary;
    summary.source = signature.source;
    std::optional<std::string_view> text;
    if (signature.text) {
        text = *signature.text;
    }
    const SignatureCheck check = checkSignature(std::span<const char>(newer.bytes), text, keys,
                                                signedAt(arguments.older, older, keys, caFile));
    summary.accepted = check.accepted();
    summary.reason =
        check.fault == SignatureCheck::Fault::Missing && !signature.missingReason.empty()
            ? signature.missingReason
        : signature.problem ? *signature.problem
                            : check.reason;
    if (check.accepted()) {
        summary.keyId = keyIdText(check.file->keyId);
    }
    return summary;
}

}  // namespace

int runNews(const NewsArguments& arguments, const ToolEnvironment& environment) {
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    std::string problem;
    const auto keys = readPublicKeys(arguments.publicKeys, problem);
    if (!keys) {
        return usageError(problem);
    }
    const std::optional<ReadCatalog> older = readNewsCatalog(arguments.older, caFile);
    const std::optional<ReadCatalog> newer = readNewsCatalog(arguments.newer, caFile);
    if (!older || !newer) {
        return 2;
    }
    std::optional<SignatureSummary> signature;
    if (!keys->empty()) {
        signature = newSignature(arguments, *older, *newer, *keys, caFile);
    }
    const NewsForecast forecast = forecastNews(older->catalog, newer->catalog);
    if (arguments.format == ReportFormat::Json) {
        printLine(newsJsonReport(forecast, arguments.older, arguments.newer, signature));
    } else {
        for (const std::string& line :
             newsTextReport(forecast, arguments.older, arguments.newer, signature)) {
            printLine(line);
        }
    }
    return signature && !signature->accepted ? 1 : 0;
}

}  // namespace orvalia::checker
