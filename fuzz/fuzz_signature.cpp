// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// Signature files as a server could send them, checked against a fixed catalog and the key that
// made the seeds. Nothing but the seeds' exact signatures may verify, what a verified one
// reports must agree with its file, and a trusted comment gives one time in seconds or none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/signature_check.h"

namespace {

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// The public half of the throwaway key that signed the seeds in fuzz/corpus/signature.
constexpr std::string_view kSeedKey = "RWQNJIOV2x4pwCKubJiS2v18OXF2+pb3x/sQ+l0UMANWM7sqXoHOuJlo";
constexpr std::string_view kCatalog = "catalog";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvalia;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<PublicKey> keys = {*parsePublicKey(kSeedKey)};

    (void)parsePublicKey(text);
    (void)parsePublicKeyList(text);

    std::string why;
    const auto file = parseSignatureFile(text, &why);
    require(file.has_value() == why.empty());
    if (file) {
        const std::string id = keyIdText(file->keyId);
        require(!id.empty() && id.size() <= 16);
        require(parseKeyIdText(id) == file->keyId);
        const CommentTimestamp time = readCommentTimestamp(file->trustedComment);
        require(!(time.seconds && !time.malformed.empty()));
        require(!time.seconds || *time.seconds <= kLatestTimestamp);
        require(trustedTimestamp(file->trustedComment) == time.seconds);
        require(!time.expires || (time.seconds && *time.seconds <= *time.expires &&
                                  *time.expires <= kLatestTimestamp));
    }
    (void)parseKeyIdText(text);

    const SignatureCheck check =
        checkSignature(std::span<const char>(kCatalog.data(), kCatalog.size()), text, keys, 1);
    require(check.accepted() == check.reason.empty());
    require(check.file.has_value() == file.has_value());
    if (check.genuine) {
        require(file && check.file->keyId == keys.front().id);
        require(check.timestamp == trustedTimestamp(check.file->trustedComment));
        require(check.expires == readCommentTimestamp(check.file->trustedComment).expires);
    } else {
        require(!check.timestamp && !check.expires && !check.accepted());
    }
    if (check.accepted()) {
        require(check.timestamp && *check.timestamp >= 1 && *check.timestamp <= kLatestTimestamp);
    }
    // Another catalog never verifies with the same signature.
    const SignatureCheck other = checkSignature(std::span<const char>("catalogue", 9), text, keys);
    require(!other.genuine);
    return 0;
}
