// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/focus_visibility.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace orvalia {

namespace {

bool isModifier(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return true;
        default:
            return false;
    }
}

}  // namespace

FocusVisibility::FocusVisibility(QObject* parent) : QObject(parent) {
    // Key and mouse events reach the window first, popups included.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

bool FocusVisibility::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            // A modifier alone (Ctrl held for a Ctrl+click) is no keyboard use yet.
            if (!isModifier(static_cast<QKeyEvent*>(event)->key())) {
                setKeyboardUsed(true);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            setKeyboardUsed(false);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusVisibility::setKeyboardUsed(bool used) {
    if (used == keyboardUsed_) {
        return;
    }
    keyboardUsed_ = used;
    emit keyboardUsedChanged();
}

}  // namespace orvalia
