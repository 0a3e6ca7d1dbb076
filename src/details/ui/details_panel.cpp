// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "details/ui/details_panel.h"

#include <QCoreApplication>

#include "app/qt_text.h"
#include "details/installer.h"
#include "details/update_check.h"
#include "details/version_details.h"

namespace orvalia {

namespace {

// The panel's texts with its fixed words in the user's language.
DetailsTexts translatedTexts(const CatalogEntry& entry) {
    // The heading and label are kept in named strings because DetailsWords holds string_views,
    // which must point at live text for the whole detailsTexts call.
    const std::string heading =
        QCoreApplication::translate("DetailsPanel", "Changelog").toStdString();
    const std::string sizeLabel =
        QCoreApplication::translate("DetailsPanel", "Download Size: ").toStdString();
    return detailsTexts(entry, {.changelogHeading = heading, .downloadSizeLabel = sizeLabel});
}

}  // namespace

// The texts are formed once here with no signal, since nothing is bound yet; showAlert_ starts
// false and installNote_ empty.
DetailsPanel::DetailsPanel(CatalogEntry versionData, std::shared_ptr<UrlOpener> opener,
                           QObject* parent)
    : QObject(parent),
      versionData_(std::move(versionData)),
      opener_(std::move(opener)),
      version_(kHelperVersion) {
    const DetailsTexts texts = translatedTexts(versionData_);
    title_ = toQString(texts.title);
    changelog_ = toQString(texts.changelog);
    sizeText_ = toQString(texts.size);
}

void DetailsPanel::setVersionData(CatalogEntry versionData) {
    // An entry with the same identity changes nothing, so the note from the last press survives a
    // re-selection of the same build.
    if (versionData.identity() == versionData_.identity()) {
        return;
    }
    versionData_ = std::move(versionData);
    const DetailsTexts texts = translatedTexts(versionData_);
    title_ = toQString(texts.title);
    changelog_ = toQString(texts.changelog);
    sizeText_ = toQString(texts.size);
    // Emitted only after all three texts are replaced, so a binding that reads one property sees
    // the others already updated.
    emit textsChanged();
    // The alert state is left as it was; only the note is cleared for the new build.
    setInstallNote({});
}

void DetailsPanel::changelogBoxAppeared() {
    // Only ever raises the alert; a missing or unreadable "helperver" counts as different, so it
    // shows. The alert is lowered through acceptUpdate or declineUpdate.
    if (shouldOfferUpdate(versionData_, version_)) {
        setShowAlert(true);
    }
}

void DetailsPanel::install() {
    QString note;
    // Every message carries %1, filled with the title below, so "Orvalia 2.1" gives "Orvalia 2.1
    // went to the installer."
    switch (openCustomURL(versionData_, *opener_)) {
        case HandOff::HandedOver:
            note = QCoreApplication::translate("DetailsPanel", "%1 went to the installer.");
            break;
        case HandOff::NoInstaller:
            note =
                QCoreApplication::translate("DetailsPanel", "No installer is set up to take %1.");
            break;
        case HandOff::NotInstallable:
            note = QCoreApplication::translate("DetailsPanel",
                                               "%1 has no link the installer can take.");
            break;
    }
    // Each press is told anew, the same words too: the note goes and comes back.
    setInstallNote({});
    setInstallNote(note.arg(title_));
}

void DetailsPanel::acceptUpdate() {
    // The alert closes before the hand-off. The orvalia:: qualifier reaches the free function,
    // which this member's name would otherwise hide.
    setShowAlert(false);
    orvalia::acceptUpdate(versionData_, *opener_);
}

void DetailsPanel::declineUpdate() {
    setShowAlert(false);
}

void DetailsPanel::setInstallNote(const QString& note) {
    // An equal note emits nothing, which is why install clears the note before setting it.
    if (note == installNote_) {
        return;
    }
    installNote_ = note;
    emit installNoteChanged();
}

void DetailsPanel::setShowAlert(bool shown) {
    if (shown == showAlert_) {
        return;
    }
    showAlert_ = shown;
    emit showAlertChanged();
}

}  // namespace orvalia
