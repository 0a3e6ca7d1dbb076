// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/accepted_timestamp.h"
#include "catalog/signature_check.h"
#include "platform/http_client.h"

namespace orvalia {

// What a build with public keys needs to trust a catalog: the keys, the client that fetches
// each catalog's signature (the catalog's HTTPS rules, with a small body limit), and the newest
// signature time this user has accepted.
class CatalogSignatures {
public:
    CatalogSignatures(std::vector<PublicKey> keys, std::shared_ptr<HttpClient> http,
                      AcceptedTimestamp accepted);

    // The signature's address: the catalog's with kSignatureSuffix added.
    static std::string signatureUrl(const std::string& catalogUrl) {
        return catalogUrl + std::string(kSignatureSuffix);
    }

    HttpClient& http() const { return *http_; }
    const std::vector<PublicKey>& keys() const { return keys_; }

    // Checks a catalog's bytes against what the download of its signature brought, and against
    // the newest timestamp accepted before. Call with lock() held, so that overlapping loads
    // cannot both pass the rollback check with timestamps out of order.
    SignatureCheck verify(std::span<const char> catalog, const HttpResult& signature) const;

    // Remembers the timestamp of a catalog that verified and was read; kept on disk when the
    // state folder can be written, and for this run in any case. Call with lock() held.
    void accept(std::uint64_t timestamp);

    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

private:
    std::optional<std::uint64_t> newestAccepted() const;

    const std::vector<PublicKey> keys_;
    const std::shared_ptr<HttpClient> http_;
    const AcceptedTimestamp accepted_;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> newestThisRun_;  // guarded by mutex_
};

// Why the download of a signature brought none (a failed transfer, or an error status such as
// 404 with the server's page as its body); absent when a body arrived that may be one.
std::optional<std::string> missingSignature(const HttpResult& download);

// The signature side of a build: absent when `keysText` (ORVALIA_CATALOG_PUBLIC_KEYS) holds no
// key, so the app fetches the catalog alone. `settings` are the catalog's; the signature's client
// takes them with kMaxSignatureBytes as its body limit. An unreadable key list counts as a key
// that matches nothing: every catalog is then refused rather than read unverified.
std::shared_ptr<CatalogSignatures> makeCatalogSignatures(std::string_view keysText,
                                                         HttpSettings settings,
                                                         std::string statePath);

}  // namespace orvalia
