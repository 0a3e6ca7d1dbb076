// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvalia::testing {

// A TCP server on 127.0.0.1 that accepts every connection and then neither reads nor writes:
// to a client it looks like a server that never answers, not even the TLS handshake. Its
// connections stay open until it is destroyed.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();

    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    std::string catalogUrl() const;
    int accepted() const { return accepted_; }

private:
    void run();

    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_ = 0;
    std::vector<int> connections_;  // the accepting thread's only
    std::thread thread_;
};

}  // namespace orvalia::testing
