// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/binary_limit_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "catalog/plist_form.h"
#include "platform/zeroed_memory.h"

namespace orvalia {

namespace {

// The walk mirrors libplist 2.2's binary reader: the trailer's fields, the offset table, the
// object markers with their extended counts, and the bounds it checks on containers and their
// references. Leaves are not looked into; the parser judges them.

constexpr std::size_t kTrailerSize = 32;
constexpr unsigned kArray = 0xA0;
constexpr unsigned kSet = 0xC0;
constexpr unsigned kDict = 0xD0;
constexpr unsigned kInt = 0x10;
constexpr unsigned kAsciiString = 0x50;
constexpr unsigned kUtf16String = 0x60;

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
        // Also keeps the memo, eight bytes an object, within 32 MB.
        if (objectCount_ > kMaxPlistValues) {
            return PlistGuard::OverValueLimit;
        }
        valueLimit_ = std::min<std::uint64_t>(bytes_.size(), kMaxPlistValues);
        memo_.emplace(objectCount_);

        const Object root = classify(rootIndex_);
        if (root.kind == Object::Bad) {
            return PlistGuard::Malformed;
        }
        if (root.kind == Object::Leaf) {
            counted_ = {1, 0, 0, weighs(1, 0, bytes_.size(), 0)};
            return counted_.weight > kMaxPlistValues ? PlistGuard::OverValueLimit
                                                     : PlistGuard::Parsable;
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
                    return overLimit();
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
            // libplist takes any object as a dictionary's key, and its own reader of keys then
            // ends the process on one that is not a string or whose UTF-16 text holds a NUL.
            if (frame.object.type == kDict && frame.next <= frame.object.refCount / 2 &&
                memo.readableKey == 0) {
                if (!isReadableKey(child)) {
                    return PlistGuard::Malformed;
                }
                memo.readableKey = 1;
            }
            if (memo.state == Memo::Open) {
                return PlistGuard::Malformed;  // a container that holds itself
            }
            if (memo.state == Memo::Done) {
                if (stack_.size() + memo.height > kMaxPlistNesting) {
                    return PlistGuard::TooDeep;
                }
                if (!addChild(frame, memo)) {
                    return overLimit();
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
                    return overLimit();
                }
                continue;
            }
            if (stack_.size() + 1 > kMaxPlistNesting) {
                return PlistGuard::TooDeep;
            }
            memo.state = Memo::Open;
            stack_.push_back(Frame{child, object});  // `frame` is not used past this point
        }
        std::uint64_t topElements = 0;
        std::uint64_t topBytes = 0;
        measureTopArrays(root, topElements, topBytes);
        const std::uint64_t values = (*memo_)[rootIndex_].values;
        counted_ = {values, topElements, topBytes,
                    weighs(values, topElements, bytes_.size(), topBytes)};
        return counted_.weight > kMaxPlistValues ? PlistGuard::OverValueLimit
                                                 : PlistGuard::Parsable;
    }

    const PlistWeight& counted() const { return counted_; }

private:
    struct Object {
        enum Kind { Leaf, Container, Bad } kind = Leaf;
        unsigned type = 0;           // the marker's high half, for a container
        std::uint64_t refsAt = 0;    // where its references start
        std::uint64_t refCount = 0;  // elements, or keys and values of a dictionary
    };
    // What is known of an object: how many values it stands for, counted once per reference,
    // and how many container levels it holds (0 for a leaf).
    // Kept small: a body may declare one object for each of its bytes.
    struct Memo {
        enum State : std::uint8_t { Unseen, Open, Done };
        std::uint32_t values = 0;  // saturates just above valueLimit_
        std::uint16_t height = 0;  // at most kMaxPlistNesting
        State state = Unseen;
        std::uint8_t readableKey = 0;  // 1 once checked as a dictionary key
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

