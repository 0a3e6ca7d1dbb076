// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvalia {

// Why a transfer did not complete, in the few kinds a person can act on.
enum class HttpFailure {
    NoConnection,        // no route, name not found, connection refused or dropped
    CertificateRefused,  // the server's certificate failed verification
    TimedOut,            // nothing arrived for the idle limit
    TooLarge,            // the body is over the size limit
    Other,               // anything else (a refused redirect, a failed TLS handshake)
};

// What one GET produced: the body when the transfer completed (whatever the HTTP status), or an
// error description when it did not.
struct HttpResult {
    std::optional<std::string> body;
    std::optional<std::string> error;
    // Set with `error`.
    std::optional<HttpFailure> failure = std::nullopt;
    // The final response's status (0 when none arrived) and its validators, when it had them.
    long status = 0;
    std::optional<std::string> etag = std::nullopt;
    std::optional<std::string> lastModified = std::nullopt;
    // Of a failure of the Other kind, what a tool can say in plain words: the address that a
    // redirect led to and that was not followed (not HTTPS), or that the CA file given is not
    // one that TLS can use.
    std::optional<std::string> refusedRedirect = std::nullopt;
    bool unusableCaFile = false;
};

// Whether an ETag or Last-Modified value can be kept and sent back as a header line of its own:
// one that could end the line early or smuggle another header is refused, and so is one no
// server would have sent.
bool isSendableValidator(const std::optional<std::string>& value);

// A GET that asks the server to answer 304 Not Modified when its copy is still the one that
// these validators describe.
struct ConditionalGet {
    std::string url;
    std::optional<std::string> ifNoneMatch = std::nullopt;
    std::optional<std::string> ifModifiedSince = std::nullopt;
    // Limits of this request on top of the client's own, for a load that may try another server
    // when this one fails: the connection (the TLS handshake included) must be made within
    // `connectLimit`, and the transfer has failed once `deadline` has passed.
    std::optional<std::chrono::milliseconds> connectLimit = std::nullopt;
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

// Runs GET requests off the main thread. Completions run on the client's own worker thread,
// one at a time, in the order in which the transfers finish.
class HttpClient {
public:
    using Completion = std::function<void(HttpResult)>;

    virtual ~HttpClient() = default;
    virtual void get(const std::string& url, Completion completion) = 0;
    // The same, with validators. A client that cannot send them makes a plain GET.
    virtual void getConditional(const ConditionalGet& request, Completion completion) {
        get(request.url, std::move(completion));
    }
};

// A transfer that receives nothing for this long fails; the app's note about a server that sent
// no answer quotes it.
inline constexpr std::chrono::seconds kIdleLimit{60};

struct HttpSettings {
    // PEM bundle of certificate authorities trusted instead of the system store; empty: system.
    std::string caFile;
    // A transfer that receives nothing for this long fails.
    std::chrono::seconds idleLimit = kIdleLimit;
    // A transfer that has not completed this long after it started fails, however steadily the
    // bytes come; none: only the idle limit ends it.
    std::optional<std::chrono::milliseconds> transferLimit = std::nullopt;
    // Bodies larger than this (after content decoding) fail rather than exhaust memory.
    std::size_t maxBodyBytes = std::size_t{128} * 1024 * 1024;
    long maxRedirects = 10;
};

// HTTPS only, for the first request and every redirect; certificates are always verified.
// Follows redirects, accepts gzip and deflate, honours the usual proxy environment variables.
// Validators that hold a line break or a control character are not sent.
// Destroying the client cancels pending transfers without running their completions.
std::unique_ptr<HttpClient> makeCurlHttpClient(HttpSettings settings);

}  // namespace orvalia
