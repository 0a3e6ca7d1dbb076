// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// The screens when no fresh catalog can be had: the reason and "Try again" when nothing is
// cached, the last good catalog with its note, the sheet's note after a failed refresh, and the
// new attempt when the network comes back. The cache lives in a private $XDG_CACHE_HOME.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>

#include <filesystem>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_cache.h"
#include "catalogs.h"
#include "screen_harness.h"
#include "screen_test_main.h"
#include "support/minisign_signer.h"
#include "support/refusing_port.h"
#include "support/silent_server.h"

namespace orvalia::testing {
namespace {

using namespace std::chrono_literals;

const std::string kErrorPage = "<html><body><h1>404 Not Found</h1></body></html>";
constexpr std::int64_t kCachedAt = 1'797'000'000;  // a Saturday afternoon in December 2026

QString accessibleName(const QObject* item) {
    for (const QObject* child : item->children()) {
        if (QString(child->metaObject()->className()).contains("QQuickAccessibleAttached")) {
            return child->property("name").toString();
        }
    }
    return {};
}

// Screenshots at twice the scale get a name of their own.
QString shotName(const QString& name) {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == "1" ? name : name + QStringLiteral("@") + scale + "x";
}

void forgetCache() {
    std::error_code ignored;
    std::filesystem::remove_all(CatalogCache::defaultFolder(), ignored);
}

void cacheCatalog(const std::string& body) {
    forgetCache();
    CatalogCache cache(CatalogCache::defaultFolder(), std::size_t{1} << 20);
    ASSERT_TRUE(cache.store(CachedCatalog{
        .body = body,
        .signature = std::nullopt,
        .etag = "\"old\"",
        .lastModified = std::nullopt,
        .arrived = std::chrono::system_clock::time_point(std::chrono::seconds(kCachedAt))}));
}

// Refused for the whole run: no other server can take the port meanwhile.
std::string deadUrl() {
    static const testing::RefusingPort refusing;
    return refusing.catalogUrl();
}

bool waitForProblem(ScreenHarness& app) {
    return QTest::qWaitFor(
        [&] {
            return app.screen().loadProblem() != MainScreen::Problem::None &&
                   !app.screen().retrying();
        },
        10000);
}

bool waitUntilShown(const QQuickItem* item) {
    return QTest::qWaitFor([&] { return ScreenHarness::isShown(item); }, 5000);
}

TEST(Offline, NothingCachedShowsTheReasonUnderTheLoadingMessageAndTryAgainStartsOneLoad) {
    forgetCache();
    ScreenHarness app({.catalog = kErrorPage, .status = 404, .cache = true});
    ASSERT_TRUE(app.exposed());
    ASSERT_TRUE(waitForProblem(app)) << "the failed load was never reported";

    EXPECT_TRUE(app.screen().loading());
    EXPECT_TRUE(ScreenHarness::isShown(app.find("loadingMessage")));
    QQuickItem* reason = app.find("loadProblemReason");
    QQuickItem* tryAgain = app.find("tryAgainButton");
    ASSERT_TRUE(waitUntilShown(reason));
    ASSERT_TRUE(waitUntilShown(tryAgain));
    EXPECT_EQ(textOf(reason), "The server sent something that is not a catalog.");
    EXPECT_EQ(accessibleName(reason), textOf(reason));
    EXPECT_EQ(accessibleName(tryAgain), "Try again");
    // Under the loading message, not over it.
    EXPECT_GE(reason->mapToScene(QPointF(0, 0)).y(),
              app.find("loadingMessage")
                  ->mapToScene(QPointF(0, app.find("loadingMessage")->height()))
                  .y());
    app.screenshot(shotName("offline-nothing-cached"));

    // From the keyboard, with its focus mark.
    for (int i = 0; i < 6 && !tryAgain->property("visualFocus").toBool(); ++i) {
        app.key(Qt::Key_Tab);
    }
    ASSERT_TRUE(tryAgain->property("visualFocus").toBool()) << "Tab never reached \"Try again\"";
    app.screenshot(shotName("offline-try-again-focused"));
    app.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.server().requestCount(kCatalogPath) == 2; }))
        << "Return on \"Try again\" started no load";
    ASSERT_TRUE(waitForProblem(app));
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 2);
    EXPECT_TRUE(app.screen().loading());
    // Enabled again, it still has focus and shows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::focusMarkShown(tryAgain); }))
        << "\"Try again\" never showed its focus mark once enabled again";

    // The server is back.
    app.serveCatalog(catalogOf({{"2.1.1"}, {"2.1.0"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tryAgain->isEnabled(); }));
    app.click(tryAgain);
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 3);
    EXPECT_TRUE(app.screen().ready());
    EXPECT_FALSE(app.find("loadProblemArea")->isVisible());
    EXPECT_FALSE(app.find("cachedCatalogNote")->isVisible());
}

