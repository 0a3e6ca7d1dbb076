// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_cache.h"
#include "catalog/signature_check.h"
#include "platform/http_client.h"

namespace orvalia {

// What a build with public keys needs to trust a catalog: the keys, the client that fetches
// each catalog's signature (the catalog's HTTPS rules, with a small body limit), and the newest
// signature time this user has accepted from each key, which a catalog of any trusted key must
// reach (AcceptedTimestamp::Floors::binding).
//
// Each key's floor is the highest of three: the state file, the catalogs accepted in this run,
// and the kept catalog's own signature (read once per run, and only when it verifies), so a state
// file that is lost, damaged or cannot be written does not lower it. A timestamp further ahead of
// the clock than kFutureTolerance is never recorded. A state file that cannot be read or written
// costs one line on standard error, once per run.
class CatalogSignatures {
public:
    CatalogSignatures(std::vector<PublicKey> keys, std::shared_ptr<HttpClient> http,
                      AcceptedTimestamp accepted, std::shared_ptr<CatalogCache> kept);

    // The signature's address: the catalog's with kSignatureSuffix added.
    static std::string signatureUrl(const std::string& catalogUrl) {
        return catalogUrl + std::string(kSignatureSuffix);
    }

    HttpClient& http() const { return *http_; }
    const std::vector<PublicKey>& keys() const { return keys_; }

    // One load's check, record and keeping of a catalog, held as one step: this process's other
    // loads wait on a mutex, other instances of the app on the state file's lock (for
    // FileLock::kWaitLimit at most; without it the file counts as one that cannot be written),
    // so that overlapping loads pass the rollback check one at a time, and the catalog each
    // keeps is the one it checked last.
    class Step {
    public:
        // False for a step of a load that was abandoned (stopWaiting()): it checks nothing.
        explicit operator bool() const { return mutex_.owns_lock(); }
        void unlock() {
            file_.reset();
            if (mutex_.owns_lock()) {
                mutex_.unlock();
            }
        }

    private:
        friend class CatalogSignatures;
        std::unique_lock<std::mutex> mutex_;
        std::optional<FileLock> file_;
        std::optional<std::string> fileError_;  // why file_ could not be had
    };
    Step lock() const;

    // The loads are abandoned (their loader is gone, the app is closing): a step that waits for
    // the state file's lock stops waiting, and every step from now on is empty. Quitting never
    // waits for another process's lock.
    void stopWaiting() { stop_.request_stop(); }

    // Checks a catalog's bytes against what the download of its signature brought, and against
    // the floor that binds the key that made it.
    SignatureCheck verify(std::span<const char> catalog, const HttpResult& signature,
                          const Step& step);

    // Takes the timestamp of a catalog that verified and was read as the floor of its key, kept
    // on disk when the state folder can be written and for this run in any case; unless it lies
    // too far ahead of the clock (the catalog is shown all the same).
    void accept(const SignatureCheck& check, const Step& step);

private:
    std::optional<std::uint64_t> newestAccepted(const KeyId& key);
    void readKeptFloor();

    const std::vector<PublicKey> keys_;
    const std::shared_ptr<HttpClient> http_;
    const AcceptedTimestamp accepted_;
    const std::shared_ptr<CatalogCache> kept_;
    mutable std::mutex mutex_;
    std::stop_source stop_;
    // Guarded by mutex_:
    std::map<KeyId, std::uint64_t> newestThisRun_;
    bool keptFloorRead_ = false;
    std::optional<std::pair<KeyId, std::uint64_t>> keptFloor_;
    bool stateFailureReported_ = false;
};

// Why the download of a signature brought none (a failed transfer, or an error status such as
// 404 with the server's page as its body); absent when a body arrived that may be one.
std::optional<std::string> missingSignature(const HttpResult& download);

// The signature side of a build: absent when `keysText` (ORVALIA_CATALOG_PUBLIC_KEYS) holds no
// key, so the app fetches the catalog alone. `settings` are the catalog's; the signature's client
// takes them with kMaxSignatureBytes as its body limit. An unreadable key list counts as a key
// that matches nothing: every catalog is then refused rather than read unverified. `kept` is the
// cache that keeps the last good catalog, whose signature is a floor too.
std::shared_ptr<CatalogSignatures> makeCatalogSignatures(std::string_view keysText,
                                                         HttpSettings settings,
                                                         std::string statePath,
                                                         std::shared_ptr<CatalogCache> kept);

}  // namespace orvalia
