// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// The bound on what a body may cost: large catalogs still load, and bodies that would make the
// tree (or the app's copies of "order") outgrow the memory budget are refused by the limit scan,
// before the parser builds anything. Each body lies clearly on one side of the bound; where two
// rows differ only in size, the pair brackets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/plist_limits.h"
#include "support/fixtures.h"

namespace orvalia {
namespace {

// A publisher's catalog: every build listed, with every key an entry has.
std::string buildsXml(std::size_t count) {
    std::string order = "<array>";
    std::string entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = std::to_string(1 + i / 10000) + "." +
                                std::to_string(i / 100 % 100) + "." + std::to_string(i % 100);
        order += "<string>" + key + "</string>";
        entries += "<key>" + key + "</key><dict><key>version</key><string>" + key +
                   "</string><key>changelog</key><string>- Changes of " + key +
                   "\n- Fixed a crash when the library was empty</string>"
                   "<key>downloadSize</key><string>48 MB</string><key>link</key>"
                   "<string>https://downloads.orvalia.invalid/orvalia/" +
                   key +
                   "/Orvalia.tipa</string><key>helperver</key><string>3</string>"
                   "<key>helperfirmwarelink</key>"
                   "<string>https://downloads.orvalia.invalid/helper/3/Helper.tipa</string></dict>";
    }
    return testing::catalogXml(order + "</array>", entries);
}

// `count` empty elements in an array below an entry, beside a one-build "order": the most
// values per byte that XML allows.
std::string emptyElementsXml(std::size_t count) {
    std::string values;
    values.reserve(count * 7);
    for (std::size_t i = 0; i < count; ++i) {
        values += "<true/>";
    }
    return testing::catalogXml(
        "<array><string>1.0</string></array>",
        "<key>x</key><dict><key>y</key><array>" + values + "</array></dict>");
}

// An "order" of `count` keys of `length` bytes each.
std::string orderXml(std::size_t count, std::size_t length) {
    std::string order = "<array>";
    order.reserve(count * (length + 17) + 16);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = "1." + std::to_string(i) + ".";
        key.resize(std::max(length, key.size()), 'x');
        order += "<string>" + key + "</string>";
    }
    return testing::catalogXml(order + "</array>");
}

// One build whose changelog holds `bytes` bytes: text outside "order" weighs less.
std::string changelogXml(std::size_t bytes) {
    return testing::catalogXml("<array><string>1.0</string></array>",
                               "<key>1.0</key><dict><key>changelog</key><string>" +
                                   std::string(bytes, 'x') + "</string></dict>");
}

// A binary property list from encoded objects, references one byte wide unless told otherwise.
std::string binaryPlist(const std::vector<std::string>& objects, std::uint8_t refSize = 1,
                        std::uint64_t declaredObjects = 0) {
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(bytes.size());
        bytes += object;
    }
    const auto put = [&bytes](std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    const std::uint64_t table = bytes.size();
    const std::uint64_t count = std::max<std::uint64_t>(declaredObjects, offsets.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        put(i < offsets.size() ? offsets[i] : offsets.back(), 4);
    }
    bytes.append(6, '\0');
    bytes.push_back(4);  // offset size
    bytes.push_back(static_cast<char>(refSize));
    put(count, 8);
    put(0, 8);  // root
    put(table, 8);
    return bytes;
}

// A container's marker with its count; counts of 15 and more follow as an eight-byte integer.
std::string marker(unsigned type, std::uint64_t count) {
    std::string out;
    if (count < 15) {
        out.push_back(static_cast<char>(type | count));
        return out;
    }
    out.push_back(static_cast<char>(type | 0x0F));
    out.push_back(static_cast<char>(0x13));
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((count >> shift) & 0xFF));
    }
    return out;
}

std::string asciiString(const std::string& text) {
    return marker(0x50, text.size()) + text;
}

std::string reference(std::uint64_t index) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((index >> shift) & 0xFF));
    }
    return out;
}

// The catalog of buildsXml in binary form, as a writer lays it out: each text once, every
// reference to it shared (libplist's own writer takes minutes on 100 000 entries).
std::string buildsBinary(std::size_t count) {
    // 0 root, 1 "order", 2 the order array, 3-8 the entry keys' names, 9 "48 MB", 10 "3",
    // 11 the helper's link; then for each build: its key, its entry, changelog and link.
    std::vector<std::string> objects(12);
    objects[1] = asciiString("order");
    const char* names[] = {"version", "changelog", "downloadSize",
                           "link",    "helperver", "helperfirmwarelink"};
    for (int i = 0; i < 6; ++i) {
        objects[3 + static_cast<std::size_t>(i)] = asciiString(names[i]);
    }
    objects[9] = asciiString("48 MB");
    objects[10] = asciiString("3");
    objects[11] = asciiString("https://downloads.orvalia.invalid/helper/3/Helper.tipa");
    std::string rootKeys = reference(1);
    std::string rootValues = reference(2);
    std::string order;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = std::to_string(1 + i / 10000) + "." +
                                std::to_string(i / 100 % 100) + "." + std::to_string(i % 100);
        const std::uint64_t at = objects.size();
        objects.push_back(asciiString(key));
        objects.push_back(marker(0xD0, 6) + reference(3) + reference(4) + reference(5) +
                          reference(6) + reference(7) + reference(8) + reference(at) +
                          reference(at + 2) + reference(9) + reference(at + 3) + reference(10) +
                          reference(11));
        objects.push_back(
            asciiString("- Changes of " + key + "\n- Fixed a crash when the library was empty"));
        objects.push_back(
            asciiString("https://downloads.orvalia.invalid/orvalia/" + key + "/Orvalia.tipa"));
        rootKeys += reference(at);
        rootValues += reference(at + 1);
        order += reference(at);
    }
    objects[0] = marker(0xD0, count + 1) + rootKeys + rootValues;
    objects[2] = marker(0xA0, count) + order;
    return binaryPlist(objects, 4);
}

