// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace orvalia::testing {

// A certificate and the key that goes with it, as PEM files.
struct CertificateFiles {
    std::string certFile;
    std::string keyFile;
};

// Certificates made when a test process first asks for them, in a fresh temporary folder.
struct TestPki {
    std::string dir;
    std::string caFile;           // the test CA, to be trusted by the code under test
    CertificateFiles server;      // 127.0.0.1 and localhost, signed by the CA
    CertificateFiles expired;     // the same names, signed by the CA, expired
    CertificateFiles otherHost;   // signed by the CA for another host name only
    CertificateFiles selfSigned;  // 127.0.0.1 and localhost, signed by nobody we trust
};

const TestPki& testPki();

}  // namespace orvalia::testing
