// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "screen_harness.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/qt_main_thread.h"
#include "catalog/catalog_cache.h"
#include "catalog/catalog_source.h"
#include "catalog/mirrors.h"
#include "platform/http_client.h"
#include "support/test_pki.h"

namespace orvalia::testing {

// A catalog answer that the server holds back until the test lets it go.
struct ScreenHarness::HeldAnswer {
    // The mutex guards `body` and `shuttingDown`. The server's handler keeps its own shared_ptr,
    // so this state outlives the harness while a request is still running.
    std::mutex mutex;
    std::condition_variable released;
    std::optional<std::string> body;
    bool shuttingDown = false;
};

// With a catalog given, the server answers at once. Without one, each catalog request blocks until
// answerCatalog or the destructor releases it.
ScreenHarness::ScreenHarness(Options options) : held_(std::make_shared<HeldAnswer>()) {
    if (options.catalog) {
        server_.serve(kCatalogPath, options.status, *options.catalog);
    } else {
        server_.handle(
            kCatalogPath, [held = held_](const httplib::Request&, httplib::Response& response) {
                std::unique_lock lock(held->mutex);
                // The predicate guards against spurious wakeups. A release by shutdown, with no
                // body, answers 503 and empty content.
                held->released.wait(lock, [&] { return held->body || held->shuttingDown; });
                response.status = held->body ? 200 : 503;
                response.set_content(held->body.value_or(""), "application/x-plist");
            });
    }

    // A signature is served only when a public key is set, and that public key is what selects the
    // signing loader below.
    if (!options.publicKey.empty()) {
        server_.serve(kCatalogPath + std::string(kSignatureSuffix), 200, options.signature,
                      "application/octet-stream");
    }

    auto mainThread = std::make_shared<QtMainThread>(&anchor_);
    const HttpSettings settings{.caFile = testPki().caFile, .idleLimit = options.idleLimit};
    std::shared_ptr<HttpClient> http = makeCurlHttpClient(settings);
    // A cache is made only on request, in the default folder and capped at the HTTP body limit.
    auto cache = options.cache ? std::make_shared<CatalogCache>(CatalogCache::defaultFolder(),
                                                                settings.maxBodyBytes)
                               : nullptr;
    // Without a key, a plain CatalogLoader over the curl client. With a key, makeCatalogLoader
    // gets the server URL, the CA and the keys, plus the server's folder as a mirror when asked.
    auto loader =
        options.publicKey.empty()
            ? std::make_shared<CatalogLoader>(http, mainThread, cache)
            : makeCatalogLoader(
                  {.catalogUrl = server_.catalogUrl(),
                   .caFile = testPki().caFile,
                   .publicKeys = options.publicKey,
                   .mirrors = options.serverIsMirror ? std::vector{folderOf(server_.catalogUrl())}
                                                     : std::vector<std::string>{}},
                  mainThread, std::nullopt);
    // When no system info is given, the host's is used.
    const SystemInfo& system = options.system != nullptr ? *options.system : hostSystemInfo();
    const std::string url = options.catalogUrl.empty() ? server_.catalogUrl() : options.catalogUrl;
    shell_ = std::make_unique<AppShell>(ContentView(loader, url), makeDesktopUrlOpener(), system,
                                        options.windowProperties, options.network,
                                        options.desktopAppearance);
    // `exposed_` records whether the window was both exposed and made active.
    if (shell_->window() != nullptr) {
        shell_->window()->show();
        shell_->window()->requestActivate();
        exposed_ = QTest::qWaitForWindowExposed(shell_->window()) &&
                   QTest::qWaitForWindowActive(shell_->window());
    }
}

// shuttingDown is set and waiters are woken before the shell goes, so a request the server is
// holding returns 503 instead of blocking.
ScreenHarness::~ScreenHarness() {
    {
        const std::lock_guard lock(held_->mutex);
        held_->shuttingDown = true;
    }
    held_->released.notify_all();
    shell_.reset();
}

// The body stays set, so this request and every later held one are answered with 200 and this
// body.
void ScreenHarness::answerCatalog(std::string body) {
    {
        const std::lock_guard lock(held_->mutex);
        held_->body = std::move(body);
    }
    held_->released.notify_all();
}

void ScreenHarness::serveCatalog(std::string body) {
    server_.serve(kCatalogPath, 200, std::move(body));
}

// Polls for up to 10 s. It passes once loading is over, a details panel exists exactly when an
// entry is selected, and the screen has settled.
bool ScreenHarness::waitUntilLoaded() {
    return QTest::qWaitFor(
        [&] {
            if (screen().loading()) {
                return false;
            }
            // The panel follows the selection once the load's turn is over.
            const bool hasEntry = screen().contentView().selectedEntry().has_value();
            if (hasEntry != (screen().details() != nullptr)) {
                return false;
            }
            return settled();
        },
        10000);
}

// Settled means all four items exist at opacity 0 or 1, the loading message's visibility matches
// the loading flag, and the details card exists and shows exactly when details do.
bool ScreenHarness::settled() const {
    // No fade or move of the main screen is under way.
    for (const char* name : {"loadingMessage", "pickerButton", "noVersionsMessage", "title"}) {
        const QQuickItem* item = find(QString::fromLatin1(name));
        // A missing item counts as unsettled, so this stays false until all four are made.
        if (item == nullptr || (item->opacity() > 0 && item->opacity() < 1)) {
            return false;
        }
    }
    if (find(QStringLiteral("loadingMessage"))->isVisible() != shell_->screen().loading()) {
        return false;
    }
    const QQuickItem* card = find(QStringLiteral("detailsCard"));
    if ((shell_->screen().details() != nullptr) != (card != nullptr)) {
        return false;
    }
    return card == nullptr || isShown(card);
}

// Gives the first match in a depth-first, parent-before-children walk of the visual tree, then
// falls back to the object tree. It gives null before the engine has a root object.
QQuickItem* ScreenHarness::find(const QString& objectName) const {
    QObject* root = shell_->engine().rootObjects().value(0);
    if (root == nullptr) {
        return nullptr;
    }
    // Items inside popups and list delegates hang off the visual tree, not always the object
    // tree: search both.
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == objectName) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = search(child)) {
                return found;
            }
        }
        return nullptr;
    };
    // The content item's parent is the window's root item, which also holds popups such as the
    // sheet.
    if (QQuickItem* found = search(shell_->window()->contentItem()->parentItem() != nullptr
                                       ? shell_->window()->contentItem()->parentItem()
                                       : shell_->window()->contentItem())) {
        return found;
    }
    return root->findChild<QQuickItem*>(objectName);
}

// For example, an item whose scene rect starts at x = 900 in an 800 px wide window does not
// intersect the window, so it is not shown.
bool ScreenHarness::isShown(const QQuickItem* item) {
    if (item == nullptr || !item->isVisible() || item->window() == nullptr) {
        return false;
    }
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at->opacity() < 1.0) {
            return false;
        }
    }
    const QRectF inScene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF windowRect(0, 0, item->window()->width(), item->window()->height());
    return windowRect.intersects(inScene);
}

// The mark counts only on a control that has active focus, so a visible mark on an unfocused
// control gives false.
bool ScreenHarness::focusMarkShown(const QQuickItem* control) {
    if (control == nullptr || !control->hasActiveFocus()) {
        return false;
    }
    const auto* mark = control->findChild<QQuickItem*>(QStringLiteral("focusMark"));
    return mark != nullptr && mark->isVisible();
}

// Compares scene positions between polls, for up to 5 s. The far-off start value means the first
// poll never counts as still, and a 60 ms pause after each move makes two matching samples span
// real time.
bool ScreenHarness::waitUntilStill(const QQuickItem* item) {
    QPointF last(-1e9, -1e9);
    return QTest::qWaitFor(
        [&] {
            const QPointF now = item->mapToScene(QPointF(0, 0));
            const bool still = now == last;
            last = now;
            if (!still) {
                QTest::qWait(60);
            }
            return still;
        },
        5000);
}

// A null item records a test failure instead of crashing. A failed wait is recorded but does not
// stop the click.
void ScreenHarness::click(QQuickItem* item) {
    if (item == nullptr) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    // The sheet's screens slide on the render thread: their items' positions are only right
    // once the stack is at rest.
    if (QQuickItem* stack = find(QStringLiteral("sheetStack"))) {
        if (!QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000)) {
            ADD_FAILURE() << "the sheet's screens never came to rest";
        }
    }
    if (!waitUntilStill(item)) {
        ADD_FAILURE() << "the item never stopped moving";
    }
    // Clicks the item's centre, mapped to window coordinates.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(shell_->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Keys go to the window, which delivers them to the focused item.
void ScreenHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(shell_->window(), key, modifiers);
}

// Each of the twelve moves is 16 ms after the last and integer-divided: for a dy of 500, the first
// step is 41 px, the sixth 250 and the last 500.
void ScreenHarness::drag(QQuickItem* item, int dy) {
    QWindow* win = shell_->window();
    const QPoint start = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, start);
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        QTest::mouseMove(win, start + QPoint(0, dy * i / kSteps), 16);
    }
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, dy), 16);
}

