// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// One window: orvalia-helper started while the app's window is open brings that window forward
// (on the build a notification announced, loading the catalog again when the window's is older)
// and ends. The open app is this test's, holding the application ID on a private session bus
// (the test runs under dbus-run-session); the later start is the real program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include "catalogs.h"
#include "generated/build_config.h"
#include "platform/app_instance.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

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
