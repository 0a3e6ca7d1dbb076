// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_cache.h"
#include "check/expired_catalog.h"
#include "check/install_id.h"
#include "check/known_builds.h"
#include "platform/temporary_files.h"
#include "state/content_view.h"
#include "support/counting_http_client.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/heap_usage.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/queue_main_thread.h"
#include "support/test_pki.h"

namespace orvalia {
namespace {

using namespace std::chrono_literals;
using testing::kCatalogPath;
using testing::LoopbackServer;
using testing::QueueMainThread;

std::string numberedCatalog(int number) {
    const std::string key = std::to_string(number) + ".0.0";
    return testing::catalogXml(
        "<array><string>" + key + "</string></array>",
        "<key>" + key + "</key><dict><key>version</key><string>" + key + "</string></dict>");
}

// Remembers the body the latest completion got, and how many completions ran. Completions run one
// at a time on the client's worker and each posts before returning, so the latest one is also the
// load whose block reaches the main thread last.
class RecordingHttpClient final : public HttpClient {
public:
    explicit RecordingHttpClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}

    void get(const std::string& url, Completion completion) override {
        inner_->get(url, [this, completion = std::move(completion)](HttpResult result) {
            {
                const std::lock_guard lock(mutex_);
                latest_ = result.body.value_or("");
                ++completions_;
                failures_ += result.body ? 0 : 1;
            }
            completion(std::move(result));
        });
    }

    std::string latest() const {
        const std::lock_guard lock(mutex_);
        return latest_;
    }
    int completions() const {
        const std::lock_guard lock(mutex_);
        return completions_;
    }
    int failures() const {
        const std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    std::shared_ptr<HttpClient> inner_;
    mutable std::mutex mutex_;
    std::string latest_;
    int completions_ = 0;
    int failures_ = 0;
};

TEST(RefreshBurst, TheCatalogOfTheLastPostedCompletionStays) {
    constexpr int kTaps = 1000;
    LoopbackServer server;
    std::atomic<int> served = 0;
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(numberedCatalog(++served), "application/x-plist");
    });
    auto mainThread = std::make_shared<QueueMainThread>();
    auto recording = std::make_shared<RecordingHttpClient>(
        makeCurlHttpClient({.caFile = testing::testPki().caFile}));
    auto http = std::make_shared<testing::CountingHttpClient>(recording);
    ContentView view(std::make_shared<CatalogLoader>(http, mainThread), server.catalogUrl());

    // The first burst also sets up what stays for good (the server's threads, libcurl's caches
    // at their largest); the second shows whether each burst leaves anything behind.
    std::size_t heapBefore = 0;
    for (int burst = 1; burst <= 2; ++burst) {
        SCOPED_TRACE(burst);
        heapBefore = testing::heapBytesInUse();
        const int completionsBefore = recording->completions();
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < kTaps; ++i) {
            view.refresh();
        }
        ASSERT_TRUE(http->waitForAll(5min));
        const std::size_t posted = mainThread->runPending();
        const std::string printed = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(recording->completions() - completionsBefore, kTaps);
        EXPECT_EQ(recording->failures(), 0) << printed;
        EXPECT_EQ(printed, "");
        EXPECT_EQ(posted, static_cast<std::size_t>(kTaps));
        const std::string latest = recording->latest();
        const CatalogReading last = readCatalog(std::span<const char>(latest));
        ASSERT_EQ(last.outcome, CatalogReading::Outcome::Loaded);
        const std::string& key = last.order.front();
        EXPECT_EQ(view.state().orderedKeys(), last.order);
        EXPECT_EQ(view.state().selectedVersion(), key);
        EXPECT_EQ(view.state().orderedGroups(),
                  std::vector<std::string>{key.substr(0, key.size() - 2)});
        std::cerr << "[heap] burst " << burst << " of " << kTaps
                  << " refreshes before=" << heapBefore << " after=" << testing::heapBytesInUse()
                  << "\n";
    }
    EXPECT_LE(testing::heapBytesInUse(), heapBefore + 256 * 1024);
}

// The process, the way main() ends it: the screen, its loader and the HTTP client go while ten
// loads wait on a server that does not answer, then the process exits. Run in a child process of
// its own, so that its exit, and any sanitizer report on the way, is what is judged.
void quitWithTenLoadsPending() {
    std::atomic<bool> release = false;
    auto server = std::make_unique<LoopbackServer>();
    server->handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        testing::waitFor([&] { return release.load(); });
        response.set_content(numberedCatalog(1), "application/x-plist");
    });
    ::testing::internal::CaptureStdout();
    {
        auto mainThread = std::make_shared<QueueMainThread>();
        std::optional<ContentView> view;
        view.emplace(std::make_shared<CatalogLoader>(
                         makeCurlHttpClient({.caFile = testing::testPki().caFile}), mainThread),
                     server->catalogUrl());
        view->loadData();
        for (int i = 0; i < 9; ++i) {
            view->refresh();
        }
        if (!testing::waitFor([&] { return server->requestCount(kCatalogPath) == 10; })) {
            std::cerr << "the server never saw the ten requests\n";
            std::exit(2);
        }
        const auto quitting = std::chrono::steady_clock::now();
        view.reset();
        const auto elapsed = std::chrono::steady_clock::now() - quitting;
        std::cerr << "[quit] client gone "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                  << " ms after the quit; blocks left on the main thread: " << mainThread->queued()
                  << "\n";
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The test's server is no part of the app: it stops before the exit.
    release = true;
    server.reset();
    std::exit(printed.empty() ? 0 : 1);
}

