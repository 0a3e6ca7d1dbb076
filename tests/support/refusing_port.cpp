// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/refusing_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/loopback_server.h"

namespace orvalia::testing {

RefusingPort::RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (socket_ < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port is left at 0, so bind picks a free port, which getsockname then reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close, which could overwrite it.
        const int error = errno;
        ::close(socket_);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    // The port is converted from network to host byte order.
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(socket_);
}

std::string RefusingPort::catalogUrl() const {
    // This URL is always https and always ends in the catalog path, matching what a LoopbackServer
    // would serve.
    return "https://127.0.0.1:" + std::to_string(port_) + kCatalogPath;
}

}  // namespace orvalia::testing
