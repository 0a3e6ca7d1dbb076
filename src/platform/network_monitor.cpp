// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/network_monitor.h"

#include <gio/gio.h>

#include <cstdlib>

namespace orvalia {

// The comparison uses the old value before it is overwritten, so only a change from down to up
// runs the callback: with the network up, further reports of true run nothing, while false
// followed by true runs it once. Without a callback set, only the state is updated.
void NetworkMonitor::networkChanged(bool available) {
    const bool cameBack = available && !available_;
    available_ = available;
    if (cameBack && onBack_) {
        onBack_();
    }
}

namespace {

class GioNetworkMonitor final : public NetworkMonitor {
public:
    // The starting availability is read from the monitor itself, and the monitor gets a reference
    // of its own, released in the destructor.
    explicit GioNetworkMonitor(GNetworkMonitor* monitor)
        : NetworkMonitor(g_network_monitor_get_network_available(monitor) != FALSE),
          monitor_(G_NETWORK_MONITOR(g_object_ref(monitor))) {
        handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(&changed), this);
    }

    ~GioNetworkMonitor() override {
        // The handler is disconnected before the reference is dropped, so no signal can reach this
        // object once it is destroyed.
        g_signal_handler_disconnect(monitor_, handler_);
        g_object_unref(monitor_);
    }

    GioNetworkMonitor(const GioNetworkMonitor&) = delete;
    GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

private:
    // `self` is the `this` given at connection, which stays valid until the destructor
    // disconnects.
    static void changed(GNetworkMonitor*, gboolean available, gpointer self) {
        static_cast<GioNetworkMonitor*>(self)->networkChanged(available != FALSE);
    }

    GNetworkMonitor* monitor_;
    gulong handler_ = 0;
};

}  // namespace

std::unique_ptr<NetworkMonitor> makeGioNetworkMonitor() {
    return std::make_unique<GioNetworkMonitor>(g_network_monitor_get_default());
}

namespace {

// Only the variables that apply to HTTPS requests count; one that is set but empty counts as
// absent.
bool proxyInEnvironment() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

NetworkUse networkUseFor(const std::string& url) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    // The metered test comes first, so a metered connection reports Metered even when the host
    // could not be reached.
    if (g_network_monitor_get_network_metered(monitor) != FALSE) {
        return NetworkUse::Metered;
    }
    if (proxyInEnvironment()) {
        return NetworkUse::Allowed;
    }
    // Port 443 applies when the URL names none; a URL that cannot be parsed counts as Unreachable.
    GSocketConnectable* address = g_network_address_parse_uri(url.c_str(), 443, nullptr);
    if (address == nullptr) {
        return NetworkUse::Unreachable;
    }
    const gboolean reachable = g_network_monitor_can_reach(monitor, address, nullptr, nullptr);
    g_object_unref(address);
    return reachable != FALSE ? NetworkUse::Allowed : NetworkUse::Unreachable;
}

}  // namespace orvalia
