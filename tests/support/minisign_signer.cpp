// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/minisign_signer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/fixtures.h"

namespace orvalia::testing {

namespace {

// Runs minisign with the arguments, its output discarded; throws when it fails. Tests sign
// while their servers and clients run threads, so the child is started by posix_spawn: a forked
// copy of this process could find a lock (the allocator's, under a sanitizer) held by a thread
// that does not exist in it, and wait for it for ever.
void runMinisign(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // A static char array gives argv a writable char* for the program name, which a string literal
    // cannot provide.
    static char program[] = "minisign";
    argv.push_back(program);
    for (const std::string& arg : args) {
        // These pointers into `args` stay valid because `args` outlives the spawn. The terminating
        // nullptr below is required by posix_spawn.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, which is
    // why strerror is given `spawned`.
    const int spawned = ::posix_spawnp(&child, program, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // The command text is used only in error messages.
    std::string command = "minisign";
    for (const std::string& arg : args) {
        command += " " + arg;
    }
    if (spawned != 0) {
        throw std::runtime_error(command + " could not be started: " + std::strerror(spawned));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal and a non-zero exit status are both reported as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command + " failed");
    }
}

}  // namespace

std::string makeTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; otherwise /tmp is used. mkdtemp fills in
    // the XXXXXX in place.
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/orvalia-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return pattern;
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This one check after the write catches a failure to open as well as a failure to write.
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

MinisignSigner::MinisignSigner() : dir_(makeTemporaryFolder()) {
    publicKeyFile_ = dir_ + "/minisign.pub";
    secretKeyFile_ = dir_ + "/minisign.key";
    runMinisign({"-G", "-W", "-p", publicKeyFile_, "-s", secretKeyFile_});
    const std::string file = readFile(publicKeyFile_);
    const std::size_t line = file.find('\n');
    // Takes the second line of the .pub file, between the first and second newline, which is the
    // key line after minisign's comment line.
    publicKey_ = file.substr(line + 1, file.find('\n', line + 1) - line - 1);
}

std::string MinisignSigner::sign(std::string_view bytes, Form form,
                                 std::optional<std::uint64_t> timestamp,
                                 std::optional<std::string> trustedComment) const {
    // The atomic counter is shared by every signer and thread, so concurrent calls never write the
    // same message file.
    static std::atomic<int> counter{0};
    const std::string path = dir_ + "/signed-" + std::to_string(counter++);
    writeFile(path, bytes);
    std::vector<std::string> args = {"-S", "-s", secretKeyFile_, "-m", path};
    if (form == Form::Pure) {
        // -l makes minisign sign the bytes themselves rather than a hash of them.
        args.emplace_back("-l");
    }
    if (timestamp) {
        // A timestamp overrides any given trustedComment. For example, 42 gives
        // "timestamp:42\tfile:vs.plist".
        trustedComment = "timestamp:" + std::to_string(*timestamp) + "\tfile:vs.plist";
    }
    if (trustedComment) {
        args.emplace_back("-t");
        args.push_back(*trustedComment);
    }
    runMinisign(args);
    // minisign writes the signature beside the message as path.minisig. Both temporary files are
    // removed once it has been read.
    std::string signature = readFile(path + ".minisig");
    std::remove(path.c_str());
    std::remove((path + ".minisig").c_str());
    return signature;
}

void MinisignSigner::signFile(const std::string& path, std::string_view bytes, Form form,
                              std::optional<std::uint64_t> timestamp) const {
    writeFile(path, bytes);
    // The signature is made from `bytes` through a separate temporary copy, with no trusted
    // comment other than one derived from `timestamp`.
    writeFile(path + ".minisig", sign(bytes, form, timestamp));
}

const MinisignSigner& publisher() {
    // A function-local static is built on first call with thread-safe initialisation. publisher()
    // and stranger() each hold their own distinct key pair.
    static const MinisignSigner keys;
    return keys;
}

const MinisignSigner& stranger() {
    static const MinisignSigner keys;
    return keys;
}

}  // namespace orvalia::testing
