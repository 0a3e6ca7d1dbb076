// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace orvalia {

// Whether focus marks show, as on a desktop: from the first key press on, until the next mouse
// button press or touch. A control the user reached with the keyboard shows its mark however it
// got focus (Tab, a closing sheet handing focus back, a button enabled again); a click leaves
// no stray mark.
class FocusVisibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool keyboardUsed READ keyboardUsed NOTIFY keyboardUsedChanged)

public:
    explicit FocusVisibility(QObject* parent = nullptr);

    bool keyboardUsed() const { return keyboardUsed_; }

signals:
    void keyboardUsedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setKeyboardUsed(bool used);

    bool keyboardUsed_ = false;
};

}  // namespace orvalia
