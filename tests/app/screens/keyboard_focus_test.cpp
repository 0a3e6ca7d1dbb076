// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The keyboard on the main screen: the focus ring's contrast.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "catalogs.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

// Screenshots at twice the scale get a name of their own.
QString shotName(const QString& name) {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == "1" ? name : name + QStringLiteral("@") + scale + "x";
}

// Tab until the item has focus; false if it never gets it within a round of the window.
bool tabTo(ScreenHarness& app, const QQuickItem* item) {
    for (int i = 0; i < 8 && !item->hasActiveFocus(); ++i) {
        app.key(Qt::Key_Tab);
    }
    return item->hasActiveFocus();
}

double luminance(QColor colour) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The light or dark desktop palette while it lives.
class Palette {
public:
    explicit Palette(bool dark) : saved_(QGuiApplication::palette()) {
        QPalette palette = saved_;
        const QColor window = dark ? QColor(0x24, 0x24, 0x24) : QColor(0xEF, 0xEF, 0xEF);
        const QColor text = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Window, window);
            palette.setColor(group, QPalette::WindowText, text);
        }
        QGuiApplication::setPalette(palette);
    }
    ~Palette() { QGuiApplication::setPalette(saved_); }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

private:
    QPalette saved_;
};

// The ring is two colours far apart (the text colour outside, the window's inside), so one of
// them stands out against whatever lies next to it; measured on screen at the ring's left edge,
// next to each button's fill, in the light and the dark appearance.
TEST(FocusRing, StandsOutNextToEveryButtonInBothAppearances) {
    for (const bool dark : {false, true}) {
        const Palette palette(dark);
        ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
        ASSERT_TRUE(app.waitUntilLoaded());
        for (const char* name : {"pickerButton", "installButton"}) {
            const std::string what = std::string(name) + (dark ? ", dark" : ", light");
            QQuickItem* button = app.find(name);
            ASSERT_TRUE(tabTo(app, button)) << what;
            ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::focusMarkShown(button); }))
                << what;
            const auto* mark = button->findChild<QQuickItem*>("focusMark");
            const QImage image = app.window().grabWindow();
            const double scale = image.devicePixelRatio();
            const QPointF edge = mark->mapToScene(QPointF(0, mark->height() / 2));
            auto at = [&](double dx) {
                return image.pixelColor(QPoint(static_cast<int>((edge.x() + dx) * scale),
                                               static_cast<int>(edge.y() * scale)));
            };
            const QColor ring = at(1);
            const QColor halo = at(2.5);
            const QColor fill = at(6);  // the button's own fill, inside the ring
            EXPECT_GE(contrast(ring, halo), 9.0) << what << ": ring " << ring.name().toStdString()
                                                 << ", inner line " << halo.name().toStdString();
            EXPECT_GE(std::max(contrast(ring, fill), contrast(halo, fill)), 3.0)
                << what << ": fill " << fill.name().toStdString();
            app.screenshot(
                shotName(QStringLiteral("focus-ring-%1-%2")
                             .arg(QString::fromLatin1(name),
                                  dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        }
    }
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    // A private cache folder: the tests' catalogs never reach the user's own.
    std::string folder = (std::filesystem::temp_directory_path() / "orvalia-focus-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    const int status = orvalia::testing::runScreenTests(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
