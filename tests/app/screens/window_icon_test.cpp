// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The window's icon as an X11 window manager and task switcher read it: the _NET_WM_ICON
// property, images of several sizes drawn from the app's icon. (On Wayland, Qt's title bar draws
// the same icon: wayland_screen_test's screenshots show it.)
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "catalogs.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

// The (width, height) of each image in a _NET_WM_ICON value, and whether any pixel is seen.
struct IconImages {
    std::set<std::pair<std::uint32_t, std::uint32_t>> sizes;
    bool somePixelShows = false;
};

IconImages iconOf(std::uint32_t window) {
    IconImages images;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const char* name = "_NET_WM_ICON";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1U << 20),
        nullptr);
    if (property != nullptr && property->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(property)) / 4;
        for (std::size_t at = 0; at + 2 <= count;) {
            const std::uint32_t width = values[at];
            const std::uint32_t height = values[at + 1];
            const std::size_t pixels = std::size_t(width) * height;
            if (pixels == 0 || at + 2 + pixels > count) {
                break;
            }
            images.sizes.emplace(width, height);
            for (std::size_t i = 0; i < pixels; ++i) {
                images.somePixelShows = images.somePixelShows || (values[at + 2 + i] >> 24) != 0;
            }
            at += 2 + pixels;
        }
    }
    std::free(property);
    std::free(atom);
    xcb_disconnect(connection);
    return images;
}

TEST(WindowIcon, TheWindowManagerGetsTheAppsIcon) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.exposed());
    const IconImages icon = iconOf(static_cast<std::uint32_t>(app.window().winId()));
    EXPECT_TRUE(icon.sizes.contains({32, 32}) && icon.sizes.contains({64, 64}))
        << icon.sizes.size() << " sizes in _NET_WM_ICON";
    EXPECT_TRUE(icon.somePixelShows) << "every pixel of the icon is transparent";
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
