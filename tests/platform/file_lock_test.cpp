// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "support/deadline.h"
#include "support/lock_holder.h"

namespace orvalia {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/orvalia-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Whether another open file of the path could take the lock now.
    static bool lockable(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return free;
    }

    std::string dir_;
};

TEST_F(FileLockTest, CreatesTheFileAndItsFoldersAndHoldsTheLockUntilItGoes) {
    const std::string path = dir_ + "/state/orvalia-helper/known.lock";
    {
        std::optional<FileLock> lock = FileLock::acquire(path);
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_FALSE(lockable(path));

        // A move hands the lock on; the moved-from object lets go of nothing.
        FileLock moved = std::move(*lock);
        lock.reset();
        EXPECT_FALSE(lockable(path));
    }
    EXPECT_TRUE(lockable(path));
}

// Another holder in this process or in another one: the second holder waits, asleep, and has the
// lock soon after the first lets go.
TEST_F(FileLockTest, ASecondHolderWaitsUntilTheFirstLetsGo) {
    for (const bool otherProcess : {false, true}) {
        const std::string path = dir_ + (otherProcess ? "/process.lock" : "/thread.lock");
        std::optional<FileLock> first;
        std::optional<testing::LockHolder> other;
        if (otherProcess) {
            other.emplace(path);
        } else {
            first = FileLock::acquire(path);
            ASSERT_TRUE(first.has_value());
        }
        const int held = testing::openDescriptorsOf(::getpid(), path);

        std::atomic<pid_t> waiter{0};
        std::atomic<bool> acquired{false};
        std::thread second([&] {
            waiter = static_cast<pid_t>(::syscall(SYS_gettid));
            std::optional<FileLock> lock = FileLock::acquire(path);
            acquired = lock.has_value();
        });
        // The second holder has the file open and sleeps between its tries: it waits for the
        // lock, and spins on no processor meanwhile.
        const auto asleep = [&] {
            if (waiter == 0 || testing::openDescriptorsOf(::getpid(), path) <= held) {
                return false;
            }
            std::ifstream status("/proc/self/task/" + std::to_string(waiter.load()) + "/stat");
            std::string line;
            std::getline(status, line);
            const std::size_t end = line.rfind(')');
            return end != std::string::npos && line.substr(end + 2, 1) == "S";
        };
        EXPECT_TRUE(testing::eventually("the second holder waits for the lock, asleep", asleep))
            << (otherProcess ? "another process" : "this process");
        EXPECT_FALSE(acquired);

        const auto letGo = std::chrono::steady_clock::now();
        if (otherProcess) {
            other->release();
        } else {
            first.reset();
        }
        EXPECT_TRUE(testing::eventually("the second holder gets the lock",
                                        [&] { return acquired.load(); }));
        EXPECT_LT(std::chrono::steady_clock::now() - letGo, FileLock::kWaitLimit);
        second.join();
    }
}

// A holder that keeps the lock (a stopped or hung process) is waited for kWaitLimit at most, and
// not at all once the wait is stopped; a lock that is free is still taken then.
TEST_F(FileLockTest, AHolderThatKeepsItIsWaitedForAtMostTheLimit) {
    const std::string path = dir_ + "/kept.lock";
    testing::LockHolder other(path);
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        bool stopWhileWaiting;
        std::string error;
    };
    const Case cases[] = {
        {"no stop", false,
         path + " stayed locked by another holder for " +
             std::to_string(FileLock::kWaitLimit.count()) + " s"},
        {"stopped while it waits", true, path + " is locked by another holder"},
    };
    for (const Case& c : cases) {
        std::stop_source stop;
        std::string error = "unset";
        std::optional<FileLock> lock;
        std::atomic<bool> done{false};
        const Clock::time_point began = Clock::now();
        std::thread waiter([&] {
            lock = FileLock::acquire(path, &error, stop.get_token());
            done = true;
        });
        Clock::time_point stopped = began;
        if (c.stopWhileWaiting) {
            ASSERT_TRUE(testing::eventually("the waiter opens the lock file", [&] {
                return testing::openDescriptorsOf(::getpid(), path) == 1;
            }));
            stopped = Clock::now();
            stop.request_stop();
        }
        ASSERT_TRUE(testing::eventually("the wait ends", [&] { return done.load(); }));
        const Clock::time_point ended = Clock::now();
        waiter.join();
        EXPECT_FALSE(lock.has_value()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (c.stopWhileWaiting) {
            EXPECT_LT(ended - stopped, std::chrono::seconds(1)) << c.name;
        } else {
            EXPECT_GE(ended - began, FileLock::kWaitLimit) << c.name;
            EXPECT_LT(ended - began, FileLock::kWaitLimit + std::chrono::seconds(2)) << c.name;
        }
        EXPECT_EQ(testing::openDescriptorsOf(::getpid(), path), 0)
            << c.name << ": the file is closed";
    }

    other.release();
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(FileLock::acquire(path, nullptr, stopped.get_token()).has_value());
}

TEST_F(FileLockTest, SaysWhyWhenTheFileCannotBeMade) {
    std::ofstream(dir_ + "/plain-file") << "not a folder";
    std::string error;
    EXPECT_FALSE(FileLock::acquire(dir_ + "/plain-file/known.lock", &error).has_value());
    EXPECT_EQ(error, "Not a directory");
    EXPECT_FALSE(FileLock::acquire("", nullptr).has_value());
}

}  // namespace
}  // namespace orvalia
