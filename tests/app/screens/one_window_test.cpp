// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// One window: orvalia-helper started while the app's window is open brings that window forward
// (on the build a notification announced, loading the catalog again when the window's is older)
// and ends. The open app is this test's, holding the application ID on a private session bus
// (the test runs under dbus-run-session); the later start is the real program. On X11 the window
// answers the launch as a window manager and a launcher see it, on the root window.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalogs.h"
#include "generated/build_config.h"
#include "platform/app_instance.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

// What reaches the X server's root window from clients, as a window manager and a launcher see
// it: requests to activate a window (with their time), and startup notification messages.
class RootWindowMessages {
public:
    RootWindowMessages() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        activeWindow_ = atom("_NET_ACTIVE_WINDOW");
        startupBegin_ = atom("_NET_STARTUP_INFO_BEGIN");
        startupMore_ = atom("_NET_STARTUP_INFO");
    }
    ~RootWindowMessages() { xcb_disconnect(connection_); }
    RootWindowMessages(const RootWindowMessages&) = delete;
    RootWindowMessages& operator=(const RootWindowMessages&) = delete;

    // Takes in what has arrived.
    void read() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                take(*reinterpret_cast<xcb_client_message_event_t*>(event));
            }
            std::free(event);
        }
    }

    // (window, time) of each request to activate a window.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> activations;
    // Each whole startup notification message.
    std::vector<std::string> startupMessages;

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    void take(const xcb_client_message_event_t& message) {
        if (message.type == activeWindow_) {
            activations.emplace_back(message.window, message.data.data32[1]);
        } else if (message.type == startupBegin_ || message.type == startupMore_) {
            if (message.type == startupBegin_) {
                pending_.clear();
            }
            const auto* bytes = reinterpret_cast<const char*>(message.data.data8);
            const std::size_t length = strnlen(bytes, 20);
            pending_.append(bytes, length);
            if (length < 20) {
                startupMessages.push_back(pending_);
            }
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t activeWindow_ = 0;
    xcb_atom_t startupBegin_ = 0;
    xcb_atom_t startupMore_ = 0;
    std::string pending_;
};

TEST(OneWindow, ASecondStartBringsTheOpenWindowForwardOnTheAnnouncedBuildAndEnds) {
    const std::unique_ptr<AppInstance> instance = AppInstance::claim(build::kAppId);
    ASSERT_TRUE(instance->first()) << "another app holds the ID on this test's bus";
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    std::vector<ActivationRequest> requests;
    instance->setOnActivate([&](const ActivationRequest& request) {
        requests.push_back(request);
        app.shell().activate(request);
    });
    // A check saw a catalog with a nightly build after the window had loaded its own.
    app.serveCatalog(catalogOf({{"2.2-nightly.3"}, {"2.1.1"}}));
    const int loads = app.server().requestCount(kCatalogPath);
    const auto seen =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());

    // Another window takes the focus.
    QRasterWindow other;
    other.resize(200, 200);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActive() && !app.window().isActive(); }))
        << "the other window never took the focus";

    QTemporaryDir home;
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        environment.insert(QString::fromLatin1(name), home.path());
    }
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-7"));
    // A launcher's startup notification on X11, with the time of the click that launched.
    environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"),
                       QStringLiteral("launcher-7 \"x\"_TIME4242"));
    RootWindowMessages root;
    second.setProcessEnvironment(environment);
    second.start(
        QStringLiteral(ORVALIA_HELPER),
        {QStringLiteral("--build"), QStringLiteral("2.2-nightly.3"),
         QStringLiteral("--catalog-seen"), QString::number(seen.time_since_epoch().count())});
    // The event loop runs meanwhile: it answers the second start's request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000))
        << "the second start never ended";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // No window and no load: nothing printed, not even the load's failure.
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(second.readAllStandardError(), QByteArray());

    EXPECT_TRUE(QTest::qWaitFor([&] { return app.window().isActive(); }))
        << "the open window never came forward";
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].activationToken, "token-7");
    EXPECT_EQ(requests[0].startupId, "launcher-7 \"x\"_TIME4242");
    // The window asked to be activated at the launch's time, and ended the launch's feedback.
    const auto window = static_cast<std::uint32_t>(app.window().winId());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        root.read();
        return !root.startupMessages.empty() && !root.activations.empty();
    })) << "the window never answered the launch";
    EXPECT_EQ(root.startupMessages,
              std::vector<std::string>{R"(remove: ID="launcher-7 \"x\"_TIME4242")"});
    EXPECT_EQ(root.activations,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{window, 4242}}));
    ASSERT_TRUE(requests[0].build);
    EXPECT_EQ(requests[0].build->key, "2.2-nightly.3");
    EXPECT_EQ(requests[0].build->seen, seen);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return app.screen().selectedVersion() == QStringLiteral("2.2-nightly.3");
    })) << "the window never showed the announced build";
    EXPECT_EQ(app.server().requestCount(kCatalogPath), loads + 1);
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
