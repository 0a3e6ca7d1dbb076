// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The app's colours from the desktop's preference and Qt's palette. The preference comes from a
// stand-in for the portal here; the real portal is read in desktop_appearance_test and, with the
// window, in wayland_screen_test.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <memory>
#include <utility>

#include "app/appearance.h"
#include "platform/desktop_appearance.h"
#include "screen_test_main.h"

namespace orvalia {
namespace {

// A preference that the test gives and changes.
class GivenPreference final : public DesktopAppearance {
public:
    explicit GivenPreference(AppearancePreference preference) : preference_(preference) {}

    AppearancePreference preference() const override { return preference_; }
    void setOnChange(OnChange onChange) override { onChange_ = std::move(onChange); }

    void change(AppearancePreference preference) {
        preference_ = preference;
        if (onChange_) {
            onChange_(preference_);
        }
    }

private:
    AppearancePreference preference_;
    OnChange onChange_;
};

// The light or dark desktop palette while it lives.
class Palette {
public:
    explicit Palette(bool dark) : saved_(QGuiApplication::palette()) {
        QPalette palette = saved_;
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Window, window(dark));
            palette.setColor(group, QPalette::WindowText, text(dark));
        }
        QGuiApplication::setPalette(palette);
    }
    ~Palette() { QGuiApplication::setPalette(saved_); }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    static QColor window(bool dark) {
        return dark ? QColor(0x24, 0x24, 0x24) : QColor(0xEF, 0xEF, 0xEF);
    }
    static QColor text(bool dark) {
        return dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x11, 0x11, 0x11);
    }

private:
    QPalette saved_;
};

TEST(Appearance, TheDesktopsPreferenceDecidesAndThePaletteWhereItHasNone) {
    constexpr auto none = ColorScheme::NoPreference;
    constexpr auto dark = ColorScheme::Dark;
    constexpr auto light = ColorScheme::Light;
    const struct {
        const char* what;
        bool paletteDark;
        AppearancePreference preference;
        bool dark;
        QColor primary;
        QColor window;
    } table[] = {
        // The palette's own colours where it is of the kind asked for.
        {"no preference, light palette",
         false,
         {none, false},
         false,
         Palette::text(false),
         Palette::window(false)},
        {"no preference, dark palette",
         true,
         {none, false},
         true,
         Palette::text(true),
         Palette::window(true)},
        {"dark asked, dark palette",
         true,
         {dark, false},
         true,
         Palette::text(true),
         Palette::window(true)},
        {"light asked, light palette",
         false,
         {light, false},
         false,
         Palette::text(false),
         Palette::window(false)},
        // The phone's label and background colours where it is not.
        {"dark asked, light palette", false, {dark, false}, true, Qt::white, Qt::black},
        {"light asked, dark palette", true, {light, false}, false, Qt::black, Qt::white},
    };
    for (const auto& row : table) {
        const Palette palette(row.paletteDark);
        Appearance appearance;
        appearance.followDesktop(std::make_shared<GivenPreference>(row.preference));
        EXPECT_EQ(appearance.dark(), row.dark) << row.what;
        EXPECT_EQ(appearance.primary(), row.primary) << row.what;
        EXPECT_EQ(appearance.windowBackground(), row.window) << row.what;
        EXPECT_FALSE(appearance.highContrast()) << row.what;
    }
}

// High contrast draws the faint texts, lines and fills stronger; a change applies at once, and
// one that changes nothing is not announced.
TEST(Appearance, FollowsChangesAndHighContrast) {
    const Palette palette(false);
    auto given = std::make_shared<GivenPreference>(AppearancePreference{});
    Appearance appearance;
    appearance.followDesktop(given);
    const QSignalSpy changed(&appearance, &Appearance::changed);
    const double secondary = appearance.secondary().alphaF();
    const double separator = appearance.separator().alphaF();
    const double track = appearance.switchTrack().alphaF();

    given->change({.colorScheme = ColorScheme::Dark, .highContrast = true});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(appearance.dark());
    EXPECT_TRUE(appearance.highContrast());
    EXPECT_GT(appearance.secondary().alphaF(), secondary);
    EXPECT_GT(appearance.separator().alphaF(), separator);
    EXPECT_GT(appearance.switchTrack().alphaF(), track);

    given->change({.colorScheme = ColorScheme::Dark, .highContrast = true});
    EXPECT_EQ(changed.count(), 1);
    given->change({});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(appearance.dark());
    EXPECT_DOUBLE_EQ(appearance.secondary().alphaF(), secondary);

    // A preference no longer followed changes nothing.
    appearance.followDesktop(nullptr);
    given->change({.colorScheme = ColorScheme::Dark, .highContrast = false});
    EXPECT_FALSE(appearance.dark());
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
