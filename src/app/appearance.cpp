// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvalia {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

Appearance::Appearance(QObject* parent) : QObject(parent) {
    readPalette();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        readPalette();
    }
    return QObject::eventFilter(watched, event);
}

void Appearance::readPalette() {
    const QPalette palette = QGuiApplication::palette();
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // Dark appearance: light text on a dark window.
    const bool dark = text.lightnessF() > window.lightnessF();
    if (dark == dark_ && text == primary_ && window == window_) {
        return;
    }
    dark_ = dark;
    primary_ = text;
    window_ = window;
    emit changed();
}

QColor Appearance::secondary() const {
    return withAlpha(primary_, 0.6);
}

QColor Appearance::quaternaryFill() const {
    return withAlpha(primary_, 0.18);
}

QColor Appearance::groupedBackground() const {
    return dark_ ? QColor(0x00, 0x00, 0x00) : QColor(0xF2, 0xF2, 0xF7);
}

QColor Appearance::cardBackground() const {
    return dark_ ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
}

QColor Appearance::separator() const {
    return withAlpha(primary_, 0.15);
}

QColor Appearance::switchTrack() const {
    return withAlpha(primary_, 0.35);
}

}  // namespace orvalia
