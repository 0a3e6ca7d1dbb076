// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace orvalia {

namespace {

// The keys that save() writes and savedPlace() reads; on Wayland the position key is never
// written, so it is left as it was.
constexpr auto kSizeKey = "window/size";
constexpr auto kPositionKey = "window/position";
constexpr auto kMaximizedKey = "window/maximized";
// Earlier versions kept the client area's rectangle, position and size, under one key.
constexpr auto kOldGeometryKey = "window/geometry";

// Where panels cannot be seen, the share of a screen's height left free for them.
constexpr int kUnseenPanelsShare = 8;

// The area that holds the larger part of the rectangle; none when it lies on no screen at all.
std::optional<QRect> areaHolding(const QRect& rect, const QList<QRect>& areas) {
    // Picks the area with the largest overlap; the strict comparison lets the earlier area win a
    // tie and never picks an area the rectangle does not touch.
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
        // For an 800×600 rectangle whose best overlap is 200×600, twice 120000 is 240000, below
        // 480000, so the saved place is dropped.
        return std::nullopt;
    }
    return best;
}

// Raises the wanted size to the minimum first and caps it at the area after, so a screen smaller
// than the minimum wins; with minimum 640×480, 1200×900 becomes 1024×700 in a 1024×700 area.
QSize fitted(QSize wanted, QSize minimum, const QRect& area) {
    const int width = std::min(std::max(wanted.width(), minimum.width()), area.width());
    const int height = std::min(std::max(wanted.height(), minimum.height()), area.height());
    return {std::max(width, 1), std::max(height, 1)};
}

// A window of `size` in the middle of `area`, until the window manager places it.
QRect centred(QSize size, const QRect& area) {
    // Integer halves of the leftover space: 1024×700 in a 1920×1040 area at 0,0 starts at 448,170.
    return {QPoint(area.left() + (area.width() - size.width()) / 2,
                   area.top() + (area.height() - size.height()) / 2),
            size};
}

}  // namespace

// Width and height are always set; x and y only when positioned, so otherwise the window manager
// places the window.
QVariantMap WindowPlace::windowProperties() const {
    QVariantMap properties{{QStringLiteral("width"), geometry.width()},
                           {QStringLiteral("height"), geometry.height()}};
    if (positioned) {
        properties.insert(QStringLiteral("x"), geometry.x());
        properties.insert(QStringLiteral("y"), geometry.y());
    }
    if (maximized) {
        properties.insert(QStringLiteral("visibility"), QVariant::fromValue(QWindow::Maximized));
    }
    return properties;
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect usableArea(QRect availableArea, bool tellsPositions) {
    if (tellsPositions) {
        return availableArea;
    }
    // Cuts from the bottom and keeps the top: a 1080-pixel height loses 1080 / 8 = 135 and becomes
    // 945.
    availableArea.setHeight(availableArea.height() - availableArea.height() / kUnseenPanelsShare);
    return availableArea;
}

WindowPlace placeWindow(const std::optional<SavedPlace>& saved, QSize natural, QSize minimum,
                        const Desktop& desktop) {
    const bool maximized = saved && saved->maximized;
    if (saved && saved->size.isValid()) {
        // The size before any cut to a screen, raised to the minimum; save() stores it back while
        // the window keeps the cut size.
        const QSize meant = saved->size.expandedTo(minimum);
        // When a saved position lies mostly off every screen, this branch returns nothing and the
        // saved size is dropped too: the natural size is centred below.
        if (saved->position && desktop.tellsPositions) {
            if (const auto area =
                    areaHolding(QRect(*saved->position, saved->size), desktop.availableAreas)) {
                const QSize size = fitted(saved->size, minimum, *area);
                // fitted() keeps the size within the area, so the clamp's upper bound is never
                // below its lower one; in an area 0..1919 a 1200-wide window gets x from 0 to 720.
                const int x = std::clamp(saved->position->x(), area->left(),
                                         area->right() + 1 - size.width());
                const int y = std::clamp(saved->position->y(), area->top(),
                                         area->bottom() + 1 - size.height());
                return {QRect(QPoint(x, y), size), true, maximized, meant};
            }
        } else if (desktop.primaryArea.isValid()) {
            const QRect area = usableArea(desktop.primaryArea, desktop.tellsPositions);
            return {centred(fitted(saved->size, minimum, area), area), false, maximized, meant};
        }
    }
    if (!desktop.primaryArea.isValid()) {
        return {QRect(QPoint(0, 0), natural), false, maximized, natural};
    }
    const QRect area = usableArea(desktop.primaryArea, desktop.tellsPositions);
    return {centred(fitted(natural, minimum, area), area), false, maximized, natural};
}

WindowPlacement::WindowPlacement(QSettings* settings, QObject* parent)
    : QObject(parent), settings_(settings), tellsPositions_(!onWayland()) {}

// The separate keys come first; the old single rectangle is read only when no valid size was
// stored, and then also replaces any stored position.
std::optional<SavedPlace> WindowPlacement::savedPlace() const {
    SavedPlace saved;
    saved.maximized = settings_->value(QString::fromLatin1(kMaximizedKey), false).toBool();
    saved.size = settings_->value(QString::fromLatin1(kSizeKey)).toSize();
    const QVariant position = settings_->value(QString::fromLatin1(kPositionKey));
    if (position.isValid()) {
        saved.position = position.toPoint();
    }
    if (!saved.size.isValid()) {
        const QRect old = settings_->value(QString::fromLatin1(kOldGeometryKey)).toRect();
        if (old.isValid()) {
            saved.size = old.size();
            saved.position = old.topLeft();
        }
    }
    if (!saved.size.isValid() && !saved.maximized) {
        return std::nullopt;
    }
    return saved;
}

// Also sets meant_ and given_, which save() and fitFrame() compare against; they hold nothing
// useful until this runs.
WindowPlace WindowPlacement::initialPlace(QSize natural, QSize minimum) {
    Desktop desktop{
        .availableAreas = {}, .primaryArea = QRect(), .tellsPositions = tellsPositions_};
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop.availableAreas.append(screen->availableGeometry());
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        desktop.primaryArea = primary->availableGeometry();
    }
    const WindowPlace place = placeWindow(savedPlace(), natural, minimum, desktop);
    meant_ = place.meant;
    given_ = place.geometry.size();
    return place;
}

