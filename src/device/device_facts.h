#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include "platform/system_info.h"

namespace orvalia {

// What the device screen shows, read from the probes once, when the screen is built.
class DeviceFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Device facts come from the probes")

    // The rows' labels and values, in screen order.
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(QStringList values READ values CONSTANT)

public:
    // Runs the probes in the screen's order: model identifier, iOS version, architecture, kernel.
    explicit DeviceFacts(const SystemInfo& system, QObject* parent = nullptr);

    QStringList labels() const;
    QStringList values() const { return values_; }

    static QString archFallback() { return QStringLiteral("arm"); }
    static QString kernelFallback() { return QStringLiteral("0.0.0"); }

private:
    QStringList values_;
};

}  // namespace orvalia
