// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/xml_limit_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "catalog/xml_markup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvalia {

namespace {

enum class Tag : std::uint8_t { Other, Plist, Dict, Array };

Tag tagKind(std::string_view name) {
    if (name == "dict") {
        return Tag::Dict;
    }
    if (name == "array") {
        return Tag::Array;
    }
    return name == "plist" ? Tag::Plist : Tag::Other;
}

// Where the bytes that make up tags stand in up to 64 bytes of text: one bit for each byte, the
// lowest for the first.
struct ByteMap {
    std::uint64_t opening = 0;  // '<'
    std::uint64_t closing = 0;  // '>'
    std::uint64_t slash = 0;    // '/'
    // '"' and '\'', around text in which a start tag's '>' does not count, and '!' and '?',
    // which after a '<' open no element
    std::uint64_t unusual = 0;
};

constexpr std::size_t kMapped = 64;

ByteMap mapBytes(const char* bytes, std::size_t length) {
    ByteMap map;
#if defined(__SSE2__)
    if (length == kMapped) {
        const auto bits = [](__m128i hits) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)));
        };
        for (std::size_t at = 0; at < kMapped; at += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            const auto equal = [chunk](char c) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)); };
            map.opening |= bits(equal('<')) << at;
            map.closing |= bits(equal('>')) << at;
            map.slash |= bits(equal('/')) << at;
            map.unusual |= bits(_mm_or_si128(_mm_or_si128(equal('"'), equal('\'')),
                                             _mm_or_si128(equal('!'), equal('?'))))
                           << at;
        }
        return map;
    }
#endif
    for (std::size_t at = 0; at < length; ++at) {
        const std::uint64_t bit = std::uint64_t{1} << at;
        const char c = bytes[at];
        map.opening |= c == '<' ? bit : 0;
        map.closing |= c == '>' ? bit : 0;
        map.slash |= c == '/' ? bit : 0;
        map.unusual |= c == '"' || c == '\'' || c == '!' || c == '?' ? bit : 0;
    }
    return map;
}

// Each bit set where an odd number of the bits up to and including it are set.
std::uint64_t prefixParity(std::uint64_t bits) {
    for (unsigned shift = 1; shift < 64; shift *= 2) {
        bits ^= bits << shift;
    }
    return bits;
}

// The bits set, counted in line: without a processor feature the build cannot assume, the
// standard library would call out for each count.
std::size_t countBits(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
}

