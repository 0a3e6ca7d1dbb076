// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

#include <memory>

#include "platform/desktop_appearance.h"

namespace orvalia {

// The app's colours. Light or dark as the desktop's appearance setting asks (the Settings
// portal), else as its palette is; "primary" is the palette's text colour where the palette is
// of the same kind. The named colours are fixed, close to the phone's system colours. Follows
// the setting's and the palette's changes while the app runs.
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    // The desktop asks for high contrast: the faint texts, lines and fills are drawn stronger.
    Q_PROPERTY(bool highContrast READ highContrast NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY changed)
    // The faintest level of the foreground style, under the animated background.
    Q_PROPERTY(QColor quaternaryFill READ quaternaryFill NOTIFY changed)
    // The inset-grouped list: the sheet's background, the cards and the lines between rows.
    Q_PROPERTY(QColor groupedBackground READ groupedBackground NOTIFY changed)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    // The track of a switch that is off: dark enough on the card to tell the switch is there.
    Q_PROPERTY(QColor switchTrack READ switchTrack NOTIFY changed)
    // The focus ring: the text colour, with a line of the window's colour along its inside, so
    // that one of the two stands out on any fill and any background.
    Q_PROPERTY(QColor focusMark READ focusMark NOTIFY changed)
    Q_PROPERTY(QColor focusMarkHalo READ focusMarkHalo NOTIFY changed)

    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor pink READ pink CONSTANT)
    Q_PROPERTY(QColor purple READ purple CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)

public:
    explicit Appearance(QObject* parent = nullptr);
    ~Appearance() override;

    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    // Takes the desktop's preference from `desktop` from now on; null: the palette alone decides.
    void followDesktop(std::shared_ptr<DesktopAppearance> desktop);

    bool dark() const { return dark_; }
    bool highContrast() const { return highContrast_; }
    QColor primary() const { return primary_; }
    QColor secondary() const;
    QColor windowBackground() const { return window_; }
    QColor quaternaryFill() const;
    QColor groupedBackground() const;
    QColor cardBackground() const;
    QColor separator() const;
    QColor switchTrack() const;
    QColor focusMark() const { return primary_; }
    QColor focusMarkHalo() const { return window_; }

    static QColor red() { return QColor(0xFF, 0x3B, 0x30); }
    static QColor pink() { return QColor(0xFF, 0x2D, 0x55); }
    static QColor purple() { return QColor(0xAF, 0x52, 0xDE); }
    static QColor orange() { return QColor(0xFF, 0x95, 0x00); }
    static QColor blue() { return QColor(0x00, 0x7A, 0xFF); }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    // A faint colour's opacity over the text colour, raised under high contrast.
    double faint(double normal, double high) const;

    std::shared_ptr<DesktopAppearance> desktop_;
    AppearancePreference preference_;
    bool dark_ = false;
    bool highContrast_ = false;
    QColor primary_;
    QColor window_;
};

}  // namespace orvalia
