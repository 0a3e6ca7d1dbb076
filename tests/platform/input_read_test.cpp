// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/input_read.h"

namespace orvalia {
namespace {

using Failure = InputContents::Failure;

constexpr std::size_t kLimit = 1000;

// A pipe holding `bytes` with its writing end closed, named as a shell's process substitution
// names it; closed again when the test ends.
class FilledPipe {
public:
    explicit FilledPipe(const std::string& bytes) {
        if (::pipe(ends_) != 0 ||
            ::write(ends_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "cannot fill a pipe";
        }
        ::close(ends_[1]);
    }
    ~FilledPipe() { ::close(ends_[0]); }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;

    std::string path() const { return "/dev/fd/" + std::to_string(ends_[0]); }

private:
    int ends_[2] = {-1, -1};
};

// A regular file over the limit is turned away by its size; a pipe, which has none, once more
// than the limit has come through it.
TEST(InputReadTest, FilesPipesAndFoldersWithinAndOverTheLimit) {
    const std::string folder =
        ::testing::TempDir() + "orvalia-input-read-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const auto file = [&](const std::string& name, std::size_t size) {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << std::string(size, 'x');
        return path;
    };
    const struct {
        const char* label;
        std::function<InputContents()> read;
        Failure failure;
        std::size_t bytes;
    } cases[] = {
        {"file at the limit", [&] { return readInputAtMost(file("at", kLimit), kLimit); },
         Failure::None, kLimit},
        {"empty file", [&] { return readInputAtMost(file("empty", 0), kLimit); }, Failure::None, 0},
        {"file over the limit", [&] { return readInputAtMost(file("over", kLimit + 1), kLimit); },
         Failure::TooLarge, 0},
        {"pipe at the limit",
         [&] { return readInputAtMost(FilledPipe(std::string(kLimit, 'x')).path(), kLimit); },
         Failure::None, kLimit},
        {"pipe over the limit",
         [&] { return readInputAtMost(FilledPipe(std::string(kLimit + 1, 'x')).path(), kLimit); },
         Failure::TooLarge, 0},
        {"folder", [&] { return readInputAtMost(folder, kLimit); }, Failure::IsFolder, 0},
        {"missing file", [&] { return readInputAtMost(folder + "/none", kLimit); },
         Failure::CannotOpen, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const InputContents contents = c.read();
        EXPECT_EQ(contents.failure, c.failure);
        EXPECT_EQ(contents.bytes.has_value(), c.failure == Failure::None);
        EXPECT_EQ(contents.bytes.value_or("").size(), c.bytes);
        EXPECT_EQ(contents.systemError.empty(), c.failure != Failure::CannotOpen);
    }
    EXPECT_EQ(readAccessError(folder + "/at"), std::nullopt);
    EXPECT_EQ(readAccessError(folder + "/none"), "No such file or directory");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvalia
