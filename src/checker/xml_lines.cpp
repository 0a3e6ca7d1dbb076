// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/xml_lines.h"

#include <algorithm>
#include <vector>

#include "catalog/plist_form.h"
#include "catalog/xml_markup.h"

namespace orvalia::checker {

// Returns nullopt at once for the binary form. For XML it walks only the markup and keeps the
// stack of open dict and array elements, so a depth of 1 means directly inside the top-level
// dictionary.
std::optional<XmlLines> scanXmlLines(std::string_view body) {
    if (isBinaryPlist(body)) {
        return std::nullopt;
    }
    XmlLines lines;
    std::vector<std::string> open;  // the containers (dict, array) the scan is inside
    std::size_t line = 1;
    std::size_t counted = 0;  // the offset up to which lines are counted
    const auto lineAt = [&](std::size_t offset) {
        line += static_cast<std::size_t>(
            std::count(body.begin() + static_cast<std::ptrdiff_t>(counted),
                       body.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        counted = offset;
        return line;
    };
    bool orderIsNext = false;  // the last top-level key was "order"
    bool inOrder = false;      // inside the "order" array itself
    XmlMarkupReader reader(body);
    XmlMarkup markup;
    // The scan stops at the first markup the reader reports as unterminated, keeping the lines
    // found before it.
    while (reader.next(markup) && markup.terminated) {
        if (markup.kind != XmlMarkup::Kind::StartTag && markup.kind != XmlMarkup::Kind::EmptyTag &&
            markup.kind != XmlMarkup::Kind::EndTag) {
            continue;  // a comment, CDATA section, declaration or processing instruction
        }
        const std::string_view name = reader.name(markup);
        const bool selfClosing = markup.kind == XmlMarkup::Kind::EmptyTag;
        const bool container = name == "dict" || name == "array";
        if (markup.kind == XmlMarkup::Kind::EndTag) {
            // An end tag with nothing open is ignored. inOrder survives the pop only while more
            // than the top-level dictionary stays open.
            if (container && !open.empty()) {
                open.pop_back();
                inOrder = inOrder && open.size() > 1;
            }
        } else if (container) {
            if (!selfClosing) {
                // Opening any container sets inOrder afresh: it is true only for an array opened
                // directly in the top-level dictionary right after the "order" key.
                inOrder = open.size() == 1 && orderIsNext && name == "array";
                open.emplace_back(name);
            }
            orderIsNext = false;
        } else if ((name == "key" || name == "string") && !selfClosing) {
            // The element's text is cut from the body up to its closing tag, and the reader then
            // skips past that tag, so the text is never read as markup.
            const std::size_t close = body.find("</" + std::string(name), markup.end);
            if (close == std::string_view::npos) {
                break;
            }
            const std::string text = xmlElementText(body.substr(markup.end, close - markup.end));
            if (name == "key" && open.size() == 1) {
                const std::size_t where = lineAt(markup.begin);
                // try_emplace keeps the first line of a key given twice, and lines.order likewise
                // keeps the first "order" key.
                lines.keys.try_emplace(text, where);
                orderIsNext = text == "order";
                if (orderIsNext && !lines.order) {
                    lines.order = where;
                }
            } else if (name == "string" && inOrder && open.size() == 2) {
                // Only strings directly inside the order array count, and the first listing of
                // each one is the line kept.
                lines.listed.try_emplace(text, lineAt(markup.begin));
            } else if (open.size() == 1) {
                orderIsNext = false;
            }
            const std::size_t end = body.find('>', close);
            if (end == std::string_view::npos) {
                break;
            }
            reader.skipTo(end + 1);
        } else if (open.size() == 1) {
            orderIsNext = false;  // a value of another type stands under the last key
        }
    }
    return lines;
}

void addFindingLines(CatalogReport& report, const XmlLines& lines) {
    for (Finding& finding : report.findings) {
        // A finding that names its own line (a key given twice) keeps it.
        if (!finding.key || finding.line) {
            continue;
        }
        const std::string& key = *finding.key;
        const auto keyLine = lines.keys.find(key);
        const auto listedLine = lines.listed.find(key);
        const FindingKind* kind = findingKind(finding.code);
        // A code with no known kind is placed like an entry's problem, at the line of its key.
        const Concern concern = kind == nullptr ? Concern::Entry : kind->concern;
        if (concern == Concern::Order) {
            finding.line = lines.order;
        } else if (concern == Concern::Listing && listedLine != lines.listed.end()) {
            finding.line = listedLine->second;
        } else if (keyLine != lines.keys.end()) {
            finding.line = keyLine->second;
        } else if (listedLine != lines.listed.end()) {
            finding.line = listedLine->second;
        }
    }
}

}  // namespace orvalia::checker