// The bits below `count`.
std::uint64_t below(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Follows the nesting: every start tag that is not self-closing opens a level, every end tag
// closes one. Comments, CDATA, processing instructions and declarations open none. Counts the
// values as it goes, and takes the bytes of an array directly inside the root dictionary from
// the start of one of its elements to the next, tags included.
class XmlScan {
public:
    explicit XmlScan(std::string_view text) : text_(text), reader_(text) {}

    PlistGuard run(PlistWeight& counted) {
        XmlMarkup markup;
        for (;;) {
            if (insideEntry()) {
                const std::size_t stop = skim(at_);
                if (overBound()) {
                    counted = weight();
                    return PlistGuard::OverValueLimit;
                }
                reader_.skipTo(stop);
            }
            if (!reader_.next(markup)) {
                break;
            }
            at_ = markup.end;
            if (const auto verdict = take(markup)) {
                if (*verdict == PlistGuard::OverValueLimit) {
                    counted = weight();
                }
                return *verdict;
            }
        }
        counted = weight();
        return counted.weight > kMaxPlistValues ? PlistGuard::OverValueLimit : PlistGuard::Parsable;
    }

private:
    std::size_t root() const { return open_[1] == Tag::Plist ? 2 : 1; }

    bool inTopArray() const {
        return open_[root()] == Tag::Dict && open_[root() + 1] == Tag::Array;
    }

    // Deep enough that no tag changes the first levels or the top-level arrays' counts, as in
    // a catalog's entries: only the nesting and the values count there.
    bool insideEntry() const { return depth_ >= open_.size() - 1 && !inTopArray(); }

    PlistWeight weight() const {
        return {elements_, topElements_, topBytes_,
                weighs(elements_, topElements_, text_.size(), topBytes_)};
    }

    // The elements counted so far can only grow: over the bound now is over it for good.
    bool overBound() const {
        return weighs(elements_, topElements_, text_.size(), topBytes_) > kMaxPlistValues;
    }

    // One piece of markup; a verdict when it ends the scan.
    std::optional<PlistGuard> take(const XmlMarkup& markup) {
        elements_ += (markup.kind == XmlMarkup::Kind::EndTag ? 0 : 1) + markup.nestedOpenings;
        const std::size_t root = this->root();
        if (markup.kind == XmlMarkup::Kind::EndTag) {
            if (depth_ == root + 1 && inTopArray()) {
                topBytes_ += markup.begin - topMark_;
            }
            depth_ = depth_ == 0 ? 0 : depth_ - 1;
            return std::nullopt;
        }
        const bool tag =
            markup.kind == XmlMarkup::Kind::StartTag || markup.kind == XmlMarkup::Kind::EmptyTag;
        if (!tag || !markup.terminated) {
            return std::nullopt;
        }
        const std::size_t level = depth_ + 1;
        if (level == root + 2 && inTopArray()) {
            ++topElements_;
            topBytes_ += markup.begin - topMark_;
            topMark_ = markup.begin;
        }
        if (overBound()) {
            return PlistGuard::OverValueLimit;
        }
        if (markup.kind == XmlMarkup::Kind::EmptyTag) {
            return std::nullopt;
        }
        if (++depth_ > kMaxPlistNesting) {
            // A body over the bound is refused for its weight wherever it nests too deep.
            elements_ += reader_.openingsIn(markup.end, text_.size());
            return overBound() ? PlistGuard::OverValueLimit : PlistGuard::TooDeep;
        }
        if (depth_ < open_.size()) {
            open_[depth_] = tagKind(reader_.name(markup));
        }
        if (level == root + 1 && open_[root] == Tag::Dict) {
            topMark_ = markup.begin;
        }
        return std::nullopt;
    }

    // Counts the plain tags from `from` on, which stands between two pieces of markup, 64 bytes
    // at a time. As long as every '<' and '>' there take turns and no tag holds a quote, '!' or
    // '?' or ends in "/>", each '<' is a start tag or, followed by '/', an end tag, and a look at
    // where they stand counts them all, while the nesting stays under the limit and inside the
    // entry. A tag that goes on past one look is counted with the next. Returns where the markup
    // needs reading one piece at a time again.
    std::size_t skim(std::size_t from) {
        const std::size_t floor = open_.size() - 1;
        // The tag that the last look left open: where it starts, and whether it is an end tag.
        bool inTag = false;
        std::size_t pending = 0;
        bool pendingEnds = false;
        bool slashLast = false;  // the last look ended on a '/'
        while (from < text_.size()) {
            const std::size_t stop = inTag ? pending : from;
            const std::size_t length = std::min(kMapped, text_.size() - from);
            const ByteMap map = mapBytes(text_.data() + from, length);
            // Set from each '<' up to its '>', which is left clear.
            const std::uint64_t inTags =
                prefixParity(map.opening | map.closing) ^ (inTag ? ~std::uint64_t{0} : 0);
            if ((map.opening & ~inTags) != 0 || (map.closing & inTags) != 0 ||
                (map.unusual & inTags) != 0 ||
                (map.closing & ((map.slash << 1) | std::uint64_t{slashLast})) != 0) {
                return stop;
            }
            const bool slashNext = from + length < text_.size() && text_[from + length] == '/';
            const std::uint64_t ends =
                map.opening & ((map.slash >> 1) | (std::uint64_t{slashNext} << (kMapped - 1)));
            std::uint64_t tags = map.opening;
            const bool leftOpen = ((inTags >> (length - 1)) & 1) != 0;
            std::size_t opens = 0;
            if (leftOpen && map.opening != 0) {
                opens = static_cast<std::size_t>(63 - std::countl_zero(map.opening));
                tags &= below(opens);
            }
            std::uint64_t starts = tags & ~ends;
            std::uint64_t closes = tags & ends;
            if (depth_ + 1 + countBits(starts) > kMaxPlistNesting) {
                return stop;
            }
            // The tag left open last time comes first, once it ends.
            if (inTag && map.closing != 0) {
                if (!pendingEnds) {
                    ++depth_;
                    ++elements_;
                } else if (depth_ - 1 < floor) {
                    return pending;
                } else {
                    --depth_;
                }
            }
            // Start and end tags taking turns, as leaf elements do, never close more than one
            // level; otherwise they are followed one by one, up to the end tag that leaves the
            // entry, which is read on its own.
            std::size_t cut = length;
            const std::uint64_t turns = prefixParity(starts | closes);
            const bool startFirst = (starts & ~turns) == 0 && (closes & turns) == 0;
            const bool closeFirst = (closes & ~turns) == 0 && (starts & turns) == 0;
            if (!startFirst && !(closeFirst && depth_ > floor)) {
                std::size_t depth = depth_;
                for (std::uint64_t events = starts | closes; events != 0; events &= events - 1) {
                    const std::uint64_t event = events & (~events + 1);
                    if ((event & closes) == 0) {
                        ++depth;
                    } else if (--depth < floor) {
                        cut = static_cast<std::size_t>(std::countr_zero(event));
                        starts &= below(cut);
                        closes &= below(cut);
                        break;
                    }
                }
            }
            const std::size_t opened = countBits(starts);
            elements_ += opened;
            depth_ = depth_ + opened - countBits(closes);
            if (cut < length) {
                return from + cut;
            }
            inTag = leftOpen;
            if (leftOpen && map.opening != 0) {
                pending = from + opens;
                pendingEnds = ((ends >> opens) & 1) != 0;
            }
            slashLast = ((map.slash >> (length - 1)) & 1) != 0;
            from += length;
            if (overBound()) {
                break;
            }
        }
        return inTag ? pending : from;
    }

    std::string_view text_;
    XmlMarkupReader reader_;
    std::size_t at_ = 0;  // where the markup read so far ends
    std::size_t depth_ = 0;
    std::size_t elements_ = 0;  // so far; see xml_limit_scan.h
    std::size_t topElements_ = 0;
    std::size_t topBytes_ = 0;
    std::size_t topMark_ = 0;  // where the current top-level array's last element started
    // The open elements of the first levels; [0] stands for the document.
    std::array<Tag, 4> open_{};
};

}  // namespace

PlistGuard scanXmlLimits(std::string_view text, PlistWeight& counted) {
    return XmlScan(text).run(counted);
}

}  // namespace orvalia
