// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/lock_holder.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/test_pki.h"

// The parent's environment, copied after the test's XDG variables into the child's.
extern char** environ;

namespace orvalia {
namespace {

using namespace std::chrono_literals;
using testing::kCatalogPath;
using testing::LoopbackServer;

// The harnessed app as a child process, its standard streams on pipes, its cache, state and
// settings folders under `home`.
class AppProcess {
public:
    // The child gets the read end of in as standard input and the write ends of out and err as
    // standard output and error. Every original pipe descriptor is then closed in the child, so
    // once the child exits no write end stays open and the readers see end of file.
    AppProcess(const std::vector<std::string>& arguments, const std::string& home) {
        int in[2];
        int out[2];
        int err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
            throw std::runtime_error("cannot make pipes");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ORVALIA_FAULT_APP));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // Placed ahead of the inherited variables so a lookup that stops at its first match finds
        // the test's folders; the strings live until posix_spawn has copied them.
        const std::string folders[] = {"XDG_CACHE_HOME=" + home + "/cache",
                                       "XDG_STATE_HOME=" + home + "/state",
                                       "XDG_CONFIG_HOME=" + home + "/config"};
        std::vector<char*> envp;
        for (const std::string& variable : folders) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        for (char** variable = environ; *variable != nullptr; ++variable) {
            envp.push_back(*variable);
        }
        envp.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, ORVALIA_FAULT_APP, &actions, nullptr, argv.data(), envp.data());
        // The parent drops the child's ends, so its readers get end of file once the child's ends
        // close.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (spawned != 0) {
            throw std::runtime_error("cannot start the app");
        }
        input_ = in[1];
        // Both streams are drained all the time, so the child never blocks on a full pipe.
        outReader_ = std::thread([this, fd = out[0]] { collect(fd, out_); });
        errReader_ = std::thread([this, fd = err[0]] { collect(fd, err_); });
    }

    // A child that was never reaped is killed and reaped here. Closing its input and joining the
    // readers comes after, and the readers stop once the dead child's pipe ends close.
    ~AppProcess() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
        outReader_.join();
        errReader_.join();
    }

    // One command per line; the write result is ignored.
    void send(const std::string& command) {
        const std::string line = command + "\n";
        [[maybe_unused]] const ssize_t written = ::write(input_, line.data(), line.size());
    }

    // Rechecks standard error each time a reader signals new output; false means the text didn't
    // appear within patience.
    bool waitForError(const std::string& text, std::chrono::seconds patience = 30s) {
        std::unique_lock lock(mutex_);
        return grew_.wait_for(lock, patience, [&] { return err_.find(text) != std::string::npos; });
    }

    // The exit status once the process has ended, or absent if it is still running after
    // `patience`.
    std::optional<int> waitForExit(std::chrono::milliseconds patience) {
        // Polls without blocking every 2 ms. Once reaped, the status is kept, so later calls
        // return it at once and the destructor doesn't kill.
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else if (std::chrono::steady_clock::now() > giveUp) {
                break;
            } else {
                std::this_thread::sleep_for(2ms);
            }
        }
        return status_;
    }

    pid_t pid() const { return pid_; }

    // Copies under the lock, since the reader threads append at the same time.
    std::string out() {
        const std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() {
        const std::lock_guard lock(mutex_);
        return err_;
    }

private:
    // Reads until end of file or an error, appending under the lock and waking waiters after each
    // chunk.
    void collect(int fd, std::string& into) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) {
            {
                const std::lock_guard lock(mutex_);
                into.append(buffer, static_cast<std::size_t>(got));
            }
            grew_.notify_all();
        }
        ::close(fd);
    }

    pid_t pid_ = 0;
    int input_ = -1;
    // Set only by waitForExit once waitpid has reaped the child.
    std::optional<int> status_;
    // Guards out_ and err_, and pairs with grew_.
    std::mutex mutex_;
    std::condition_variable grew_;
    std::string out_;
    std::string err_;
    std::thread outReader_;
    std::thread errReader_;
};

TEST(AppQuit, TenPendingLoadsDoNotHoldUpTheExit) {
    // Without a display the app's windows are drawn offscreen.
    if (getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::atomic<bool> release = false;  // outlives the server's threads
    LoopbackServer server;
    std::atomic<int> requests = 0;
    // The first request is answered at once; each later one blocks until release is set.
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        const std::string catalog =
            testing::catalogXml("<array><string>1.2.0</string></array>",
                                "<key>1.2.0</key><dict><key>version</key><string>1.2.0</string>"
                                "<key>helperver</key><string>3</string></dict>");
        // The first load is answered; every refresh after it waits on a server gone silent.
        if (requests++ > 0) {
            testing::waitFor([&] { return release.load(); });
        }
        response.set_content(catalog, "application/x-plist");
    });

    const std::string home = testing::makeTemporaryFolder();
    // The app gets the catalog URL and the test CA file.
    AppProcess app({server.catalogUrl(), testing::testPki().caFile}, home);
    // The app writes "ready" to standard error.
    ASSERT_TRUE(app.waitForError("ready\n")) << app.err();
    for (int tap = 0; tap < 10; ++tap) {
        app.send("refresh");
    }
    ASSERT_TRUE(testing::eventually("the server saw the first load and ten refreshes",
                                    [&] { return server.requestCount(kCatalogPath) == 11; }));

    const auto quitting = std::chrono::steady_clock::now();
    app.send("quit");
    // Far below the idle limit (kIdleLimit) the pending loads would otherwise wait out.
    const std::optional<int> status = app.waitForExit(10s);
    // Time from the quit command to the reaped exit.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - quitting);
    // Set only after the wait, so the blocked handlers can return and the server can stop.
    release = true;

    ASSERT_TRUE(status) << "still running 10 s after the quit";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << app.err();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << app.err();
    // Standard output must stay empty.
    EXPECT_EQ(app.out(), "");  // the cancelled loads print nothing
    std::cerr << "[quit] the app exited " << elapsed.count()
              << " ms after its window closed with 10 loads pending\n";
    // Removes the cache, state and settings folders the child used.
    std::filesystem::remove_all(home);
}

// The window closes while another process keeps a lock on one of the state files (a stopped
// instance, a stalled network home folder): the app waits for it neither while a load checks its
// catalog's signature nor while it records the builds it has shown.
TEST(AppQuit, ALockThatAnotherProcessKeepsDoesNotHoldUpTheExit) {
    if (getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const testing::MinisignSigner signer;
    const std::string catalog =
        testing::catalogXml("<array><string>1.2.0</string></array>",
                            "<key>1.2.0</key><dict><key>version</key><string>1.2.0</string>"
                            "<key>helperver</key><string>3</string></dict>");
    // Signs the catalog once; the same signature is served on every request.
    const std::string signature = signer.sign(catalog, testing::MinisignSigner::Form::Hashed, 2000);
    // The catalog after its signature: the load's step then runs on the worker of the catalog's
    // client, which the exit joins.
    std::atomic<int> signaturesServed = 0;  // both outlive the server's threads
    std::atomic<int> catalogsServed = 0;
    LoopbackServer server;
    server.handle(std::string(kCatalogPath) + ".minisig",
                  [&](const httplib::Request&, httplib::Response& response) {
                      response.set_content(signature, "application/octet-stream");
                      ++signaturesServed;
                  });
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        // Each catalog response waits until more signatures than catalogs have been served, so
        // catalog n always follows signature n.
        testing::waitFor([&] { return signaturesServed > catalogsServed; });
        response.set_content(catalog, "application/x-plist");
        ++catalogsServed;
    });
    struct Case {
        const char* name;
        const char* lockName;  // in the app's state folder
        bool shown;            // the catalog is shown before the app waits
    };
    const Case cases[] = {
        {"the load's check of the signature", "catalog-timestamp.lock", false},
        {"the record of the builds shown", "known-builds.lock", true},
    };
    for (const Case& c : cases) {
        const std::string home = testing::makeTemporaryFolder();
        // The state folder is XDG_STATE_HOME (home + "/state") plus "orvalia-helper".
        const std::string lockPath = home + "/state/orvalia-helper/" + c.lockName;
        // Held in an optional so the lock can be released by reset() once the exit has been timed.
        std::optional<testing::LockHolder> holder(std::in_place, lockPath);
        // The third argument is the signer's public key, so the app checks the catalog's
        // signature.
        AppProcess app({server.catalogUrl(), testing::testPki().caFile, signer.publicKey()}, home);
        // In the second case the catalog is shown first, and only then does the app go for the
        // lock.
        if (c.shown) {
            ASSERT_TRUE(app.waitForError("ready\n")) << c.name << "\n" << app.err();
        }
        // The app holding exactly one descriptor on the lock file marks it as waiting for the
        // lock.
        ASSERT_TRUE(testing::eventually("the app waits for " + lockPath, [&] {
            return testing::openDescriptorsOf(app.pid(), lockPath) == 1;
        })) << app.err();
        // "ready" must appear only in the case where the catalog is shown before the wait, which
        // confirms the step it is stuck in.
        EXPECT_EQ(app.err().find("ready\n") != std::string::npos, c.shown) << c.name;

        const auto quitting = std::chrono::steady_clock::now();
        app.send("quit");
        // Allows twice the lock's wait limit, so a status is still collected when the exit waited
        // the lock out.
        const std::optional<int> status = app.waitForExit(FileLock::kWaitLimit * 2);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - quitting);
        // Released only after the timing, so the lock's release can't be what let the app exit.
        holder.reset();
        ASSERT_TRUE(status) << c.name << ": still running long after the quit";
        EXPECT_TRUE(WIFEXITED(*status)) << c.name << ": ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << c.name << "\n" << app.err();
        // Far less than the wait for the lock, which would have run its course.
        EXPECT_LT(elapsed, FileLock::kWaitLimit / 2) << c.name;
        EXPECT_EQ(app.out(), "") << c.name;
        std::cerr << "[quit] the app exited " << elapsed.count() << " ms after its window closed"
                  << " while it waited for " << c.lockName << "\n";
        std::filesystem::remove_all(home);
    }
}

}  // namespace
}  // namespace orvalia
