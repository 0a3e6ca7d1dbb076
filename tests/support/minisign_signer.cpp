// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/minisign_signer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/fixtures.h"

namespace orvalia::testing {

namespace {

// Runs minisign with the arguments, its output discarded; throws when it fails.
void runMinisign(const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        std::vector<char*> argv;
        static char program[] = "minisign";
        argv.push_back(program);
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            ::_exit(126);
        }
        ::execvp(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command = "minisign";
        for (const std::string& arg : args) {
            command += " " + arg;
        }
        throw std::runtime_error(command + " failed");
    }
}

}  // namespace

std::string makeTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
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
    publicKey_ = file.substr(line + 1, file.find('\n', line + 1) - line - 1);
}

std::string MinisignSigner::sign(std::string_view bytes, Form form,
                                 std::optional<std::uint64_t> timestamp,
                                 std::optional<std::string> trustedComment) const {
    static std::atomic<int> counter{0};
    const std::string path = dir_ + "/signed-" + std::to_string(counter++);
    writeFile(path, bytes);
    std::vector<std::string> args = {"-S", "-s", secretKeyFile_, "-m", path};
    if (form == Form::Pure) {
        args.emplace_back("-l");
    }
    if (timestamp) {
        trustedComment = "timestamp:" + std::to_string(*timestamp) + "\tfile:vs.plist";
    }
    if (trustedComment) {
        args.emplace_back("-t");
        args.push_back(*trustedComment);
    }
    runMinisign(args);
    std::string signature = readFile(path + ".minisig");
    std::remove(path.c_str());
    std::remove((path + ".minisig").c_str());
    return signature;
}

void MinisignSigner::signFile(const std::string& path, std::string_view bytes, Form form,
                              std::optional<std::uint64_t> timestamp) const {
    writeFile(path, bytes);
    writeFile(path + ".minisig", sign(bytes, form, timestamp));
}

}  // namespace orvalia::testing
