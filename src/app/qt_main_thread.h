// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>

#include "platform/main_thread.h"

namespace orvalia {

// The main thread as the Qt event loop sees it: blocks posted from any thread run as queued calls
// on `anchor`'s thread. Once the anchor is gone (the app is shutting down), posted blocks are
// dropped: Qt discards calls queued for a deleted object, and later posts never reach Qt.
class QtMainThread final : public MainThread {
public:
    explicit QtMainThread(QObject* anchor);

    void post(Block block) override;

private:
    struct Shared {
        std::mutex mutex;
        QObject* anchor = nullptr;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvalia
