// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/queue_main_thread.h"

namespace orvalia::testing {

void QueueMainThread::post(Block block) {
    {
        const std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    // The lock is released before notifying, and notify_all wakes both runUntil and waitForPosted
    // waiters.
    arrived_.notify_all();
}

bool QueueMainThread::runUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds patience) {
    // `done` is checked before each block, so this returns true at once if it already holds.
    while (!done()) {
        Block block;
        {
            std::unique_lock lock(mutex_);
            if (!arrived_.wait_for(lock, patience, [this] { return !blocks_.empty(); })) {
                // When the wait times out, `done` is checked one last time, since it may depend on
                // more than the queue.
                return done();
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        // The block runs outside the lock, so it may post further blocks without deadlocking.
        block();
    }
    return true;
}

bool QueueMainThread::waitForPosted(std::size_t count, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    // `count` is compared with the blocks queued now, not with the total ever posted, so blocks
    // already run do not count.
    return arrived_.wait_for(lock, patience, [&] { return blocks_.size() >= count; });
}

std::size_t QueueMainThread::runPending() {
    std::deque<Block> blocks;
    {
        const std::lock_guard lock(mutex_);
        // Swapping takes only the current batch; blocks posted while it runs wait for the next
        // call.
        blocks.swap(blocks_);
    }
    for (Block& block : blocks) {
        block();
    }
    return blocks.size();
}

std::size_t QueueMainThread::queued() const {
    const std::lock_guard lock(mutex_);
    return blocks_.size();
}

}  // namespace orvalia::testing
