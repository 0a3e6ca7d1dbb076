// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "device/ui/device_facts.h"

#include <QCoreApplication>

#include "app/qt_text.h"
#include "device/pufunc.h"

namespace orvalia {

// The probes and fallbacks are the same as on the screen, giving exactly four rows.
DeviceFacts::DeviceFacts(const SystemInfo& system, QObject* parent) : QAbstractListModel(parent) {
    const std::string identifier = getDeviceIdentifier(system);
    const std::string iosVersion = getiOSVersion(system);
    const std::optional<std::string> arch = getArch(system);
    const std::optional<std::string> kernel = getDarwinVersion(system);
    values_ = {
        toQString(identifier),
        toQString(iosVersion),
        arch ? toQString(*arch) : archFallback(),
        kernel ? toQString(*kernel) : kernelFallback(),
    };
}

// The labels are rebuilt on each call, so every read uses the translation that is current at that
// moment.
QStringList DeviceFacts::labels() {
    // An explicit context, the same whichever way lupdate reads this file.
    return {QCoreApplication::translate("DeviceFacts", "Device"),
            QCoreApplication::translate("DeviceFacts", "iOS"),
            QCoreApplication::translate("DeviceFacts", "Arch"),
            QCoreApplication::translate("DeviceFacts", "Kernel")};
}

int DeviceFacts::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent has no children, and the top level has four rows.
    return parent.isValid() ? 0 : static_cast<int>(values_.size());
}

QVariant DeviceFacts::data(const QModelIndex& index, int role) const {
    // checkIndex turns away invalid indexes, indexes with a parent and rows beyond rowCount, so
    // the at() calls below stay in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    switch (role) {
        // DisplayRole returns the label, so a plain view shows the label column.
        case Qt::DisplayRole:
        case LabelRole:
            return labels().at(index.row());
        case ValueRole:
            return values_.at(index.row());
        default:
            return {};
    }
}

QHash<int, QByteArray> DeviceFacts::roleNames() const {
    // Names the roles QML reads as "label" and "value"; DisplayRole is given no name here.
    return {{LabelRole, "label"}, {ValueRole, "value"}};
}

}  // namespace orvalia
