// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <utility>

namespace orvalia {

namespace {

// Works on its own copy, so `primary_` keeps full opacity; e.g. `withAlpha(primary_, 0.6)` is the
// text colour at 60% opacity.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

// The colours exist from construction, from the palette and an empty preference; without a
// QCoreApplication, later palette changes are not followed.
Appearance::Appearance(QObject* parent) : QObject(parent) {
    update();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

// The desktop object is shared and may outlive this one, so its callback, which captures `this`,
// is cleared before this object goes.
Appearance::~Appearance() {
    if (desktop_) {
        desktop_->setOnChange({});
    }
}

// The old desktop's callback is cleared first for the same reason; the new preference is read at
// once so `update` does not wait for the desktop's next change.
void Appearance::followDesktop(std::shared_ptr<DesktopAppearance> desktop) {
    if (desktop_) {
        desktop_->setOnChange({});
    }
    desktop_ = std::move(desktop);
    preference_ = desktop_ ? desktop_->preference() : AppearancePreference{};
    if (desktop_) {
        desktop_->setOnChange([this](const AppearancePreference& preference) {
            preference_ = preference;
            update();
        });
    }
    update();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    // Always forwards, so the palette event still reaches everyone else.
    return QObject::eventFilter(watched, event);
}

// Example: palette with black text on white gives `paletteDark` false; a Dark preference makes
// `dark` true, so text and window become the fixed light-on-dark pair.
void Appearance::update() {
    const QPalette palette = QGuiApplication::palette();
    QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    QColor window = palette.color(QPalette::Active, QPalette::Window);
    // Dark appearance: light text on a dark window.
    const bool paletteDark = text.lightnessF() > window.lightnessF();
    bool dark = paletteDark;
    if (preference_.colorScheme != ColorScheme::NoPreference) {
        dark = preference_.colorScheme == ColorScheme::Dark;
    }
    // Qt 6.4's own palette does not follow the desktop's setting: where the two differ, the
    // phone's label and background colours of the appearance asked for.
    if (dark != paletteDark) {
        text = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00);
        window = dark ? QColor(0x00, 0x00, 0x00) : QColor(0xFF, 0xFF, 0xFF);
    }
    // Repeated palette events with nothing new emit no `changed`, so QML does not re-evaluate
    // every binding.
    if (dark == dark_ && text == primary_ && window == window_ &&
        preference_.highContrast == highContrast_) {
        return;
    }
    dark_ = dark;
    primary_ = text;
    window_ = window;
    highContrast_ = preference_.highContrast;
    emit changed();
}

double Appearance::faint(double normal, double high) const {
    return highContrast_ ? high : normal;
}

QColor Appearance::secondary() const {
    return withAlpha(primary_, faint(0.6, 0.85));
}

QColor Appearance::quaternaryFill() const {
    return withAlpha(primary_, faint(0.18, 0.3));
}

// These depend on `dark_` alone, not on the palette's own colours.
QColor Appearance::groupedBackground() const {
    return dark_ ? QColor(0x00, 0x00, 0x00) : QColor(0xF2, 0xF2, 0xF7);
}

QColor Appearance::cardBackground() const {
    return dark_ ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
}

QColor Appearance::separator() const {
    return withAlpha(primary_, faint(0.15, 0.45));
}

QColor Appearance::switchTrack() const {
    return withAlpha(primary_, faint(0.35, 0.6));
}

}  // namespace orvalia
