#include "catalog/plist_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

namespace orvalia {

namespace {

// --- XML form ---------------------------------------------------------------------------------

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

// Counts element nesting: every start tag that is not self-closing opens a level, every end tag
// closes one. Comments, CDATA, processing instructions and declarations open none. Counting every
// element, not only arrays and dictionaries, errs on the safe side by one or two levels.
PlistGuard checkXml(std::string_view text) {
    std::size_t depth = 0;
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
            depth = depth == 0 ? 0 : depth - 1;
            at = skipPast(text, at + 2, ">");
        } else {
            const std::size_t end = tagEnd(text, at + 1);
            if (end < text.size() && text[end - 1] != '/' && ++depth > kMaxPlistNesting) {
                return PlistGuard::TooDeep;
            }
            at = end;
        }
    }
    return PlistGuard::Parsable;
}

// --- Work memory ------------------------------------------------------------------------------
//
// Zero-filled memory for `count` values of T, mapped from the system rather than taken from the
// heap. The scan runs just before the parser, usually just after the previous catalog's tree
// was freed: one large heap request at that moment makes the allocator merge the hundred
// thousand small chunks that tree left behind, which costs more than the scan itself; the parser
// would have reused those chunks as they are. Mapped pages also come zero-filled and are touched
// only where the scan writes.
template <typename T>
requires std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>
class ZeroedPages {
public:
    explicit ZeroedPages(std::size_t count) : bytes_(std::max<std::size_t>(count, 1) * sizeof(T)) {
        void* at =
            ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(at);
    }
    ~ZeroedPages() { ::munmap(data_, bytes_); }
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    T& operator[](std::size_t index) { return data_[index]; }

private:
    std::size_t bytes_;
    T* data_ = nullptr;
};

// --- Binary form ------------------------------------------------------------------------------
//
// The walk mirrors libplist 2.2's binary reader: the trailer's fields, the offset table, the
// object markers with their extended counts, and the bounds it checks on containers and their
// references. Leaves are not looked into; the parser judges them.

constexpr std::size_t kTrailerSize = 32;
constexpr unsigned kArray = 0xA0;
constexpr unsigned kSet = 0xC0;
constexpr unsigned kDict = 0xD0;
constexpr unsigned kInt = 0x10;

// A big-endian unsigned field; like libplist, a field wider than eight bytes yields its last
// eight.
std::uint64_t readUnsigned(const unsigned char* at, std::size_t width) {
    if (width > 8) {
        at += width - 8;
        width = 8;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | at[i];
    }
    return value;
}

class BinaryScan {
public:
    explicit BinaryScan(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    PlistGuard run() {
        if (!readTrailer()) {
            return PlistGuard::Parsable;  // the parser rejects it before building anything
        }
        valueLimit_ = std::min<std::uint64_t>(bytes_.size(), UINT32_MAX - 1);
        memo_.emplace(objectCount_);

        const Object root = classify(rootIndex_);
        if (root.kind == Object::Bad) {
            return PlistGuard::Malformed;
        }
        if (root.kind == Object::Leaf) {
            return PlistGuard::Parsable;
        }
        (*memo_)[rootIndex_].state = Memo::Open;
        stack_.push_back(Frame{rootIndex_, root});

        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next == frame.object.refCount) {
                const Memo done{static_cast<std::uint32_t>(frame.values),
                                static_cast<std::uint16_t>(frame.height + 1), Memo::Done};
                (*memo_)[frame.index] = done;
                stack_.pop_back();
                if (stack_.empty()) {
                    break;
                }
                if (!addChild(stack_.back(), done)) {
                    return PlistGuard::TooManyValues;
                }
                continue;
            }
            const std::uint64_t child =
                readUnsigned(&bytes_[frame.object.refsAt + frame.next * refSize_], refSize_);
            ++frame.next;
            if (child >= objectCount_) {
                return PlistGuard::Malformed;
            }
            Memo& memo = (*memo_)[child];
            if (memo.state == Memo::Open) {
                return PlistGuard::Malformed;  // a container that holds itself
            }
            if (memo.state == Memo::Done) {
                if (stack_.size() + memo.height > kMaxPlistNesting) {
                    return PlistGuard::TooDeep;
                }
                if (!addChild(frame, memo)) {
                    return PlistGuard::TooManyValues;
                }
                continue;
            }
            const Object object = classify(child);
            if (object.kind == Object::Bad) {
                return PlistGuard::Malformed;
            }
            if (object.kind == Object::Leaf) {
                memo = Memo{1, 0, Memo::Done};
                if (!addChild(frame, memo)) {
                    return PlistGuard::TooManyValues;
                }
                continue;
            }
            if (stack_.size() + 1 > kMaxPlistNesting) {
                return PlistGuard::TooDeep;
            }
            memo.state = Memo::Open;
            stack_.push_back(Frame{child, object});  // `frame` is not used past this point
        }
        return PlistGuard::Parsable;
    }

