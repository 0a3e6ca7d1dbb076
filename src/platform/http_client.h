#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvalia {

// What one GET produced: the body when the transfer completed (whatever the HTTP status), or an
// error description when it did not.
struct HttpResult {
    std::optional<std::string> body;
    std::optional<std::string> error;
};

// Runs GET requests off the main thread. Completions run on the client's own worker thread,
// one at a time, in the order in which the transfers finish.
class HttpClient {
public:
    using Completion = std::function<void(HttpResult)>;

    virtual ~HttpClient() = default;
    virtual void get(const std::string& url, Completion completion) = 0;
};

struct HttpSettings {
    // PEM bundle of certificate authorities trusted instead of the system store; empty: system.
    std::string caFile;
    // A transfer that receives nothing for this long fails.
    std::chrono::seconds idleLimit{60};
    // Bodies larger than this (after content decoding) fail rather than exhaust memory.
    std::size_t maxBodyBytes = std::size_t{128} * 1024 * 1024;
    long maxRedirects = 10;
};

// HTTPS only, for the first request and every redirect; certificates are always verified.
// Follows redirects, accepts gzip and deflate, honours the usual proxy environment variables.
// Destroying the client cancels pending transfers without running their completions.
std::unique_ptr<HttpClient> makeCurlHttpClient(HttpSettings settings);

}  // namespace orvalia
