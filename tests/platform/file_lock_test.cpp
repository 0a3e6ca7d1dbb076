// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/deadline.h"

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

TEST_F(FileLockTest, ASecondHolderWaitsUntilTheFirstLetsGo) {
    const std::string path = dir_ + "/known.lock";
    std::optional<FileLock> first = FileLock::acquire(path);
    ASSERT_TRUE(first.has_value());

    std::atomic<pid_t> waiter{0};
    std::atomic<bool> acquired{false};
    std::thread second([&] {
        waiter = static_cast<pid_t>(::syscall(SYS_gettid));
        std::optional<FileLock> lock = FileLock::acquire(path);
        acquired = lock.has_value();
    });
    // The kernel shows the thread blocked in flock: it waits for the lock, not for a timer.
    const auto inFlock = [&] {
        if (waiter == 0) {
            return false;
        }
        std::ifstream syscallFile("/proc/self/task/" + std::to_string(waiter.load()) + "/syscall");
        long number = -1;
        syscallFile >> number;
        return number == SYS_flock;
    };
    EXPECT_TRUE(testing::eventually("the second holder waits in flock", inFlock));
    EXPECT_FALSE(acquired);

    first.reset();
    EXPECT_TRUE(
        testing::eventually("the second holder gets the lock", [&] { return acquired.load(); }));
    second.join();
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
