// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/text_findings.h"

#include <cstdio>
#include <optional>

#include "checker/entry_checks.h"
#include "notifications/shown_text.h"
#include "platform/utf8.h"

namespace orvalia::checker {

namespace {

// The largest changelog that every user may download with each load of the catalog.
constexpr std::size_t kChangelogLimit = std::size_t{1024} * 1024;

// Formats a code point as "U+" and at least four upper-case hex digits: 0x1F gives "U+001F",
// 0x202E gives "U+202E", and 0x1F600 gives "U+1F600".
std::string codePointName(char32_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
}

// What a shown text should not hold: what the notification drops or changes. A text of lines
// keeps its line ends (those that platform/utf8 names, at which the window and the notification
// both end a line); a tab shows as a blank in both.
bool unfitForShowing(char32_t code, bool lines) {
    // Decides by how shownAs says the character is shown: characters shown as themselves or as a
    // blank pass, line ends pass only when `lines` is set, and what is shown as nothing is always
    // unfit.
    switch (shownAs(code)) {
        case ShownAs::Itself:
        case ShownAs::Space:
            return false;
        case ShownAs::LineEnd:
            return !lines;
        case ShownAs::Nothing:
            return true;
    }
    // Reached only for a value outside the four listed cases, which also counts as unfit.
    return true;
}

// Why such a character is a fault, for the finding.
std::string unfitBecause(char32_t code) {
    // Tested before the line-end and control cases, so a bidi control gets this reason whatever
    // shownAs makes of it.
    if (isBidiControl(code)) {
        return ", which sets the direction of the text by hand: it can make the text read "
               "otherwise than it is written, and the notification leaves it out";
    }
    if (shownAs(code) == ShownAs::LineEnd) {
        return ", a line end in a text of one line: the notification shows a blank there";
    }
    // Reached for unfit characters that are neither bidi controls nor line ends, which are those
    // shownAs maps to nothing.
    return ", a control character: the notification leaves it out";
}

}  // namespace

void checkShownText(CatalogReport& report, const std::string& key, const std::string& name,
                    std::string_view text, bool lines) {
    std::optional<std::size_t> badByte;
    std::optional<char32_t> unfit;
    // A single forward pass; it stops early once both an invalid byte and an unfit character are
    // found, since only the first of each is reported.
    for (std::size_t at = 0; at < text.size() && !(badByte && unfit);) {
        const Utf8Char c = utf8CharAt(text, at);
        // Only the offset of the first invalid byte is kept; later invalid bytes are stepped over
        // by the length utf8CharAt reports. For "a\xFFb", the offset kept is 1.
        if (!c.valid && !badByte) {
            badByte = at;
        } else if (c.valid && !unfit && unfitForShowing(c.code, lines)) {
            unfit = c.code;
        }
        at += c.length;
    }
    if (badByte) {
        char byte[8];
        // The byte goes through unsigned char first, so a high byte prints as two hex digits, such
        // as "0xFF", and not as a sign-extended value.
        std::snprintf(byte, sizeof byte, "0x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(text[*badByte])));
        report.findings.push_back(makeFinding(
            FindingCode::TextNotUtf8, key,
            name + " is not valid UTF-8 (byte " + byte + " at offset " + std::to_string(*badByte) +
                "): the window and the notification show \"\uFFFD\" in its place"));
    }
    if (unfit) {
        report.findings.push_back(
            makeFinding(FindingCode::TextControl, key,
                        name + " holds " + codePointName(*unfit) + unfitBecause(*unfit)));
    }
}

void checkTextKeys(CatalogReport& report, const std::string& key, const CatalogEntry& entry) {
    struct TextKey {
        std::string_view name;
        std::string_view shows;
    };
    // Each text key is paired with what the panel shows when the key is missing or not a string,
    // and that is quoted in the finding.
    static constexpr TextKey kTexts[] = {
        {keys::kVersion, "the title shows \"Orvalia \" and nothing after it"},
        {keys::kChangelog, "the changelog shows empty"},
        {keys::kDownloadSize, "the panel shows \"Download Size: \" and nothing after it"},
    };
    for (const TextKey& text : kTexts) {
        const auto value = entry.lookup(text.name);
        if (!value) {
            report.findings.push_back(
                makeFinding(FindingCode::TextMissing, key,
                            inQuotes(text.name) + " is missing: " + std::string(text.shows)));
        } else if (!value->asString()) {
            report.findings.push_back(
                makeFinding(FindingCode::TextNotString, key,
                            inQuotes(text.name) + " is " + typeName(value->type()) +
                                ", not a string: " + std::string(text.shows)));
        } else {
            // Only the changelog is checked as a text of lines; the version and the download size
            // must fit on one line, so a line end in either is a finding.
            checkShownText(report, key, inQuotes(text.name), *value->asString(),
                           text.name == keys::kChangelog);
        }
    }
    // The limit is checked after the loop, on the bytes textValue yields for the changelog, so one
    // changelog can get both its text findings and this one. With the limit of 1,048,576 bytes, a
    // changelog of 1,048,577 bytes is reported.
    const std::size_t changelogBytes = textValue(entry, keys::kChangelog).size();
    if (changelogBytes > kChangelogLimit) {
        report.findings.push_back(
            makeFinding(FindingCode::ChangelogTooLong, key,
                        "\"changelog\" is " + std::to_string(changelogBytes) + " bytes, over " +
                            sizeText(kChangelogLimit) +
                            ": every user downloads it with each load of the catalog"));
    }
}

}  // namespace orvalia::checker
