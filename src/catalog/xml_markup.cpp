// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/xml_markup.h"

#include <charconv>
#include <utility>

#include "platform/utf8.h"

namespace orvalia {

// Looks for the next '<' from where the last piece ended and hands it to readSpecial when '!' or
// '?' follows it, to readTag otherwise. When no '<' is left, the position moves to the end, so
// every later call also returns false.
bool XmlMarkupReader::next(XmlMarkup& markup) {
    const std::size_t open = text_.find('<', at_);
    if (open == std::string_view::npos) {
        at_ = text_.size();
        return false;
    }
    markup.begin = open;
    markup.nestedOpenings = 0;
    // A '<' that is the text's last byte reads '\0' here and is taken for a tag.
    const char second = open + 1 < text_.size() ? text_[open + 1] : '\0';
    if (second == '!' || second == '?') {
        readSpecial(markup);
    } else {
        readTag(markup);
    }
    at_ = markup.end;
    return true;
}

// An end tag ends at its first '>', a start tag at its first '>' outside quotes; every '<' on
// the way is counted.
void XmlMarkupReader::readTag(XmlMarkup& markup) const {
    const bool endTag = beginsEndTag(markup.begin);
    char quote = 0;
    // The scan starts past "</" for an end tag and past "<" for any other tag.
    std::size_t at = markup.begin + (endTag ? 2 : 1);
    markup.terminated = false;
    for (; at < text_.size(); ++at) {
        const char c = text_[at];
        if (c == '<') {
            // A '<' is counted even inside quotes: "<a b='<c'>" counts one nested opening.
            markup.nestedOpenings += beginsEndTag(at) ? 0 : 1;
        } else if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '>') {
            markup.terminated = true;
            break;
        } else if (!endTag && (c == '"' || c == '\'')) {
            quote = c;
        }
    }
    // A tag without its '>' runs to the end of the text.
    markup.end = markup.terminated ? at + 1 : text_.size();
    if (endTag) {
        markup.kind = XmlMarkup::Kind::EndTag;
    } else {
        // The tag is empty when the byte before its '>' is '/': in "<br/>" the '>' stands at 4 and
        // '/' at 3. An unterminated tag never reads that byte.
        markup.kind = markup.terminated && text_[at - 1] == '/' ? XmlMarkup::Kind::EmptyTag
                                                                : XmlMarkup::Kind::StartTag;
    }
}

// next calls this only after "<!" or "<?", so one of the forms always matches.
void XmlMarkupReader::readSpecial(XmlMarkup& markup) const {
    struct Form {
        std::string_view opening;
        std::string_view closing;
        XmlMarkup::Kind kind;
    };
    // In this order: "<!" alone opens a declaration.
    static constexpr Form kForms[] = {
        {"<!--", "-->", XmlMarkup::Kind::Comment},
        {"<![CDATA[", "]]>", XmlMarkup::Kind::CData},
        {"<?", "?>", XmlMarkup::Kind::Instruction},
        {"<!", ">", XmlMarkup::Kind::Declaration},
    };
    const std::string_view rest = text_.substr(markup.begin);
    for (const Form& form : kForms) {
        if (!rest.starts_with(form.opening)) {
            continue;
        }
        // The search for the closing starts past the whole opening, so in "<!-->" the "--" of the
        // opening cannot close the comment.
        const std::size_t close = text_.find(form.closing, markup.begin + form.opening.size());
        markup.kind = form.kind;
        markup.terminated = close != std::string_view::npos;
        markup.end = markup.terminated ? close + form.closing.size() : text_.size();
        // Counting starts past the piece's own '<': "<!-- <a> -->" counts 1.
        markup.nestedOpenings = openingsIn(markup.begin + 1, markup.end);
        return;
    }
}

std::size_t XmlMarkupReader::openingsIn(std::size_t from, std::size_t to) const {
    std::size_t found = 0;
    // find returns npos once no '<' is left, and npos is never below `to`, which ends the loop.
    for (std::size_t at = text_.find('<', from); at < to; at = text_.find('<', at + 1)) {
        found += beginsEndTag(at) ? 0 : 1;
    }
    return found;
}

std::string_view XmlMarkupReader::name(const XmlMarkup& tag) const {
    const std::size_t from = tag.begin + (tag.kind == XmlMarkup::Kind::EndTag ? 2 : 1);
    std::size_t to = from;
    // The search stops at the tag's end, so an unterminated tag's name cannot run on past it.
    for (; to < tag.end; ++to) {
        const char c = text_[to];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>') {
            break;
        }
    }
    return text_.substr(from, to - from);
}

std::string xmlElementText(std::string_view raw) {
    std::string text;
    for (std::size_t at = 0; at < raw.size();) {
        if (raw.substr(at).starts_with("<![CDATA[")) {
            const std::size_t end = raw.find("]]>", at);
            // 9 is the length of "<![CDATA[".
            const std::size_t start = at + 9;
            // A CDATA section without "]]>" takes the rest of the content.
            text.append(raw.substr(start, end == std::string_view::npos ? end : end - start));
            at = end == std::string_view::npos ? raw.size() : end + 3;
        } else if (raw[at] == '&') {
            const std::size_t end = raw.find(';', at);
            // With no ';' the name is empty, which nothing resolves, so the '&' stays as text.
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
            // A numeric reference in decimal or hex: "&#x41;" parses digits "41" in base 16 to
            // 0x41 and appends it as UTF-8.
            if (!resolved && name.starts_with('#') && name.size() > 1) {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                unsigned long code = 0;
                const auto [stop, error] = std::from_chars(
                    digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // Every digit must parse and the code must be at most 0x10FFFF, so "&#65x;" stays
                // as text.
                if (error == std::errc() && stop == digits.data() + digits.size() &&
                    code <= 0x10FFFF) {
                    appendUtf8(text, static_cast<char32_t>(code));
                    resolved = true;
                }
            }
            // Only the '&' is kept and the scan moves on one byte; the bytes after it are then
            // copied as plain text.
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

}  // namespace orvalia