TEST(Offline, EachKindOfFailureShowsTheLastGoodCatalogWithItsDateAndTheReason) {
    LoopbackServer selfSigned(ServerCertificate::SelfSigned);
    selfSigned.serve(kCatalogPath, 200, catalogOf({{"9.9.9"}}));
    SilentServer silent;
    // Plain HTTP where the catalog's HTTPS is expected: the handshake fails, no certificate seen.
    const std::unique_ptr<LoopbackServer> plain = LoopbackServer::plainHttp();
    const QString from =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(kCachedAt), QLocale::ShortFormat);
    const struct {
        const char* name;
        std::string url;  // empty: the harness's server, which answers 404 with a page
        QString reason;
    } cases[] = {
        {"no connection", deadUrl(), "There is no connection to the catalog server."},
        {"certificate refused", selfSigned.catalogUrl(),
         "The catalog server's certificate was refused."},
        {"no answer", silent.catalogUrl(), "The catalog server sent no answer for 60 seconds."},
        {"an error page", "", "The server sent something that is not a catalog."},
        {"a server that speaks no TLS",
         "https://127.0.0.1:" + std::to_string(plain->port()) + kCatalogPath,
         "The catalog could not be downloaded."},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cacheCatalog(catalogOf({{"2.0.5"}, {"2.0.4"}}));
        ScreenHarness app({.catalog = kErrorPage,
                           .status = 404,
                           .catalogUrl = c.url,
                           .idleLimit = 1s,
                           .cache = true});
        ASSERT_TRUE(app.waitUntilLoaded());
        EXPECT_TRUE(app.screen().ready());
        EXPECT_EQ(textOf(app.find("pickerButton")), "2.0.5");
        EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.0.5");
        QQuickItem* note = app.find("cachedCatalogNote");
        ASSERT_TRUE(waitUntilShown(note));
        const QString expected =
            QStringLiteral("This is the catalog from %1. %2").arg(from, c.reason);
        EXPECT_EQ(textOf(app.find("cachedCatalogText")), expected);
        EXPECT_EQ(accessibleName(app.find("cachedCatalogText")), expected);
        EXPECT_EQ(accessibleName(app.find("cachedTryAgainButton")), "Try again");
        EXPECT_FALSE(app.find("loadProblemArea")->isVisible());
        if (first) {
            // The column's items slide into place as the note comes.
            EXPECT_TRUE(ScreenHarness::waitUntilStill(app.find("pickerButton")));
            EXPECT_TRUE(ScreenHarness::waitUntilStill(app.find("detailsCard")));
            app.screenshot(shotName("offline-cached-catalog"));
            first = false;
        }
    }
}

