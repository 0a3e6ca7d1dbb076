#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <string>
#include <unordered_set>
#include <vector>

namespace orvalia {

// The version picker sheet's whole list as one flat model: the "Releases" header and one
// collapsible group per release group name with its builds, the "Nightly Builds" header and the
// "nightly" group, and the "About" header with its two links. A closed group contributes only its
// own row, so the list holds no row for a build nobody has opened. Built in time linear in the
// number of keys.
//
// A key that stands twice in the keys gives a row at each place it stands; both select it.
class PickerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The picker list belongs to the main screen")

public:
    enum class Kind { SectionHeader, Group, Build, Link };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        LabelRole,     // the text shown
        KeyRole,       // a build's entry key; a group's name; a link's destination
        ExpandedRole,  // a group is open
        FirstInCardRole,
        LastInCardRole,
    };
    Q_ENUM(Role)

    explicit PickerListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // New keys or group names. Groups keep their open state by name.
    void setContent(std::vector<std::string> keys, std::vector<std::string> groups);
    // A new presentation of the sheet starts with every group closed.
    void closeAllGroups();

    // Opens a closed group or closes an open one, given the row of its label.
    Q_INVOKABLE void toggleGroup(int row);
    Q_INVOKABLE bool isGroupExpanded(const QString& name) const;
    // The row of a group's label, or -1.
    Q_INVOKABLE int groupRow(const QString& name) const;
    // The row of the first build row for `key`, or -1.
    Q_INVOKABLE int buildRow(const QString& key) const;
    // The next row from `row` in direction `step` (+1 or -1) that can be focused and pressed:
    // section headers are passed over. Stays at `row` at either end.
    Q_INVOKABLE int nextSelectable(int row, int step) const;
    Q_INVOKABLE int firstSelectable() const;

    // A group's rows in list order, for the views and the tests.
    Q_INVOKABLE QStringList buildsInGroup(const QString& name) const;
    Q_INVOKABLE QStringList groupLabels() const;

    static QString nightlyGroupName() { return QStringLiteral("nightly"); }

private:
    struct Group {
        std::string name;
        std::vector<int> members;  // indexes into keys_, in key order
        bool nightly = false;
    };
    struct Row {
        Kind kind;
        int group = -1;  // Group and Build rows
        int key = -1;    // Build rows: index into keys_
        int text = -1;   // SectionHeader and Link rows: index into the fixed texts
    };

    void rebuildRows();
    bool isExpanded(const Group& group) const;

    std::vector<std::string> keys_;
    std::vector<std::string> groupNames_;
    std::vector<Group> groups_;
    std::unordered_set<std::string> expanded_;
    std::vector<Row> rows_;
};

}  // namespace orvalia
