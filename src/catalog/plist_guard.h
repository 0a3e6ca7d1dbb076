#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orvalia {

// libplist builds, and later frees, its trees by recursing once per nesting level, and its binary
// parser expands an object once for every reference to it. A body from the network can therefore
// overflow the stack of the thread that reads it (a few hundred thousand nested arrays) or make a
// few hundred bytes stand for billions of values (containers that each refer twice to the next).
// Bodies are checked against these limits, without building anything, before libplist sees them.

// The first bytes of the binary form.
inline constexpr std::string_view kBinaryMagic = "bplist00";

// The deepest nesting of arrays and dictionaries accepted; a catalog needs three levels.
inline constexpr std::size_t kMaxPlistNesting = 512;

enum class PlistGuard {
    Parsable,       // within the limits; whether it is a property list is the parser's call
    TooDeep,        // arrays and dictionaries nest deeper than kMaxPlistNesting
    TooManyValues,  // a binary form whose values, counted once per reference, outnumber its bytes
    Malformed,      // a binary form whose containers the parser would reject
};

// Checks the XML or binary form, in time linear in the body. Malformed is reported only where
// libplist's binary parser would fail as well, so no body it accepts is turned away for it.
PlistGuard checkPlistLimits(std::span<const char> bytes);

}  // namespace orvalia