// A root dictionary whose "order" refers `count` times to one key.
std::string repeatedKeyBinary(std::size_t count) {
    return binaryPlist({marker(0xD0, 1) + "\x01\x02", asciiString("order"),
                        marker(0xA0, count) + std::string(count, '\x03'), asciiString("1.0")});
}

// A stray array that refers `count` times to one array of 4 096 keys: a few bytes per reference
// that stand for thousands of values.
std::string sharedArrayBinary(std::size_t count) {
    const std::string shared = std::string("\x00\x03", 2);
    std::string sharedKeys;
    for (int i = 0; i < 4096; ++i) {
        sharedKeys += shared;
    }
    std::string outer;
    for (std::size_t i = 0; i < count; ++i) {
        outer += std::string("\x00\x06", 2);
    }
    return binaryPlist(
        {marker(0xD0, 2) + std::string("\x00\x01\x00\x04\x00\x02\x00\x05", 8), asciiString("order"),
         marker(0xA0, 1) + std::string("\x00\x03", 2), asciiString("1.0"), asciiString("x"),
         marker(0xA0, count) + outer, marker(0xA0, 4096) + sharedKeys},
        2);
}

enum class Expect { Loads, Parsable, Over };

struct Body {
    const char* name;
    std::function<std::string()> make;
    Expect expect;
};

std::ostream& operator<<(std::ostream& out, const Body& body) {
    return out << body.name;
}

const Body kBodies[] = {
    // A catalog of 100 000 builds weighs 2.6 million in XML and 2.1 million in binary form.
    {"HundredThousandBuildsXml", [] { return buildsXml(100'000); }, Expect::Loads},
    {"HundredThousandBuildsBinary", [] { return buildsBinary(100'000); }, Expect::Loads},
    // 7 bytes a value: 2.6 and 3.1 million.
    {"EmptyElementsUnderTheBound", [] { return emptyElementsXml(2'400'000); }, Expect::Parsable},
    {"EmptyElementsOverTheBound", [] { return emptyElementsXml(2'750'000); }, Expect::Over},
    // Keys of 24 bytes in "order" weigh about 4.1 each: 2.9 and 3.1 million.
    {"OrderUnderTheBound", [] { return orderXml(700'000, 7); }, Expect::Parsable},
    {"OrderOverTheBound", [] { return orderXml(760'000, 7); }, Expect::Over},
    // The texts of "order" weigh three times what other text weighs: 64 MB of it is over the
    // bound (3.3 million), 96 MB of changelog is not (1.6 million).
    {"LongKeysOverTheBound", [] { return orderXml(64 * 1024, 1000); }, Expect::Over},
    {"LongChangelogUnderTheBound", [] { return changelogXml(96 * 1024 * 1024); }, Expect::Parsable},
    // One byte a reference to one key: 2.9 and 3.1 million.
    {"RepeatedKeyUnderTheBound", [] { return repeatedKeyBinary(960'000); }, Expect::Parsable},
    {"RepeatedKeyOverTheBound", [] { return repeatedKeyBinary(1'050'000); }, Expect::Over},
    // 4 MB of references to a shared array of 4 096 keys: 8 billion values.
    {"SharedArrayBomb", [] { return sharedArrayBinary(2 * 1024 * 1024); }, Expect::Over},
    // More objects declared than the bound, most of them never referred to.
    {"TooManyObjectsDeclared",
     [] { return binaryPlist({marker(0xA0, 0)}, 1, kMaxPlistValues + 1); }, Expect::Over},
};

class ValueBound : public ::testing::TestWithParam<Body> {};

TEST_P(ValueBound, DecidesBeforeParsing) {
    const std::string body = GetParam().make();
    const std::span<const char> bytes(body.data(), body.size());
    switch (GetParam().expect) {
        case Expect::Loads: {
            ASSERT_EQ(checkPlistLimits(bytes), PlistGuard::Parsable);
            const CatalogReading reading = readCatalog(bytes);
            ASSERT_EQ(reading.outcome, CatalogReading::Outcome::Loaded) << reading.parseError;
            EXPECT_EQ(reading.order.size(), 100'000u);
            break;
        }
        case Expect::Parsable:
            EXPECT_EQ(checkPlistLimits(bytes), PlistGuard::Parsable);
            break;
        case Expect::Over: {
            ASSERT_EQ(checkPlistLimits(bytes), PlistGuard::OverValueLimit);
            const CatalogReading reading = readCatalog(bytes);
            EXPECT_EQ(reading.outcome, CatalogReading::Outcome::NotPropertyList);
            EXPECT_EQ(reading.limits, PlistGuard::OverValueLimit);
            EXPECT_EQ(reading.parseError, "property list holds more than " +
                                              std::to_string(kMaxPlistValues) +
                                              " values, the most a catalog may hold (" +
                                              std::to_string(body.size()) + " bytes)");
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, ValueBound, ::testing::ValuesIn(kBodies),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvalia
