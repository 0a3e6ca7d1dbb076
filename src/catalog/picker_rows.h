// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvalia {

// The word before every build and release group in the version picker.
inline constexpr std::string_view kProductWord = "Orvalia ";
// The label of the group that holds the nightly builds.
inline constexpr std::string_view kNightlyGroupLabel = "nightly";

// A build row's label: "Orvalia 2.1.0".
std::string buildLabel(std::string_view key);
// A release group's label: "Orvalia 2.1.x".
std::string releaseGroupLabel(std::string_view group);

// One collapsible group of the picker and the keys filed under it.
struct PickerGroup {
    std::string name;  // the release group name; the label for the nightly group
    bool nightly = false;
    std::vector<std::size_t> members;  // indexes into the keys, in key order
};

// The picker's groups: one per release group name, in the names' order, then the nightly group.
// A release key goes to the group whose name it forms (canonically equal); a key whose group
// is not among the names, or that forms none, is listed nowhere.
struct PickerSections {
    std::vector<PickerGroup> releases;
    PickerGroup nightly;
    std::vector<std::size_t> listedNowhere;
};
PickerSections fileBuilds(const std::vector<std::string>& keys,
                          const std::vector<std::string>& groupNames);

// The fixed texts of the picker: section headers and the About section's links.
enum class PickerText { Releases, NightlyBuilds, About, Device, Credits, Notifications };
std::string_view pickerText(PickerText text);

// The About section's links in their order: each one's text and the key of the screen it opens.
// The view finds that screen by the key alone (AboutSection.qml), so a link is added here.
struct AboutLink {
    PickerText text;
    std::string_view destination;
};
inline constexpr AboutLink kAboutLinks[] = {
    {PickerText::Device, "device"},
    {PickerText::Credits, "credits"},
    {PickerText::Notifications, "notifications"},
};

enum class PickerRowKind { SectionHeader, Group, Build, Link };

// What activating a row does.
struct PickerActivation {
    enum class What { Nothing, ToggleGroup, ChooseBuild, OpenLink };
    What what = What::Nothing;
    std::string target;  // the chosen key, or the link's destination (kAboutLinks)
};

// Where a row stands in the list read as a tree (groups holding their builds), for screen
// readers: its depth (1 for groups and links, 2 for builds, 0 for section headers) and its place
// among the rows of its level in the same section or group, counted from 1.
struct PickerRowPlace {
    std::size_t level = 0;
    std::size_t position = 0;
    std::size_t count = 0;

    bool operator==(const PickerRowPlace&) const = default;
};

// The version picker's whole list as flat rows: "Releases" with one group per release group
// name, "Nightly Builds" with the nightly group, and "About" with its links. A closed group
// contributes only its own row. Groups keep their open state by name through new content.
class PickerRows {
public:
    PickerRows();

    // New keys or group names; false when both are as they were.
    bool setContent(std::vector<std::string> keys, std::vector<std::string> groupNames);
    // Closes every group; false when none was open.
    bool closeAllGroups();

    std::size_t size() const { return rows_.size(); }
    PickerRowKind kind(std::size_t row) const { return rows_[row].kind; }
    // The text shown.
    std::string label(std::size_t row) const;
    // A build's key, a group's name, a link's destination; empty for a header.
    std::string key(std::size_t row) const;
    bool expanded(std::size_t row) const;
    // The row opens or closes a section's rounded card.
    bool firstInCard(std::size_t row) const;
    bool lastInCard(std::size_t row) const;
    // How many build rows a group row opens or closes.
    std::size_t memberCount(std::size_t row) const;

    PickerRowPlace place(std::size_t row) const;
    // The row that shows the build `key`, while its group is open.
    std::optional<std::size_t> rowOf(std::string_view key) const;
    // Opens the group that lists the build `key`; false when none does or it is open already.
    bool openGroupOf(std::string_view key);

    PickerActivation activation(std::size_t row) const;
    // Opens a closed group or closes an open one; nothing for another row.
    void toggleGroup(std::size_t row);

    // The next row from `row` in direction `step` (+1 or -1) that can be focused and pressed:
    // section headers are passed over. Stays at `row` at either end.
    long nextSelectable(long row, int step) const;
    long firstSelectable() const { return nextSelectable(-1, 1); }

    const std::vector<std::string>& keys() const { return keys_; }
    const std::vector<std::string>& groupNames() const { return groupNames_; }
    const PickerSections& sections() const { return sections_; }

private:
    struct Row {
        PickerRowKind kind;
        std::size_t group = 0;  // Group and Build rows: index into groups()
        std::size_t key = 0;    // Build rows: index into keys_; Link rows: into kAboutLinks
        PickerText text = PickerText::Releases;  // SectionHeader and Link rows
    };

    const PickerGroup& group(std::size_t index) const;
    static std::string openId(const PickerGroup& group);
    bool isOpen(const PickerGroup& group) const;
    void rebuildRows();
    void addGroup(std::size_t index);

    std::vector<std::string> keys_;
    std::vector<std::string> groupNames_;
    PickerSections sections_;
    std::unordered_set<std::string> open_;
    std::vector<Row> rows_;
};

}  // namespace orvalia
