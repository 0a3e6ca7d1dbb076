// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/picker_rows.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "catalog/grouping.h"

namespace orvalia {

std::string buildLabel(std::string_view key) {
    std::string label(kProductWord);
    label += key;
    return label;
}

std::string releaseGroupLabel(std::string_view group) {
    return buildLabel(group) + ".x";
}

// Groups come out in groupNames' order, and each key index is appended to at most one list, so
// members stay in key order. Nightly keys are recognised before any group is looked up. A key with
// no group name, or with one matching no listed group, goes to listedNowhere. When two names share
// a canonical form, emplace keeps the first, so the later group is listed but stays empty.
PickerSections fileBuilds(const std::vector<std::string>& keys,
                          const std::vector<std::string>& groupNames) {
    PickerSections sections;
    sections.nightly = {std::string(kNightlyGroupLabel), true, {}};
    sections.releases.reserve(groupNames.size());
    // Each key finds its group through one hash lookup of its canonical group name.
    std::unordered_map<std::string, std::size_t> groupByName;
    groupByName.reserve(groupNames.size());
    for (const std::string& name : groupNames) {
        // The mapped index is read before the push, so it points at the group about to be added.
        groupByName.emplace(canonicalForm(name), sections.releases.size());
        sections.releases.push_back({name, false, {}});
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (isNightly(keys[i])) {
            sections.nightly.members.push_back(i);
            continue;
        }
        const auto name = groupName(keys[i]);
        const auto found = name ? groupByName.find(canonicalForm(*name)) : groupByName.end();
        if (found == groupByName.end()) {
            sections.listedNowhere.push_back(i);
        } else {
            sections.releases[found->second].members.push_back(i);
        }
    }
    return sections;
}

std::string_view pickerText(PickerText text) {
    switch (text) {
        case PickerText::Releases:
            return "Releases";
        case PickerText::NightlyBuilds:
            return "Nightly Builds";
        case PickerText::About:
            return "About";
        case PickerText::Device:
            return "Device";
        case PickerText::Credits:
            return "Credits";
        case PickerText::Notifications:
            return "Notifications";
    }
    return {};
}

PickerRows::PickerRows() {
    // An empty catalog still gives the three section headers, an empty nightly group and the About
    // links.
    sections_ = fileBuilds({}, {});
    rebuildRows();
}

// Any index past the release groups, in practice releases.size(), names the nightly group; this is
// how rows refer to it.
const PickerGroup& PickerRows::group(std::size_t index) const {
    return index < sections_.releases.size() ? sections_.releases[index] : sections_.nightly;
}

std::string PickerRows::openId(const PickerGroup& group) {
    // A release group named "nightly" is not the nightly group.
    return (group.nightly ? "N:" : "R:") + group.name;
}

// Open state is kept by id rather than by index. After setContent refiles the keys, a group stays
// open as long as a group of the same name and kind is still there.
bool PickerRows::isOpen(const PickerGroup& group) const {
    return open_.count(openId(group)) != 0;
}

bool PickerRows::setContent(std::vector<std::string> keys, std::vector<std::string> groupNames) {
    // Unchanged content returns false without refiling, so the rows and their open groups stay as
    // they are.
    if (keys == keys_ && groupNames == groupNames_) {
        return false;
    }
    keys_ = std::move(keys);
    groupNames_ = std::move(groupNames);
    sections_ = fileBuilds(keys_, groupNames_);
    rebuildRows();
    return true;
}

bool PickerRows::closeAllGroups() {
    if (open_.empty()) {
        return false;
    }
    open_.clear();
    rebuildRows();
    return true;
}

// An open group's build rows follow its group row directly, one per member. toggleGroup relies on
// this layout to insert or erase them in place.
void PickerRows::addGroup(std::size_t index) {
    rows_.push_back({PickerRowKind::Group, index});
    const PickerGroup& shown = group(index);
    if (isOpen(shown)) {
        for (std::size_t key : shown.members) {
            rows_.push_back({PickerRowKind::Build, index, key});
        }
    }
}

// Rows run in this order: the Releases header, each release group, the Nightly Builds header, the
// nightly group, the About header, then one row per link. A Link row stores its link's index in
// `key`.
void PickerRows::rebuildRows() {
    rows_.clear();
    rows_.push_back({.kind = PickerRowKind::SectionHeader, .text = PickerText::Releases});
    for (std::size_t g = 0; g < sections_.releases.size(); ++g) {
        addGroup(g);
    }
    rows_.push_back({.kind = PickerRowKind::SectionHeader, .text = PickerText::NightlyBuilds});
    addGroup(sections_.releases.size());
    rows_.push_back({.kind = PickerRowKind::SectionHeader, .text = PickerText::About});
    for (std::size_t link = 0; link < std::size(kAboutLinks); ++link) {
        rows_.push_back({.kind = PickerRowKind::Link, .key = link, .text = kAboutLinks[link].text});
    }
}

std::string PickerRows::label(std::size_t row) const {
    const Row& at = rows_[row];
    switch (at.kind) {
        case PickerRowKind::SectionHeader:
        case PickerRowKind::Link:
            return std::string(pickerText(at.text));
        case PickerRowKind::Group: {
            const PickerGroup& shown = group(at.group);
            // The nightly group shows its name as it is; a release group gets the ".x" label.
            return shown.nightly ? shown.name : releaseGroupLabel(shown.name);
        }
        case PickerRowKind::Build:
            return buildLabel(keys_[at.key]);
    }
    return {};
}

std::string PickerRows::key(std::size_t row) const {
    const Row& at = rows_[row];
    switch (at.kind) {
        case PickerRowKind::Group:
            return group(at.group).name;
        case PickerRowKind::Build:
            return keys_[at.key];
        case PickerRowKind::Link:
            return std::string(kAboutLinks[at.key].destination);
        case PickerRowKind::SectionHeader:
            return {};
    }
    return {};
}

bool PickerRows::expanded(std::size_t row) const {
    return rows_[row].kind == PickerRowKind::Group && isOpen(group(rows_[row].group));
}

// A card is a run of rows between section headers, and a header itself is never first or last in
// one. With the nightly group closed, its row is both first and last of its card.
bool PickerRows::firstInCard(std::size_t row) const {
    return rows_[row].kind != PickerRowKind::SectionHeader &&
           (row == 0 || rows_[row - 1].kind == PickerRowKind::SectionHeader);
}

bool PickerRows::lastInCard(std::size_t row) const {
    return rows_[row].kind != PickerRowKind::SectionHeader &&
           (row + 1 == rows_.size() || rows_[row + 1].kind == PickerRowKind::SectionHeader);
}

std::size_t PickerRows::memberCount(std::size_t row) const {
    return rows_[row].kind == PickerRowKind::Group ? group(rows_[row].group).members.size() : 0;
}

PickerRowPlace PickerRows::place(std::size_t row) const {
    const Row& at = rows_[row];
    switch (at.kind) {
        case PickerRowKind::SectionHeader:
            return {};
        case PickerRowKind::Group: {
            // The nightly group is a section of its own.
            const bool nightly = group(at.group).nightly;
            // Positions are 1-based: the third of five release groups is position 3 of 5, and the
            // nightly group is always 1 of 1.
            return {.level = 1,
                    .position = nightly ? 1 : at.group + 1,
                    .count = nightly ? 1 : sections_.releases.size()};
        }
        case PickerRowKind::Build: {
            const std::vector<std::size_t>& members = group(at.group).members;
            // The key's place in its group's member list gives its position. Members hold distinct
            // indexes, so find meets the right one.
            const auto found = std::find(members.begin(), members.end(), at.key);
            return {.level = 2,
                    .position = static_cast<std::size_t>(found - members.begin()) + 1,
                    .count = members.size()};
        }
        case PickerRowKind::Link:
            return {.level = 1, .position = at.key + 1, .count = std::size(kAboutLinks)};
    }
    return {};
}

// Only build rows of open groups are searched, so a key whose group is closed, or that is listed
// nowhere, has no row.
std::optional<std::size_t> PickerRows::rowOf(std::string_view key) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].kind == PickerRowKind::Build && keys_[rows_[row].key] == key) {
            return row;
        }
    }
    return std::nullopt;
}

