// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/http_client.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generated/build_config.h"
#include "platform/curl_library.h"

namespace orvalia {

namespace {

struct Transfer {
    const CurlLibrary* curl = nullptr;
    CURL* easy = nullptr;
    std::string url;  // as asked for, before any redirect
    std::string body;
    std::size_t maxBodyBytes = 0;
    bool overLimit = false;
    // The request's end: libcurl counts its limit in whole ticks, so a quick answer may still
    // arrive after it, and is refused all the same.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    HttpClient::Completion completion;

    ~Transfer() {
        if (easy != nullptr) {
            curl->easy_cleanup(easy);
        }
        curl->slist_free_all(headers);
    }
};

// A request waiting for the worker, which makes its transfer.
struct Request {
    ConditionalGet get;
    HttpClient::Completion completion;
};

std::optional<std::string> responseHeader(const CurlLibrary& curl, CURL* easy, const char* name) {
    curl_header* header = nullptr;
    // The last request's response: after redirects, the one whose body arrived.
    if (curl.easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr || header->value == nullptr) {
        return std::nullopt;
    }
    return std::string(header->value);
}

HttpFailure failureOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return HttpFailure::NoConnection;
        // The server's certificate (or its key, issuer or revocation status) failed the checks.
        // A handshake that failed otherwise (CURLE_SSL_CONNECT_ERROR: a server that speaks no
        // TLS, no common protocol version) and a trust store or CRL that could not be read here
        // say nothing about the certificate: they are Other.
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ISSUER_ERROR:
            return HttpFailure::CertificateRefused;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::TimedOut;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::TooLarge;
        default:
            return HttpFailure::Other;
    }
}

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->maxBodyBytes) {
        transfer->overLimit = true;
        return 0;  // makes libcurl end the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

constexpr long kMaxConnectionsPerHost = 16;

const std::string kUserAgent = std::string("OrvaliaHelper/") + build::kVersion;

// The transfers and the multi handle. The worker thread shares ownership of it, so it outlives
// the client when the client's last owner lets go from inside a completion.
class Engine {
public:
    explicit Engine(HttpSettings settings) : settings_(std::move(settings)) {}

    ~Engine() {
        if (multi_ != nullptr) {
            for (auto& [easy, transfer] : running_) {
                curl_->multi_remove_handle(multi_, easy);
            }
            running_.clear();
            curl_->multi_cleanup(multi_);
        }
    }

    void stop() {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        wakeLocked();
    }

    // Queued for the worker, which makes the transfer: nothing of libcurl runs on the caller's
    // thread.
    void get(const ConditionalGet& request, HttpClient::Completion completion) {
        const std::lock_guard lock(mutex_);
        queued_.push_back(Request{.get = request, .completion = std::move(completion)});
        wakeLocked();
    }

    // Runs transfers until stopped; completions run here, one at a time, as transfers finish.
    void run() {
        // libcurl is loaded here, the first time a client runs, beside whatever the main thread
        // is doing.
        const CurlLibrary* curl = curlLibrary();
        if (curl == nullptr) {
            failEveryRequest("libcurl could not be loaded: " + curlLibraryProblem());
            return;
        }
        CURLM* multi = curl->multi_init();
        // A burst of refreshes queues its transfers here instead of opening a connection each,
        // which a server's listen queue may not take.
        curl->multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
        {
            const std::lock_guard lock(mutex_);
            curl_ = curl;
            multi_ = multi;
        }
        while (!stopping_) {
            startQueued();
            int active = 0;
            curl_->multi_perform(multi_, &active);
            finishDone();
            if (stopping_) {
                break;
            }
            curl_->multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

private:
    // Called with mutex_ held.
    void wakeLocked() {
        if (multi_ != nullptr) {
            curl_->multi_wakeup(multi_);
        }
        waiting_.notify_all();
    }

    // Without libcurl every request fails, each on this thread as a transfer would.
    void failEveryRequest(const std::string& problem) {
        std::unique_lock lock(mutex_);
        while (true) {
            waiting_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (stopping_) {
                return;
            }
            std::deque<Request> requests;
            requests.swap(queued_);
            lock.unlock();
            for (Request& request : requests) {
                request.completion(HttpResult{
                    .body = std::nullopt, .error = problem, .failure = HttpFailure::Other});
            }
            lock.lock();
        }
    }

    std::unique_ptr<Transfer> makeTransfer(Request request) const {
        auto transfer = std::make_unique<Transfer>();
        transfer->curl = curl_;
        transfer->completion = std::move(request.completion);
        transfer->maxBodyBytes = settings_.maxBodyBytes;
        transfer->url = request.get.url;
        transfer->easy = curl_->easy_init();
        configure(*transfer, request.get);
        if (isSendableValidator(request.get.ifNoneMatch)) {
            transfer->headers = curl_->slist_append(
                transfer->headers, ("If-None-Match: " + *request.get.ifNoneMatch).c_str());
        }
        if (isSendableValidator(request.get.ifModifiedSince)) {
            transfer->headers = curl_->slist_append(
                transfer->headers, ("If-Modified-Since: " + *request.get.ifModifiedSince).c_str());
        }
        if (transfer->headers != nullptr) {
            curl_->easy_setopt(transfer->easy, CURLOPT_HTTPHEADER, transfer->headers);
        }
        return transfer;
    }

    void configure(Transfer& transfer, const ConditionalGet& request) const {
        CURL* easy = transfer.easy;
        const auto setopt = curl_->easy_setopt;
        setopt(easy, CURLOPT_URL, request.url.c_str());
        setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        setopt(easy, CURLOPT_MAXREDIRS, settings_.maxRedirects);
        setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings_.caFile.empty()) {
            setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
            setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        const long idle = static_cast<long>(settings_.idleLimit.count());
        using std::chrono::milliseconds;
        const milliseconds connectLimit = std::min<milliseconds>(
            settings_.idleLimit, request.connectLimit.value_or(milliseconds::max()));
        setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
        setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        setopt(easy, CURLOPT_LOW_SPEED_TIME, idle);
        std::optional<milliseconds> timeLimit = settings_.transferLimit;
        if (request.deadline) {
            transfer.deadline = request.deadline;
            // At least a millisecond: libcurl reads none as no limit at all.
            const auto left = std::max<milliseconds>(
                milliseconds(1), std::chrono::duration_cast<milliseconds>(
                                     *request.deadline - std::chrono::steady_clock::now()));
            timeLimit = std::min(timeLimit.value_or(left), left);
        }
        if (timeLimit) {
            setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit->count()));
        }
        setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxBodyBytes));
        setopt(easy, CURLOPT_NOSIGNAL, 1L);
        setopt(easy, CURLOPT_USERAGENT, kUserAgent.c_str());
        setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
        setopt(easy, CURLOPT_WRITEDATA, &transfer);
        setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
        setopt(easy, CURLOPT_PRIVATE, &transfer);
    }

    void startQueued() {
        std::deque<Request> queued;
        {
            const std::lock_guard lock(mutex_);
            queued.swap(queued_);
        }
        for (Request& request : queued) {
            std::unique_ptr<Transfer> transfer = makeTransfer(std::move(request));
            CURL* easy = transfer->easy;
            curl_->multi_add_handle(multi_, easy);
            running_.emplace_back(easy, std::move(transfer));
        }
    }

    void finishDone() {
        int remaining = 0;
        while (CURLMsg* message = curl_->multi_info_read(multi_, &remaining)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_->multi_remove_handle(multi_, easy);
            std::unique_ptr<Transfer> transfer = takeRunning(easy);
            if (!transfer) {
                continue;
            }
            transfer->completion(resultOf(*transfer, code));
            if (stopping_) {
                return;
            }
        }
    }

    std::unique_ptr<Transfer> takeRunning(CURL* easy) {
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (it->first == easy) {
                std::unique_ptr<Transfer> transfer = std::move(it->second);
                running_.erase(it);
                return transfer;
            }
        }
        return nullptr;
    }

    HttpResult resultOf(Transfer& transfer, CURLcode code) const {
        HttpResult result;
        curl_->easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &result.status);
        if (code == CURLE_OK && transfer.deadline &&
            std::chrono::steady_clock::now() > *transfer.deadline) {
            code = CURLE_OPERATION_TIMEDOUT;
        }
        if (code == CURLE_OK) {
            result.body = std::move(transfer.body);
            result.etag = responseHeader(*curl_, transfer.easy, "ETag");
            result.lastModified = responseHeader(*curl_, transfer.easy, "Last-Modified");
            return result;
        }
        if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
            result.error = "Response body exceeds the limit of " +
                           std::to_string(transfer.maxBodyBytes) + " bytes";
            result.failure = HttpFailure::TooLarge;
            return result;
        }
        if (transfer.errorBuffer[0] != '\0') {
            result.error = std::string(curl_->easy_strerror(code)) + ": " + transfer.errorBuffer;
        } else {
            result.error = curl_->easy_strerror(code);
        }
        result.failure = failureOf(code);
        result.unusableCaFile = code == CURLE_SSL_CACERT_BADFILE;
        char* url = nullptr;
        if (code == CURLE_UNSUPPORTED_PROTOCOL &&
            curl_->easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
            url != nullptr && std::string_view(url) != transfer.url) {
            result.refusedRedirect = url;
        }
        return result;
    }

    const HttpSettings settings_;
    // Set by the worker once libcurl is loaded; read by other threads under mutex_ only.
    const CurlLibrary* curl_ = nullptr;
    CURLM* multi_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable waiting_;  // for requests while libcurl is missing
    std::deque<Request> queued_;       // guarded by mutex_
    std::vector<std::pair<CURL*, std::unique_ptr<Transfer>>> running_;  // worker thread only
};

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(HttpSettings settings)
        : engine_(std::make_shared<Engine>(std::move(settings))),
          worker_([engine = engine_] { engine->run(); }) {}

    ~CurlHttpClient() override {
        engine_->stop();
        // A completion may hold the client's last owner; the worker then finishes on its own
        // and takes the engine with it.
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }

    void get(const std::string& url, Completion completion) override {
        engine_->get(ConditionalGet{.url = url}, std::move(completion));
    }

    void getConditional(const ConditionalGet& request, Completion completion) override {
        engine_->get(request, std::move(completion));
    }

private:
    std::shared_ptr<Engine> engine_;
    std::thread worker_;
};

}  // namespace

bool isSendableValidator(const std::optional<std::string>& value) {
    constexpr std::size_t kMaxValidator = 4096;
    if (!value || value->empty() || value->size() > kMaxValidator) {
        return false;
    }
    for (const char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<HttpClient> makeCurlHttpClient(HttpSettings settings) {
    return std::make_unique<CurlHttpClient>(std::move(settings));
}

}  // namespace orvalia
