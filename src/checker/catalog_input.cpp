// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/catalog_input.h"

#include <cctype>
#include <future>
#include <memory>
#include <string_view>

#include "catalog/catalog_signatures.h"
#include "checker/report.h"
#include "platform/file_system.h"
#include "platform/input_read.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

namespace {

// A SOURCE that names an address of some scheme, such as "http://host/x".
bool looksLikeAddress(std::string_view source) {
    const std::size_t colon = source.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (const char c : source.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// An input's bytes, or the line that says why there are none; `name` is how the line names it.
HttpResult asResult(InputContents contents, const std::string& name, std::size_t limit) {
    using Failure = InputContents::Failure;
    // Each failure becomes one line naming the input; `limit` appears only in the TooLarge line,
    // through sizeText.
    switch (contents.failure) {
        case Failure::None:
            return {std::move(contents.bytes), std::nullopt};
        case Failure::CannotOpen:
            return {std::nullopt, "cannot open " + name + ": " + contents.systemError};
        case Failure::IsFolder:
            return {std::nullopt, name + " is a folder, not a catalog file"};
        case Failure::TooLarge:
            return {std::nullopt,
                    name + " is larger than the app downloads (" + sizeText(limit) + ")"};
        case Failure::CannotRead:
            return {std::nullopt, "cannot read " + name + ": " + contents.systemError};
    }
    // Reached only for a failure value outside the enumerators listed.
    return {std::nullopt, "cannot read " + name};
}

HttpResult readFile(const std::string& path, std::size_t limit) {
    return asResult(readInputAtMost(path, limit), path, limit);
}

// One GET with the app's own client and settings; waits for its completion.
HttpResult fetch(const std::string& url, const std::string& caFile,
                 std::size_t maxBodyBytes = HttpSettings{}.maxBodyBytes) {
    // Default settings but for the CA file and the body limit, which readSignatureInput lowers to
    // kMaxSignatureBytes.
    HttpSettings settings;
    settings.caFile = caFile;
    settings.maxBodyBytes = maxBodyBytes;
    const std::unique_ptr<HttpClient> client = makeCurlHttpClient(std::move(settings));
    // The client answers through a callback; the promise turns that into a blocking call, and
    // result.get() returns only once the callback set the value, while done and client are still
    // alive.
    std::promise<HttpResult> done;
    std::future<HttpResult> result = done.get_future();
    client->get(url, [&done](HttpResult outcome) { done.set_value(std::move(outcome)); });
    return result.get();
}

// An HTTP status as a line names it: "HTTP status 404 (Not Found)".
std::string httpStatusText(long status) {
    static constexpr std::pair<long, std::string_view> kReasons[] = {
        {301, "Moved Permanently"}, {302, "Found"},
        {304, "Not Modified"},      {400, "Bad Request"},
        {401, "Unauthorized"},      {403, "Forbidden"},
        {404, "Not Found"},         {410, "Gone"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"},
        {502, "Bad Gateway"},       {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    std::string text = "HTTP status " + std::to_string(status);
    // A status not in the table keeps just its number: 418 gives "HTTP status 418".
    for (const auto& [code, reason] : kReasons) {
        if (code == status) {
            text += " (" + std::string(reason) + ")";
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> downloadProblem(const std::string& address, const HttpResult& result,
                                           const std::string& caFile) {
    const std::string failed = "cannot download " + address + ": ";
    // A body with a 2xx status is no problem; a body with any other status, such as an error page,
    // is reported by its status.
    if (result.body) {
        if (result.status >= 200 && result.status <= 299) {
            return std::nullopt;
        }
        return failed + "the server answered " + httpStatusText(result.status);
    }
    const std::string trusted =
        caFile.empty() ? "the system's trust store" : "the certificate authorities in " + caFile;
    // Without a body the more specific causes are tried first: a refused redirect, then an
    // unusable CA file, then the kind of failure.
    if (result.refusedRedirect) {
        return failed + "the server redirects to " + *result.refusedRedirect +
               ", which is not an https:// address (the app follows HTTPS redirects only)";
    }
    if (result.unusableCaFile) {
        return failed + "the CA file " + caFile +
               " holds no certificate authority that TLS can use (give a PEM file of "
               "certificates with --ca-file)";
    }
    // A missing failure kind is treated as Other and falls to the error text below.
    switch (result.failure.value_or(HttpFailure::Other)) {
        case HttpFailure::CertificateRefused:
            return failed + "the server's certificate is not trusted by " + trusted +
                   ", or is made out to another name (for a server whose certificate an "
                   "authority of your own signed, give that authority with --ca-file PEM)";
        case HttpFailure::TimedOut:
            return failed + "the server sent nothing for " + std::to_string(kIdleLimit.count()) +
                   " seconds";
        case HttpFailure::TooLarge:
            return failed + "the catalog is larger than the app downloads (" +
                   sizeText(HttpSettings{}.maxBodyBytes) + ")";
        case HttpFailure::NoConnection:
            return failed + "the server cannot be reached (" + result.error.value_or("") + ")";
        case HttpFailure::Other:
            break;
    }
    // Other, or no kind: the client's error text, or a fixed phrase when it gave none.
    return failed + result.error.value_or("the server sent no body");
}

CatalogRead readCatalogSource(const std::string& source, const std::string& caFile) {
    // Files and standard input are held to the same limit the app applies to downloads.
    const std::size_t limit = HttpSettings{}.maxBodyBytes;
    // For a file or standard input, any read error is also reported as the problem.
    const auto fromFile = [](HttpResult read) {
        std::optional<std::string> problem = read.error;
        return CatalogRead{.result = std::move(read), .problem = std::move(problem)};
    };
    // "-" reads the catalog from standard input.
    if (source == "-") {
        return fromFile(asResult(readStandardInputAtMost(limit), "standard input", limit));
    }
    if (isHttpsAddress(source)) {
        // The CA file is tested before any connection, so an unreadable one is reported as such
        // and not as a TLS failure.
        if (!caFile.empty()) {
            if (const auto error = readAccessError(caFile)) {
                return fromFile(
                    {std::nullopt, "cannot read the CA file " + caFile + ": " + *error});
            }
        }
        CatalogRead read{.result = fetch(source, caFile), .problem = std::nullopt};
        // For a download the problem comes from downloadProblem, which also rejects a body that
        // came with a non-2xx status.
        read.problem = downloadProblem(source, read.result, caFile);
        return read;
    }
    if (looksLikeAddress(source)) {
        return fromFile({std::nullopt, source +
                                           ": the app fetches its catalog over HTTPS only; give "
                                           "an https:// address or a file"});
    }
    return fromFile(readFile(source, limit));
}

// Without a named file, an https source fetches the signature from
// CatalogSignatures::signatureUrl; otherwise the named file, or the source path plus
// kSignatureSuffix, is read.
SignatureInput readSignatureInput(const std::string& source,
                                  const std::optional<std::string>& namedFile,
                                  const std::string& caFile) {
    SignatureInput input;
    if (!namedFile && isHttpsAddress(source)) {
        input.source = CatalogSignatures::signatureUrl(source);
        HttpResult fetched = fetch(input.source, caFile, kMaxSignatureBytes);
        // missingSignature judges from the fetch whether the signature is missing; if so its
        // reason is kept and no text is set.
        if (auto missing = missingSignature(fetched)) {
            input.missingReason = std::move(*missing);
            return input;
        }
        input.text = std::move(fetched.body);
        return input;
    }
    input.source = namedFile.value_or(source + std::string(kSignatureSuffix));
    InputContents file = readInputAtMost(input.source, kMaxSignatureBytes);
    if (file.failure == InputContents::Failure::TooLarge) {
        // The app cannot download a signature that large: it finds none, and so does the check.
        input.missingReason = "the signature could not be read: " +
                              *asResult(std::move(file), input.source, kMaxSignatureBytes).error;
        return input;
    }
    // Beside the catalog, no file is no signature; a file there, or one named, that cannot be
    // read is the checker's own problem.
    const bool absent = file.failure == InputContents::Failure::CannotOpen && !namedFile &&
                        !fileExists(input.source);
    HttpResult read = asResult(std::move(file), input.source, kMaxSignatureBytes);
    // Example: no named file and no signature file beside catalog.plist: CannotOpen and not
    // present, so absent is true and input ends with neither text nor problem.
    if (!read.body && !absent) {
        input.problem = std::move(read.error);
    }
    input.text = std::move(read.body);
    return input;
}

// Each given text is tried first as a key itself, then as the path of a key file; the first that
// fails both fills `problem` and returns nothing, and an empty list gives an empty vector.
std::optional<std::vector<PublicKey>> readPublicKeys(const std::vector<std::string>& given,
                                                     std::string& problem) {
    std::vector<PublicKey> keys;
    for (const std::string& text : given) {
        std::string why;
        if (auto key = parsePublicKey(text, &why)) {
            keys.push_back(*key);
            continue;
        }
        // A key file is read with the signature size limit.
        const HttpResult file = readFile(text, kMaxSignatureBytes);
        if (!file.body) {
            problem = "--public-key " + text + " is neither a minisign public key nor a " +
                      "readable key file (" + file.error.value_or("") + ")";
            return std::nullopt;
        }
        auto key = parsePublicKey(*file.body, &why);
        if (!key) {
            problem = "--public-key " + text + ": " + why;
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    return keys;
}

}  // namespace orvalia::checker
