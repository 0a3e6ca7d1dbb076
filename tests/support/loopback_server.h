// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_pki.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvalia::testing {

inline constexpr const char* kCatalogPath = "/orvalia/vs.plist";
inline constexpr const char* kSignaturePath = "/orvalia/vs.plist.minisig";

// Which certificate an HTTPS server presents.
enum class ServerCertificate { Trusted, Expired, OtherHost, SelfSigned };

// A real HTTP(S) server on 127.0.0.1 at a free port, running until it is destroyed. Paths that
// were given no response answer 404 with a small HTML page, like a real web server.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // HTTPS with the given certificate.
    explicit LoopbackServer(ServerCertificate certificate = ServerCertificate::Trusted);
    // Plain HTTP, for redirects that must be refused.
    static std::unique_ptr<LoopbackServer> plainHttp();
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;
    std::string catalogUrl() const { return baseUrl() + kCatalogPath; }

    void serve(const std::string& path, int status, std::string body,
               std::string contentType = "application/x-plist");
    void handle(const std::string& path, Handler handler);
    int requestCount(const std::string& path) const;

private:
    struct PlainTag {};
    explicit LoopbackServer(PlainTag);
    void start();
    void dispatch(const httplib::Request& request, httplib::Response& response);

    bool tls_ = true;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, int> counts_;
};

}  // namespace orvalia::testing
