// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "details/installer.h"
#include "details/update_check.h"
#include "details/version_details.h"
#include "entry_builder.h"

namespace orvalia {
namespace {

using testing::makeEntry;

// The title prefixes "Orvalia " to the version, the changelog sits between "\nChangelog\n\n" and a
// closing newline, and the size follows "Download Size: ".
TEST(DetailsTexts, JoinsTheFixedWordsAndTheEntryTexts) {
    const DetailsTexts texts = detailsTexts(makeEntry({{"version", std::string("1.2.1")},
                                                       {"changelog", std::string("Faster start.")},
                                                       {"downloadSize", std::string("48 MB")}}));
    EXPECT_EQ(texts.title, "Orvalia 1.2.1");
    EXPECT_EQ(texts.changelog, "\nChangelog\n\nFaster start.\n");
    EXPECT_EQ(texts.size, "Download Size: 48 MB");
}

// A size stored as an integer counts as missing, just like the absent version and changelog. Each
// text keeps its fixed words around an empty value.
TEST(DetailsTexts, KeepsTheFixedWordsWhenValuesAreMissingOrNotText) {
    const DetailsTexts texts = detailsTexts(makeEntry({{"downloadSize", std::int64_t{48}}}));
    EXPECT_EQ(texts.title, "Orvalia ");
    EXPECT_EQ(texts.changelog, "\nChangelog\n\n\n");
    EXPECT_EQ(texts.size, "Download Size: ");
}

// Accepted input is one optional sign followed by ASCII digits, with leading zeros allowed. Both
// int64 limits are reachable, and one step past either gives no value instead of wrapping. Blanks,
// decimal points, digit separators, hex prefixes and non-ASCII digits are all refused.
TEST(ReadDecimalInteger, TakesASignAndDigitsOnly) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::string text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"3", 3},
        {"+3", 3},
        {"03", 3},
        {"-0", 0},
        {"-3", -3},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"3.0", std::nullopt},
        {"1,000", std::nullopt},
        {"0x3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
        {std::string("3\0", 2), std::nullopt},
    };
    // The quoted text names the failing case. The last case has length 2, so a reader that stopped
    // at the NUL would wrongly see "3".
    for (const auto& c : cases) {
        EXPECT_EQ(readDecimalInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

// These cases show that the default version is 3. "3", "+3" and "03" all read as 3, so no update
// is offered. "-0" reads as 0, and text that does not read as an integer, or a value stored as a
// plist integer instead of text, also leads to an offer.
TEST(ShouldOfferUpdate, OffersUnlessTheEntryAnnouncesThisVersion) {
    const struct {
        const char* label;
        CatalogEntry entry;
        bool offer;
    } cases[] = {
        {"3", makeEntry({{"helperver", std::string("3")}}), false},
        {"+3", makeEntry({{"helperver", std::string("+3")}}), false},
        {"03", makeEntry({{"helperver", std::string("03")}}), false},
        {"4", makeEntry({{"helperver", std::string("4")}}), true},
        {"2", makeEntry({{"helperver", std::string("2")}}), true},
        {"-0", makeEntry({{"helperver", std::string("-0")}}), true},
        {"3.0", makeEntry({{"helperver", std::string("3.0")}}), true},
        {"blank 3", makeEntry({{"helperver", std::string(" 3")}}), true},
        {"empty", makeEntry({{"helperver", std::string("")}}), true},
        {"integer 3", makeEntry({{"helperver", std::int64_t{3}}}), true},
        {"missing", makeEntry({{"version", std::string("3")}}), true},
        {"overflow", makeEntry({{"helperver", std::string("9223372036854775808")}}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldOfferUpdate(c.entry), c.offer) << c.label;
    }
}

// Against version 0, an announced "0" matches, so no offer is made. With the default version the
// same entry is offered. An entry with no helperver at all behaves like "0".
TEST(ShouldOfferUpdate, ComparesWithTheGivenVersion) {
    const CatalogEntry entry = makeEntry({{"helperver", std::string("0")}});
    EXPECT_TRUE(shouldOfferUpdate(entry));
    // A missing announcement reads as "0", so a helper of version 0 sees no update.
    EXPECT_FALSE(shouldOfferUpdate(entry, 0));
    EXPECT_FALSE(shouldOfferUpdate(makeEntry({}), 0));
}

// The link is appended byte for byte after the scheme prefix: its query, fragment, percent
// escapes, blanks and newline are all kept. An empty link leaves just the prefix.
TEST(InstallerRequest, AppendsTheLinkUnchanged) {
    const struct {
        std::string link;
        std::string request;
    } cases[] = {
        {"abc", "apple-magnifier://install?url=abc"},
        {"", "apple-magnifier://install?url="},
        {"https://dl.example.org/o.ipa?token=a%20b&v=2#part",
         "apple-magnifier://install?url=https://dl.example.org/o.ipa?token=a%20b&v=2#part"},
        {" a b\n", "apple-magnifier://install?url= a b\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installerRequest(c.link), c.request);
    }
}

// urlRejection gives no value for an accepted URL, or else a phrase naming the fault. Text with no
// scheme, such as an empty string or "install?url=abc", is not a URL at all. The bare prefix is
// accepted. Square brackets pass only around a host, as in the IPv6 case.
TEST(UrlRejection, NamesWhatNoUrlMayHold) {
    const std::string prefix(kInstallerRequestPrefix);
    const std::string notAUrl = "text that is not a valid URL";
    const std::string outsideAscii = "a character outside ASCII (it must be percent-encoded)";
    const std::string badEscape = "a \"%\" that is not followed by two hex digits";
    const auto encoded = [](const char* c) {
        return "the character \"" + std::string(c) + "\" (it must be percent-encoded)";
    };
    const struct {
        std::string text;
        std::optional<std::string> rejection;  // none: accepted
    } cases[] = {
        {prefix + "abc", std::nullopt},
        {prefix, std::nullopt},
        {prefix + "https://h.example/a/b.ipa?x=1&y=2", std::nullopt},
        {prefix + "https://h.example/a.ipa#frag", std::nullopt},
        {prefix + "https://h.example/%C3%A9.ipa", std::nullopt},
        {prefix + "a;b&&c$(d)!'*+,=@~", std::nullopt},
        {"https://[::1]:8443/a.ipa", std::nullopt},
        {prefix + "a b", "a space"},
        {prefix + "a\nb", "a line break"},
        {prefix + "a\rb", "a line break"},
        {prefix + "a\tb", "a control character"},
        {prefix + std::string("a\0b", 3), "a control character"},
        {prefix + "a\x7f"
                  "b",
         "a control character"},
        {prefix + "a\"b", "a double quote"},
        {prefix + "a`b", encoded("`")},
        {prefix + "a<b>", encoded("<")},
        {prefix + "a{b}", encoded("{")},
        {prefix + "a|b", encoded("|")},
        {prefix + "a\\b", encoded("\\")},
        {prefix + "a^b", encoded("^")},
        {prefix + "\xc3\xa9", outsideAscii},
        {prefix + "a%zz", badEscape},
        {prefix + "a%4", badEscape},
        {prefix + "a#b#c", "a second \"#\""},
        {prefix + "a[1]", "a square bracket outside the host (it must be percent-encoded)"},
        {"", notAUrl},
        {"install?url=abc", notAUrl},
    };
    for (const auto& c : cases) {
        // Each case also checks that isAcceptedUrl agrees with urlRejection, so the two can never
        // disagree.
        EXPECT_EQ(urlRejection(c.text), c.rejection) << '"' << c.text << '"';
        EXPECT_EQ(isAcceptedUrl(c.text), !c.rejection) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace orvalia
