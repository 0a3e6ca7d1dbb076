// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/entry_checks.h"

#include <unordered_map>
#include <unordered_set>

#include "catalog/grouping.h"
#include "catalog/picker_rows.h"
#include "checker/link_findings.h"
#include "checker/rollout_findings.h"
#include "checker/text_findings.h"
#include "details/installer.h"
#include "details/update_check.h"
#include "details/version_details.h"
#include "platform/ascii_text.h"
#include "rollout/rollout.h"

namespace orvalia::checker {

namespace {

// The checks of a catalog that loaded, in one pass over its keys and one over "order".
class EntryChecks {
public:
    // Keeps references to the report and options, so both must outlive the checker; links_ is
    // built on the same report.
    EntryChecks(CatalogReport& report, const CheckOptions& options)
        : report_(report), options_(options), links_(report) {}

    // indexTopLevel must run first, because checkListedKeys and checkUnlisted read byKey_ and
    // topLevel_. An empty "order" still lets the later passes run, so every top-level dictionary
    // other than "mirrors" is then also reported as unreachable.
    void check(const Catalog& catalog) {
        indexTopLevel(catalog);
        if (report_.order.empty()) {
            add(FindingCode::OrderEmpty, std::string(keys::kOrder),
                "\"order\" is empty: the app shows \"No versions available\" and offers no way "
                "to reload");
        }
        groupBuilds();
        checkListedKeys();
        checkUnlisted();
    }

private:
    // One top-level pair, kept so that checkUnlisted can walk the keys in document order and
    // byKey_ can point at the values.
    struct TopLevelItem {
        std::string key;
        PlistNode value;
    };

    // Every finding of this pass goes through here into the one report, in the order the checks
    // run.
    void add(FindingCode code, std::string key, std::string message) {
        report_.findings.push_back(makeFinding(code, std::move(key), std::move(message)));
    }

    // One pass over the catalog's keys. Of two equal keys (only a binary document can hold
    // them), the first is kept, which is the one a lookup finds.
    void indexTopLevel(const Catalog& catalog) {
        // Collects every pair first, duplicates included, before any pointer into topLevel_ is
        // taken.
        catalog.forEachDictionaryItem([&](std::string_view key, const PlistNode& value) {
            topLevel_.push_back({std::string(key), value});
        });
        // Pointers and views are taken only after topLevel_ is complete, so no later push_back can
        // move the items they point at.
        byKey_.reserve(topLevel_.size());
        for (const TopLevelItem& item : topLevel_) {
            // try_emplace leaves an existing key alone: for keys "a", "a", the first value stays
            // indexed.
            byKey_.try_emplace(item.key, &item.value);
        }
    }

    // The same lookup as the app's entryFor, from the index built in one pass.
    std::optional<CatalogEntry> entryFor(std::string_view key) const {
        const auto found = byKey_.find(key);
        // A key that holds something other than a dictionary yields nullopt, just like an absent
        // key; missingEntry tells the two apart.
        return found == byKey_.end() ? std::nullopt : found->second->asDictionary();
    }

    // The version picker's sections, filed as the sheet files them from preparegrp's names.
    void groupBuilds() {
        // The sections name builds by index into "order"; keysOf turns those indexes back into
        // keys for the report.
        const PickerSections sections = fileBuilds(report_.order, releaseGroupNames(report_.order));
        const auto keysOf = [&](const std::vector<std::size_t>& members) {
            std::vector<std::string> keys;
            keys.reserve(members.size());
            for (std::size_t member : members) {
                keys.push_back(report_.order[member]);
            }
            return keys;
        };
        for (const PickerGroup& group : sections.releases) {
            report_.releaseGroups.push_back({group.name, keysOf(group.members)});
        }
        report_.nightlyBuilds = keysOf(sections.nightly.members);
        report_.listedNowhere = keysOf(sections.listedNowhere);
    }

