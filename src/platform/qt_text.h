// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace orvalia {

// The core's texts are UTF-8; Qt's are UTF-16. Only the Qt side of the app includes this.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QStringList toQStringList(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        list.append(toQString(text));
    }
    return list;
}

inline std::string toStdString(const QString& text) {
    return text.toStdString();
}

}  // namespace orvalia