    // The elements of the arrays that are values of the root dictionary, and the bytes of their
    // texts once read (a UTF-16 unit may take three in UTF-8). The walk has checked every
    // reference.
    void measureTopArrays(const Object& root, std::uint64_t& elements, std::uint64_t& bytes) const {
        if (root.type != kDict) {
            return;
        }
        for (std::uint64_t i = root.refCount / 2; i < root.refCount; ++i) {
            const Object value =
                classify(readUnsigned(&bytes_[root.refsAt + i * refSize_], refSize_));
            if (value.kind != Object::Container || value.type == kDict) {
                continue;
            }
            elements += value.refCount;
            for (std::uint64_t j = 0; j < value.refCount; ++j) {
                bytes += textBytes(readUnsigned(&bytes_[value.refsAt + j * refSize_], refSize_));
            }
        }
    }

    // Whether the object is a string, ASCII or UTF-16, that libplist can read back as a key:
    // for UTF-16, one without a NUL unit (an ASCII text ends at its NUL as it is read).
    bool isReadableKey(std::uint64_t index) const {
        const std::uint64_t offset =
            readUnsigned(&bytes_[tableAt_ + index * offsetSize_], offsetSize_);
        if (offset < kBinaryMagic.size() || offset >= tableAt_) {
            return false;
        }
        const unsigned type = bytes_[offset] & 0xF0;
        if (type == kAsciiString) {
            return true;
        }
        if (type != kUtf16String) {
            return false;
        }
        return !holdsNulUnit(offset, textBytes(index) / 3);
    }

    // Whether the `units` UTF-16 units of the string at `offset` hold a NUL; units past the
    // offset table are the parser's to reject.
    bool holdsNulUnit(std::uint64_t offset, std::uint64_t units) const {
        std::uint64_t at = offset + 1;
        if ((bytes_[offset] & 0x0F) == 0x0F) {
            at += 1 + (std::uint64_t{1} << (bytes_[at] & 0x0F));
        }
        for (std::uint64_t i = 0; i < units && at + 1 < tableAt_; ++i, at += 2) {
            if (bytes_[at] == 0 && bytes_[at + 1] == 0) {
                return true;
            }
        }
        return false;
    }

    // The most bytes a string object's text takes once read; 0 for any other object.
    std::uint64_t textBytes(std::uint64_t index) const {
        const std::uint64_t offset =
            readUnsigned(&bytes_[tableAt_ + index * offsetSize_], offsetSize_);
        const unsigned type = bytes_[offset] & 0xF0;
        if (type != kAsciiString && type != kUtf16String) {
            return 0;
        }
        std::uint64_t count = bytes_[offset] & 0x0F;
        const std::uint64_t at = offset + 1;
        if (count == 0x0F) {
            if (at >= tableAt_ || (bytes_[at] & 0xF0) != kInt) {
                return 0;  // the parser rejects it
            }
            const std::uint64_t width = std::uint64_t{1} << (bytes_[at] & 0x0F);
            if (width > tableAt_ - at - 1) {
                return 0;
            }
            count = readUnsigned(&bytes_[at + 1], width);
        }
        // A count beyond the body is the parser's to reject; it builds nothing for it.
        count = std::min<std::uint64_t>(count, bytes_.size());
        return type == kUtf16String ? 3 * count : count;
    }

    // Which limit a count beyond valueLimit_ broke: the body's size or the bound, whichever is
    // lower.
    PlistGuard overLimit() const {
        return valueLimit_ < kMaxPlistValues ? PlistGuard::TooManyValues
                                             : PlistGuard::OverValueLimit;
    }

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
        return {Object::Container, type, at, refCount};
    }

    std::span<const unsigned char> bytes_;
    std::uint64_t offsetSize_ = 0;
    std::uint64_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t rootIndex_ = 0;
    std::uint64_t tableAt_ = 0;
    std::uint64_t valueLimit_ = 0;
    PlistWeight counted_;
    // Mapped, not from the heap: the scan runs just after the previous catalog's tree was freed,
    // and one large heap request then makes the allocator merge the hundred thousand small
    // chunks that tree left behind, which costs more than the scan itself.
    std::optional<ZeroedArray<Memo>> memo_;  // all zero: every object Unseen
    std::vector<Frame> stack_;
};

}  // namespace

PlistGuard scanBinaryLimits(std::span<const unsigned char> bytes, PlistWeight& counted) {
    BinaryScan scan(bytes);
    const PlistGuard verdict = scan.run();
    counted = scan.counted();
    return verdict;
}

}  // namespace orvalia
