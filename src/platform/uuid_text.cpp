// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/uuid_text.h"

#include <uuid/uuid.h>

#include <array>

namespace orvalia {

std::optional<std::string> canonicalUuid(const std::string& name) {
    uuid_t uuid;
    if (name.size() != 36 || uuid_parse(name.c_str(), uuid) != 0) {
        return std::nullopt;
    }
    std::array<char, 37> text{};
    uuid_unparse_upper(uuid, text.data());
    return std::string(text.data());
}

}  // namespace orvalia
