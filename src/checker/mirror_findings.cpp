// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/mirror_findings.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalog/mirrors.h"
#include "checker/entry_checks.h"

namespace orvalia::checker {

void checkMirrorList(CatalogReport& report, const Catalog& catalog,
                     std::span<const std::string> hostFolders) {
    // A catalog without "mirrors" gets no finding here at all; only a value that is present is
    // checked.
    const std::optional<PlistNode> mirrors = catalog.lookup(keys::kMirrors);
    if (!mirrors) {
        return;
    }
    const std::string key(keys::kMirrors);
    // Every finding made here carries the "mirrors" key and is appended in the order the entries
    // are met.
    const auto add = [&](FindingCode code, std::string message) {
        report.findings.push_back(makeFinding(code, key, std::move(message)));
    };
    // A value that is no array gets this one finding and nothing else: no entry is looked at.
    if (mirrors->type() != PLIST_ARRAY) {
        add(FindingCode::MirrorsNotArray,
            "\"mirrors\" is " + typeName(mirrors->type()) +
                ", not an array of https:// folder addresses: the app tries no mirror");
        return;
    }
    // Each usable entry's folder and position, in order.
    std::vector<std::pair<std::string, std::size_t>> folders;
    // Counts every item, rejected ones too, so "entry N" in a message is the item's 1-based place
    // in the array; a third item is "entry 3" even when the first two were passed over.
    std::size_t position = 0;
    mirrors->forEachArrayItem([&](const PlistNode& item) {
        const std::string entry = "\"mirrors\" entry " + std::to_string(++position);
        const std::optional<std::string_view> address = item.asString();
        if (!address) {
            add(FindingCode::MirrorNotHttps,
                entry + " is " + typeName(item.type()) + ", not a string: the app passes it over");
            return;
        }
        // An entry with a faulty address is not recorded in `folders`, so it neither counts toward
        // the limit nor makes a later entry a duplicate.
        if (const auto fault = mirrorAddressFault(*address)) {
            add(FindingCode::MirrorNotHttps,
                entry + ", " + inQuotes(*address) + ", " + *fault + ": the app passes it over");
            return;
        }
        const std::string folder = mirrorFolder(*address);
        const auto same = [&](std::string_view other) { return sameFolder(folder, other); };
        // The host test comes first: an entry naming the host's folder is reported as the host,
        // never as a duplicate, even when an earlier entry named the same folder.
        if (std::ranges::any_of(hostFolders, same)) {
            add(FindingCode::MirrorIsHost,
                entry + ", " + inQuotes(*address) +
                    ", is the catalog host's own folder, which the app asks first anyway");
        } else if (const auto earlier = std::ranges::find_if(
                       folders, [&](const auto& seen) { return same(seen.first); });
                   earlier != folders.end()) {
            add(FindingCode::MirrorDuplicate,
                entry + ", " + inQuotes(*address) + ", names the folder of entry " +
                    std::to_string(earlier->second) + " again: it is asked once");
        }
        // Host and duplicate entries are recorded too, so they count toward the limit, and
        // `find_if` matches the first recording. With entries 1, 2 and 3 naming one folder,
        // entries 2 and 3 both point back to entry 1.
        folders.emplace_back(folder, position);
    });
    // Counts only well-formed entries, host and duplicates included, so an array with more entries
    // than the limit but several malformed ones may stay under it.
    if (folders.size() > kMaxMirrors) {
        add(FindingCode::MirrorsOverLimit,
            "\"mirrors\" holds " + std::to_string(folders.size()) + " addresses: the app tries " +
                std::to_string(kMaxMirrors) + " at most, and never the rest");
    }
}

}  // namespace orvalia::checker
