// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/minisign_format.h"
#include "platform/http_client.h"

namespace orvalia::checker {

// What the checker reads: catalogs, their signatures and key files, from files, standard input
// ("-") or HTTPS addresses, each within the limit the app downloads. `caFile` is the PEM file of
// certificate authorities trusted for addresses; empty: the system's trust store. Nothing here
// prints: a failure comes back as its line.

// A catalog as read: the download or file read as it went, and why it cannot be checked, in
// plain words, when it cannot: the file could not be read, the download failed, or the server
// answered a status that is no success (its body is kept, which the app would read all the same).
struct CatalogRead {
    HttpResult result;
    std::optional<std::string> problem;
};
CatalogRead readCatalogSource(const std::string& source, const std::string& caFile);

// Why a download of `address` gave no catalog, in plain words ("cannot download ADDRESS: the
// server answered HTTP status 404 (Not Found)"); none when it gave one. `caFile` is the one the
// download trusted.
std::optional<std::string> downloadProblem(const std::string& address, const HttpResult& result,
                                           const std::string& caFile);

// A catalog's signature, looked for where the app looks: the address with ".minisig" added, or
// the file beside the catalog; or the file named with --signature.
struct SignatureInput {
    std::string source;                  // the .minisig file or address
    std::optional<std::string> text;     // absent: no signature was found (a finding)
    std::string missingReason;           // why none came, when a download or a read says more
    std::optional<std::string> problem;  // a signature there that cannot be read: the checker's
};
SignatureInput readSignatureInput(const std::string& source,
                                  const std::optional<std::string>& namedFile,
                                  const std::string& caFile);

// The keys from --public-key: each the key itself or a file that holds it. Absent, with
// `problem` set, when one is neither.
std::optional<std::vector<PublicKey>> readPublicKeys(const std::vector<std::string>& given,
                                                     std::string& problem);

}  // namespace orvalia::checker
