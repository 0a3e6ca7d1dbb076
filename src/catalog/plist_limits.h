// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvalia {

// libplist builds, and later frees, its trees by recursing once per nesting level, and its binary
// parser expands an object once for every reference to it. A body from the network can therefore
// overflow the stack of the thread that reads it (a few hundred thousand nested arrays) or make a
// few hundred bytes stand for billions of values (containers that each refer twice to the next).
// Even without sharing, every value costs the tree about a hundred bytes, so the largest body
// the loader takes could fill gigabytes. Bodies are checked against these limits, without
// building anything, before libplist sees them: the limit scan, one for each form
// (xml_limit_scan.h, binary_limit_scan.h).

// The deepest nesting of arrays and dictionaries accepted; a catalog needs three levels.
inline constexpr std::size_t kMaxPlistNesting = 512;

// What a body may cost, in values. libplist's tree takes about a hundred bytes a value, and the
// app copies "order" twice more (the listed keys and the sheet's), so a body weighs:
// - one for every value, counted once for every reference to it (dictionary keys included),
//   and kOrderWeight for each element of an array directly inside the root dictionary, where
//   "order" stands;
// - one for every kBytesPerValue bytes of the body, which is held while it is parsed and whose
//   texts the tree copies, and kOrderWeight - 1 more for every kBytesPerValue bytes of those
//   arrays' elements.
// A catalog of 100 000 builds, every entry key in it, weighs 2.6 million in XML and 2.0 million
// in binary form. At this bound the app stays under a gigabyte resident while it parses one
// catalog and still holds another (docs/reliability.md has the figures).
inline constexpr std::size_t kMaxPlistValues = 3'000'000;
inline constexpr std::size_t kOrderWeight = 3;
inline constexpr std::size_t kBytesPerValue = 64;

enum class PlistGuard {
    Parsable,        // within the limits; whether it is a property list is the parser's call
    TooDeep,         // arrays and dictionaries nest deeper than kMaxPlistNesting
    TooManyValues,   // a binary form whose values, counted once per reference, outnumber its bytes
    OverValueLimit,  // the body weighs more than kMaxPlistValues values
    Malformed,       // a binary form whose containers the parser would reject, or whose
                     // dictionaries have keys that are not strings
};

// What the scan counted, once it has gone through the whole body (when it stops early at a
// limit, what it had counted by then): `values` the values of the tree, each counted once per
// reference (in XML, the elements, <plist> included); `topElements` and `topBytes` those of the
// arrays directly inside the root dictionary. `weight` is what they weigh against the bound.
struct PlistWeight {
    std::uint64_t values = 0;
    std::uint64_t topElements = 0;
    std::uint64_t topBytes = 0;
    std::uint64_t weight = 0;
};

// Checks the XML or binary form, in time linear in the body and in memory bounded by
// kMaxPlistValues. Malformed is reported only where libplist's binary parser would fail as well,
// or, for a key that is not a string, where the tree it built would end the process when read,
// so no body it reads safely is turned away for it. A binary form that declares more objects than
// kMaxPlistValues is over the limit even when some are unreachable, as no writer leaves any.
PlistGuard checkPlistLimits(std::span<const char> bytes, PlistWeight* weight = nullptr);

// What a body weighs against kMaxPlistValues: `values` counted once per reference,
// `topElements` and `topBytes` the elements and bytes of the arrays directly inside the root
// dictionary, `bytes` the body's size. The scan finds those arrays in the body itself; the
// loader weighs "order" again once it is parsed, since a malformed XML body the parser accepts
// may nest otherwise than the scan read it.
inline std::uint64_t weighs(std::uint64_t values, std::uint64_t topElements, std::uint64_t bytes,
                            std::uint64_t topBytes) {
    return values + (kOrderWeight - 1) * topElements +
           (bytes + (kOrderWeight - 1) * topBytes) / kBytesPerValue;
}

}  // namespace orvalia
