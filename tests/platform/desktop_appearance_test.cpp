// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// The desktop's appearance as the Settings portal tells it, from a portal on this test's own
// session bus (the test runs under dbus-run-session) that python3-dbusmock plays and that
// records what it is asked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/desktop_appearance.h"
#include "platform/glib_main_loop.h"
#include "support/deadline.h"
#include "support/settings_portal.h"

namespace orvalia {
namespace {

using testing::kPatience;
using testing::SettingsPortal;

constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr AppearancePreference kNone{};
constexpr AppearancePreference kDark{.colorScheme = ColorScheme::Dark, .highContrast = false};
constexpr AppearancePreference kLight{.colorScheme = ColorScheme::Light, .highContrast = false};

std::string describe(const AppearancePreference& preference) {
    const char* scheme = preference.colorScheme == ColorScheme::Dark    ? "dark"
                         : preference.colorScheme == ColorScheme::Light ? "light"
                                                                        : "none";
    return std::string(scheme) + (preference.highContrast ? ", high contrast" : "");
}

TEST(DesktopAppearance, ReadsThePortalsPreferenceOnceAtStart) {
    const struct {
        const char* what;
        std::map<std::string, unsigned> settings;
        AppearancePreference expected;
    } table[] = {
        {"dark", {{"color-scheme", 1}}, kDark},
        {"light", {{"color-scheme", 2}}, kLight},
        {"no preference", {{"color-scheme", 0}}, kNone},
        {"a number the portal does not define", {{"color-scheme", 7}}, kNone},
        {"nothing set", {}, kNone},
        {"dark in high contrast",
         {{"color-scheme", 1}, {"contrast", 1}},
         {.colorScheme = ColorScheme::Dark, .highContrast = true}},
        {"high contrast alone",
         {{"contrast", 1}},
         {.colorScheme = ColorScheme::NoPreference, .highContrast = true}},
    };
    for (const auto& row : table) {
        const SettingsPortal portal({.appearance = row.settings});
        ASSERT_TRUE(portal.started()) << "the portal never came on the bus";
        const auto desktop = watchDesktopAppearance();
        EXPECT_EQ(describe(desktop->preference()), describe(row.expected)) << row.what;
        EXPECT_EQ(portal.calls(),
                  std::vector<std::string>{"ReadAll [<['org.freedesktop.appearance']>]"})
            << row.what;
    }
}

// Each change the desktop announces while the window is open, in order; a change to another
// namespace, another key or the same value is no change of the app's.
TEST(DesktopAppearance, FollowsTheChangesThePortalAnnounces) {
    SettingsPortal portal({.appearance = {{"color-scheme", 2}}});
    ASSERT_TRUE(portal.started()) << "the portal never came on the bus";
    GlibMainLoop loop;
    const auto desktop = watchDesktopAppearance();
    ASSERT_EQ(describe(desktop->preference()), describe(kLight));
    std::vector<std::string> seen;
    desktop->setOnChange([&](const AppearancePreference& p) { seen.push_back(describe(p)); });

    const struct {
        const char* settingNamespace;
        const char* key;
        const char* value;
    } steps[] = {
        {kAppearance, "color-scheme", "uint32 1"},
        {"org.gnome.desktop.interface", "color-scheme", "'prefer-light'"},
        {kAppearance, "accent-color", "(0.1, 0.2, 0.3)"},
        {kAppearance, "color-scheme", "uint32 1"},
        {kAppearance, "contrast", "uint32 1"},
        {kAppearance, "color-scheme", "'dark'"},
        {kAppearance, "contrast", "uint32 0"},
        {kAppearance, "color-scheme", "uint32 2"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(portal.set(step.settingNamespace, step.key, step.value)) << step.key;
    }
    // The portal's signals arrive in the order it sent them: once the last change is in, every
    // one before it was taken or passed over.
    const std::vector<std::string> expected = {"dark", "dark, high contrast", "none, high contrast",
                                               "none", "light"};
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() >= expected.size(); }, kPatience))
        << "only " << seen.size() << " changes arrived";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(describe(desktop->preference()), describe(kLight));
}

TEST(DesktopAppearance, WithoutAPortalThereIsNoPreference) {
    const auto desktop = watchDesktopAppearance();
    EXPECT_EQ(describe(desktop->preference()), describe(kNone));
}

// A portal that is still starting holds the window back for a second at most; its answer, when
// it comes, applies. One whose watcher is gone by then reaches nobody.
TEST(DesktopAppearance, ALateAnswerAppliesWhenItComes) {
    SettingsPortal portal({.appearance = {{"color-scheme", 1}}, .answerDelay = 2});
    ASSERT_TRUE(portal.started()) << "the portal never came on the bus";
    GlibMainLoop loop;
    watchDesktopAppearance().reset();
    const auto desktop = watchDesktopAppearance();
    EXPECT_EQ(describe(desktop->preference()), describe(kNone));
    bool changed = false;
    desktop->setOnChange([&](const AppearancePreference&) { changed = true; });
    EXPECT_TRUE(loop.runUntil([&] { return changed; }, kPatience))
        << "the late answer never applied";
    EXPECT_EQ(describe(desktop->preference()), describe(kDark));
}

}  // namespace
}  // namespace orvalia
