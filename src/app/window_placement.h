// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QVariantMap>
#include <QWindow>

#include <optional>

namespace orvalia {

// What the window keeps of its place from one run to the next.
struct SavedPlace {
    // The size it had, or was meant to have, in its normal state (neither maximised nor
    // minimised).
    QSize size;
    // Its position, in screen coordinates of its client area; none where the window system
    // tells a window no position (Wayland).
    std::optional<QPoint> position;
    bool maximized = false;
};

// The screens as the window system shows them to a window.
struct Desktop {
    // Each screen's area that the desktop's panels leave free.
    QList<QRect> availableAreas;
    QRect primaryArea;
    // X11 tells a window its position and the area that panels leave free; Wayland tells
    // neither, and its available areas are the whole screens.
    bool tellsPositions = true;
};

// Where the window opens, in screen coordinates of its client area (without the frame).
struct WindowPlace {
    QRect geometry;
    // False: only the size is set and the window manager picks the position.
    bool positioned = false;
    bool maximized = false;
    // The size that `geometry` was cut from to fit the screen: the last size, or the natural one.
    QSize meant;

    // The window's properties that give it this place when it is made (Main.qml's window).
    QVariantMap windowProperties() const;
};

// Whether the app's windows show through a Wayland compositor, which tells a window neither its
// position nor that it was minimised, rather than on X11.
bool onWayland();

// The part of a screen's available area that the window may fill. Where the desktop does not
// tell where its panels are (Wayland), an eighth of the height is left free for them.
QRect usableArea(QRect availableArea, bool tellsPositions);

// The last place when it still lies mostly on one of the screens (cut to that screen's usable
// area); a last size without a position on the primary screen, cut to it; otherwise the natural
// size, no wider nor taller than the primary screen's usable area and no smaller than the
// minimum unless the screen is. A last maximised state is kept.
WindowPlace placeWindow(const std::optional<SavedPlace>& saved, QSize natural, QSize minimum,
                        const Desktop& desktop);

// Restores the window's last size, position and maximised state from the settings and stores
// them again when the window closes; once the window manager has added its frame, shrinks the
// window if the frame would reach past the screen's usable height. On Wayland no position is
// stored. A size that the app cut to fit a small screen is stored as the size it was cut from,
// so the window has it again on a larger screen.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    explicit WindowPlacement(QSettings* settings, QObject* parent = nullptr);

    // The place to open the window at, from the settings and the screens there are now.
    WindowPlace initialPlace(QSize natural, QSize minimum);
    // Keeps watch over the window: the frame check once it is exposed, the save when it closes.
    void follow(QWindow* window);
    // Stores the window's current place.
    void save() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<SavedPlace> savedPlace() const;
    void fitFrame();

    QSettings* settings_;
    QPointer<QWindow> window_;
    bool frameChecked_ = false;
    bool tellsPositions_;
    // The size the window was meant to have, and the size the app gave it after cutting that
    // to the screen: while the window keeps the second, the first is what is stored.
    QSize meant_;
    QSize given_;
};

}  // namespace orvalia
