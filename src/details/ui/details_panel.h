// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "catalog/catalog.h"
#include "platform/url_opener.h"

namespace orvalia {

// The details panel of the chosen build while it stays in place on the main screen. The main
// screen makes one when the chosen key starts naming an entry dictionary, hands it each newly
// chosen entry while the panel stays (the alert state carries over), and drops it when the chosen
// key stops naming one; the next panel starts afresh.
class DetailsPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A details panel belongs to the main screen")

    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString changelog READ changelog NOTIFY textsChanged)
    // The changelog's lines, blank ones included, for reading one at a time.
    Q_PROPERTY(QStringList changelogLines READ changelogLines NOTIFY textsChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY textsChanged)
    Q_PROPERTY(bool showAlert READ showAlert NOTIFY showAlertChanged)
    // What the last press of "Install" did, in words; empty before one and for another build.
    Q_PROPERTY(QString installNote READ installNote NOTIFY installNoteChanged)
    Q_PROPERTY(qint64 version READ version CONSTANT)

public:
    DetailsPanel(CatalogEntry versionData, std::shared_ptr<UrlOpener> opener,
                 QObject* parent = nullptr);

    const CatalogEntry& versionData() const { return versionData_; }
    // Another build while the panel stays in place: new texts and links, same alert state.
    void setVersionData(CatalogEntry versionData);

    QString title() const { return title_; }
    QString changelog() const { return changelog_; }
    QStringList changelogLines() const { return changelog_.split(QLatin1Char('\n')); }
    QString sizeText() const { return sizeText_; }
    bool showAlert() const { return showAlert_; }
    QString installNote() const { return installNote_; }
    qint64 version() const { return version_; }

    // The changelog box came on screen: the helper's update check.
    Q_INVOKABLE void changelogBoxAppeared();
    // "Install": hands the build's link to the installer and says what became of it.
    Q_INVOKABLE void install();
    // The update alert's "Yes": hands over the helper build; the alert closes.
    Q_INVOKABLE void acceptUpdate();
    // "No", or the alert closed without an answer.
    Q_INVOKABLE void declineUpdate();

signals:
    void textsChanged();
    void showAlertChanged();
    void installNoteChanged();

private:
    void setShowAlert(bool shown);
    void setInstallNote(const QString& note);

    CatalogEntry versionData_;
    std::shared_ptr<UrlOpener> opener_;
    QString title_;
    QString changelog_;
    QString sizeText_;
    bool showAlert_ = false;
    QString installNote_;
    qint64 version_;
};

}  // namespace orvalia