    void checkListedKeys() {
        // Counts every key up front, so a key listed three times gives one DuplicateKey finding
        // saying 3, not one finding per copy.
        std::unordered_map<std::string_view, std::size_t> times;
        for (const std::string& key : report_.order) {
            ++times[key];
        }
        // done makes each distinct key go through the checks once, at its first position.
        std::unordered_set<std::string_view> done;
        for (std::size_t i = 0; i < report_.order.size(); ++i) {
            const std::string& key = report_.order[i];
            if (!done.insert(key).second) {
                continue;
            }
            // Only index 0 counts as selected, so a later copy of the first key is never checked
            // as selected.
            const bool selected = i == 0;
            if (const std::size_t n = times[key]; n > 1) {
                add(FindingCode::DuplicateKey, key,
                    "Listed " + std::to_string(n) +
                        " times in \"order\": the version picker "
                        "shows it " +
                        std::to_string(n) + " times");
            }
            checkGrouping(key, selected);
            checkShownText(report_, key, "The key", key, false);
            const auto entry = entryFor(key);
            // Details are recorded even when the entry is missing; details then returns only the
            // key, with hasEntry false.
            if (selected || options_.allBuilds) {
                report_.builds.push_back(details(key, entry));
            }
            // Without a dictionary, the remaining checks have nothing to read, so only the
            // missing-entry finding is added.
            if (!entry) {
                missingEntry(key, selected);
                continue;
            }
            checkTextKeys(report_, key, *entry);
            checkRolloutKeys(report_, key, *entry);
            addPhase(key, *entry);
            // Computed once, because it both feeds the helper link's severity and matches what
            // details records.
            const bool updateAlert = shouldOfferUpdate(*entry);
            checkHelperVersion(key, *entry, selected);
            links_.check(key, *entry, keys::kLink, "\"Install\"", Severity::Error);
            // The helper's link matters now only where the alert offers it; elsewhere it waits
            // for a helper of another version.
            links_.check(key, *entry, keys::kHelperFirmwareLink, "\"Yes\" in the update alert",
                         updateAlert ? Severity::Error : Severity::Warning);
        }
    }

    void addPhase(const std::string& key, const CatalogEntry& entry) {
        // A phase is recorded only when the entry has a rollout or a critical key; entries with
        // neither are left out of report_.phases.
        if (!entry.lookup(keys::kRollout) && !entry.lookup(keys::kCritical)) {
            return;
        }
        const Rollout rollout = readRollout(entry);
        report_.phases.push_back({.key = key,
                                  .rollout = rollout.percent,
                                  .rolloutGiven = rollout.given,
                                  .critical = isCritical(entry),
                                  .heldBecause = heldBecause(entry)});
    }

    void checkGrouping(const std::string& key, bool selected) {
        const auto group = groupName(key);
        // For example, "Nightly-3" is not a nightly build but contains "nightly" once lowercased,
        // so it is flagged and its listing is explained.
        if (!isNightly(key) && asciiLowercase(key).find("nightly") != std::string::npos) {
            add(FindingCode::NightlyCase, key,
                "Spells \"nightly\" with capitals: only the lowercase word marks a nightly "
                "build, so " +
                    (group
                         ? "it is listed as a release under " + inQuotes(releaseGroupLabel(*group))
                         : std::string("it is listed nowhere")));
        }
        // An empty key gets its own wording, since it has no text to show.
        if (!isNightly(key) && !group) {
            const std::string what =
                key.empty() ? "An empty key" : "Has no \".\" and is not a nightly build";
            add(FindingCode::NoGroup, key,
                what + ": the version picker lists it nowhere" +
                    (selected ? " (the app still selects it at start)" : ""));
        }
        if (group) {
            // For ".5", dot is 0; for "5.", dot + 1 equals the size. With no '.', npos + 1 wraps
            // to 0, which matches only an empty group name.
            const std::size_t dot = group->find('.');
            if (dot == 0 || dot + 1 == group->size()) {
                add(FindingCode::OddGroupName, key,
                    "Its group name " + inQuotes(*group) +
                        " has an empty part: the version picker lists it under " +
                        inQuotes(releaseGroupLabel(*group)));
            }
        }
    }

    void missingEntry(const std::string& key, bool selected) {
        // Looked up again in byKey_ because entryFor folded "absent" and "not a dictionary" into
        // one nullopt.
        const auto found = byKey_.find(key);
        const std::string holds =
            found == byKey_.end()
                ? "has no entry"
                : "holds " + typeName(found->second->type()) + ", not an entry dictionary";
        add(FindingCode::EntryMissing, key,
            "Listed in \"order\" but " + holds +
                (selected ? ": the app selects it at start and shows no details panel"
                          : ": choosing it shows no details panel, so it cannot be installed"));
    }