// Opens the first group holding the key and returns true. It returns false when that group is
// already open or no group holds the key. The loop returns right after toggleGroup, so it never
// walks rows that the toggle changed.
bool PickerRows::openGroupOf(std::string_view key) {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].kind != PickerRowKind::Group) {
            continue;
        }
        const PickerGroup& shown = group(rows_[row].group);
        for (std::size_t member : shown.members) {
            if (keys_[member] == key) {
                if (isOpen(shown)) {
                    return false;
                }
                toggleGroup(row);
                return true;
            }
        }
    }
    return false;
}

// An out-of-range row or a section header yields a default activation.
PickerActivation PickerRows::activation(std::size_t row) const {
    if (row >= rows_.size()) {
        return {};
    }
    switch (rows_[row].kind) {
        case PickerRowKind::Group:
            return {PickerActivation::What::ToggleGroup, key(row)};
        case PickerRowKind::Build:
            return {PickerActivation::What::ChooseBuild, key(row)};
        case PickerRowKind::Link:
            return {PickerActivation::What::OpenLink, key(row)};
        case PickerRowKind::SectionHeader:
            return {};
    }
    return {};
}

// Opening inserts one build row per member right after the group row, and closing erases exactly
// that many. This holds while the open rows are the ones addGroup or an earlier toggle put there.
void PickerRows::toggleGroup(std::size_t row) {
    if (row >= rows_.size() || rows_[row].kind != PickerRowKind::Group) {
        return;
    }
    const std::size_t index = rows_[row].group;
    const PickerGroup& toggled = group(index);
    const auto at = rows_.begin() + static_cast<std::ptrdiff_t>(row) + 1;
    const auto count = static_cast<std::ptrdiff_t>(toggled.members.size());
    if (isOpen(toggled)) {
        open_.erase(openId(toggled));
        rows_.erase(at, at + count);
        return;
    }
    open_.insert(openId(toggled));
    std::vector<Row> added;
    added.reserve(toggled.members.size());
    for (std::size_t key : toggled.members) {
        added.push_back({PickerRowKind::Build, index, key});
    }
    rows_.insert(at, added.begin(), added.end());
}

// Steps from row by `step` (such as -1 or +1) and returns the first non-header row on the way. It
// returns row itself when step is zero or no such row is left before an end. With rows [header,
// group, header, group], nextSelectable(1, 1) skips row 2 and returns 3.
long PickerRows::nextSelectable(long row, int step) const {
    if (step == 0) {
        return row;
    }
    const auto count = static_cast<long>(rows_.size());
    for (long i = row + step; i >= 0 && i < count; i += step) {
        if (rows_[static_cast<std::size_t>(i)].kind != PickerRowKind::SectionHeader) {
            return i;
        }
    }
    return row;
}

}  // namespace orvalia
