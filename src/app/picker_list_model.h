// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <string>
#include <vector>

#include "catalog/picker_rows.h"

namespace orvalia {

// The version picker sheet's list as rows and roles over the picker's rows in the core. Group
// rows open and close in place; activating a build row asks for it to be chosen.
class PickerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The picker list belongs to the main screen")

public:
    enum class Kind {
        SectionHeader = static_cast<int>(PickerRowKind::SectionHeader),
        Group = static_cast<int>(PickerRowKind::Group),
        Build = static_cast<int>(PickerRowKind::Build),
        Link = static_cast<int>(PickerRowKind::Link),
    };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        LabelRole,     // the text shown
        KeyRole,       // a build's entry key; a group's name; a link's destination
        ExpandedRole,  // a group is open
        FirstInCardRole,
        LastInCardRole,
        ChosenRole,  // a build row shows the chosen build
    };
    Q_ENUM(Role)

    explicit PickerListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // New keys or group names. Groups keep their open state by name.
    void setContent(std::vector<std::string> keys, std::vector<std::string> groups);
    // The chosen build, marked on its row.
    void setChosenKey(std::string key);
    // A new presentation of the sheet starts with every group closed but the chosen build's.
    void showChosen();

    // A tap or Enter on a row: a group opens or closes, a build is chosen (buildChosen); a
    // link's destination is returned for the view to push, otherwise the empty text.
    Q_INVOKABLE QString activate(int row);
    // The row the keyboard moves to from `row` in direction `step`; headers are passed over.
    Q_INVOKABLE int nextSelectable(int row, int step) const;
    Q_INVOKABLE int firstSelectable() const;
    // The row the keyboard starts on: the chosen build's while it is listed, else the first.
    Q_INVOKABLE int initialRow() const;

    // What a screen reader is told of a row beyond its label: its level and place in the tree,
    // and whether it is the chosen build.
    PickerRowPlace place(int row) const;
    bool chosen(int row) const;
    QString accessibleDescription(int row) const;

signals:
    void buildChosen(const QString& key);

private:
    void toggleGroup(int row);

    PickerRows rows_;
    std::string chosenKey_;
};

}  // namespace orvalia
