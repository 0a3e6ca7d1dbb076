// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvalia {

// A password typed on the controlling terminal: `prompt` is written there, the typing is not
// shown, and the line's end is left out. At most `maxBytes` bytes are kept. Absent, with `error`
// set, when there is no terminal (a scheduled job) or it cannot be read. The terminal's settings
// come back as they were, also when the program is interrupted while it waits; stopped there
// (Ctrl-Z), the terminal shows typing while the program waits stopped, and the question is asked
// again, quiet, once it goes on.
std::optional<std::string> readTerminalPassword(std::string_view prompt, std::size_t maxBytes,
                                                std::string& error);

}  // namespace orvalia
