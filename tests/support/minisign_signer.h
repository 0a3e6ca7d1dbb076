// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalia::testing {

// A minisign key pair made at test time (no password) in its own temporary folder; signs with
// the real minisign tool, as a publisher would.
class MinisignSigner {
public:
    MinisignSigner();

    // The base64 key line, as a build setting holds it, and the .pub file.
    const std::string& publicKey() const { return publicKey_; }
    const std::string& publicKeyFile() const { return publicKeyFile_; }
    const std::string& secretKeyFile() const { return secretKeyFile_; }

    enum class Form { Hashed, Pure };

    // The .minisig text for `bytes`. With a timestamp, the trusted comment is
    // "timestamp:N file:vs.plist"; without one, `trustedComment` as given (minisign's own default
    // when that is absent too).
    std::string sign(std::string_view bytes, Form form = Form::Hashed,
                     std::optional<std::uint64_t> timestamp = std::nullopt,
                     std::optional<std::string> trustedComment = std::nullopt) const;

    // Writes `bytes` to `path` and its signature beside it, at `path`.minisig.
    void signFile(const std::string& path, std::string_view bytes, Form form = Form::Hashed,
                  std::optional<std::uint64_t> timestamp = std::nullopt) const;

private:
    std::string dir_;
    std::string publicKey_;
    std::string publicKeyFile_;
    std::string secretKeyFile_;
};

// The publisher's key pair, the one a test's build trusts, and a stranger's, which it does not:
// each made once for the test program.
const MinisignSigner& publisher();
const MinisignSigner& stranger();

// Writes bytes to a file, replacing it.
void writeFile(const std::string& path, std::string_view bytes);

// A fresh empty folder under the system's temporary folder.
std::string makeTemporaryFolder();

}  // namespace orvalia::testing
