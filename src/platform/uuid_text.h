// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace orvalia {

// The UUID's canonical upper-case text, when `name` is a UUID in its 36-character form.
std::optional<std::string> canonicalUuid(const std::string& name);

}  // namespace orvalia
