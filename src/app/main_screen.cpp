// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/main_screen.h"

#include <QQmlEngine>

#include "app/qt_text.h"

namespace orvalia {

namespace {

// An empty optional means the last load failed for no reason and maps to None; each LoadFailure
// maps to the Problem of the same name.
MainScreen::Problem toProblem(const std::optional<LoadFailure>& failure) {
    if (!failure) {
        return MainScreen::Problem::None;
    }
    switch (*failure) {
        case LoadFailure::NoConnection:
            return MainScreen::Problem::NoConnection;
        case LoadFailure::CertificateRefused:
            return MainScreen::Problem::CertificateRefused;
        case LoadFailure::TimedOut:
            return MainScreen::Problem::TimedOut;
        case LoadFailure::NotACatalog:
            return MainScreen::Problem::NotACatalog;
        case LoadFailure::TooLarge:
            return MainScreen::Problem::TooLarge;
        case LoadFailure::Other:
            return MainScreen::Problem::Other;
    }
    // Reached only for a LoadFailure value outside the listed cases, such as one cast from an
    // integer, so the views still get a problem to word.
    return MainScreen::Problem::Other;
}

}  // namespace

MainScreen::MainScreen(ContentView view, std::shared_ptr<UrlOpener> opener,
                       const SystemInfo& system, std::shared_ptr<NetworkMonitor> network,
                       QObject* parent)
    : QObject(parent),
      view_(std::move(view)),
      opener_(std::move(opener)),
      system_(system),
      network_(std::move(network)),
      pickerList_(new PickerListModel(this)) {
    // Every change the core state reports comes through fieldChanged, which turns it into the
    // matching property signals.
    view_.state().setObserver([this](StateField field) { fieldChanged(field); });
    // Seeded from the current state, so that the first field change emits screenStateChanged only
    // if the state really moved.
    lastState_ = view_.screenState();
    pickerList_->setChosenKey(view_.state().selectedVersion());
    connect(pickerList_, &PickerListModel::buildChosen, this, &MainScreen::chooseBuild);
    // Without a monitor, a failed load is tried again only through tryAgain or refresh.
    if (network_) {
        network_->setOnNetworkBack([this] { networkBack(); });
    }
}

MainScreen::~MainScreen() {
    // A load still under way keeps the state alive; it must not reach this screen any more.
    view_.state().setObserver({});
    // The monitor is shared and may outlive this screen, so its callback, which captures this, is
    // cleared too.
    if (network_) {
        network_->setOnNetworkBack({});
    }
}

// Any field may move the screen between Loading, Empty and Ready, so after the field's own signal
// the state is compared with lastState_; screenStateChanged fires only on a real change.
void MainScreen::fieldChanged(StateField field) {
    switch (field) {
        case StateField::PlistData:
            scheduleDetailsSync();
            break;
        case StateField::OrderedKeys:
        case StateField::OrderedGroups:
            syncPickerList();
            break;
        case StateField::SelectedVersion:
            pickerList_->setChosenKey(view_.state().selectedVersion());
            emit selectedVersionChanged();
            scheduleDetailsSync();
            break;
        case StateField::Showmysheet:
            emit showmysheetChanged();
            break;
        case StateField::LoadStatus:
            emit loadStatusChanged();
            break;
    }
    const ScreenState state = view_.screenState();
    // Builds are recorded only when the key list changes while the screen is Ready, and only once
    // recordShownBuilds has installed a recorder.
    if (field == StateField::OrderedKeys && state == ScreenState::Ready && shownBuilds_) {
        shownBuilds_->record(view_.state().orderedKeys());
    }
    if (state != lastState_) {
        lastState_ = state;
        emit screenStateChanged();
    }
}

void MainScreen::recordShownBuilds(std::shared_ptr<ShownBuildsRecorder> recorder) {
    shownBuilds_ = std::move(recorder);
}

// detailsSyncPending_ stays true until the queued call runs, so PlistData followed by
// SelectedVersion in one turn gives a single syncDetails.
void MainScreen::scheduleDetailsSync() {
    // A load writes the catalog and then the selection in one turn; the panel follows once the
    // turn is over, so a panel that has an entry before and after stays in place.
    if (detailsSyncPending_) {
        return;
    }
    detailsSyncPending_ = true;
    // Posted to the event loop with this as context, so the block runs after the current turn and
    // is dropped if the screen is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            detailsSyncPending_ = false;
            syncDetails();
        },
        Qt::QueuedConnection);
}

