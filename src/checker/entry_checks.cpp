// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/entry_checks.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "catalog/grouping.h"
#include "catalog/picker_rows.h"
#include "checker/rollout_findings.h"
#include "details/installer.h"
#include "details/update_check.h"
#include "details/version_details.h"
#include "notifications/shown_text.h"
#include "platform/ascii_text.h"
#include "platform/url_parser.h"
#include "platform/utf8.h"

namespace orvalia::checker {

namespace {

constexpr std::size_t kChangelogLimit = std::size_t{1024} * 1024;

std::string codePointName(char32_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
}

// What a shown text should not hold: what the notification drops or changes. A text of lines
// keeps its line ends (a line feed, a carriage return, U+2028 and U+2029, which the window and
// the notification both end a line at); a tab shows as a blank in both.
bool unfitForShowing(char32_t code, bool lines) {
    if (code == '\t' ||
        (lines && (code == '\n' || code == '\r' || code == 0x2028 || code == 0x2029))) {
        return false;
    }
    return shownAs(code) != ShownAs::Itself;
}

// Why such a character is a fault, for the finding.
std::string unfitBecause(char32_t code, bool lines) {
    if (isBidiControl(code)) {
        return ", which sets the direction of the text by hand: it can make the text read "
               "otherwise than it is written, and the notification leaves it out";
    }
    if (shownAs(code) != ShownAs::LineEnd) {
        return ", a control character: the notification leaves it out";
    }
    return lines ? ", a control character: the notification ends a line there"
                 : ", a line end in a text of one line: the notification shows a blank there";
}

// The checks of a catalog that loaded, in one pass over its keys and one over "order".
class EntryChecks {
public:
    EntryChecks(CatalogReport& report, const CheckOptions& options)
        : report_(report), options_(options) {}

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
    struct TopLevelItem {
        std::string key;
        PlistNode value;
    };

    struct LinkVerdict {
        std::optional<std::string> rejection;  // why the URL parser refuses the request
        bool installable = false;              // the installer may receive the link
        bool plainHttp = false;
    };

    // Builds of a catalog mostly share one helper link, so each distinct link is parsed once.
    const LinkVerdict& judgeLink(const std::string& link) {
        auto [at, added] = linkVerdicts_.try_emplace(link);
        LinkVerdict& verdict = at->second;
        if (added) {
            verdict.rejection = urlRejection(installerRequest(link));
            verdict.installable = !verdict.rejection && isInstallableLink(link);
            if (verdict.installable) {
                verdict.plainHttp = asciiLowercase(absoluteUrlParts(link)->scheme) == "http";
            }
        }
        return verdict;
    }

    // Why pressing the button hands the installer nothing, for the report of a build's panel.
    std::string refusal(const std::string& link) {
        const LinkVerdict& verdict = judgeLink(link);
        if (verdict.rejection) {
            return "rejected by the URL parser";
        }
        return verdict.installable ? std::string() : "not an absolute http or https link";
    }

    void add(FindingCode code, std::string key, std::string message) {
        report_.findings.push_back(makeFinding(code, std::move(key), std::move(message)));
    }

    void add(FindingCode code, Severity severity, std::string key, std::string message) {
        add(code, std::move(key), std::move(message));
        report_.findings.back().severity = severity;
    }

    // One pass over the catalog's keys. Of two equal keys (only a binary document can hold
    // them), the first is kept, which is the one a lookup finds.
    void indexTopLevel(const Catalog& catalog) {
        catalog.forEachDictionaryItem([&](std::string_view key, const PlistNode& value) {
            topLevel_.push_back({std::string(key), value});
        });
        byKey_.reserve(topLevel_.size());
        for (const TopLevelItem& item : topLevel_) {
            byKey_.try_emplace(item.key, &item.value);
        }
    }

    // The same lookup as the app's entryFor, from the index built in one pass.
    std::optional<CatalogEntry> entryFor(std::string_view key) const {
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? std::nullopt : found->second->asDictionary();
    }

    // The version picker's sections, filed as the sheet files them from preparegrp's names.
    void groupBuilds() {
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
        std::unordered_map<std::string_view, std::size_t> times;
        for (const std::string& key : report_.order) {
            ++times[key];
        }
        std::unordered_set<std::string_view> done;
        for (std::size_t i = 0; i < report_.order.size(); ++i) {
            const std::string& key = report_.order[i];
            if (!done.insert(key).second) {
                continue;
            }
            const bool selected = i == 0;
            if (const std::size_t n = times[key]; n > 1) {
                add(FindingCode::DuplicateKey, key,
                    "Listed " + std::to_string(n) +
                        " times in \"order\": the version picker "
                        "shows it " +
                        std::to_string(n) + " times");
            }
            checkGrouping(key, selected);
            checkShownText(key, "The key", key, false);
            const auto entry = entryFor(key);
            if (selected || options_.allBuilds) {
                report_.builds.push_back(details(key, entry));
            }
            if (!entry) {
                missingEntry(key, selected);
                continue;
            }
            checkTexts(key, *entry);
            checkRolloutKeys(report_, key, *entry);
            const bool updateAlert = shouldOfferUpdate(*entry);
            checkHelperVersion(key, *entry, selected);
            checkLink(key, *entry, keys::kLink, "\"Install\"", Severity::Error);
            // The helper's link matters now only where the alert offers it; elsewhere it waits
            // for a helper of another version.
            checkLink(key, *entry, keys::kHelperFirmwareLink, "\"Yes\" in the update alert",
                      updateAlert ? Severity::Error : Severity::Warning);
        }
    }

    void checkGrouping(const std::string& key, bool selected) {
        const auto group = groupName(key);
        if (!isNightly(key) && asciiLowercase(key).find("nightly") != std::string::npos) {
            add(FindingCode::NightlyCase, key,
                "Spells \"nightly\" with capitals: only the lowercase word marks a nightly "
                "build, so " +
                    (group
                         ? "it is listed as a release under " + inQuotes(releaseGroupLabel(*group))
                         : std::string("it is listed nowhere")));
        }
        if (!isNightly(key) && !group) {
            const std::string what =
                key.empty() ? "An empty key" : "Has no \".\" and is not a nightly build";
            add(FindingCode::NoGroup, key,
                what + ": the version picker lists it nowhere" +
                    (selected ? " (the app still selects it at start)" : ""));
        }
        if (group) {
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

    void checkTexts(const std::string& key, const CatalogEntry& entry) {
        struct TextKey {
            std::string_view name;
            std::string_view shows;
        };
        static constexpr TextKey kTexts[] = {
            {keys::kVersion, "the title shows \"Orvalia \" and nothing after it"},
            {keys::kChangelog, "the changelog shows empty"},
            {keys::kDownloadSize, "the panel shows \"Download Size: \" and nothing after it"},
        };
        for (const TextKey& text : kTexts) {
            const auto value = entry.lookup(text.name);
            if (!value) {
                add(FindingCode::TextMissing, key,
                    inQuotes(text.name) + " is missing: " + std::string(text.shows));
            } else if (!value->asString()) {
                add(FindingCode::TextNotString, key,
                    inQuotes(text.name) + " is " + typeName(value->type()) +
                        ", not a string: " + std::string(text.shows));
            } else {
                checkShownText(key, inQuotes(text.name), *value->asString(),
                               text.name == keys::kChangelog);
            }
        }
        const std::size_t changelogBytes = textValue(entry, keys::kChangelog).size();
        if (changelogBytes > kChangelogLimit) {
            add(FindingCode::ChangelogTooLong, key,
                "\"changelog\" is " + std::to_string(changelogBytes) +
                    " bytes, over 1 MB: every user downloads it with each load of the catalog");
        }
    }

    // A text the window and the notification show: as bytes that are no UTF-8 the app shows
    // U+FFFD, and the characters unfitForShowing names the notification drops or changes. One
    // finding of each for a text, naming the first place.
    void checkShownText(const std::string& key, const std::string& name, std::string_view text,
                        bool lines) {
        std::optional<std::size_t> badByte;
        std::optional<char32_t> unfit;
        for (std::size_t at = 0; at < text.size() && !(badByte && unfit);) {
            const Utf8Char c = utf8CharAt(text, at);
            if (!c.valid && !badByte) {
                badByte = at;
            } else if (c.valid && !unfit && unfitForShowing(c.code, lines)) {
                unfit = c.code;
            }
            at += c.length;
        }
        if (badByte) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(text[*badByte])));
            add(FindingCode::TextNotUtf8, key,
                name + " is not valid UTF-8 (byte " + byte + " at offset " +
                    std::to_string(*badByte) +
                    "): the window and the notification show \"\uFFFD\" in its place");
        }
        if (unfit) {
            add(FindingCode::TextControl, key,
                name + " holds " + codePointName(*unfit) + unfitBecause(*unfit, lines));
        }
    }

