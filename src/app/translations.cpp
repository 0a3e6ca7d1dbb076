// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvalia {

void installTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    const QLocale locale;
    // The app's catalogues are compiled into the program (qt_add_translations).
    auto* own = new QTranslator(app);
    if (own->load(locale, QStringLiteral("orvalia-helper"), QStringLiteral("_"),
                  QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(own);
    } else {
        delete own;
    }
    // Qt's own texts, such as the command line's complaints, from the system's Qt catalogues.
    auto* qt = new QTranslator(app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
}

}  // namespace orvalia
