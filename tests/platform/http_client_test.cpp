// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The HTTP client against real servers on loopback: what it refuses (certificates, plain HTTP,
// redirects, bodies over the cap), what it follows, and how it lets go.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "support/counting_http_client.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/heap_usage.h"
#include "support/loopback_server.h"
#include "support/silent_server.h"

namespace orvalia {
namespace {

using testing::kCatalogPath;
using testing::LoopbackServer;
using testing::ServerCertificate;

// What a transfer may leave behind on the heap (libcurl's connection cache, OpenSSL's session
// state).
constexpr std::size_t kHeapSlack = 256 * 1024;
constexpr int kRounds = 3;
constexpr const char* kSyncPath = "/sync";

std::string goodCatalog() {
    return testing::versionsCatalog({"1.2.1", "1.2.0"});
}

// `bytes` zero bytes, gzip-compressed: about a thousandth of their size on the wire.
std::string gzipOfZeros(std::size_t bytes) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string input(1024 * 1024, '\0');
    std::string output;
    char buffer[64 * 1024];
    std::size_t fed = 0;
    int flush = Z_NO_FLUSH;
    do {
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const std::size_t chunk = std::min(input.size(), bytes - fed);
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
            flush = fed == bytes ? Z_FINISH : Z_NO_FLUSH;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        deflate(&stream, flush);
        output.append(buffer, sizeof(buffer) - stream.avail_out);
    } while (!(flush == Z_FINISH && stream.avail_out != 0));
    deflateEnd(&stream);
    return output;
}

// One client with `settings`; each GET is driven to its end.
class Client {
public:
    explicit Client(HttpSettings settings)
        : http_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient(std::move(settings)))) {
        syncServer_.serve(kSyncPath, 200, "sync", "text/plain");
    }

    HttpResult get(const std::string& url) { return get(ConditionalGet{.url = url}); }

    HttpResult get(const ConditionalGet& request) {
        std::optional<HttpResult> result;
        const int before = http_->completed();
        http_->getConditional(request,
                              [&result](HttpResult arrived) { result = std::move(arrived); });
        EXPECT_TRUE(http_->waitForCompleted(before + 1, std::chrono::minutes(3)))
            << "the GET of " << request.url << " never completed";
        return result.value_or(HttpResult{});
    }

    // One GET of a small answer: by the time it completes, the client's worker has released
    // every earlier transfer.
    void sync() { EXPECT_TRUE(get(syncServer_.baseUrl() + kSyncPath).body); }

private:
    LoopbackServer syncServer_;
    std::shared_ptr<testing::CountingHttpClient> http_;
};

HttpSettings settingsWithCap(std::size_t maxBodyBytes) {
    return {.caFile = testing::testPki().caFile, .maxBodyBytes = maxBodyBytes};
}

// A transfer the client must refuse, asked for a few times over on one client. `server` is an
// HTTPS server with `certificate` and `plain` an HTTP one; `address` sets them up and gives the
// address asked for.
struct RefusedTransfer {
    const char* label;
    std::function<std::string(LoopbackServer& server, LoopbackServer& plain)> address;
    HttpFailure failure;
    std::string detail = std::string();  // part of the error description
    ServerCertificate certificate = ServerCertificate::Trusted;
    std::size_t maxBodyBytes = HttpSettings{}.maxBodyBytes;
    int rounds = kRounds;
    // Requests the HTTPS server saw for the catalog in `rounds` rounds; plain HTTP never sees one.
    std::function<int(int rounds)> serverRequests = [](int) { return 0; };
};

std::string servesTheCatalog(LoopbackServer& server, LoopbackServer&) {
    server.serve(kCatalogPath, 200, goodCatalog());
    return server.catalogUrl();
}

const std::string& largeCatalog() {
    static const std::string large =
        testing::catalogXml("<array/>", "<!--" + std::string(8192, ' ') + "-->");
    return large;
}

