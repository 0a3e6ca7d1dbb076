// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/report.h"

#include <algorithm>

namespace orvalia::checker {

namespace {

// The table lists every code once, in the enumeration's order, so a code is its own index.
constexpr bool tableInCodeOrder() {
    // Each entry must carry the code equal to its index. The size check assumes MirrorBehind is
    // the last enumerator.
    for (std::size_t i = 0; i < std::size(kFindingKinds); ++i) {
        if (static_cast<std::size_t>(kFindingKinds[i].code) != i) {
            return false;
        }
    }
    return static_cast<std::size_t>(FindingCode::MirrorBehind) + 1 == std::size(kFindingKinds);
}
// A reordered, missing or doubled table entry stops the build, which is what lets
// findingKind(code) index the table directly.
static_assert(tableInCodeOrder(), "kFindingKinds lists each FindingCode once, in order");

}  // namespace

const FindingKind& findingKind(FindingCode code) {
    return kFindingKinds[static_cast<std::size_t>(code)];
}

// A linear search by stable name that returns a pointer into the table, or nullptr when no kind
// has that name.
const FindingKind* findingKind(std::string_view name) {
    const auto found = std::ranges::find(kFindingKinds, name, &FindingKind::name);
    return found == std::end(kFindingKinds) ? nullptr : found;
}

// The return after the switch covers a value outside the three enumerators.
std::string_view severityName(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    return "error";
}

// The severity and the name both come from the table, and `line` stays unset.
Finding makeFinding(FindingCode code, std::optional<std::string> key, std::string message) {
    const FindingKind& kind = findingKind(code);
    return {kind.severity, std::string(kind.name), std::move(key), std::move(message)};
}

std::string keyedMessage(const Finding& finding) {
    return (finding.key ? "[" + *finding.key + "] " : std::string()) + finding.message;
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Picks the largest unit that divides the size exactly: 131072 gives "128 KiB", while 1536 is no
// whole KiB and gives "1536 bytes".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = kKiB * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::size_t CatalogReport::count(Severity severity) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        findings, [severity](const Finding& finding) { return finding.severity == severity; }));
}

// An unreadable input returns 2 before any finding is counted, even when there are none; notes are
// never counted.
int exitStatus(const CatalogReport& report, bool warningsFail) {
    if (report.outcome == CatalogReport::Outcome::Unreadable) {
        return 2;
    }
    if (report.count(Severity::Error) > 0 ||
        (warningsFail && report.count(Severity::Warning) > 0)) {
        return 1;
    }
    return 0;
}

}  // namespace orvalia::checker
