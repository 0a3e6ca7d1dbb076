// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/known_builds.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "check/shown_builds.h"
#include "platform/checksum.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/lock_holder.h"

namespace orvalia {
namespace {

namespace fs = std::filesystem;

// learn returns true whenever it changes the record. encode writes a header line and then one line
// per build, most recently learned first whatever its kind, each holding the kind, the SHA-256 hex
// digest and the key. Decoding that text must give an equal object.
TEST(KnownBuilds, RoundTripsNewestFirstWithReadableKeys) {
    KnownBuilds known;
    EXPECT_TRUE(known.learn(BuildKind::Release, "7.12.0"));
    EXPECT_TRUE(known.learn(BuildKind::Nightly, "7.13-nightly.1"));
    EXPECT_TRUE(known.learn(BuildKind::Release, "7.13.0"));
    // 7.13.0 is already the most recently learned, so learning it again changes nothing and
    // returns false. Relearning 1.1 in the next test, which is not first, returns true.
    EXPECT_FALSE(known.learn(BuildKind::Release, "7.13.0"));
    const std::string file = known.encode();
    EXPECT_EQ(file,
              "orvalia-known-builds 1\n"
              "release " +
                  sha256Hex("7.13.0") +
                  " 7.13.0\n"
                  "nightly " +
                  sha256Hex("7.13-nightly.1") +
                  " 7.13-nightly.1\n"
                  "release " +
                  sha256Hex("7.12.0") + " 7.12.0\n");
    const auto read = KnownBuilds::decode(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, known);
    EXPECT_TRUE(read->knows(BuildKind::Release, "7.12.0"));
    // The kind is part of what is known: 7.12.0 was learned as a release only.
    EXPECT_FALSE(read->knows(BuildKind::Nightly, "7.12.0"));
}

TEST(KnownBuilds, KeepsTheNewestOfEachKindAndStoresNoKeyWhole) {
    KnownBuilds known;
    known.learn(BuildKind::Nightly, "nightly-0");
    // Learns kKeptPerKind + 1 releases, 1.0 up to 1.N. Being one over the limit drops 1.0, the
    // least recently learned. The single nightly survives because the limit counts each kind on
    // its own.
    for (std::size_t i = 0; i <= KnownBuilds::kKeptPerKind; ++i) {
        known.learn(BuildKind::Release, "1." + std::to_string(i));
    }
    EXPECT_FALSE(known.knows(BuildKind::Release, "1.0"));
    EXPECT_TRUE(known.knows(BuildKind::Release, "1.1"));
    EXPECT_TRUE(known.knows(BuildKind::Nightly, "nightly-0"));
    // Learning a known build again puts it first, so it is the last to be forgotten.
    EXPECT_TRUE(known.learn(BuildKind::Release, "1.1"));
    // With 1.1 moved first, the oldest release left is 1.2, so the overflow from learning 2.0
    // drops 1.2 instead of 1.1.
    known.learn(BuildKind::Release, "2.0");
    EXPECT_TRUE(known.knows(BuildKind::Release, "1.1"));
    EXPECT_FALSE(known.knows(BuildKind::Release, "1.2"));

    KnownBuilds odd;
    // The key holds a newline, a control byte and 10000 characters. Even so, the file must keep
    // one line per build and stay small.
    const std::string key = "7.13\n\x01" + std::string(10000, 'x');
    odd.learn(BuildKind::Release, key);
    const std::string file = odd.encode();
    EXPECT_LT(file.size(), 300U);
    // The expected text shows the newline and the \x01 byte each written as '?', and the file size
    // above leaves room for only part of the x run.
    EXPECT_NE(file.find("release " + sha256Hex(key) + " 7.13??xxx"), std::string::npos);
    ASSERT_TRUE(KnownBuilds::decode(file).has_value());
    // The whole key is not in the file, yet the decoded record knows it, so knows does not rest on
    // the key text written there.
    EXPECT_TRUE(KnownBuilds::decode(file)->knows(BuildKind::Release, key));
}

// News never goes back: what a catalog lists behind a known build is known too, after the builds
// known already and only while there is room, so that it never displaces one of them.
TEST(KnownBuilds, WhatIsListedBehindAKnownBuildIsKnownToo) {
    KnownBuilds known;
    known.learn(BuildKind::Release, "7.14.0");
    known.learn(BuildKind::Nightly, "7.15-nightly.2");
    const std::vector<std::string> order = {"7.15.0",         "7.14.0", "7.15-nightly.3",
                                            "7.15-nightly.2", "7.13.1", "7.15-nightly.1",
                                            "7.13.0"};
    // For each kind, the builds listed after that kind's known build are learned. Releases 7.13.1
    // and 7.13.0 follow 7.14.0, and nightly 7.15-nightly.1 follows 7.15-nightly.2. 7.15-nightly.3
    // comes after the release 7.14.0 but before the known nightly, so it stays news.
    EXPECT_TRUE(known.learnListedBehind(order));
    for (const char* key : {"7.13.1", "7.13.0"}) {
        EXPECT_TRUE(known.knows(BuildKind::Release, key)) << key;
    }
    EXPECT_TRUE(known.knows(BuildKind::Nightly, "7.15-nightly.1"));
    // Above the known builds: still news.
    EXPECT_FALSE(known.knows(BuildKind::Release, "7.15.0"));
    EXPECT_FALSE(known.knows(BuildKind::Nightly, "7.15-nightly.3"));
    // Everything listed behind is known already, so a second pass changes nothing and returns
    // false.
    EXPECT_FALSE(known.learnListedBehind(order)) << "nothing more to learn";

    // They go last, and so are the first forgotten; a full list takes no more.
    KnownBuilds full;
    // many is 9.0.0 followed by 2 * kKeptPerKind releases, counting down from 8.0.(2 *
    // kKeptPerKind) to 8.0.1, all listed behind 9.0.0.
    std::vector<std::string> many = {"9.0.0"};
    for (std::size_t i = 0; i < 2 * KnownBuilds::kKeptPerKind; ++i) {
        many.push_back("8.0." + std::to_string(2 * KnownBuilds::kKeptPerKind - i));
    }
    full.learn(BuildKind::Release, "9.0.0");
    EXPECT_TRUE(full.learnListedBehind(many));
    // Beside 9.0.0 there is room for kKeptPerKind - 1 more. So many[1] to many[kKeptPerKind - 1]
    // are learned and many[kKeptPerKind] is not.
    EXPECT_TRUE(full.knows(BuildKind::Release, many[KnownBuilds::kKeptPerKind - 1]));
    EXPECT_FALSE(full.knows(BuildKind::Release, many[KnownBuilds::kKeptPerKind]));
    // The listed-behind builds went after 9.0.0, so learning 9.0.1 forgets the last of them,
    // many[kKeptPerKind - 1], and keeps 9.0.0.
    full.learn(BuildKind::Release, "9.0.1");
    EXPECT_TRUE(full.knows(BuildKind::Release, "9.0.0"));
    EXPECT_FALSE(full.knows(BuildKind::Release, many[KnownBuilds::kKeptPerKind - 1]));
    // The order built this way must survive an encode and a decode unchanged.
    ASSERT_TRUE(KnownBuilds::decode(full.encode()));
    EXPECT_EQ(*KnownBuilds::decode(full.encode()), full);
}

TEST(KnownBuilds, AnythingButTheFileItWritesIsUnreadable) {
    const std::string digest = sha256Hex("1.0");
    std::string tooMany = "orvalia-known-builds 1\n";
    // tooMany holds kKeptPerKind + 1 release lines, one more than a record keeps. Each line has a
    // digest and no key text, a form that decode accepts within the limit.
    for (std::size_t i = 0; i <= KnownBuilds::kKeptPerKind; ++i) {
        tooMany += "release " + sha256Hex(std::to_string(i)) + "\n";
    }
    for (const std::string& file : {
             // Each of these is refused: empty text, a header without its newline, another format
             // number, a last line without its newline, an unknown kind, a digest one character
             // short, a digest with an extra character, a kind with no digest, a blank line, and
             // too many lines of one kind.
             std::string(""),
             std::string("orvalia-known-builds 1"),
             std::string("orvalia-known-builds 2\n"),
             "orvalia-known-builds 1\nrelease " + digest,
             "orvalia-known-builds 1\nbeta " + digest + "\n",
             "orvalia-known-builds 1\nrelease " + digest.substr(1) + "\n",
             "orvalia-known-builds 1\nrelease " + digest + "x\n",
             std::string("orvalia-known-builds 1\nrelease\n"),
             std::string("orvalia-known-builds 1\n\n"),
             tooMany,
         }) {
        EXPECT_FALSE(KnownBuilds::decode(file).has_value()) << file;
    }
    // A header alone is a valid empty record, and a line needs no key text after its digest.
    EXPECT_TRUE(KnownBuilds::decode("orvalia-known-builds 1\n").has_value());
    EXPECT_TRUE(KnownBuilds::decode("orvalia-known-builds 1\nrelease " + digest + "\n"));
}

class KnownBuildsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so afterwards name holds the new folder's path.
        // Each test gets a fresh folder, removed with its contents in TearDown.
        char name[] = "/tmp/orvalia-known-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(KnownBuildsFileTest, AMissingOrDamagedFileHoldsNothingAndIsReplacedWhole) {
    // The path names a folder. path() is the record file inside it, known-builds, as the error
    // text of a later test shows.
    const KnownBuildsFile file(dir_ + "/orvalia-helper");
    std::string error;
    {
        // open gives a change, or nullopt with the error text set. found tells whether a readable
        // file was there, and save returns nullopt on success or an error text.
        auto change = file.open(&error);
        ASSERT_TRUE(change.has_value()) << error;
        EXPECT_FALSE(change->found());
        change->builds().learn(BuildKind::Release, "7.12.0");
        EXPECT_EQ(change->save(), std::nullopt);
    }
    // An appended line that is no record makes the whole file unreadable, so the 7.12.0 line
    // before it is lost as well.
    std::ofstream(file.path(), std::ios::app) << "garbage\n";
    {
        auto change = file.open(&error);
        EXPECT_FALSE(change->found());
        EXPECT_TRUE(change->builds().empty());
        // Even with nothing to learn, the damaged file is written over.
        EXPECT_EQ(change->save(), std::nullopt);
    }
    // The rewrite leaves only the header: nothing of the damaged file survives.
    EXPECT_EQ(testing::readFile(file.path()), "orvalia-known-builds 1\n");
}

TEST_F(KnownBuildsFileTest, TheWindowRecordsWhatItShows) {
    const KnownBuildsFile file(dir_ + "/orvalia-helper");
    EXPECT_EQ(file.recordShown({"7.13.0"}), std::nullopt);
    // This record lists 7.12.0 after 7.13.0, so 7.12.0 is learned as listed behind a known
    // release.
    EXPECT_EQ(file.recordShown({"7.14-nightly.1", "7.13.0", "7.12.0"}), std::nullopt);
    std::string error;
    auto change = file.open(&error);
    EXPECT_TRUE(change->found());
    EXPECT_TRUE(change->builds().knows(BuildKind::Release, "7.13.0"));
    EXPECT_TRUE(change->builds().knows(BuildKind::Nightly, "7.14-nightly.1"));
    EXPECT_TRUE(change->builds().knows(BuildKind::Release, "7.12.0")) << "listed behind 7.13.0";
}

TEST_F(KnownBuildsFileTest, SaysWhyWhenTheFolderCannotHoldIt) {
    // A regular file stands where the state folder should be. open fails with the system's
    // message, and recordShown returns the same text.
    std::ofstream(dir_ + "/orvalia-helper") << "a file in the folder's place";
    const KnownBuildsFile file(dir_ + "/orvalia-helper");
    std::string error;
    EXPECT_FALSE(file.open(&error).has_value());
    EXPECT_EQ(error, "Not a directory");
    EXPECT_EQ(file.recordShown({"7.13.0"}), std::optional<std::string>("Not a directory"));
    // An empty folder path means no state folder at all, and it has its own message.
    EXPECT_FALSE(KnownBuildsFile("").open(&error).has_value());
    EXPECT_EQ(error, "no state folder (neither XDG_STATE_HOME nor a home folder is set)");
}

TEST_F(KnownBuildsFileTest, TheWindowsRecordsAreDoneWhenItGoesAndAFailureCostsOneLine) {
    const KnownBuildsFile file(dir_ + "/orvalia-helper");
    {
        // Both records are in the file once the recorder has gone out of scope.
        ShownBuildsRecorder recorder(file);
        recorder.record({"7.13.0", "7.12.0"});
        recorder.record({"7.14-nightly.1", "7.13.1", "7.13.0"});
    }
    std::string error;
    auto change = file.open(&error);
    EXPECT_TRUE(change->builds().knows(BuildKind::Release, "7.13.1"));
    EXPECT_TRUE(change->builds().knows(BuildKind::Nightly, "7.14-nightly.1"));
    change.reset();

    std::ofstream(dir_ + "/blocked") << "a file in the folder's place";
    ::testing::internal::CaptureStderr();
    {
        // Two records fail here, yet stderr must hold exactly one line.
        ShownBuildsRecorder recorder(KnownBuildsFile(dir_ + "/blocked"));
        recorder.record({"7.13.0"});
        recorder.record({"7.13.1"});
    }
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "Cannot keep the known builds in " + dir_ + "/blocked/known-builds: Not a directory\n");

    // The window closes while its record waits for a lock that another process keeps: the
    // recorder goes at once, and the record it gave up costs its one line.
    const KnownBuildsFile locked(dir_ + "/locked");
    const std::string lockPath = locked.path() + ".lock";
    // The lock on the file's .lock path stays held for the rest of the test, so the record cannot
    // take it.
    testing::LockHolder holder(lockPath);
    ::testing::internal::CaptureStderr();
    auto recorder = std::make_unique<ShownBuildsRecorder>(locked);
    recorder->record({"7.13.0"});
    // Waits until this process has exactly one descriptor open on the lock path, which is taken as
    // the record having reached the lock.
    EXPECT_TRUE(testing::eventually("the record waits for the lock", [&] {
        return testing::openDescriptorsOf(::getpid(), lockPath) == 1;
    }));
    const auto closing = std::chrono::steady_clock::now();
    recorder.reset();
    // Destroying the recorder must take less than a fifth of FileLock::kWaitLimit, so it gives up
    // the waiting record instead of waiting out the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, FileLock::kWaitLimit / 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot keep the known builds in " +
                                                            locked.path() + ": " + lockPath +
                                                            " is locked by another holder\n");
    // The given-up record wrote nothing.
    EXPECT_FALSE(fs::exists(locked.path()));
}

}  // namespace
}  // namespace orvalia
