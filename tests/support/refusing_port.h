// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace orvalia::testing {

// A port on 127.0.0.1 that refuses every connection for as long as this object lives: a socket
// bound to it that never listens. Unlike the port of a server that has just closed, no other
// server (of this test or of another run beside it) can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();

    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }
    std::string catalogUrl() const;

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace orvalia::testing
