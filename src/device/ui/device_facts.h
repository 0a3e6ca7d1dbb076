// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>

#include "platform/system_info.h"

namespace orvalia {

// The device screen's rows, label and value, read from the probes once, when the screen is
// built.
class DeviceFacts : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Device facts come from the probes")

public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        ValueRole,
    };

    // Runs the probes in the screen's order: model identifier, iOS version, architecture, kernel.
    explicit DeviceFacts(const SystemInfo& system, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString archFallback() { return QStringLiteral("arm"); }
    static QString kernelFallback() { return QStringLiteral("0.0.0"); }

private:
    static QStringList labels();

    QStringList values_;
};

}  // namespace orvalia
