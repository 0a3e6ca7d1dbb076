// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/loopback_server.h"

namespace orvalia::testing {

// Binds to port 0 on loopback so the kernel picks a free port, which getsockname then reads back.
// The pipe lets the destructor wake the thread that blocks in poll. If any step fails, the
// listener is closed and the constructor throws, so no thread is started.
SilentServer::SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int pipeEnds[2] = {-1, -1};
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("silent server could not listen");
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    port_ = ntohs(address.sin_port);
    // The thread starts only after every descriptor and the port are set, since run reads them.
    thread_ = std::thread([this] { run(); });
}

SilentServer::~SilentServer() {
    const char stop = 's';
    // One byte on the pipe makes wakeRead_ readable, and run returns. The join comes before the
    // connections are closed because connections_ belongs to the accepting thread until it ends.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
    thread_.join();
    for (int connection : connections_) {
        ::close(connection);
    }
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string SilentServer::catalogUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_) + kCatalogPath;
}

void SilentServer::run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // A failed poll, for example one cut short by a signal, is just retried.
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // The wake pipe is checked before the listener, so a stop request ends the loop even while
        // connections are waiting.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // The connection is kept open and never read. accepted_ is atomic, so a test can
                // read the count from its own thread.
                connections_.push_back(connection);
                ++accepted_;
            }
        }
    }
}

}  // namespace orvalia::testing
