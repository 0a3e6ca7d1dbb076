// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace orvalia {

// The thread that owns all screen state. Blocks posted from any thread run on it one at a time,
// in posting order. A block still queued when the thread shuts down is dropped, never run.
class MainThread {
public:
    using Block = std::function<void()>;

    virtual ~MainThread() = default;
    virtual void post(Block block) = 0;
};

}  // namespace orvalia
