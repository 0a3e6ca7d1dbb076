// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/loopback_server.h"

#include "support/deadline.h"

#include <httplib.h>

#include <stdexcept>

namespace orvalia::testing {

namespace {

const CertificateFiles& filesFor(ServerCertificate certificate) {
    const TestPki& pki = testPki();
    // Trusted breaks out of the switch, and any value not listed also ends at the final return of
    // the ordinary server certificate.
    switch (certificate) {
        case ServerCertificate::Expired:
            return pki.expired;
        case ServerCertificate::OtherHost:
            return pki.otherHost;
        case ServerCertificate::SelfSigned:
            return pki.selfSigned;
        case ServerCertificate::Trusted:
            break;
    }
    return pki.server;
}

}  // namespace

LoopbackServer::LoopbackServer(ServerCertificate certificate) {
    const CertificateFiles& files = filesFor(certificate);
    server_ = std::make_unique<httplib::SSLServer>(files.certFile.c_str(), files.keyFile.c_str());
    // is_valid is false when the certificate or key file could not be loaded into the server.
    if (!server_->is_valid()) {
        throw std::runtime_error("test HTTPS server could not load its certificate");
    }
    start();
}

LoopbackServer::LoopbackServer(PlainTag) : tls_(false) {
    server_ = std::make_unique<httplib::Server>();
    start();
}

std::unique_ptr<LoopbackServer> LoopbackServer::plainHttp() {
    // new is used because this constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(PlainTag{}));
}

void LoopbackServer::start() {
    // A single catch-all GET route captures `this`. The server must therefore stop before the
    // object goes, which the destructor ensures.
    auto route = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    server_->Get(".*", route);
    // One request per connection, so stopping never waits out a client's idle keep-alive; and
    // enough workers that many slow requests can be under way at once.
    server_->set_keep_alive_max_count(1);
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Binding before the listener thread starts means the port is known when the constructor
    // returns. A value of 0 or below means binding failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("test server could not bind");
    }
    // listen_after_bind blocks on this thread until stop() is called.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    if (!waitFor([this] { return server_->is_running(); })) {
        // The server is stopped and the thread joined before throwing, because destroying a
        // joinable std::thread terminates the program.
        server_->stop();
        thread_.join();
        throw std::runtime_error("test server never started listening");
    }
}

LoopbackServer::~LoopbackServer() {
    // stop() must come first; otherwise join would wait for ever on a listener that never returns.
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::baseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::serve(const std::string& path, int status, std::string body,
                           std::string contentType) {
    // The body and content type are moved into the handler, and every request to the path gets the
    // same response.
    handle(path, [status, body = std::move(body), contentType = std::move(contentType)](
                     const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    });
}

void LoopbackServer::handle(const std::string& path, Handler handler) {
    const std::lock_guard lock(mutex_);
    // A later call for the same path replaces the earlier handler. The mutex lets this happen
    // while requests are being served.
    handlers_[path] = std::move(handler);
}

int LoopbackServer::requestCount(const std::string& path) const {
    const std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        const std::lock_guard lock(mutex_);
        // The count goes up before the lookup, so requests that end in a 404 are counted too.
        ++counts_[request.path];
        auto it = handlers_.find(request.path);
        if (it != handlers_.end()) {
            // The handler is copied under the lock and run outside it. A slow handler therefore
            // does not block other requests, and a handler may call handle or requestCount without
            // deadlocking.
            handler = it->second;
        }
    }
    if (handler) {
        handler(request, response);
        return;
    }
    response.status = 404;
    response.set_content(
        "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
        "<body><h1>Not Found</h1></body></html>",
        "text/html");
}

}  // namespace orvalia::testing
