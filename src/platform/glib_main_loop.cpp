// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/glib_main_loop.h"

#include <glib.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace orvalia {

struct GlibMainLoop::Shared {
    GMainContext* context = nullptr;
    std::mutex mutex;
    std::deque<Block> blocks;  // guarded by mutex
    bool scheduled = false;    // guarded by mutex: a source that runs the queue is attached
    bool closed = false;       // guarded by mutex
};

GlibMainLoop::GlibMainLoop() : shared_(std::make_shared<Shared>()) {
    shared_->context = g_main_context_ref_thread_default();
}

GlibMainLoop::~GlibMainLoop() {
    std::deque<Block> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        dropped.swap(shared_->blocks);
    }
    g_main_context_unref(shared_->context);
}

void GlibMainLoop::post(Block block) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->closed) {
        return;
    }
    shared_->blocks.push_back(std::move(block));
    if (shared_->scheduled) {
        return;
    }
    shared_->scheduled = true;
    // One source runs everything queued by the time it is dispatched; it holds the shared part,
    // which outlives this object for as long as the source is attached.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source, &GlibMainLoop::runQueued, new std::shared_ptr<Shared>(shared_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    g_source_attach(source, shared_->context);
    g_source_unref(source);
}

int GlibMainLoop::runQueued(void* data) {
    Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
    std::deque<Block> blocks;
    {
        const std::lock_guard lock(shared.mutex);
        shared.scheduled = false;
        blocks.swap(shared.blocks);
    }
    for (Block& block : blocks) {
        block();
    }
    return G_SOURCE_REMOVE;
}

bool GlibMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool timedOut = false;
    GSource* timer =
        g_timeout_source_new(static_cast<guint>(std::max<long long>(0, limit.count())));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timer, shared_->context);
    while (!done() && !timedOut) {
        g_main_context_iteration(shared_->context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    return done();
}

}  // namespace orvalia