// Searches the object tree under the first root object. It gives null until the first presentation
// makes the sheet.
QObject* ScreenHarness::sheet() const {
    return shell_->engine().rootObjects().value(0)->findChild<QObject*>(
        QStringLiteral("versionPickerSheet"));
}

// The popup's `opened` turns true only once the enter slide has finished.
bool ScreenHarness::sheetOpen() const {
    QObject* shown = sheet();
    return shown != nullptr && shown->property("opened").toBool();
}

// The order matters: screen settled, any earlier sheet fully gone, button at rest, then the tap,
// then up to 5 s for the slide to finish. Each failure records its cause and gives false.
bool ScreenHarness::openSheet() {
    QQuickItem* button = find(QStringLiteral("pickerButton"));
    // The sheet is made at its first presentation: before that, there is none to close.
    const auto sheetGone = [&] {
        QObject* made = sheet();
        return made == nullptr || !made->property("visible").toBool();
    };
    if (button == nullptr || !QTest::qWaitFor([&] { return settled(); })) {
        ADD_FAILURE() << "the main screen never settled with its picker button";
        return false;
    }
    if (!QTest::qWaitFor(sheetGone)) {
        ADD_FAILURE() << "the last sheet never went away";
        return false;
    }
    if (!waitUntilStill(button)) {
        ADD_FAILURE() << "the picker button never stopped moving";
        return false;
    }
    click(button);
    if (!QTest::qWaitFor([&] { return sheetOpen(); }, 5000)) {
        ADD_FAILURE() << (sheet() == nullptr ? "the tap made no sheet" : "the sheet never opened");
        return false;
    }
    return true;
}

namespace {

QQuickItem* pickerListView(const ScreenHarness& harness) {
    return harness.find(QStringLiteral("pickerList"));
}

// Gives the live picker rows in model order. The result is empty while the list does not exist.
std::vector<QQuickItem*> sheetRows(const ScreenHarness& harness) {
    std::vector<QQuickItem*> rows;
    auto* list = pickerListView(harness);
    if (list == nullptr) {
        return rows;
    }
    // Delegates waiting for reuse or deletion stay behind in the list: only rows that show the
    // model's row at their index count.
    const PickerListModel* model = harness.screenFor().pickerList();
    auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    for (QQuickItem* child : content->childItems()) {
        if (!child->objectName().startsWith(QStringLiteral("pickerRow_")) || !child->isVisible()) {
            continue;
        }
        const int index = child->property("index").toInt();
        // A row counts only if its index is inside the model and the model's label at that index
        // matches the row's label.
        if (index < 0 || index >= model->rowCount() ||
            model->data(model->index(index), PickerListModel::LabelRole) !=
                child->property("label")) {
            continue;
        }
        rows.push_back(child);
    }
    // childItems order does not follow the model, so the rows are sorted by index.
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return rows;
}

}  // namespace

// With two rows of the same label, the one with the lower index is returned.
QQuickItem* ScreenHarness::sheetRow(const QString& label) const {
    for (QQuickItem* row : sheetRows(*this)) {
        if (row->property("label").toString() == label) {
            return row;
        }
    }
    return nullptr;
}

// Waits up to 5 s, and gives null on timeout.
QQuickItem* ScreenHarness::waitForSheetRow(const QString& label) const {
    QQuickItem* row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = sheetRow(label)) != nullptr; }, 5000)) {
        return nullptr;
    }
    return row;
}

QStringList ScreenHarness::sheetRowLabels() const {
    QStringList labels;
    for (QQuickItem* row : sheetRows(*this)) {
        labels.append(row->property("label").toString());
    }
    return labels;
}

// Saves as <name>.png in the screenshot folder, creating the folder first. The path is returned
// whether or not the save worked.
QString ScreenHarness::screenshot(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVALIA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(ORVALIA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    shell_->window()->grabWindow().save(path);
    return path;
}

namespace {

// File-wide state shared by every MessageLog. Each new log clears the messages and swaps the
// handler.
QStringList loggedMessages;
QtMessageHandler previousHandler = nullptr;

// Records the message, then passes it on so normal output still appears.
void logMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    loggedMessages.append(message);
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

}  // namespace

// Starts from an empty log and remembers the handler it replaces, to restore it later.
MessageLog::MessageLog() {
    loggedMessages.clear();
    previousHandler = qInstallMessageHandler(logMessage);
}

MessageLog::~MessageLog() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

// Matches the substring case-sensitively.
QStringList MessageLog::containing(const QString& part) const {
    return loggedMessages.filter(part);
}

// Gives an empty string for a null item, so lookups that find nothing compare as empty.
QString textOf(const QQuickItem* item) {
    return item == nullptr ? QString() : item->property("text").toString();
}

}  // namespace orvalia::testing