    // The update check runs when the details panel first shows, which is normally for the
    // selected build only; a later build raises the alert only where it is the first one shown.
    void checkHelperVersion(const std::string& key, const CatalogEntry& entry, bool selected) {
        // The consequence differs by position: the selected build triggers the alert at every
        // start, while a later one does so only when shown first.
        const std::string asked =
            selected ? "every user is asked to update the helper at every start"
                     : "the update alert appears whenever this build is the first one shown";
        // The three cases are exclusive and checked in order: absent, then not a string, then a
        // string that is not a decimal integer.
        const auto value = entry.lookup(keys::kHelperver);
        if (!value) {
            add(FindingCode::HelperverMissing, key,
                "\"helperver\" is missing: it reads as \"0\", so " + asked);
        } else if (!value->asString()) {
            add(FindingCode::HelperverNotString, key,
                "\"helperver\" is " + typeName(value->type()) +
                    ", not a string: it reads as \"0\", so " + asked + " (write it as <string>" +
                    std::to_string(kHelperVersion) + "</string>)");
        } else if (!readDecimalInteger(*value->asString())) {
            add(FindingCode::HelperverNotDecimal, key,
                "\"helperver\" is " + inQuotes(*value->asString()) +
                    ", not a decimal integer: it matches no helper version, so " + asked);
        }
    }

    void checkUnlisted() {
        // Views into report_.order, which is not changed while this set is used.
        std::unordered_set<std::string_view> listed(report_.order.begin(), report_.order.end());
        for (const TopLevelItem& item : topLevel_) {
            // The mirrors' findings are their own (mirror_findings.h).
            if (item.key == keys::kOrder || item.key == keys::kMirrors ||
                listed.contains(item.key)) {
                continue;
            }
            // An unlisted dictionary is a real entry the app cannot reach; any other unlisted
            // value is simply ignored by the app.
            if (item.value.type() == PLIST_DICT) {
                add(FindingCode::UnreachableEntry, item.key,
                    "An entry that \"order\" does not list: the app never shows it");
            } else {
                add(FindingCode::StrayValue, item.key,
                    "Holds " + typeName(item.value.type()) +
                        ", not an entry, and \"order\" does not list it: the app ignores it");
            }
        }
    }

    // Collects what the details panel would show and what each link's installer request would be.
    BuildDetails details(const std::string& key, const std::optional<CatalogEntry>& entry) {
        BuildDetails build;
        build.key = key;
        // A missing entry leaves every field at its default except the key.
        if (!entry) {
            return build;
        }
        build.hasEntry = true;
        DetailsTexts texts = detailsTexts(*entry);
        build.title = std::move(texts.title);
        build.changelog = std::move(texts.changelog);
        build.size = std::move(texts.size);
        build.announcedHelperVersion = textValue(*entry, keys::kHelperver);
        build.updateAlert = shouldOfferUpdate(*entry);
        const std::string link = textValue(*entry, keys::kLink);
        build.installRequest = installerRequest(link);
        build.installRefusal = links_.refusal(link);
        // A link counts as accepted exactly when links_ gives no refusal text for it.
        build.installRequestAccepted = build.installRefusal.empty();
        const std::string helperLink = textValue(*entry, keys::kHelperFirmwareLink);
        build.helperRequest = installerRequest(helperLink);
        build.helperRefusal = links_.refusal(helperLink);
        build.helperRequestAccepted = build.helperRefusal.empty();
        return build;
    }

    CatalogReport& report_;
    const CheckOptions& options_;
    std::vector<TopLevelItem> topLevel_;
    // Keys view the strings in topLevel_ and values point into it; both stay valid because
    // topLevel_ is not changed after indexTopLevel.
    std::unordered_map<std::string_view, const PlistNode*> byKey_;
    LinkFindings links_;
};

}  // namespace

// Each phrase carries its article, so messages can read "holds a string" or "is an array"; types
// not listed here fall to the default wording.
std::string typeName(plist_type type) {
    switch (type) {
        case PLIST_BOOLEAN:
            return "a boolean";
        case PLIST_UINT:
            return "an integer";
        case PLIST_REAL:
            return "a real number";
        case PLIST_STRING:
            return "a string";
        case PLIST_ARRAY:
            return "an array";
        case PLIST_DICT:
            return "a dictionary";
        case PLIST_DATE:
            return "a date";
        case PLIST_DATA:
            return "data";
        case PLIST_UID:
            return "a UID";
        default:
            return "a value of unknown type";
    }
}

// A fresh checker per call, so no index or state carries over from one catalog to the next.
void checkEntries(CatalogReport& report, const Catalog& catalog, const CheckOptions& options) {
    EntryChecks(report, options).check(catalog);
}

}  // namespace orvalia::checker
