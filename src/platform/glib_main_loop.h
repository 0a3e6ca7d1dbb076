// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/main_thread.h"

namespace orvalia {

// The main thread of a program without a window: the GLib main context of the thread that makes
// it (the process's default context on the main thread, where GIO also delivers its D-Bus
// signals), run only while the program waits for something. Blocks that are still queued when
// the loop is destroyed are dropped, never run.
class GlibMainLoop final : public MainThread {
public:
    GlibMainLoop();
    ~GlibMainLoop() override;

    GlibMainLoop(const GlibMainLoop&) = delete;
    GlibMainLoop& operator=(const GlibMainLoop&) = delete;

    void post(Block block) override;

    // Runs the context until `done` holds or `limit` has passed; whether `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    struct Shared;
    static int runQueued(void* data);
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvalia
