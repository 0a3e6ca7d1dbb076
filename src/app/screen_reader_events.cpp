// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/screen_reader_events.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace orvalia {

namespace {

// The name under which Qt keeps its connection to the accessibility bus, and the paths and
// interface of the AT-SPI objects it serves there.
constexpr auto kBridgeConnection = "a11y";
constexpr auto kObjectPathPrefix = "/org/a11y/atspi/accessible/";
constexpr auto kObjectEvents = "org.a11y.atspi.Event.Object";

}  // namespace

void tellExpandedChanged(QAccessibleInterface* row, bool expanded) {
    if (row == nullptr || !QAccessible::isActive()) {
        return;
    }
    const QDBusConnection bus(QString::fromLatin1(kBridgeConnection));
    if (!bus.isConnected()) {
        return;
    }
    const QString path =
        QString::fromLatin1(kObjectPathPrefix) + QString::number(QAccessible::uniqueId(row));
    QDBusMessage signal = QDBusMessage::createSignal(path, QString::fromLatin1(kObjectEvents),
                                                     QStringLiteral("StateChanged"));
    // "object:state-changed:expanded", its new value, no second detail, no data, no properties.
    signal << QStringLiteral("expanded") << static_cast<int>(expanded) << 0
           << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    bus.send(signal);
}

}  // namespace orvalia
