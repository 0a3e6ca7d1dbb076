// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvalia {

// Tells when the machine's network comes back: the callback runs once for each change from
// "no network" to "network", never for a change that keeps the network up (a new route, a
// second interface), so a burst of reports starts at most one reaction.
class NetworkMonitor {
public:
    using Callback = std::function<void()>;

    virtual ~NetworkMonitor() = default;

    void setOnNetworkBack(Callback callback) { onBack_ = std::move(callback); }
    bool available() const { return available_; }

protected:
    explicit NetworkMonitor(bool available) : available_(available) {}
    // A report from the platform: whether the network is up now.
    void networkChanged(bool available);

private:
    bool available_;
    Callback onBack_;
};

// A monitor whose reports come from its owner: for tests, and wherever no real one can change.
class ManualNetworkMonitor final : public NetworkMonitor {
public:
    explicit ManualNetworkMonitor(bool available = true) : NetworkMonitor(available) {}
    void report(bool available) { networkChanged(available); }
};

// GIO's network monitor (NetworkManager's view where it runs, the kernel's routes otherwise).
// Its reports arrive on the thread-default GLib main context of the thread that creates it,
// which for the app is the main thread's event loop.
std::unique_ptr<NetworkMonitor> makeGioNetworkMonitor();

// Whether a request that can wait for a better moment should go out now.
enum class NetworkUse {
    Allowed,
    Metered,      // the connection is metered (NetworkManager's view, where it runs)
    Unreachable,  // no route to the URL's host, or its name does not resolve
};
// GIO's network monitor on the URL's host and port. With a proxy in the environment (the
// variables libcurl honours), reaching the host is the proxy's business: only the metered test
// is made. Blocks while the host's name is resolved.
NetworkUse networkUseFor(const std::string& url);

}  // namespace orvalia