    // The update check runs when the details panel first shows, which is normally for the
    // selected build only; a later build raises the alert only where it is the first one shown.
    void checkHelperVersion(const std::string& key, const CatalogEntry& entry, bool selected) {
        const std::string asked =
            selected ? "every user is asked to update the helper at every start"
                     : "the update alert appears whenever this build is the first one shown";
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

    void checkLink(const std::string& key, const CatalogEntry& entry, std::string_view linkKey,
                   std::string_view button, Severity brokenSeverity) {
        const std::string name = inQuotes(linkKey);
        const std::string nothing = std::string(button) + " does nothing";
        const auto value = entry.lookup(linkKey);
        if (!value) {
            add(FindingCode::LinkMissing, brokenSeverity, key, name + " is missing: " + nothing);
            return;
        }
        if (!value->asString()) {
            add(FindingCode::LinkNotString, brokenSeverity, key,
                name + " is " + typeName(value->type()) + ", not a string: " + nothing);
            return;
        }
        const std::string link(*value->asString());
        if (link.empty()) {
            add(FindingCode::LinkMissing, brokenSeverity, key, name + " is empty: " + nothing);
            return;
        }
        const LinkVerdict& verdict = judgeLink(link);
        if (verdict.rejection) {
            add(FindingCode::LinkRejected, brokenSeverity, key,
                name + " holds " + *verdict.rejection +
                    ": the URL parser rejects the installer request, so " + nothing);
            return;
        }
        if (!verdict.installable) {
            add(FindingCode::LinkNotAbsolute, brokenSeverity, key,
                name +
                    " is not an absolute http or https URL: the app hands it to no installer, so " +
                    nothing);
            return;
        }
        if (verdict.plainHttp) {
            add(FindingCode::LinkNotHttps, key,
                name +
                    " uses http, not https: the package travels unprotected and can be altered on "
                    "the way");
        }
        if (link.find('&') != std::string::npos) {
            add(FindingCode::LinkSplitsRequest, key,
                name +
                    " holds \"&\": the installer reads what follows it as another parameter "
                    "of its request, not as part of the link");
        }
        if (link.find('#') != std::string::npos) {
            add(FindingCode::LinkSplitsRequest, key,
                name +
                    " holds \"#\": the installer reads what follows it as its request's "
                    "fragment, so the link it gets ends before it");
        }
    }

    void checkUnlisted() {
        std::unordered_set<std::string_view> listed(report_.order.begin(), report_.order.end());
        for (const TopLevelItem& item : topLevel_) {
            if (item.key == keys::kOrder || listed.contains(item.key)) {
                continue;
            }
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

    BuildDetails details(const std::string& key, const std::optional<CatalogEntry>& entry) {
        BuildDetails build;
        build.key = key;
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
        build.installRefusal = refusal(link);
        build.installRequestAccepted = build.installRefusal.empty();
        const std::string helperLink = textValue(*entry, keys::kHelperFirmwareLink);
        build.helperRequest = installerRequest(helperLink);
        build.helperRefusal = refusal(helperLink);
        build.helperRequestAccepted = build.helperRefusal.empty();
        return build;
    }

    CatalogReport& report_;
    const CheckOptions& options_;
    std::vector<TopLevelItem> topLevel_;
    std::unordered_map<std::string_view, const PlistNode*> byKey_;
    std::unordered_map<std::string, LinkVerdict> linkVerdicts_;
};

}  // namespace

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

void checkEntries(CatalogReport& report, const Catalog& catalog, const CheckOptions& options) {
    EntryChecks(report, options).check(catalog);
}

}  // namespace orvalia::checker
