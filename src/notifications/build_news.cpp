// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/build_news.h"

#include <string_view>

#include "catalog/picker_rows.h"

namespace orvalia {

namespace {

// Room for a version and a sentence; a desktop shows little more on a notification.
constexpr std::size_t kTextLimit = 200;

// Blanks here are only space, tab and carriage return. A "\r\n" line end that firstLine splits at
// '\n' therefore loses its '\r'. An all-blank text comes back empty.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// At most kTextLimit bytes, never ending inside a UTF-8 character.
std::string cut(std::string_view text) {
    if (text.size() <= kTextLimit) {
        return std::string(text);
    }
    std::size_t end = kTextLimit;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a character's
    // lead byte. With a three-byte character at bytes 199 to 201, text[200] is a continuation
    // byte, so end becomes 199 and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + "…";
}

std::string_view firstLine(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Blank lines are skipped, but a blank last piece with no '\n' after it ends the search
        // with an empty view. For example, "\n  \n- fix\n" gives "- fix", and the list marker is
        // kept.
        if (!line.empty() || end == std::string_view::npos) {
            return line;
        }
        text.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

std::vector<NewBuild> takeNews(KnownBuilds& known, bool anythingKnown, const NewestBuilds& newest,
                               const NotificationSettings& settings) {
    std::vector<NewBuild> news;
    // Release is looked at before Nightly, so a release's news comes first in the returned list.
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        const auto& key = newest.of(kind);
        if (!key) {
            continue;
        }
        // A nightly build counts as wanted only when both switches are on
        // (announcesNightlyBuilds).
        const bool wanted =
            kind == BuildKind::Release ? settings.newBuilds : settings.announcesNightlyBuilds();
        // A build is returned only when something was known before, its kind is wanted and it is
        // not known yet. Every other newest build is learned at once, so the first check returns
        // nothing. Returned builds are not learned here.
        if (anythingKnown && wanted && !known.knows(kind, *key)) {
            news.push_back({.kind = kind, .key = *key});
        } else {
            known.learn(kind, *key);
        }
    }
    return news;
}

DesktopNotification buildNotification(const Catalog& catalog, const std::string& key,
                                      const NotificationWords& words) {
    DesktopNotification notification{
        .summary = cut(buildLabel(key)), .body = {}, .openLabel = words.openLabel};
    // Without a catalog entry for the key, the body stays empty and only the summary is shown.
    if (const auto entry = entryFor(catalog, key)) {
        const std::string size = textValue(*entry, keys::kDownloadSize);
        // The size is trimmed both for the test and for the text, so a size of only blanks adds
        // nothing.
        if (!trimmed(size).empty()) {
            notification.body = cut(words.downloadSizeLabel + std::string(trimmed(size)));
        }
        const std::string changelog = textValue(*entry, keys::kChangelog);
        if (const std::string_view line = firstLine(changelog); !line.empty()) {
            // The changelog line goes under the size, with a '\n' only when a size came first;
            // each part is cut on its own.
            if (!notification.body.empty()) {
                notification.body += '\n';
            }
            notification.body += cut(line);
        }
    }
    return notification;
}

}  // namespace orvalia
