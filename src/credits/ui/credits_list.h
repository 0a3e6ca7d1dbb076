// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

namespace orvalia {

// The credits screen's two names, fixed when the app is built.
class CreditsList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QStringList names READ names CONSTANT)

public:
    explicit CreditsList(QObject* parent = nullptr) : QObject(parent) {}

    static QStringList names();
};

}  // namespace orvalia
