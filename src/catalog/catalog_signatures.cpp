// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog_signatures.h"

#include <algorithm>

namespace orvalia {

CatalogSignatures::CatalogSignatures(std::vector<PublicKey> keys, std::shared_ptr<HttpClient> http,
                                     AcceptedTimestamp accepted)
    : keys_(std::move(keys)), http_(std::move(http)), accepted_(std::move(accepted)) {}

std::optional<std::uint64_t> CatalogSignatures::newestAccepted() const {
    const auto onDisk = accepted_.newest();
    if (!onDisk) {
        return newestThisRun_;
    }
    return newestThisRun_ ? std::max(*onDisk, *newestThisRun_) : *onDisk;
}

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

SignatureCheck CatalogSignatures::verify(std::span<const char> catalog,
                                         const HttpResult& signature) const {
    if (auto missing = missingSignature(signature)) {
        SignatureCheck check;
        check.fault = SignatureCheck::Fault::Missing;
        check.reason = std::move(*missing);
        return check;
    }
    return checkSignature(catalog, *signature.body, keys_, newestAccepted());
}

void CatalogSignatures::accept(std::uint64_t timestamp) {
    if (!newestThisRun_ || *newestThisRun_ < timestamp) {
        newestThisRun_ = timestamp;
    }
    // A state folder that cannot be written leaves the protection to this run alone; the
    // catalog itself is good, so it is shown all the same.
    (void)accepted_.record(timestamp);
}

std::shared_ptr<CatalogSignatures> makeCatalogSignatures(std::string_view keysText,
                                                         HttpSettings settings,
                                                         std::string statePath) {
    if (keysText.find_first_not_of(" \t\r\n,;") == std::string_view::npos) {
        return nullptr;
    }
    std::vector<PublicKey> keys = parsePublicKeyList(keysText).value_or(std::vector<PublicKey>{});
    settings.maxBodyBytes = kMaxSignatureBytes;
    return std::make_shared<CatalogSignatures>(std::move(keys),
                                               makeCurlHttpClient(std::move(settings)),
                                               AcceptedTimestamp(std::move(statePath)));
}

}  // namespace orvalia
