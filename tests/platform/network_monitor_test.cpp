// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// GIO's network monitor as the app uses it. The machine's network cannot be taken down here, so
// the changes are the monitor's own "network-changed" signal, emitted on the real object.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/network_monitor.h"

namespace orvalia {
namespace {

void emitChange(bool available) {
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed",
                          available ? TRUE : FALSE);
}

TEST(GioNetworkMonitor, CallsBackOnceForEachReturnOfTheNetwork) {
    std::unique_ptr<NetworkMonitor> monitor = makeGioNetworkMonitor();
    EXPECT_EQ(monitor->available(),
              g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE);
    int back = 0;
    monitor->setOnNetworkBack([&] { ++back; });

    emitChange(false);
    EXPECT_FALSE(monitor->available());
    EXPECT_EQ(back, 0);
    emitChange(true);
    EXPECT_EQ(back, 1);
    emitChange(true);  // a new route, a second interface: the network was up already
    EXPECT_EQ(back, 1);
    emitChange(false);
    emitChange(false);
    emitChange(true);
    EXPECT_EQ(back, 2);
}

TEST(GioNetworkMonitor, AGoneMonitorHearsNothingMore) {
    int back = 0;
    {
        std::unique_ptr<NetworkMonitor> monitor = makeGioNetworkMonitor();
        monitor->setOnNetworkBack([&] { ++back; });
        emitChange(false);
    }
    emitChange(true);  // would reach a destroyed object if it were still connected
    EXPECT_EQ(back, 0);
}

}  // namespace
}  // namespace orvalia
