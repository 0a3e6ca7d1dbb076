// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/signature_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "catalog/accepted_timestamp.h"
#include "platform/user_folders.h"
#include "support/fixtures.h"
#include "support/minisign_signer.h"

namespace orvalia {
namespace {

using testing::MinisignSigner;
using Fault = SignatureCheck::Fault;
using Form = MinisignSigner::Form;

const MinisignSigner& signer() {
    static const MinisignSigner keys;
    return keys;
}

const MinisignSigner& otherSigner() {
    static const MinisignSigner keys;
    return keys;
}

PublicKey keyOf(const MinisignSigner& keys) {
    std::string why;
    auto key = parsePublicKey(keys.publicKey(), &why);
    EXPECT_TRUE(key) << why;
    return key.value_or(PublicKey{});
}

std::span<const char> bytesOf(const std::string& text) {
    return {text.data(), text.size()};
}

// Replaces line `index` (from 0) of a signature file.
std::string withLine(const std::string& signature, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = signature.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(signature.substr(start, end - start));
    }
    lines.at(index) = line;
    std::string text;
    for (const std::string& each : lines) {
        text += each + "\n";
    }
    return text;
}

TEST(SignatureTest, EachCaseIsToldApart) {
    const std::string catalog = testing::catalogXml("<array><string>1.0.0</string></array>");
    const std::string tampered = catalog + " ";
    const std::vector<PublicKey> trusted = {keyOf(signer())};
    const std::vector<PublicKey> both = {keyOf(otherSigner()), keyOf(signer())};
    const std::string hashed = signer().sign(catalog, Form::Hashed, 2000);
    const std::string pure = signer().sign(catalog, Form::Pure, 2000);

    struct Case {
        const char* name;
        std::string data;
        std::optional<std::string> signature;
        std::vector<PublicKey> keys;
        std::optional<std::uint64_t> newestAccepted;
        Fault fault;
    };
    const std::vector<Case> cases = {
        {"hashed form", catalog, hashed, trusted, std::nullopt, Fault::None},
        {"pure form", catalog, pure, trusted, std::nullopt, Fault::None},
        {"second of two keys", catalog, hashed, both, std::nullopt, Fault::None},
        {"same timestamp again", catalog, hashed, trusted, 2000, Fault::None},
        {"newer than accepted", catalog, hashed, trusted, 1999, Fault::None},
        {"older than accepted", catalog, hashed, trusted, 2001, Fault::Rollback},
        {"tampered bytes, hashed", tampered, hashed, trusted, std::nullopt, Fault::Mismatch},
        {"tampered bytes, pure", tampered, pure, trusted, std::nullopt, Fault::Mismatch},
        {"no signature", catalog, std::nullopt, trusted, std::nullopt, Fault::Missing},
        {"another key", catalog, otherSigner().sign(catalog, Form::Hashed, 2000), trusted,
         std::nullopt, Fault::UnknownKey},
        {"no trusted keys", catalog, hashed, {}, std::nullopt, Fault::UnknownKey},
        {"no timestamp", catalog,
         signer().sign(catalog, Form::Hashed, std::nullopt, "file:vs.plist"), trusted, 5,
         Fault::NoTimestamp},
        {"trusted comment changed", catalog,
         withLine(hashed, 2, "trusted comment: timestamp:9000\tfile:vs.plist"), trusted, 5,
         Fault::CommentForged},
        {"empty file", catalog, "", trusted, std::nullopt, Fault::Malformed},
        {"HTML page", catalog, "<html><body>Not Found</body></html>\n", trusted, std::nullopt,
         Fault::Malformed},
        {"cut short", catalog, hashed.substr(0, hashed.size() / 2), trusted, std::nullopt,
         Fault::Malformed},
        {"signature line damaged", catalog, withLine(hashed, 1, "RU!!"), trusted, std::nullopt,
         Fault::Malformed},
        {"a public key instead", catalog, signer().publicKey() + "\n", trusted, std::nullopt,
         Fault::Malformed},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> text;
        if (c.signature) {
            text = *c.signature;
        }
        const SignatureCheck check =
            checkSignature(bytesOf(c.data), text, c.keys, c.newestAccepted);
        EXPECT_EQ(check.fault, c.fault) << c.name << ": " << check.reason;
        EXPECT_EQ(check.reason.empty(), c.fault == Fault::None) << c.name;
        if (c.fault == Fault::None) {
            EXPECT_EQ(check.timestamp, 2000u) << c.name;
            // The signing key stands last among the trusted ones in every good case.
            EXPECT_EQ(check.keyIndex, c.keys.size() - 1) << c.name;
        }
    }
}

TEST(SignatureTest, TheFormIsReadFromTheFile) {
    const std::string data = "bytes";
    std::string why;
    const auto hashed = parseSignatureFile(signer().sign(data, Form::Hashed, 1), &why);
    ASSERT_TRUE(hashed) << why;
    EXPECT_TRUE(hashed->prehashed);
    EXPECT_EQ(keyIdText(hashed->keyId), keyIdText(keyOf(signer()).id));
    const auto pure = parseSignatureFile(signer().sign(data, Form::Pure, 1), &why);
    ASSERT_TRUE(pure) << why;
    EXPECT_FALSE(pure->prehashed);
}

TEST(SignatureTest, KeysReadAsMinisignPrintsThem) {
    const std::string pubFile = testing::readFile(signer().publicKeyFile());
    std::string why;
    const auto fromLine = parsePublicKey(signer().publicKey(), &why);
    const auto fromFile = parsePublicKey(pubFile, &why);
    ASSERT_TRUE(fromLine && fromFile) << why;
    EXPECT_EQ(fromLine->key, fromFile->key);
    // The comment line of the .pub file names the id the same way: a little-endian number in
    // hex, without leading zeros.
    EXPECT_NE(pubFile.find("public key " + keyIdText(fromLine->id) + "\n"), std::string::npos)
        << pubFile;
    EXPECT_EQ(keyIdText(KeyId{}), "0");
    EXPECT_EQ(keyIdText(KeyId{0x10, 0xBA, 0, 0, 0, 0, 0, 0x0F}), "F0000000000BA10");

    const auto two =
        parsePublicKeyList(" " + signer().publicKey() + ";\n" + otherSigner().publicKey() + " ");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].key, keyOf(otherSigner()).key);
    EXPECT_TRUE(parsePublicKeyList("")->empty());

    for (const std::string& bad :
         {std::string(""), std::string("RWQ"), signer().publicKey().substr(1),
          "untrusted comment: x\n" + signer().publicKey() + "\nmore"}) {
        EXPECT_FALSE(parsePublicKey(bad, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(parsePublicKeyList(signer().publicKey() + " nonsense", &why));
    EXPECT_NE(why.find("nonsense"), std::string::npos) << why;
}

TEST(SignatureTest, TimestampIsAFieldOfTheTrustedComment) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"timestamp:1797130968\tfile:vs.plist\thashed", 1797130968},
        {"file:vs.plist timestamp:42", 42},
        {"timestamp:0", 0},
        {"release 2.1 timestamp:7 timestamp:8", 7},
        {"file:vs.plist", std::nullopt},
        {"timestamp:", std::nullopt},
        {"timestamp:12a", std::nullopt},
        {"timestamp:-5", std::nullopt},
        {"mytimestamp:5", std::nullopt},
        {"timestamp:99999999999999999999999", std::nullopt},
    };
    for (const auto& [comment, expected] : cases) {
        EXPECT_EQ(trustedTimestamp(comment), expected) << comment;
    }
}

