// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QWindow>

#include <optional>

namespace orvalia {

// Where the window opens, in screen coordinates of its client area (without the frame).
struct WindowPlace {
    QRect geometry;
    // False: only the size is set and the window manager picks the position.
    bool positioned = false;
};

// The last place when it still lies mostly on one of the screens (cut to that screen's available
// area); otherwise the natural size, no wider nor taller than the primary screen's available area
// and no smaller than the minimum unless the screen is.
WindowPlace placeWindow(std::optional<QRect> saved, QSize natural, QSize minimum,
                        const QList<QRect>& availableAreas, QRect primaryArea);

// Restores the window's last size and position from the settings and stores them again when the
// window closes; once the window manager has added its frame, shrinks the window if the frame
// would reach past the screen's available height.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    explicit WindowPlacement(QSettings* settings, QObject* parent = nullptr);

    // The place to open the window at, from the settings and the screens there are now.
    WindowPlace initialPlace(QSize natural, QSize minimum) const;
    // Keeps watch over the window: the frame check once it is exposed, the save when it closes.
    void follow(QWindow* window);
    // Stores the window's current place.
    void save() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitFrame();

    QSettings* settings_;
    QPointer<QWindow> window_;
    bool frameChecked_ = false;
};

}  // namespace orvalia
