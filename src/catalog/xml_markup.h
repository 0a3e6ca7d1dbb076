// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvalia {

// One piece of markup in an XML text: a tag, a comment, a CDATA section, a processing
// instruction or a declaration.
struct XmlMarkup {
    enum class Kind : std::uint8_t {
        StartTag,     // <name ...>
        EmptyTag,     // <name .../>
        EndTag,       // </name ...>
        Comment,      // <!-- ... -->
        CData,        // <![CDATA[ ... ]]>
        Instruction,  // <? ... ?>
        Declaration,  // <! ... >, such as <!DOCTYPE ...>
    };
    Kind kind = Kind::StartTag;
    bool terminated = false;  // whether it has its closing '>', "-->", "]]>" or "?>"
    std::size_t begin = 0;    // its '<'
    std::size_t end = 0;      // just past its last '>'; the text's size when it has none
    // The '<' inside it, past its first, that do not begin an end tag: as many as a reader that
    // took each of them for a tag of its own would find elements there.
    std::size_t nestedOpenings = 0;
};

// Finds the markup of an XML text in order, building nothing: the one reading of tags that the
// catalog's limit scan and the checker's line scan share. Where that reading matters it is
// libplist's: a start tag ends at the first '>' outside quotes, an end tag at the first '>', a
// comment at the first "-->" after its "<!--", a processing instruction at "?>".
class XmlMarkupReader {
public:
    explicit XmlMarkupReader(std::string_view text) : text_(text) {}

    // The next piece of markup, looked for from where the last one ended; false when no '<' is
    // left.
    bool next(XmlMarkup& markup);

    // Looks for the next piece of markup from `offset` on, as when an element's content is read
    // by other means.
    void skipTo(std::size_t offset) { at_ = offset; }

    // A tag's element name: from just past its "<" or "</" to the first blank, '/' or '>'.
    std::string_view name(const XmlMarkup& tag) const;

    // The '<' in [from, to) that do not begin an end tag.
    std::size_t openingsIn(std::size_t from, std::size_t to) const;

private:
    void readTag(XmlMarkup& markup) const;
    void readSpecial(XmlMarkup& markup) const;
    bool beginsEndTag(std::size_t at) const {
        return at + 1 < text_.size() && text_[at + 1] == '/';
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The text of an element's content (between its start and end tags) with its entities and
// CDATA sections resolved, as libplist reads a key or a string.
std::string xmlElementText(std::string_view raw);

}  // namespace orvalia
