// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/xml_lines.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "catalog/plist_form.h"
#include "catalog/xml_markup.h"
#include "platform/utf8.h"

namespace orvalia::checker {

namespace {

// The text of an element with its entities and CDATA sections resolved.
std::string elementText(std::string_view raw) {
    std::string text;
    for (std::size_t at = 0; at < raw.size();) {
        if (raw.substr(at).starts_with("<![CDATA[")) {
            const std::size_t end = raw.find("]]>", at);
            const std::size_t start = at + 9;
            text.append(raw.substr(start, end == std::string_view::npos ? end : end - start));
            at = end == std::string_view::npos ? raw.size() : end + 3;
        } else if (raw[at] == '&') {
            const std::size_t end = raw.find(';', at);
            const std::string_view name =
                raw.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1);
            static constexpr std::pair<std::string_view, char> kNamed[] = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            bool resolved = false;
            for (const auto& [entity, c] : kNamed) {
                if (name == entity) {
                    text.push_back(c);
                    resolved = true;
                }
            }
            if (!resolved && name.starts_with('#') && name.size() > 1) {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                unsigned long code = 0;
                const auto [stop, error] = std::from_chars(
                    digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                if (error == std::errc() && stop == digits.data() + digits.size() &&
                    code <= 0x10FFFF) {
                    appendUtf8(text, static_cast<char32_t>(code));
                    resolved = true;
                }
            }
            if (!resolved) {
                text.push_back('&');
                ++at;
                continue;
            }
            at = end + 1;
        } else {
            text.push_back(raw[at]);
            ++at;
        }
    }
    return text;
}

}  // namespace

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
    while (reader.next(markup) && markup.terminated) {
        if (markup.kind != XmlMarkup::Kind::StartTag && markup.kind != XmlMarkup::Kind::EmptyTag &&
            markup.kind != XmlMarkup::Kind::EndTag) {
            continue;  // a comment, CDATA section, declaration or processing instruction
        }
        const std::string_view name = reader.name(markup);
        const bool selfClosing = markup.kind == XmlMarkup::Kind::EmptyTag;
        const bool container = name == "dict" || name == "array";
        if (markup.kind == XmlMarkup::Kind::EndTag) {
            if (container && !open.empty()) {
                open.pop_back();
                inOrder = inOrder && open.size() > 1;
            }
        } else if (container) {
            if (!selfClosing) {
                inOrder = open.size() == 1 && orderIsNext && name == "array";
                open.emplace_back(name);
            }
            orderIsNext = false;
        } else if ((name == "key" || name == "string") && !selfClosing) {
            const std::size_t close = body.find("</" + std::string(name), markup.end);
            if (close == std::string_view::npos) {
                break;
            }
            const std::string text = elementText(body.substr(markup.end, close - markup.end));
            if (name == "key" && open.size() == 1) {
                const std::size_t where = lineAt(markup.begin);
                lines.keys.try_emplace(text, where);
                orderIsNext = text == "order";
                if (orderIsNext && !lines.order) {
                    lines.order = where;
                }
            } else if (name == "string" && inOrder && open.size() == 2) {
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
        if (!finding.key) {
            continue;
        }
        const std::string& key = *finding.key;
        const auto keyLine = lines.keys.find(key);
        const auto listedLine = lines.listed.find(key);
        const FindingKind* kind = findingKind(finding.code);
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