// A process ended while it wrote one of the app's files (here by the file size limit, which ends
// it with SIGXFSZ in the middle of the write) leaves its temporary file beside the file. The next
// start removes it once it has stood for kLeftBehindAge, and leaves the file itself, a temporary
// file that another instance may still be writing, and every other name. A row for the cache and
// for each state file.
TEST(InterruptedWrite, ALeftBehindTemporaryFileGoesAtTheNextStart) {
    namespace fs = std::filesystem;
    const std::string dir = testing::makeTemporaryFolder();
    const std::string cacheFolder = dir + "/cache/orvalia-helper";
    const std::string stateFolder = dir + "/state/orvalia-helper";
    constexpr std::size_t kBodyBytes = 4 << 20;
    struct Owner {
        const char* name;
        std::string path;
        std::function<void()> start;         // made as a start of the app makes it
        std::function<void(int)> writeOnce;  // writes the file anew, the n-th time
        // Makes the next writeOnce write the file again, where it would otherwise keep it.
        std::function<void()> makeStale = [] {};
    };
    const Owner owners[] = {
        {"the kept catalog", cacheFolder + "/catalog.cache",
         [&] { CatalogCache(cacheFolder, kBodyBytes); },
         [&](int n) {
             CatalogCache(cacheFolder, kBodyBytes)
                 .store(CachedCatalog{.body = std::string(kBodyBytes, static_cast<char>('a' + n)),
                                      .signature = std::nullopt,
                                      .etag = std::nullopt,
                                      .lastModified = std::nullopt,
                                      .arrived = std::chrono::system_clock::now()});
         }},
        {"the accepted signing times", stateFolder + "/catalog-timestamp",
         [&] { AcceptedTimestamp(stateFolder + "/catalog-timestamp"); },
         [&](int n) {
             AcceptedTimestamp(stateFolder + "/catalog-timestamp")
                 .record(KeyId{1, 2, 3, 4, 5, 6, 7, 8}, 2000 + static_cast<std::uint64_t>(n));
         }},
        {"the known builds", stateFolder + "/known-builds", [&] { KnownBuildsFile{stateFolder}; },
         [&](int n) { KnownBuildsFile(stateFolder).recordShown({"7.13." + std::to_string(n)}); }},
        // Drawn anew when the file holds none.
        {"the install id", stateFolder + "/install-id", [&] { InstallIdFile{stateFolder}; },
         [&](int) { InstallIdFile(stateFolder).readOrDraw(nullptr); },
         [&] { testing::writeFile(stateFolder + "/install-id", "no id\n"); }},
        {"the expiry told of", stateFolder + "/told-expiry", [&] { ToldExpiryFile{stateFolder}; },
         [&](int n) { ToldExpiryFile(stateFolder).record(1797000000 + static_cast<unsigned>(n)); }},
    };
    const auto temporariesOf = [](const std::string& path) {
        std::vector<std::string> found;
        const fs::path file(path);
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (isTemporaryName(entry.path().filename().string(), file.filename().string())) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    };
    const auto age = [](const std::string& path) {
        const auto then = std::chrono::system_clock::now() - kLeftBehindAge - 1min;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch());
        const timespec times[2] = {{.tv_sec = seconds.count(), .tv_nsec = 0},
                                   {.tv_sec = seconds.count(), .tv_nsec = 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    for (const Owner& owner : owners) {
        owner.writeOnce(1);
        owner.makeStale();
        const std::string kept = testing::readFile(owner.path);

        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // Shorter than the smallest file written (the expiry told of: eleven bytes).
            const rlimit noCore{0, 0};
            const rlimit fourBytes{4, 4};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &fourBytes);
            owner.writeOnce(2);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
            << owner.name << ": the write was not cut short (status " << status << ")";
        const std::vector<std::string> leftBehind = temporariesOf(owner.path);
        ASSERT_EQ(leftBehind.size(), 1u) << owner.name;
        EXPECT_EQ(fs::file_size(leftBehind[0]), 4u) << owner.name;
        age(leftBehind[0]);

        // Beside it: a temporary file being written now, and names that are not the app's
        // temporary files, however old: a person's own backup (six letters after the name),
        // the names mkstemp would pick without the app's mark, another file's temporary file.
        std::string fresh = temporaryTemplate(owner.path);
        const int freshFd = ::mkstemp(fresh.data());
        ASSERT_GE(freshFd, 0);
        ::close(freshFd);
        const fs::path file(owner.path);
        const std::string folder = file.parent_path().string();
        const std::string name = file.filename().string();
        std::vector<std::string> others = {owner.path + ".backup",
                                           owner.path + ".ABC123",
                                           owner.path + ".tmp",
                                           folder + "/." + name + ".ABC123",
                                           folder + "/." + name + ".orvalia-tmp-ABCDEFG",
                                           folder + "/." + name + ".orvalia-tmp-AB-123",
                                           folder + "/" + name + ".orvalia-tmp-ABC123",
                                           folder + "/.other.orvalia-tmp-ABC123"};
        for (const std::string& other : others) {
            testing::writeFile(other, "not a temporary file of the app's");
            age(other);
        }
        const std::string folderByTheName = folder + "/." + name + ".orvalia-tmp-ABC124";
        fs::create_directory(folderByTheName);
        age(folderByTheName);
        others.push_back(folderByTheName);

        owner.start();
        EXPECT_FALSE(fs::exists(leftBehind[0])) << owner.name;
        EXPECT_TRUE(fs::exists(fresh)) << owner.name;
        for (const std::string& other : others) {
            EXPECT_TRUE(fs::exists(other)) << owner.name << ": " << other;
        }
        EXPECT_EQ(testing::readFile(owner.path), kept) << owner.name;
    }
    fs::remove_all(dir);
}

TEST(QuitDeathTest, TenPendingLoadsEndWithTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWithTenLoadsPending(), ::testing::ExitedWithCode(0), "client gone");
}

}  // namespace
}  // namespace orvalia