TEST(SignatureTest, AcceptedTimestampOnlyMovesForward) {
    const std::string dir = testing::makeTemporaryFolder();
    const AcceptedTimestamp state(dir + "/nested/orvalia-helper/catalog-timestamp");
    EXPECT_EQ(state.newest(), std::nullopt);
    EXPECT_EQ(state.record(100), std::nullopt);
    EXPECT_EQ(state.newest(), 100u);
    EXPECT_EQ(state.record(50), std::nullopt);
    EXPECT_EQ(state.newest(), 100u);
    EXPECT_EQ(state.record(150), std::nullopt);
    EXPECT_EQ(AcceptedTimestamp(state.path()).newest(), 150u);
    // Only the file itself is left behind, no temporary copy.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/nested/orvalia-helper")) {
        EXPECT_EQ(entry.path().filename(), "catalog-timestamp");
        ++files;
    }
    EXPECT_EQ(files, 1u);

    testing::writeFile(state.path(), "not a number\n");
    EXPECT_EQ(state.newest(), std::nullopt);
    // A folder in the way: the write fails and says why.
    const AcceptedTimestamp blocked(dir + "/nested");
    EXPECT_NE(blocked.record(1), std::nullopt);
    EXPECT_NE(AcceptedTimestamp("").record(1), std::nullopt);
    std::filesystem::remove_all(dir);
}

TEST(SignatureTest, StateFolderFollowsXdg) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string restore = saved != nullptr ? saved : "";
    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(AcceptedTimestamp::defaultPath(), "/var/tmp/state/orvalia-helper/catalog-timestamp");
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
    EXPECT_EQ(userStateDirectory(), std::string(std::getenv("HOME")) + "/.local/state");
    if (saved != nullptr) {
        ::setenv("XDG_STATE_HOME", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
}  // namespace orvalia
