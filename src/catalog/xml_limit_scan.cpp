// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/xml_limit_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvalia {

namespace {

// The position just past `terminator` at or after `from`, or the end when there is none (the
// parser then rejects the unterminated construct itself).
std::size_t skipPast(std::string_view text, std::size_t from, std::string_view terminator) {
    const std::size_t at = text.find(terminator, from);
    return at == std::string_view::npos ? text.size() : at + terminator.size();
}

// The position of the '>' that closes the tag opened at `from`, quotes in attributes honoured;
// the end when there is none.
std::size_t tagEnd(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return text.size();
}

enum class Tag : std::uint8_t { Other, Plist, Dict, Array };

// The kind of the element whose start tag begins at `at` (just past its '<') and ends at `end`.
Tag tagKind(std::string_view text, std::size_t at, std::size_t end) {
    const std::size_t nameEnd = std::min(text.find_first_of(" \t\r\n/>", at), end);
    const std::string_view name = text.substr(at, nameEnd - at);
    if (name == "dict") {
        return Tag::Dict;
    }
    if (name == "array") {
        return Tag::Array;
    }
    return name == "plist" ? Tag::Plist : Tag::Other;
}

std::size_t possibleElements(std::string_view text) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = text.find('<', at)) != std::string_view::npos; ++at) {
        found += at + 1 < text.size() && text[at + 1] == '/' ? 0 : 1;
    }
    return found;
}

}  // namespace

// Follows the nesting: every start tag that is not self-closing opens a level, every end tag
// closes one. Comments, CDATA, processing instructions and declarations open none. Weighs the
// body (see kMaxPlistValues) with possibleElements as its values, taking the bytes of an array
// directly inside the root dictionary from the start of one of its elements to the next, tags
// included.
PlistGuard scanXmlLimits(std::string_view text, PlistWeight& counted) {
    std::size_t depth = 0;
    // Every '<' that does not begin an end tag, wherever it stands: however the parser reads
    // comments, quotes, declarations or broken tags, it cannot build more values than this.
    const std::size_t elements = possibleElements(text);
    std::size_t topElements = 0;
    std::size_t topBytes = 0;
    std::size_t topMark = 0;  // where the current top-level array's last element started
    // The open elements of the first levels; [0] stands for the document.
    std::array<Tag, 4> open{};
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = skipPast(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = skipPast(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = skipPast(text, at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            at = skipPast(text, at + 2, ">");
        } else if (rest.starts_with("</")) {
            const std::size_t root = open[1] == Tag::Plist ? 2 : 1;
            if (depth == root + 1 && open[root] == Tag::Dict && open[root + 1] == Tag::Array) {
                topBytes += at - topMark;
            }
            depth = depth == 0 ? 0 : depth - 1;
            at = skipPast(text, at + 2, ">");
        } else {
            const std::size_t end = tagEnd(text, at + 1);
            if (end < text.size()) {
                const std::size_t level = depth + 1;
                const std::size_t root = open[1] == Tag::Plist ? 2 : 1;
                if (level == root + 2 && open[root] == Tag::Dict && open[root + 1] == Tag::Array) {
                    ++topElements;
                    topBytes += at - topMark;
                    topMark = at;
                }
                if (weighs(elements, topElements, text.size(), topBytes) > kMaxPlistValues) {
                    counted = {elements, topElements, topBytes,
                               weighs(elements, topElements, text.size(), topBytes)};
                    return PlistGuard::OverValueLimit;
                }
                if (text[end - 1] != '/') {
                    if (++depth > kMaxPlistNesting) {
                        return PlistGuard::TooDeep;
                    }
                    if (depth < open.size()) {
                        open[depth] = tagKind(text, at + 1, end);
                    }
                    if (level == root + 1 && open[root] == Tag::Dict) {
                        topMark = at;
                    }
                }
            }
            at = end;
        }
    }
    counted = {elements, topElements, topBytes,
               weighs(elements, topElements, text.size(), topBytes)};
    return counted.weight > kMaxPlistValues ? PlistGuard::OverValueLimit : PlistGuard::Parsable;
}

}  // namespace orvalia
