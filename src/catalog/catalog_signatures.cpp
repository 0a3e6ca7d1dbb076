// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog_signatures.h"

#include <algorithm>
#include <utility>

#include "platform/output.h"

namespace orvalia {

CatalogSignatures::CatalogSignatures(std::vector<PublicKey> keys, std::shared_ptr<HttpClient> http,
                                     AcceptedTimestamp accepted, std::shared_ptr<CatalogCache> kept)
    : keys_(std::move(keys)),
      http_(std::move(http)),
      accepted_(std::move(accepted)),
      kept_(std::move(kept)) {}

// Sets the flag before any early return, so the kept catalog is read at most once per run even
// when it is absent or unsigned. Its signature is checked against the keys alone, with no floor,
// and it becomes a floor only if it verifies and passes the same isFloorAt test that accept()
// applies before recording.
void CatalogSignatures::readKeptFloor() {
    keptFloorRead_ = true;
    const std::optional<CachedCatalog> kept = kept_ ? kept_->read() : std::nullopt;
    if (!kept || !kept->signature) {
        return;
    }
    const SignatureCheck check =
        checkSignature(std::span<const char>(kept->body), *kept->signature, keys_);
    if (check.accepted() && isFloorAt(*check.timestamp, secondsNow())) {
        keptFloor_.emplace(check.file->keyId, *check.timestamp);
    }
}

std::optional<std::uint64_t> CatalogSignatures::newestAccepted(const KeyId& key) {
    // The file is read at every check: another instance of the app may have accepted a newer
    // catalog since.
    AcceptedTimestamp::Floors floors = accepted_.read();
    // std::exchange returns the old flag and sets it, and accept() shares the flag, so a read or
    // write failure of the state file prints one line per run at most.
    if (floors.error && !std::exchange(stateFailureReported_, true)) {
        printErrorLine("Cannot read the newest accepted signing times in " + accepted_.path() +
                       ": " + *floors.error);
    }
    if (!keptFloorRead_) {
        readKeptFloor();
    }
    // Each raise folds in another source, so the floor handed to binding is the highest of the
    // state file, this run's accepted catalogs and the kept catalog's signature.
    for (const auto& [accepted, seconds] : newestThisRun_) {
        floors.raise(accepted, seconds);
    }
    if (keptFloor_) {
        floors.raise(keptFloor_->first, keptFloor_->second);
    }
    return floors.binding(key, keys_, secondsNow());
}

// The order matters: no body at all comes first, then 404 and 410 as a signature the server lacks,
// then any other status of 400 or more. For example, a 500 with an HTML page as its body gives
// "the server answered HTTP 500 instead of the signature", while a 200 with a body gives nothing.
std::optional<std::string> missingSignature(const HttpResult& download) {
    if (!download.body) {
        return "the signature could not be downloaded: " +
               download.error.value_or("the server sent no body");
    }
    if (download.status == 404 || download.status == 410) {
        return "the server has no signature beside the catalog (HTTP " +
               std::to_string(download.status) + ")";
    }
    if (download.status >= 400) {
        return "the server answered HTTP " + std::to_string(download.status) +
               " instead of the signature";
    }
    return std::nullopt;
}

// The mutex is taken first and the file lock second. Passing the stop token lets stopWaiting() cut
// short a wait for another process's lock.
CatalogSignatures::Step CatalogSignatures::lock() const {
    Step step;
    step.mutex_ = std::unique_lock(mutex_);
    if (!stop_.stop_requested()) {
        // Without it (a state folder that cannot be written, a lock that another process keeps)
        // the step still excludes this process's other loads.
        std::string error;
        step.file_ = accepted_.lock(&error, stop_.get_token());
        if (!step.file_) {
            step.fileError_ = std::move(error);
        }
    }
    // This is checked again after the file lock attempt, so a stop that came during the wait also
    // empties the step: unlock() leaves operator bool false.
    if (stop_.stop_requested()) {
        step.unlock();
    }
    return step;
}

SignatureCheck CatalogSignatures::verify(std::span<const char> catalog, const HttpResult& signature,
                                         const Step& /*step*/) {
    if (auto missing = missingSignature(signature)) {
        SignatureCheck check;
        check.fault = SignatureCheck::Fault::Missing;
        check.reason = std::move(*missing);
        return check;
    }
    return checkSignature(catalog, *signature.body, keys_,
                          [this](const KeyId& key) { return newestAccepted(key); });
}

void CatalogSignatures::accept(const SignatureCheck& check, const Step& step) {
    // The same two tests as readKeptFloor apply: only an accepted check whose timestamp isFloorAt
    // allows is recorded anywhere.
    if (!check.accepted() || !isFloorAt(*check.timestamp, secondsNow())) {
        return;
    }
    const KeyId& key = check.file->keyId;
    // operator[] inserts 0 for a key first seen, so the max with 0 gives the new timestamp.
    std::uint64_t& thisRun = newestThisRun_[key];
    thisRun = std::max(thisRun, *check.timestamp);
    // A state file that cannot be written (nor locked: it is not waited for twice) leaves the
    // protection to this run and the kept catalog; the catalog itself is good, so it is shown all
    // the same.
    if (const auto error =
            step.file_ ? accepted_.record(key, *check.timestamp, *step.file_) : step.fileError_;
        error && !std::exchange(stateFailureReported_, true)) {
        printErrorLine("Cannot keep the newest accepted signing time in " + accepted_.path() +
                       ": " + *error);
    }
}

std::shared_ptr<CatalogSignatures> makeCatalogSignatures(std::string_view keysText,
                                                         HttpSettings settings,
                                                         std::string statePath,
                                                         std::shared_ptr<CatalogCache> kept) {
    // A list of nothing but blanks, commas and semicolons, such as ", ;\n", counts as no keys and
    // gives a null pointer.
    if (keysText.find_first_not_of(" \t\r\n,;") == std::string_view::npos) {
        return nullptr;
    }
    // A list that does not parse leaves an empty key vector, which matches no signature.
    std::vector<PublicKey> keys = parsePublicKeyList(keysText).value_or(std::vector<PublicKey>{});
    settings.maxBodyBytes = kMaxSignatureBytes;
    return std::make_shared<CatalogSignatures>(
        std::move(keys), makeCurlHttpClient(std::move(settings)),
        AcceptedTimestamp(std::move(statePath)), std::move(kept));
}

}  // namespace orvalia