void WindowPlacement::follow(QWindow* window) {
    window_ = window;
    // An already exposed window gets its frame check now; otherwise the filter runs it on the
    // first Expose that finds the window exposed.
    frameChecked_ = window->isExposed();
    window->installEventFilter(this);
    if (frameChecked_) {
        fitFrame();
    }
}

void WindowPlacement::save() const {
    if (window_ == nullptr) {
        return;
    }
    const Qt::WindowStates states = window_->windowStates() & ~Qt::WindowActive;
    settings_->setValue(QString::fromLatin1(kMaximizedKey), bool(states & Qt::WindowMaximized));
    // A maximised, minimised or full-screen window keeps the size and position it had before.
    if (states == Qt::WindowNoState) {
        const QRect geometry = window_->geometry();
        // While the window keeps the size the app cut it to, the uncut size is stored: meant
        // 1400×1000, given 1366×728, still 1366×728, stores 1400×1000.
        settings_->setValue(QString::fromLatin1(kSizeKey),
                            geometry.size() == given_ ? meant_ : geometry.size());
        // Wayland gives every window the position 0,0.
        if (tellsPositions_) {
            settings_->setValue(QString::fromLatin1(kPositionKey), geometry.topLeft());
        }
        settings_->remove(QString::fromLatin1(kOldGeometryKey));
    }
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
    // A maximised, minimised or full-screen window is left as it is.
    if (screen == nullptr || (window_->windowStates() & ~Qt::WindowActive) != Qt::WindowNoState) {
        return;
    }
    const QRect area = usableArea(screen->availableGeometry(), tellsPositions_);
    const QRect frame = window_->frameGeometry();
    // How far the frame reaches past the usable height: a 970-pixel window in a 1000-pixel frame
    // on a 945-pixel area overflows by 55 and becomes 915 tall.
    const int overflow = frame.height() - area.height();
    if (overflow > 0) {
        const QSize size(window_->width(), std::max(window_->height() - overflow, 1));
        // Still cut to fit, so still stored as the size it was cut from.
        if (window_->size() == given_) {
            given_ = size;
        }
        window_->resize(size);
    }
    if (!tellsPositions_) {
        return;  // the compositor places the window
    }
    const QRect after = window_->frameGeometry();
    // Moves the frame up until its bottom fits, but never above the area's top: a 900-tall frame
    // at top 300 in area 0..1039 moves to top 140.
    if (after.bottom() > area.bottom() || after.top() < area.top()) {
        window_->setFramePosition(
            QPoint(after.left(), std::max(area.top(), area.bottom() + 1 - after.height())));
    }
}

}  // namespace orvalia