// Three cases: an entry with a panel updates it in place without detailsChanged; an entry without
// one makes a new panel; no entry hands the panel to the view to fade out.
void MainScreen::syncDetails() {
    std::optional<CatalogEntry> entry = view_.selectedEntry();
    if (entry && details_) {
        details_->setVersionData(std::move(*entry));
        return;
    }
    if (entry) {
        details_ = new DetailsPanel(std::move(*entry), opener_, this);
        emit detailsChanged();
        // Passing nullptr deletes any panel still fading and leaves none pending.
        retireDroppedPanel(nullptr);
        return;
    }
    if (details_) {
        DetailsPanel* dropped = details_;
        details_ = nullptr;
        emit detailsChanged();
        retireDroppedPanel(dropped);
    }
}

// At most one panel fades at a time; the one it replaces goes through deleteLater.
void MainScreen::retireDroppedPanel(DetailsPanel* dropped) {
    // The view fades a dropped panel out with its texts, so it lives until the view says the
    // fade is over (detailsFaded); a panel dropped or made meanwhile ends that fade at once.
    if (droppedDetails_) {
        droppedDetails_->deleteLater();
    }
    droppedDetails_ = dropped;
}

// A null pointer or a panel that was replaced is ignored; a replaced one was already handed to
// deleteLater.
void MainScreen::detailsFaded(DetailsPanel* panel) {
    if (panel != nullptr && panel == droppedDetails_) {
        droppedDetails_->deleteLater();
        droppedDetails_ = nullptr;
    }
}

void MainScreen::syncPickerList() {
    pickerList_->setContent(view_.state().orderedKeys(), view_.state().orderedGroups());
}

QString MainScreen::selectedVersion() const {
    return toQString(view_.state().selectedVersion());
}

bool MainScreen::showmysheet() const {
    return view_.state().showmysheet();
}

// QML writes take the same path as the invokables; showmysheetChanged comes back through
// fieldChanged once the core's state changes.
void MainScreen::setShowmysheet(bool shown) {
    if (shown) {
        presentSheet();
    } else {
        dismissSheet();
    }
}

void MainScreen::loadData() {
    view_.loadData();
}

void MainScreen::preparegrp() {
    view_.preparegrp();
}

// The list is prepared before showChosen resets it, so the reset works on the current groups.
void MainScreen::sheetAboutToShow() {
    view_.preparegrp();
    // Each presentation of the sheet starts with its groups closed, but for the chosen build's.
    pickerList_->showChosen();
}

void MainScreen::refresh() {
    view_.refresh();
}

void MainScreen::tryAgain() {
    view_.tryAgain();
}

void MainScreen::networkBack() {
    view_.networkBack();
}

MainScreen::Problem MainScreen::loadProblem() const {
    return toProblem(view_.state().loadProblem());
}

MainScreen::Problem MainScreen::refreshProblem() const {
    return toProblem(view_.state().refreshProblem());
}

namespace {

// An empty optional gives an invalid QDateTime; a time is cut to whole milliseconds since the
// epoch.
QDateTime dateTimeOf(const std::optional<std::chrono::system_clock::time_point>& time) {
    if (!time) {
        return {};
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds));
}

}  // namespace

QDateTime MainScreen::catalogFrom() const {
    return dateTimeOf(view_.state().catalogFrom());
}

QString MainScreen::catalogMirror() const {
    return toQString(view_.state().catalogMirror());
}

QString MainScreen::problemMirror() const {
    return toQString(view_.state().problemMirror());
}

QDateTime MainScreen::catalogExpiredOn() const {
    return dateTimeOf(view_.state().expiredOn());
}

void MainScreen::showBuild(const std::string& key, std::chrono::system_clock::time_point seen) {
    view_.showBuild(key, seen);
}

void MainScreen::chooseBuild(const QString& key) {
    view_.chooseBuild(toStdString(key));
}

// A sheet already shown is not presented a second time.
void MainScreen::presentSheet() {
    if (showmysheet()) {
        return;
    }
    view_.presentSheet();
}

void MainScreen::dismissSheet() {
    view_.dismissSheet();
}

DeviceFacts* MainScreen::probeDevice() const {
    auto* facts = new DeviceFacts(system_);
    // Each call makes a new object, and the JavaScript engine deletes it once the view no longer
    // refers to it.
    QQmlEngine::setObjectOwnership(facts, QQmlEngine::JavaScriptOwnership);
    return facts;
}

}  // namespace orvalia