private:
    struct Object {
        enum Kind { Leaf, Container, Bad } kind = Leaf;
        std::uint64_t refsAt = 0;    // where its references start
        std::uint64_t refCount = 0;  // elements, or keys and values of a dictionary
    };
    // What is known of an object: how many values it stands for, counted once per reference,
    // and how many container levels it holds (0 for a leaf).
    // Kept small: a body may declare one object for each of its bytes.
    struct Memo {
        enum State : std::uint8_t { Unseen, Open, Done };
        std::uint32_t values = 0;  // saturates just above the limit
        std::uint16_t height = 0;  // at most kMaxPlistNesting
        State state = Unseen;
    };
    static_assert(Memo::Unseen == 0, "the memo starts as zero-filled pages");
    struct Frame {
        Frame(std::uint64_t i, Object o) : index(i), object(o) {}
        std::uint64_t index;
        Object object;
        std::uint64_t next = 0;
        std::uint64_t values = 1;
        std::uint64_t height = 0;
    };

    bool addChild(Frame& parent, const Memo& child) const {
        parent.values = std::min(parent.values + child.values, valueLimit_ + 1);
        parent.height = std::max<std::uint64_t>(parent.height, child.height);
        return parent.values <= valueLimit_;
    }

    bool readTrailer() {
        const std::size_t size = bytes_.size();
        if (size < kBinaryMagic.size() + kTrailerSize) {
            return false;
        }
        const unsigned char* trailer = &bytes_[size - kTrailerSize];
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = readUnsigned(trailer + 8, 8);
        rootIndex_ = readUnsigned(trailer + 16, 8);
        tableAt_ = readUnsigned(trailer + 24, 8);
        const std::uint64_t dataEnd = size - kTrailerSize;
        if (objectCount_ == 0 || offsetSize_ == 0 || refSize_ == 0 || rootIndex_ >= objectCount_ ||
            tableAt_ < kBinaryMagic.size() || tableAt_ >= dataEnd) {
            return false;
        }
        // The table must hold every object's offset.
        return objectCount_ <= (dataEnd - tableAt_) / offsetSize_;
    }

    Object classify(std::uint64_t index) const {
        const std::uint64_t offset =
            readUnsigned(&bytes_[tableAt_ + index * offsetSize_], offsetSize_);
        if (offset < kBinaryMagic.size() || offset >= tableAt_) {
            return {Object::Bad};
        }
        const unsigned marker = bytes_[offset];
        const unsigned type = marker & 0xF0;
        if (type != kArray && type != kSet && type != kDict) {
            return {Object::Leaf};
        }
        std::uint64_t count = marker & 0x0F;
        std::uint64_t at = offset + 1;
        if (count == 0x0F) {
            // The count follows as an integer object of 2^n bytes.
            if ((bytes_[at] & 0xF0) != kInt) {
                return {Object::Bad};
            }
            const std::uint64_t width = std::uint64_t{1} << (bytes_[at] & 0x0F);
            ++at;
            if (at > tableAt_ || width > tableAt_ - at) {
                return {Object::Bad};
            }
            count = readUnsigned(&bytes_[at], width);
            at += width;
        }
        if (count > tableAt_ - at) {
            return {Object::Bad};
        }
        const std::uint64_t refCount = type == kDict ? 2 * count : count;
        // Every reference must lie before the offset table.
        if (refCount > (tableAt_ - at) / refSize_) {
            return {Object::Bad};
        }
        return {Object::Container, at, refCount};
    }

    std::span<const unsigned char> bytes_;
    std::uint64_t offsetSize_ = 0;
    std::uint64_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t rootIndex_ = 0;
    std::uint64_t tableAt_ = 0;
    std::uint64_t valueLimit_ = 0;
    std::optional<ZeroedPages<Memo>> memo_;  // all zero: every object Unseen
    std::vector<Frame> stack_;
};

}  // namespace

PlistGuard checkPlistLimits(std::span<const char> bytes) {
    const std::string_view text(bytes.data(), bytes.size());
    if (text.starts_with(kBinaryMagic)) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        return BinaryScan(std::span(data, bytes.size())).run();
    }
    return checkXml(text);
}

}  // namespace orvalia