TEST(Offline, TryAgainOverTheCachedCatalogBringsTheFreshOneAndTheNoteGoes) {
    cacheCatalog(catalogOf({{"2.0.5"}}));
    ScreenHarness app({.catalog = kErrorPage, .status = 404, .cache = true});
    ASSERT_TRUE(app.waitUntilLoaded());
    QQuickItem* note = app.find("cachedCatalogNote");
    ASSERT_TRUE(waitUntilShown(note));

    app.serveCatalog(catalogOf({{"2.1.1"}}));
    app.click(app.find("cachedTryAgainButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(app.find("pickerButton")) == "2.1.1"; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !note->isVisible(); }));
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 2);
    // The fresh catalog is the one kept now (written once it is on screen).
    CatalogCache cache(CatalogCache::defaultFolder(), std::size_t{1} << 20);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const std::optional<CachedCatalog> kept = cache.read();
        return kept && kept->body == catalogOf({{"2.1.1"}});
    })) << "the fresh catalog was never kept";
}

TEST(Offline, AFailedRefreshKeepsTheCatalogAndTheSheetSaysWhy) {
    forgetCache();
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}, {"2.1.0"}, {"2.0.5"}}), .cache = true});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(app.openSheet());
    const QStringList rows = app.sheetRowLabels();
    QQuickItem* note = app.find("refreshProblemNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    const MessageLog log;
    app.server().serve(kCatalogPath, 404, kErrorPage, "text/html");
    app.click(app.find("refreshButton"));
    ASSERT_TRUE(waitUntilShown(note));
    // The note takes its room without a binding loop.
    EXPECT_EQ(log.containing("Binding loop"), QStringList());
    EXPECT_NEAR(note->mapToScene(QPointF(0, 0)).y(),
                app.find("navigationBar")->mapToScene(QPointF(0, 0)).y() +
                    app.find("navigationBar")->height() + 12,
                0.5);
    EXPECT_NEAR(app.find("sheetStack")->mapToScene(QPointF(0, 0)).y(),
                note->mapToScene(QPointF(0, note->height())).y(), 0.5);
    EXPECT_EQ(textOf(note), "The refresh failed. The server sent something that is not a catalog.");
    EXPECT_EQ(accessibleName(note), textOf(note));
    EXPECT_EQ(app.sheetRowLabels(), rows);
    EXPECT_TRUE(app.sheetOpen());
    // A fresh catalog is still shown: no note about an older one on the main screen.
    EXPECT_FALSE(app.screen().showingCachedCatalog());
    app.screenshot(shotName("offline-refresh-failed"));

    app.serveCatalog(catalogOf({{"2.1.1"}, {"2.1.0"}}));
    app.click(app.find("refreshButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !note->isVisible(); }));
}

TEST(Offline, TheAppTriesAgainOnceEachTimeTheNetworkComesBack) {
    forgetCache();
    auto network = std::make_shared<ManualNetworkMonitor>(false);
    ScreenHarness app({.catalog = kErrorPage, .status = 404, .cache = true, .network = network});
    ASSERT_TRUE(waitForProblem(app));
    ASSERT_EQ(app.server().requestCount(kCatalogPath), 1);

    network->report(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.server().requestCount(kCatalogPath) == 2; }))
        << "the network came back and no load started";
    ASSERT_TRUE(waitForProblem(app));
    // Reports that keep the network up are no change.
    network->report(true);
    network->report(true);
    QTest::qWait(300);  // room for a wrong request to show up
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 2);

    // Down and up again, twice while the first new load still runs: one load.
    app.serveCatalog(catalogOf({{"2.1.1"}}));
    network->report(false);
    network->report(true);
    network->report(false);
    network->report(true);
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 3);

    // With a fresh catalog shown, the network coming back loads nothing.
    network->report(false);
    network->report(true);
    QTest::qWait(300);
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 3);
}

// A catalog whose signature has expired is shown, under a note above the card that says since
// when; one signed again, with its expiry ahead, has none.
TEST(Offline, AnExpiredCatalogIsShownUnderItsNote) {
    forgetCache();
    const MinisignSigner publisher;
    const std::string catalog = catalogOf({{"2.1.1"}, {"2.1.0"}});
    const auto signedWith = [&](const std::string& comment) {
        return publisher.sign(catalog, MinisignSigner::Form::Hashed, std::nullopt, comment);
    };
    ScreenHarness app({.catalog = catalog,
                       .publicKey = publisher.publicKey(),
                       .signature = signedWith("timestamp:1796000000 expires:" +
                                               std::to_string(kCachedAt) + " file:vs.plist")});
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_TRUE(app.screen().ready());
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");
    QQuickItem* note = app.find("expiredCatalogNote");
    ASSERT_TRUE(waitUntilShown(note));
    const QString expected = QStringLiteral("This catalog expired on %1. Newer builds may exist.")
                                 .arg(QLocale().toString(QDateTime::fromSecsSinceEpoch(kCachedAt),
                                                         QLocale::ShortFormat));
    EXPECT_EQ(textOf(app.find("expiredCatalogText")), expected);
    EXPECT_EQ(accessibleName(app.find("expiredCatalogText")), expected);
    EXPECT_FALSE(app.find("cachedCatalogNote")->isVisible()) << "the catalog is a fresh one";
    // Above the card.
    EXPECT_TRUE(ScreenHarness::waitUntilStill(app.find("detailsCard")));
    EXPECT_LE(note->mapToScene(QPointF(0, note->height())).y(),
              app.find("pickerButton")->mapToScene(QPointF(0, 0)).y());
    app.screenshot(shotName("expired-catalog"));

    // Signed again a few days ahead: the note goes.
    app.server().serve(kCatalogPath + std::string(kSignatureSuffix), 200,
                       signedWith("timestamp:" + std::to_string(secondsNow()) +
                                  " expires:" + std::to_string(secondsNow() + 4 * 86400)),
                       "application/octet-stream");
    ASSERT_TRUE(app.openSheet());
    app.click(app.find("refreshButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !note->isVisible(); }, 10000))
        << "the note stayed for a catalog that has not expired";
}

// In a build with keys whose host cannot be had, the catalog of a mirror says where it came from,
// and a failure says which mirror was tried last.
TEST(Offline, ACatalogFromAMirrorAndAFailureThereSayWhichMirror) {
    forgetCache();
    const MinisignSigner publisher;
    const std::string catalog = catalogOf({{"2.1.1"}, {"2.1.0"}});
    ScreenHarness app(
        {.catalog = catalog,
         .catalogUrl = deadUrl(),
         .publicKey = publisher.publicKey(),
         .signature = publisher.sign(catalog, MinisignSigner::Form::Hashed, secondsNow()),
         .serverIsMirror = true});
    const QString mirror = QString::fromStdString(app.server().baseUrl()) + "/orvalia/";
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");
    QQuickItem* source = app.find("catalogMirrorNote");
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->isVisible(); }));
    EXPECT_EQ(textOf(source), "From a mirror: " + mirror);
    EXPECT_EQ(accessibleName(source), textOf(source));
    EXPECT_FALSE(app.find("cachedCatalogNote")->isVisible());
    EXPECT_TRUE(ScreenHarness::waitUntilStill(app.find("detailsCard")));
    app.screenshot(shotName("catalog-from-a-mirror"));

    // The mirror fails too: the sheet says why, naming the mirror; the catalog stays.
    app.serveCatalog("<html><body>Service Unavailable</body></html>");
    ASSERT_TRUE(app.openSheet());
    app.click(app.find("refreshButton"));
    QQuickItem* note = app.find("refreshProblemNote");
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 10000))
        << "the failed refresh was never shown";
    EXPECT_EQ(
        textOf(note),
        "The refresh failed. The server sent something that is not a catalog. Last tried from a "
        "mirror: " +
            mirror);
    EXPECT_EQ(textOf(source), "From a mirror: " + mirror);
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTestsWithPrivateFolders(argc, argv, "orvalia-screens");
}
