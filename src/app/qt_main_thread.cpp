// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/qt_main_thread.h"

#include <QMetaObject>

namespace orvalia {

QtMainThread::QtMainThread(QObject* anchor) : shared_(std::make_shared<Shared>()) {
    shared_->anchor = anchor;
    // The anchor's destruction runs on its own thread; from then on every post is dropped.
    QObject::connect(anchor, &QObject::destroyed, [shared = shared_] {
        const std::lock_guard lock(shared->mutex);
        shared->anchor = nullptr;
    });
}

void QtMainThread::post(Block block) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->anchor == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(shared_->anchor, std::move(block), Qt::QueuedConnection);
}

}  // namespace orvalia
