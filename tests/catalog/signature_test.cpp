// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/signature_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "catalog/accepted_timestamp.h"
#include "platform/user_folders.h"
#include "support/fixtures.h"
#include "support/minisign_signer.h"

namespace orvalia {
namespace {

using testing::MinisignSigner;
using Fault = SignatureCheck::Fault;
using Form = MinisignSigner::Form;

using testing::publisher;
using testing::stranger;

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
    const std::vector<PublicKey> trusted = {keyOf(publisher())};
    const std::vector<PublicKey> both = {keyOf(stranger()), keyOf(publisher())};
    const std::string hashed = publisher().sign(catalog, Form::Hashed, 2000);
    const std::string pure = publisher().sign(catalog, Form::Pure, 2000);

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
        {"another key", catalog, stranger().sign(catalog, Form::Hashed, 2000), trusted,
         std::nullopt, Fault::UnknownKey},
        {"no trusted keys", catalog, hashed, {}, std::nullopt, Fault::UnknownKey},
        {"no timestamp", catalog,
         publisher().sign(catalog, Form::Hashed, std::nullopt, "file:vs.plist"), trusted, 5,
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
        {"a public key instead", catalog, publisher().publicKey() + "\n", trusted, std::nullopt,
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

// A genuine signature whose trusted comment gives no time in seconds is refused as malformed,
// so one bad signing cannot raise anybody's floor; the check says which fields were verified.
TEST(SignatureTest, CommentTimesThatAreNoSecondsAreMalformed) {
    const std::string catalog = "catalog";
    const std::vector<PublicKey> trusted = {keyOf(publisher())};
    struct Case {
        const char* name;
        std::string comment;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"milliseconds", "timestamp:1797130968000\tfile:vs.plist",
         "timestamp 1797130968000 is not a time in seconds (it lies after the year 9999"},
        {"past the year 9999", "timestamp:253402300800", "is not a time in seconds"},
        {"two timestamps", "timestamp:2000\ttimestamp:3000",
         "holds 2 timestamps, where minisign writes one"},
        {"not a number", "timestamp:2000a", "timestamp \"2000a\" is not a number of seconds"},
        {"empty", "timestamp: file:vs.plist", "timestamp \"\" is not a number of seconds"},
        {"expiry before the time of signing", "timestamp:2000 expires:1999",
         "expiry 1999 lies before its timestamp 2000"},
        {"two expiries", "timestamp:2000 expires:3000 expires:4000",
         "holds 2 expiries, where minisign writes one"},
        {"expiry in milliseconds", "timestamp:2000 expires:1797130968000",
         "expiry 1797130968000 is not a time in seconds"},
    };
    for (const Case& c : cases) {
        const std::string signature =
            publisher().sign(catalog, Form::Hashed, std::nullopt, c.comment);
        const SignatureCheck check = checkSignature(bytesOf(catalog), signature, trusted, 1);
        EXPECT_EQ(check.fault, Fault::Malformed) << c.name << ": " << check.reason;
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
        EXPECT_TRUE(check.genuine) << c.name;
        EXPECT_EQ(check.timestamp, std::nullopt) << c.name;
    }

    // What was read of a refused signature, and whether it was verified.
    const std::string good = publisher().sign(catalog, Form::Hashed, 2000);
    const SignatureCheck foreign =
        checkSignature(bytesOf(catalog), stranger().sign(catalog, Form::Hashed, 2000), trusted);
    ASSERT_TRUE(foreign.file);
    EXPECT_EQ(foreign.file->keyId, keyOf(stranger()).id);
    EXPECT_FALSE(foreign.genuine);
    EXPECT_EQ(foreign.timestamp, std::nullopt) << "an unverified comment gives no time";
    const SignatureCheck tampered = checkSignature(bytesOf(catalog + "!"), good, trusted);
    EXPECT_TRUE(tampered.file && !tampered.genuine);
    const SignatureCheck rollback = checkSignature(bytesOf(catalog), good, trusted, 2001);
    EXPECT_TRUE(rollback.genuine && rollback.timestamp == 2000u);
    EXPECT_FALSE(checkSignature(bytesOf(catalog), "junk", trusted).file);
}

// Each key has its own floor: a key rotated in is not held to the old key's.
TEST(SignatureTest, TheFloorIsTheSigningKeys) {
    const std::string catalog = "catalog";
    const std::vector<PublicKey> both = {keyOf(publisher()), keyOf(stranger())};
    const NewestAccepted floors = [&](const KeyId& key) -> std::optional<std::uint64_t> {
        if (key == keyOf(publisher()).id) {
            return 4000000000;
        }
        return std::nullopt;
    };
    EXPECT_EQ(checkSignature(bytesOf(catalog), publisher().sign(catalog, Form::Hashed, 2000), both,
                             floors)
                  .fault,
              Fault::Rollback);
    EXPECT_EQ(
        checkSignature(bytesOf(catalog), stranger().sign(catalog, Form::Hashed, 2000), both, floors)
            .fault,
        Fault::None);
}

TEST(SignatureTest, TheFormIsReadFromTheFile) {
    const std::string data = "bytes";
    std::string why;
    const auto hashed = parseSignatureFile(publisher().sign(data, Form::Hashed, 1), &why);
    ASSERT_TRUE(hashed) << why;
    EXPECT_TRUE(hashed->prehashed);
    EXPECT_EQ(keyIdText(hashed->keyId), keyIdText(keyOf(publisher()).id));
    const auto pure = parseSignatureFile(publisher().sign(data, Form::Pure, 1), &why);
    ASSERT_TRUE(pure) << why;
    EXPECT_FALSE(pure->prehashed);
}

TEST(SignatureTest, KeysReadAsMinisignPrintsThem) {
    const std::string pubFile = testing::readFile(publisher().publicKeyFile());
    std::string why;
    const auto fromLine = parsePublicKey(publisher().publicKey(), &why);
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
        parsePublicKeyList(" " + publisher().publicKey() + ";\n" + stranger().publicKey() + " ");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].key, keyOf(stranger()).key);
    EXPECT_TRUE(parsePublicKeyList("")->empty());

    for (const std::string& bad :
         {std::string(""), std::string("RWQ"), publisher().publicKey().substr(1),
          "untrusted comment: x\n" + publisher().publicKey() + "\nmore"}) {
        EXPECT_FALSE(parsePublicKey(bad, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(parsePublicKeyList(publisher().publicKey() + " nonsense", &why));
    EXPECT_NE(why.find("nonsense"), std::string::npos) << why;
}

TEST(SignatureTest, TimestampIsAFieldOfTheTrustedComment) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"timestamp:1797130968\tfile:vs.plist\thashed", 1797130968},
        {"file:vs.plist timestamp:42", 42},
        {"timestamp:0", 0},
        // Read as minisign writes it: one field, decimal seconds up to the end of the year 9999.
        {"release 2.1 timestamp:7 timestamp:8", std::nullopt},
        {"timestamp:253402300799", kLatestTimestamp},
        {"timestamp:253402300800", std::nullopt},
        {"timestamp:1797130968000\tfile:vs.plist", std::nullopt},
        {"timestamp:007", std::nullopt},
        {"timestamp:5,file:vs.plist", std::nullopt},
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

// The expiry beside the time of signing: one field in the same form, never before it.
TEST(SignatureTest, ExpiryIsAFieldOfTheTrustedComment) {
    struct Case {
        const char* comment;
        std::optional<std::uint64_t> seconds;
        std::optional<std::uint64_t> expires;
        bool malformed;
    };
    const std::vector<Case> cases = {
        {"timestamp:2000\tfile:vs.plist", 2000, std::nullopt, false},
        {"timestamp:2000\texpires:261200\tfile:vs.plist", 2000, 261200, false},
        {"expires:261200 timestamp:2000", 2000, 261200, false},
        {"timestamp:2000 expires:2000", 2000, 2000, false},
        {"timestamp:2000 expires:253402300799", 2000, kLatestTimestamp, false},
        // Only the time of signing makes an expiry worth reading.
        {"expires:261200", std::nullopt, std::nullopt, false},
        {"release 2.1 myexpires:5 timestamp:2000", 2000, std::nullopt, false},
        {"timestamp:2000 expires:1999", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:3000 expires:3000", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:03000", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:+3000", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:3000,", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:253402300800", std::nullopt, std::nullopt, true},
        {"timestamp:2000 expires:99999999999999999999999", std::nullopt, std::nullopt, true},
        {"timestamp:20x0 expires:3000", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const CommentTimestamp time = readCommentTimestamp(c.comment);
        EXPECT_EQ(time.seconds, c.seconds) << c.comment;
        EXPECT_EQ(time.expires, c.expires) << c.comment;
        EXPECT_EQ(!time.malformed.empty(), c.malformed) << c.comment << ": " << time.malformed;
    }

    // A genuine signature carries its expiry into the check; a passed one is no refusal.
    const std::string catalog = "catalog";
    const std::vector<PublicKey> trusted = {keyOf(publisher())};
    const SignatureCheck check = checkSignature(
        bytesOf(catalog),
        publisher().sign(catalog, Form::Hashed, std::nullopt, "timestamp:2000 expires:3000"),
        trusted);
    EXPECT_EQ(check.fault, Fault::None) << check.reason;
    EXPECT_EQ(check.expires, 3000u);
    EXPECT_FALSE(catalogExpiredAt(3000, 3000 + kFutureTolerance));
    EXPECT_TRUE(catalogExpiredAt(3000, 3001 + kFutureTolerance));
    // An unverified comment gives no expiry.
    const SignatureCheck foreign = checkSignature(
        bytesOf(catalog),
        stranger().sign(catalog, Form::Hashed, std::nullopt, "timestamp:2000 expires:3000"),
        trusted);
    EXPECT_EQ(foreign.expires, std::nullopt);
}

TEST(SignatureTest, AcceptedTimestampOnlyMovesForward) {
    const std::string dir = testing::makeTemporaryFolder();
    const KeyId key = keyOf(publisher()).id;
    const AcceptedTimestamp state(dir + "/nested/orvalia-helper/catalog-timestamp");
    EXPECT_EQ(state.newest(key), std::nullopt);
    EXPECT_EQ(state.record(key, 100), std::nullopt);
    EXPECT_EQ(state.newest(key), 100u);
    EXPECT_EQ(state.record(key, 50), std::nullopt);
    EXPECT_EQ(state.newest(key), 100u);
    EXPECT_EQ(state.record(key, 150), std::nullopt);
    EXPECT_EQ(AcceptedTimestamp(state.path()).newest(key), 150u);
    // Only the file and its lock are left behind, no temporary copy.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/nested/orvalia-helper")) {
        EXPECT_TRUE(entry.path().filename() == "catalog-timestamp" ||
                    entry.path().filename() == "catalog-timestamp.lock")
            << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2u);

    // One line per key, the key as minisign prints it.
    const KeyId other = keyOf(stranger()).id;
    EXPECT_EQ(state.record(other, 120), std::nullopt);
    EXPECT_EQ(state.newest(key), 150u);
    EXPECT_EQ(state.newest(other), 120u);
    const std::string text = testing::readFile(state.path());
    EXPECT_NE(text.find(keyIdText(key) + " 150\n"), std::string::npos) << text;
    EXPECT_NE(text.find(keyIdText(other) + " 120\n"), std::string::npos) << text;

    testing::writeFile(state.path(), "not a number\n");
    EXPECT_EQ(state.newest(key), std::nullopt);
    // A folder in the way: the write fails and says why.
    const AcceptedTimestamp blocked(dir + "/nested");
    EXPECT_NE(blocked.record(key, 1), std::nullopt);
    EXPECT_NE(AcceptedTimestamp("").record(key, 1), std::nullopt);
    std::filesystem::remove_all(dir);
}

// What a state file that is not as record() left it gives: no floor and the reason, never a
// floor read from damage; an earlier build's single number is every key's floor when it could
// be one now.
TEST(SignatureTest, StateFilesAreReadWhole) {
    const std::string dir = testing::makeTemporaryFolder();
    const KeyId key = keyOf(publisher()).id;
    const std::string id = keyIdText(key);
    const std::string ahead = std::to_string(secondsNow() + 3600);
    struct Case {
        const char* name;
        std::optional<std::string> text;  // absent: no file at all
        std::optional<std::uint64_t> floor;
        bool damaged;
        std::optional<std::uint64_t> everyKey;  // the floor of every key, kept by a record
    };
    const std::vector<Case> cases = {
        {"no file yet", std::nullopt, std::nullopt, false, std::nullopt},
        {"one key", id + " 2000\n", 2000, false, std::nullopt},
        {"another key only", "1A2B 2000\n", std::nullopt, false, std::nullopt},
        {"an earlier build's number", "2000\n", 2000, false, 2000},
        {"an earlier build's number, ahead of the clock", ahead + "\n", std::nullopt, false,
         std::nullopt},
        {"an earlier build's number in milliseconds", "1797130968000\n", std::nullopt, true,
         std::nullopt},
        {"a floor of every key", "* 2000\n1A2B 1000\n", 2000, false, 2000},
        {"a floor of every key, below the key's", "* 1000\n" + id + " 2000\n", 2000, false, 1000},
        {"a floor of every key, ahead of the clock", "* " + ahead + "\n", std::nullopt, false,
         std::nullopt},
        {"a floor of every key twice", "* 1000\n* 2000\n", std::nullopt, true, std::nullopt},
        {"a floor of every key without its seconds", "*\n" + id + " 2000\n", std::nullopt, true,
         std::nullopt},
        {"empty", "", std::nullopt, true, std::nullopt},
        {"cut short", id + " 2000\n" + id.substr(0, 3), std::nullopt, true, std::nullopt},
        {"no line end", id + " 2000", std::nullopt, true, std::nullopt},
        {"garbled", "\x01\x02 zz\n", std::nullopt, true, std::nullopt},
        {"key in lower case", "1a2b 2000\n", std::nullopt, true, std::nullopt},
        {"key twice", id + " 2000\n" + id + " 3000\n", std::nullopt, true, std::nullopt},
        {"blank line", id + " 2000\n\n", std::nullopt, true, std::nullopt},
        {"overlong", id + " 2000\n" + std::string(AcceptedTimestamp::kMaxFileBytes, '#'),
         std::nullopt, true, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const AcceptedTimestamp state(dir + "/" + std::to_string(i));
        if (c.text) {
            testing::writeFile(state.path(), *c.text);
        }
        const AcceptedTimestamp::Floors floors = state.read();
        EXPECT_EQ(floors.of(key), c.floor) << c.name;
        EXPECT_EQ(floors.error.has_value(), c.damaged) << c.name;
        // A record mends it, keeping what could be read.
        ASSERT_EQ(state.record(key, 2500), std::nullopt) << c.name;
        EXPECT_EQ(state.newest(key), 2500u) << c.name;
        EXPECT_FALSE(state.read().error) << c.name;
        EXPECT_EQ(state.read().everyKey, c.everyKey) << c.name;
    }
    // A folder in its place cannot be read either.
    std::filesystem::create_directories(dir + "/folder");
    EXPECT_TRUE(AcceptedTimestamp(dir + "/folder").read().error);
    std::filesystem::remove_all(dir);
}

// Two writers at once, as two instances of the app would be: each read, change and write of the
// file happens under its lock, so neither writer's floor is ever lowered or lost by the other's.
TEST(SignatureTest, TwoWritersTakeTurns) {
    const std::string dir = testing::makeTemporaryFolder();
    const std::string path = dir + "/orvalia-helper/catalog-timestamp";
    const KeyId keys[] = {keyOf(publisher()).id, keyOf(stranger()).id};
    constexpr std::uint64_t kRecords = 150;
    std::atomic<int> lowered{0};
    const auto writer = [&](const KeyId& key) {
        const AcceptedTimestamp state(path);  // its own, as another process's would be
        for (std::uint64_t seconds = 1; seconds <= kRecords; ++seconds) {
            if (state.record(key, seconds) || state.newest(key) < seconds) {
                ++lowered;
            }
        }
    };
    std::thread first(writer, keys[0]);
    std::thread second(writer, keys[1]);
    first.join();
    second.join();
    EXPECT_EQ(lowered, 0) << "a record failed, or a floor fell below what its writer recorded";
    EXPECT_EQ(AcceptedTimestamp(path).newest(keys[0]), kRecords);
    EXPECT_EQ(AcceptedTimestamp(path).newest(keys[1]), kRecords);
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
