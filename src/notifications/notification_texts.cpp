// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/notification_texts.h"

#include <algorithm>
#include <string_view>

#include "catalog/picker_rows.h"
#include "notifications/shown_text.h"
#include "platform/utf8.h"
#include "rollout/rollout.h"

namespace orvalia {

namespace {

// In characters: a build's name, and a line of the body. About three lines of a notification,
// which desktops show before they cut a body themselves, where no word can be kept whole.
constexpr std::size_t kTextLimit = 120;

// The marks that start the lines of a list, which a notification's one line does without. Each
// counts only with a blank after it (or alone): "-5 % smaller" keeps its sign.
constexpr std::string_view kListMarkers[] = {"-", "*", "•"};

// The text without what adds nothing to be seen at its ends: blanks and characters that are not
// shown.
std::string_view trimmed(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = utf8CharAt(text, at);
        if (!isBlank(c.code) && shownAs(c.code) != ShownAs::Nothing) {
            first = std::min(first, at);
            end = at + c.length;
        }
        at += c.length;
    }
    return first < end ? text.substr(first, end - first) : std::string_view();
}

std::string_view withoutListMarker(std::string_view line) {
    for (const std::string_view marker : kListMarkers) {
        if (!line.starts_with(marker)) {
            continue;
        }
        const std::string_view rest = line.substr(marker.size());
        if (rest.empty() || isBlank(utf8CharAt(rest, 0).code)) {
            return trimmed(rest);
        }
    }
    return line;
}

// The first line that says something, by every line end a desktop knows.
std::string_view firstLine(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const Utf8Char c = at < text.size() ? utf8CharAt(text, at) : Utf8Char{'\n', 1, true};
        if (shownAs(c.code) == ShownAs::LineEnd) {
            const std::string_view line =
                withoutListMarker(trimmed(text.substr(start, at - start)));
            if (!line.empty()) {
                return line;
            }
            start = at + c.length;
        }
        at += c.length;
    }
    return {};
}

// The text with its "%1" replaced.
std::string filledIn(std::string text, const std::string& value) {
    if (const std::size_t at = text.find("%1"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

std::string summaryOf(const std::string& key, std::string summary) {
    return filledIn(std::move(summary), shortened(buildLabel(key), kTextLimit));
}

// The notification as a desktop may show it: the summary and the label on one line.
DesktopNotification shown(DesktopNotification notification) {
    notification.summary = shownText(notification.summary, TextLines::Join);
    notification.body = shownText(notification.body, TextLines::Keep);
    notification.openLabel = shownText(notification.openLabel, TextLines::Join);
    return notification;
}

}  // namespace

DesktopNotification buildNotification(const Catalog& catalog, const std::string& key,
                                      const NotificationWords& words) {
    const auto entry = entryFor(catalog, key);
    const bool critical = entry && isCritical(*entry);
    DesktopNotification notification{
        .summary = summaryOf(key, critical ? words.criticalSummary : words.summary),
        .body = {},
        .openLabel = words.openLabel,
        .critical = critical};
    if (entry) {
        const std::string changelog = textValue(*entry, keys::kChangelog);
        if (const std::string_view line = firstLine(changelog); !line.empty()) {
            notification.body = shortened(line, kTextLimit);
        }
        const std::string size = textValue(*entry, keys::kDownloadSize);
        if (const std::string_view inked = trimmed(size); !inked.empty()) {
            if (!notification.body.empty()) {
                notification.body += '\n';
            }
            notification.body +=
                shortened(words.downloadSizeLabel + std::string(inked), kTextLimit);
        }
    }
    return shown(std::move(notification));
}

DesktopNotification expiredCatalogNotification(std::uint64_t expires,
                                               const NotificationWords& words) {
    return shown({.summary = words.expiredSummary,
                  .body = filledIn(words.expiredBody, words.timeText(expires)),
                  .openLabel = words.openLabel,
                  .critical = false});
}

}  // namespace orvalia
