// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include "app/picker_list_model.h"
#include "check/shown_builds.h"
#include "details/ui/details_panel.h"
#include "device/ui/device_facts.h"
#include "platform/http_client.h"
#include "platform/network_monitor.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"
#include "state/content_view.h"

namespace orvalia {

// The main screen's state as the views see it: the ContentView state's fields as properties with
// change signals, the sheet's list, and the details panel of the chosen build while there is one.
class MainScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main screen is made by the app")

    Q_PROPERTY(bool loading READ loading NOTIFY screenStateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY screenStateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY screenStateChanged)
    Q_PROPERTY(QString selectedVersion READ selectedVersion NOTIFY selectedVersionChanged)
    Q_PROPERTY(bool showmysheet READ showmysheet WRITE setShowmysheet NOTIFY showmysheetChanged)
    Q_PROPERTY(orvalia::DetailsPanel* details READ details NOTIFY detailsChanged)
    Q_PROPERTY(orvalia::PickerListModel* pickerList READ pickerList CONSTANT)
    // Why the last load brought no catalog; None once one arrives.
    Q_PROPERTY(Problem loadProblem READ loadProblem NOTIFY loadStatusChanged)
    // Why the last load failed while a catalog was shown.
    Q_PROPERTY(Problem refreshProblem READ refreshProblem NOTIFY loadStatusChanged)
    // When the shown catalog arrived, while it is the cached one; invalid otherwise.
    Q_PROPERTY(QDateTime catalogFrom READ catalogFrom NOTIFY loadStatusChanged)
    Q_PROPERTY(bool showingCachedCatalog READ showingCachedCatalog NOTIFY loadStatusChanged)
    // When the shown catalog's signature expired, while that had passed when it arrived;
    // invalid otherwise.
    Q_PROPERTY(QDateTime catalogExpiredOn READ catalogExpiredOn NOTIFY loadStatusChanged)
    Q_PROPERTY(bool showingExpiredCatalog READ showingExpiredCatalog NOTIFY loadStatusChanged)
    // The mirror the shown catalog came from, and the one a failed load tried last, while its
    // problem is shown; empty for the build's own host.
    Q_PROPERTY(QString catalogMirror READ catalogMirror NOTIFY loadStatusChanged)
    Q_PROPERTY(QString problemMirror READ problemMirror NOTIFY loadStatusChanged)
    // A new attempt is under way while a problem is shown.
    Q_PROPERTY(bool retrying READ retrying NOTIFY loadStatusChanged)
    // How long a load waits for a server that sends nothing (the TimedOut problem).
    Q_PROPERTY(int idleLimitSeconds READ idleLimitSeconds CONSTANT)

public:
    // Why no fresh catalog could be had (the views word it).
    enum class Problem {
        None,
        NoConnection,
        CertificateRefused,
        TimedOut,
        NotACatalog,
        TooLarge,
        Other
    };
    Q_ENUM(Problem)

    // With a network monitor, a failed load is tried again when the network comes back.
    MainScreen(ContentView view, std::shared_ptr<UrlOpener> opener, const SystemInfo& system,
               std::shared_ptr<NetworkMonitor> network = nullptr, QObject* parent = nullptr);
    ~MainScreen() override;

    const ContentView& contentView() const { return view_; }

    // From now on the builds of each catalog shown at Ready become known, so that the background
    // check does not announce them.
    void recordShownBuilds(std::shared_ptr<ShownBuildsRecorder> recorder);

    bool loading() const { return view_.screenState() == ScreenState::Loading; }
    bool empty() const { return view_.screenState() == ScreenState::Empty; }
    bool ready() const { return view_.screenState() == ScreenState::Ready; }
    QString selectedVersion() const;
    bool showmysheet() const;
    void setShowmysheet(bool shown);
    DetailsPanel* details() const { return details_; }
    PickerListModel* pickerList() const { return pickerList_; }
    Problem loadProblem() const;
    Problem refreshProblem() const;
    QDateTime catalogFrom() const;
    bool showingCachedCatalog() const { return view_.state().catalogFrom().has_value(); }
    QDateTime catalogExpiredOn() const;
    bool showingExpiredCatalog() const { return view_.state().expiredOn().has_value(); }
    QString catalogMirror() const;
    QString problemMirror() const;
    bool retrying() const { return view_.state().retrying(); }
    static int idleLimitSeconds() { return static_cast<int>(kIdleLimit.count()); }

    // The loading message appeared.
    Q_INVOKABLE void loadData();
    // The sheet's list appeared.
    Q_INVOKABLE void preparegrp();
    // The sheet is presented anew: the list appears, on the chosen build.
    Q_INVOKABLE void sheetAboutToShow();
    // The sheet's refresh button.
    Q_INVOKABLE void refresh();
    // "Try again" under a problem: one new load unless one is under way.
    Q_INVOKABLE void tryAgain();
    // The network came back (the monitor calls this).
    void networkBack();
    // A build row of the sheet.
    void chooseBuild(const QString& key);
    // A build a notification announced (ContentView::showBuild).
    void showBuild(const std::string& key, std::chrono::system_clock::time_point seen);
    // The picker button.
    Q_INVOKABLE void presentSheet();
    // The sheet was swiped away or closed without a choice.
    Q_INVOKABLE void dismissSheet();
    // The device screen is being built: the probes run now. The view owns the result.
    Q_INVOKABLE orvalia::DeviceFacts* probeDevice() const;
    // The view has faded out a panel this screen dropped: it goes now.
    Q_INVOKABLE void detailsFaded(orvalia::DetailsPanel* panel);

signals:
    void screenStateChanged();
    void selectedVersionChanged();
    void showmysheetChanged();
    void detailsChanged();
    void loadStatusChanged();

private:
    void fieldChanged(StateField field);
    void scheduleDetailsSync();
    void syncDetails();
    void retireDroppedPanel(DetailsPanel* dropped);
    void syncPickerList();

    ContentView view_;
    std::shared_ptr<UrlOpener> opener_;
    const SystemInfo& system_;
    std::shared_ptr<NetworkMonitor> network_;
    std::shared_ptr<ShownBuildsRecorder> shownBuilds_;
    PickerListModel* pickerList_;
    QPointer<DetailsPanel> details_;
    QPointer<DetailsPanel> droppedDetails_;
    ScreenState lastState_ = ScreenState::Loading;
    bool detailsSyncPending_ = false;
};

}  // namespace orvalia
