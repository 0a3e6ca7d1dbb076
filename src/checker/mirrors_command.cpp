// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <optional>
#include <vector>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_source.h"
#include "checker/catalog_input.h"
#include "checker/commands.h"
#include "checker/machine_reports.h"
#include "checker/mirror_report.h"
#include "checker/mirror_watch.h"
#include "generated/build_config.h"
#include "platform/output.h"

namespace orvalia::checker {

int runMirrors(const MirrorsArguments& arguments, const ToolEnvironment& environment) {
    std::string problem;
    // Keys that cannot be read are a usage error.
    auto keys = readPublicKeys(arguments.publicKeys, problem);
    if (!keys) {
        return usageError(problem);
    }
    // With no keys given, the build's own key list is used; if it does not parse, there are none.
    if (keys->empty()) {
        keys = parsePublicKeyList(build::kCatalogPublicKeys).value_or(std::vector<PublicKey>{});
    }
    if (keys->empty()) {
        return usageError(
            "mirrors needs --public-key: this build has no key of its own, and only an app "
            "with keys tries mirrors");
    }
    // Without --ca-file, the environment's default CA file is used.
    const std::string caFile = arguments.caFile.value_or(environment.defaultCaFile);
    const std::optional<MirrorWatch> watch =
        watchMirrors(arguments.source, *keys, caFile, CatalogSource::forThisBuild().mirrors,
                     secondsNow(), problem);
    // Status 2 means the catalog itself could not be read; otherwise the status is 0 or 1 from
    // `exitStatus`.
    if (!watch) {
        printProblem(problem);
        return 2;
    }
    switch (arguments.format) {
        case ReportFormat::Json:
            printLine(mirrorsJsonReport(*watch));
            break;
        case ReportFormat::Sarif:
            printLine(sarifReport(mirrorsAsReports(*watch)));
            break;
        // GitHub format prints the same lines as text.
        case ReportFormat::Github:
        case ReportFormat::Text:
            for (const std::string& line : mirrorsTextReport(*watch)) {
                printLine(line);
            }
            break;
    }
    return exitStatus(*watch);
}

}  // namespace orvalia::checker
