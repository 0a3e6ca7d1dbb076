// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/install_id.h"

#include <sodium.h>

#include <algorithm>

namespace orvalia {

namespace {

constexpr std::size_t kHexDigits = 2 * std::tuple_size_v<InstallId>;
// Room for the id and a little more, so that a file much larger is refused unread.
constexpr std::size_t kSizeLimit = 64;

}  // namespace

std::string InstallIdFile::encode(const InstallId& id) {
    std::string text(kHexDigits + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), id.data(), id.size());
    text.back() = '\n';
    return text;
}

std::optional<InstallId> InstallIdFile::decode(std::string_view file) {
    if (file.size() != kHexDigits + 1 || file.back() != '\n' ||
        !std::all_of(file.begin(), file.end() - 1,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return std::nullopt;
    }
    InstallId id{};
    std::size_t length = 0;
    if (sodium_hex2bin(id.data(), id.size(), file.data(), kHexDigits, nullptr, &length, nullptr) !=
            0 ||
        length != id.size()) {
        return std::nullopt;
    }
    return id;
}

std::optional<InstallId> InstallIdFile::draw() {
    // Sets up the random source once; later calls return at once.
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    InstallId id{};
    randombytes_buf(id.data(), id.size());
    return id;
}

InstallIdFile::InstallIdFile(const std::string& folder)
    : file_(StateFile::in(folder, kFileName, kSizeLimit)) {}

std::optional<InstallId> InstallIdFile::read() const {
    if (const FileContents contents = file_.read(); contents.bytes) {
        return decode(*contents.bytes);
    }
    return std::nullopt;
}

std::optional<InstallId> InstallIdFile::readOrDraw(std::string* error) const {
    if (std::optional<InstallId> id = read()) {
        // The id decides this install's rollouts and is nobody else's business.
        file_.keepPrivate();
        return id;
    }
    const std::optional<InstallId> id = draw();
    if (!id) {
        if (error != nullptr) {
            *error = "the system has no source of random numbers";
        }
        return std::nullopt;
    }
    if (auto failure = file_.write(encode(*id))) {
        if (error != nullptr) {
            *error = std::move(*failure);
        }
        return std::nullopt;
    }
    return id;
}

}  // namespace orvalia
