// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace orvalia {

namespace {

constexpr auto kGeometryKey = "window/geometry";

// The area that holds the larger part of the rectangle; none when it lies on no screen at all.
std::optional<QRect> areaHolding(const QRect& rect, const QList<QRect>& areas) {
    std::optional<QRect> best;
    qint64 bestOverlap = 0;
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(rect);
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = area;
        }
    }
    // Less than half on screen: a screen was removed or rearranged since.
    if (!best || bestOverlap * 2 < qint64(rect.width()) * rect.height()) {
        return std::nullopt;
    }
    return best;
}

QSize fitted(QSize wanted, QSize minimum, const QRect& area) {
    const int width = std::min(std::max(wanted.width(), minimum.width()), area.width());
    const int height = std::min(std::max(wanted.height(), minimum.height()), area.height());
    return {std::max(width, 1), std::max(height, 1)};
}

}  // namespace

WindowPlace placeWindow(std::optional<QRect> saved, QSize natural, QSize minimum,
                        const QList<QRect>& availableAreas, QRect primaryArea) {
    if (saved && saved->isValid()) {
        if (const auto area = areaHolding(*saved, availableAreas)) {
            const QSize size = fitted(saved->size(), minimum, *area);
            const int x = std::clamp(saved->x(), area->left(), area->right() + 1 - size.width());
            const int y = std::clamp(saved->y(), area->top(), area->bottom() + 1 - size.height());
            return {QRect(QPoint(x, y), size), true};
        }
    }
    if (!primaryArea.isValid()) {
        return {QRect(QPoint(0, 0), natural), false};
    }
    const QSize size = fitted(natural, minimum, primaryArea);
    // Centred on the primary screen until the window manager places it.
    const QPoint topLeft(primaryArea.left() + (primaryArea.width() - size.width()) / 2,
                         primaryArea.top() + (primaryArea.height() - size.height()) / 2);
    return {QRect(topLeft, size), false};
}

WindowPlacement::WindowPlacement(QSettings* settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

WindowPlace WindowPlacement::initialPlace(QSize natural, QSize minimum) const {
    std::optional<QRect> saved;
    const QRect stored = settings_->value(QString::fromLatin1(kGeometryKey)).toRect();
    if (stored.isValid()) {
        saved = stored;
    }
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    return placeWindow(saved, natural, minimum, areas,
                       primary != nullptr ? primary->availableGeometry() : QRect());
}

void WindowPlacement::follow(QWindow* window) {
    window_ = window;
    frameChecked_ = false;
    window->installEventFilter(this);
}

void WindowPlacement::save() const {
    if (window_ == nullptr || window_->windowStates() != Qt::WindowNoState) {
        return;  // a maximised or full-screen window keeps the place it had before
    }
    settings_->setValue(QString::fromLatin1(kGeometryKey), window_->geometry());
    settings_->sync();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Expose && !frameChecked_ && window_->isExposed()) {
            frameChecked_ = true;
            fitFrame();
        } else if (event->type() == QEvent::Close) {
            save();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::fitFrame() {
    const QScreen* screen = window_->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    const int overflow = frame.height() - area.height();
    if (overflow > 0) {
        window_->resize(window_->width(), std::max(window_->height() - overflow, 1));
    }
    const QRect after = window_->frameGeometry();
    if (after.bottom() > area.bottom() || after.top() < area.top()) {
        window_->setFramePosition(
            QPoint(after.left(), std::max(area.top(), area.bottom() + 1 - after.height())));
    }
}

}  // namespace orvalia