std::vector<RefusedTransfer> refusedTransfers() {
    const std::size_t cap = HttpSettings{}.maxBodyBytes;
    return {
        {.label = "expired certificate",
         .address = servesTheCatalog,
         .failure = HttpFailure::CertificateRefused,
         .certificate = ServerCertificate::Expired},
        {.label = "certificate for another host",
         .address = servesTheCatalog,
         .failure = HttpFailure::CertificateRefused,
         .certificate = ServerCertificate::OtherHost},
        {.label = "self-signed certificate",
         .address = servesTheCatalog,
         .failure = HttpFailure::CertificateRefused,
         .certificate = ServerCertificate::SelfSigned},
        // The handshake fails before any certificate is seen, so none was refused.
        {.label = "a server that speaks no TLS",
         .address =
             [](LoopbackServer&, LoopbackServer& plain) {
                 plain.serve(kCatalogPath, 200, goodCatalog());
                 return "https://127.0.0.1:" + std::to_string(plain.port()) + kCatalogPath;
             },
         .failure = HttpFailure::Other},
        {.label = "plain HTTP",
         .address =
             [](LoopbackServer&, LoopbackServer& plain) {
                 plain.serve(kCatalogPath, 200, goodCatalog());
                 return plain.catalogUrl();
             },
         .failure = HttpFailure::Other},
        {.label = "redirect to plain HTTP",
         .address =
             [](LoopbackServer& server, LoopbackServer& plain) {
                 plain.serve(kCatalogPath, 200, goodCatalog());
                 server.handle(kCatalogPath,
                               [to = plain.catalogUrl()](const httplib::Request&,
                                                         httplib::Response& response) {
                                   response.set_redirect(to);
                               });
                 return server.catalogUrl();
             },
         .failure = HttpFailure::Other,
         .detail = "http",
         .serverRequests = [](int rounds) { return rounds; }},
        {.label = "redirect loop",
         .address =
             [](LoopbackServer& server, LoopbackServer&) {
                 server.handle(kCatalogPath,
                               [to = server.catalogUrl()](const httplib::Request&,
                                                          httplib::Response& response) {
                                   response.set_redirect(to);
                               });
                 return server.catalogUrl();
             },
         .failure = HttpFailure::Other,
         .detail = "redirect",
         .rounds = 6,
         .serverRequests =
             [](int rounds) { return rounds * static_cast<int>(HttpSettings{}.maxRedirects + 1); }},
        // Its length is known up front.
        {.label = "a plain body over the cap",
         .address =
             [](LoopbackServer& server, LoopbackServer&) {
                 server.serve(kCatalogPath, 200, largeCatalog(), "application/x-plist");
                 return server.catalogUrl();
             },
         .failure = HttpFailure::TooLarge,
         .detail = "Response body exceeds the limit of 4096 bytes",
         .maxBodyBytes = 4096,
         .serverRequests = [](int rounds) { return rounds; }},
        // Compressed by the server: only the decoded bytes exceed the cap.
        {.label = "a compressed body over the cap",
         .address =
             [](LoopbackServer& server, LoopbackServer&) {
                 server.serve(kCatalogPath, 200, largeCatalog(), "application/xml");
                 return server.catalogUrl();
             },
         .failure = HttpFailure::TooLarge,
         .detail = "Response body exceeds the limit of 4096 bytes",
         .maxBodyBytes = 4096,
         .serverRequests = [](int rounds) { return rounds; }},
        {.label = "gzip bomb",
         .address =
             [cap](LoopbackServer& server, LoopbackServer&) {
                 auto bomb = std::make_shared<std::string>(gzipOfZeros(2 * cap));
                 EXPECT_LT(bomb->size(), cap / 100);
                 server.handle(kCatalogPath,
                               [bomb](const httplib::Request&, httplib::Response& response) {
                                   response.set_header("Content-Encoding", "gzip");
                                   response.set_content(*bomb, "application/x-plist");
                               });
                 return server.catalogUrl();
             },
         .failure = HttpFailure::TooLarge,
         .detail = "Response body exceeds the limit of " + std::to_string(cap) + " bytes",
         .serverRequests = [](int rounds) { return rounds; }},
    };
}

// Each refusal brings no body, its kind and a description, sends nothing where it must not, and
// leaves the heap as it found it. The heap is judged on the last of the rounds: the servers share
// the process, and their worker threads set themselves up the first few times they are used.
TEST(HttpClient, RefusesEachTransferItMustNot) {
    for (const RefusedTransfer& c : refusedTransfers()) {
        SCOPED_TRACE(c.label);
        LoopbackServer server(c.certificate);
        std::unique_ptr<LoopbackServer> plain = LoopbackServer::plainHttp();
        const std::string url = c.address(server, *plain);
        Client client(settingsWithCap(c.maxBodyBytes));
        // The client's first transfer sets up libcurl and OpenSSL for good.
        client.sync();
        for (int round = 1; round <= c.rounds; ++round) {
            SCOPED_TRACE(round);
            client.sync();
            const std::size_t heapBefore = testing::heapBytesInUse();
            const HttpResult result = client.get(url);
            client.sync();
            const std::size_t heapAfter = testing::heapBytesInUse();

            EXPECT_FALSE(result.body);
            EXPECT_EQ(result.failure, c.failure);
            ASSERT_TRUE(result.error);
            EXPECT_NE(result.error->find(c.detail), std::string::npos) << *result.error;
            if (round == c.rounds) {
                EXPECT_LE(heapAfter, heapBefore + kHeapSlack);
            }
            std::cerr << "[heap] " << c.label << " round " << round << " before=" << heapBefore
                      << " after=" << heapAfter << " error=" << *result.error << "\n";
        }
        EXPECT_EQ(server.requestCount(kCatalogPath), c.serverRequests(c.rounds));
        EXPECT_EQ(plain->requestCount(kCatalogPath), 0);
    }
}

TEST(HttpClient, FollowsRedirectsOnHttpsAndTakesBodiesUpToTheCap) {
    LoopbackServer server;
    server.serve("/real.plist", 200, goodCatalog());
    server.handle("/to-https", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.baseUrl() + "/real.plist");
    });
    server.serve("/small", 200, testing::catalogXml("<array/>"), "application/xml");
    Client client(settingsWithCap(4096));

    const HttpResult redirected = client.get(server.baseUrl() + "/to-https");
    EXPECT_EQ(redirected.body, goodCatalog());
    EXPECT_EQ(redirected.status, 200);

    const HttpResult small = client.get(server.baseUrl() + "/small");
    EXPECT_EQ(small.body, testing::catalogXml("<array/>"));
}

// A request's own limits end it well before the client's idle limit would: a server that takes
// the connection and never shakes hands, one that drips past the request's deadline, and a
// deadline that passed before the request went out.
TEST(HttpClient, EndsARequestAtItsOwnLimits) {
    using namespace std::chrono_literals;
    std::atomic<bool> release = false;  // outlives the server's threads
    testing::SilentServer silent;
    LoopbackServer server;
    server.serve(kCatalogPath, 200, goodCatalog());
    const std::string catalog(1024 * 1024, ' ');
    server.handle("/drip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            catalog.size(), "application/x-plist",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);  // the pace under test, not a wait
                return !release.load() && sink.write(catalog.data() + offset, 1);
            });
    });
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* label;
        std::function<ConditionalGet()> request;  // made as it goes out
    } cases[] = {
        {"no handshake within the connect limit",
         [&] { return ConditionalGet{.url = silent.catalogUrl(), .connectLimit = 1500ms}; }},
        {"a drip past the deadline",
         [&] {
             return ConditionalGet{.url = server.baseUrl() + "/drip",
                                   .deadline = Clock::now() + 1500ms};
         }},
        {"a deadline already passed",
         [&] { return ConditionalGet{.url = server.catalogUrl(), .deadline = Clock::now() - 1s}; }},
    };
    HttpSettings settings = settingsWithCap(HttpSettings{}.maxBodyBytes);
    // Longer than any wait of the test, so only the request's own limits may end it.
    settings.idleLimit = 300s;
    Client client(settings);
    for (const auto& c : cases) {
        const HttpResult result = client.get(c.request());
        EXPECT_FALSE(result.body) << c.label;
        EXPECT_EQ(result.failure, HttpFailure::TimedOut)
            << c.label << ": " << result.error.value_or("");
    }
    release = true;
}

TEST(HttpClient, MayBeReleasedFromItsOwnCompletion) {
    LoopbackServer server;
    server.serve(kCatalogPath, 200, goodCatalog());
    std::atomic<bool> released = false;
    std::atomic<bool> gotBody = false;
    std::weak_ptr<HttpClient> watch;
    {
        std::shared_ptr<HttpClient> http =
            makeCurlHttpClient({.caFile = testing::testPki().caFile});
        watch = http;
        HttpClient& client = *http;
        client.get(server.catalogUrl(),
                   [http = std::move(http), &released, &gotBody](HttpResult result) mutable {
                       gotBody = result.body.has_value();
                       http.reset();  // the last owner lets go on the client's own worker thread
                       released = true;
                   });
    }
    // The client's teardown neither deadlocks on its own worker nor ends the process, and the
    // client is gone once its completion has returned.
    ASSERT_TRUE(
        testing::eventually("the completion released the client", [&] { return released.load(); }));
    EXPECT_TRUE(gotBody);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace orvalia
