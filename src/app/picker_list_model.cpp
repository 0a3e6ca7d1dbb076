// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/picker_list_model.h"

#include <QCoreApplication>

#include "app/qt_text.h"

namespace orvalia {

namespace {

// The core's fixed picker texts (pickerText), marked here for lupdate; data() translates them.
[[maybe_unused]] constexpr const char* kPickerTexts[] = {
    QT_TRANSLATE_NOOP("PickerRows", "Releases"), QT_TRANSLATE_NOOP("PickerRows", "Nightly Builds"),
    QT_TRANSLATE_NOOP("PickerRows", "About"),    QT_TRANSLATE_NOOP("PickerRows", "Device"),
    QT_TRANSLATE_NOOP("PickerRows", "Credits"),  QT_TRANSLATE_NOOP("PickerRows", "Notifications"),
};

}  // namespace

PickerListModel::PickerListModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: any valid parent has no children.
int PickerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PickerListModel::data(const QModelIndex& index, int role) const {
    // Rows out of range and child indexes are refused with an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
        case KindRole:
            return static_cast<int>(rows_.kind(row));
        case Qt::DisplayRole:
        case LabelRole: {
            const PickerRowKind kind = rows_.kind(row);
            const std::string label = rows_.label(row);
            // Headers and links are the app's own texts; builds and groups come from the catalog.
            if (kind == PickerRowKind::SectionHeader || kind == PickerRowKind::Link) {
                // The label is the source text in context PickerRows, matching kPickerTexts; a
                // label with no translation comes back unchanged.
                return QCoreApplication::translate("PickerRows", label.c_str());
            }
            return toQString(label);
        }
        case KeyRole:
            return toQString(rows_.key(row));
        case ExpandedRole:
            return rows_.expanded(row);
        case FirstInCardRole:
            return rows_.firstInCard(row);
        case LastInCardRole:
            return rows_.lastInCard(row);
        case ChosenRole:
            return chosen(index.row());
        default:
            return {};
    }
}

QHash<int, QByteArray> PickerListModel::roleNames() const {
    return {
        {KindRole, "kind"},
        {LabelRole, "label"},
        {KeyRole, "key"},
        {ExpandedRole, "expanded"},
        {FirstInCardRole, "firstInCard"},
        {LastInCardRole, "lastInCard"},
        {ChosenRole, "chosen"},
    };
}

// Identical content is skipped, so the view keeps its rows and position instead of a reset.
void PickerListModel::setContent(std::vector<std::string> keys, std::vector<std::string> groups) {
    if (keys == rows_.keys() && groups == rows_.groupNames()) {
        return;
    }
    beginResetModel();
    rows_.setContent(std::move(keys), std::move(groups));
    endResetModel();
}

void PickerListModel::setChosenKey(std::string key) {
    if (key == chosenKey_) {
        return;
    }
    // The old row is looked up before chosenKey_ moves; a key with no row, or an empty key, yields
    // no notification.
    const std::optional<std::size_t> before = rows_.rowOf(chosenKey_);
    chosenKey_ = std::move(key);
    // Only the old and new rows are told, and only ChosenRole changes on them.
    for (const std::optional<std::size_t> row : {before, rows_.rowOf(chosenKey_)}) {
        if (row) {
            const QModelIndex changed = index(static_cast<int>(*row));
            emit dataChanged(changed, changed, {ChosenRole});
        }
    }
}

// A full reset because many rows may appear or disappear at once.
void PickerListModel::showChosen() {
    beginResetModel();
    rows_.closeAllGroups();
    rows_.openGroupOf(chosenKey_);
    endResetModel();
}

// A row out of range does nothing; only OpenLink returns a non-empty text, while ChooseBuild
// reaches the screen through buildChosen.
QString PickerListModel::activate(int row) {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const PickerActivation activation = rows_.activation(static_cast<std::size_t>(row));
    switch (activation.what) {
        case PickerActivation::What::ToggleGroup:
            toggleGroup(row);
            break;
        case PickerActivation::What::ChooseBuild:
            emit buildChosen(toQString(activation.target));
            break;
        case PickerActivation::What::OpenLink:
            return toQString(activation.target);
        case PickerActivation::What::Nothing:
            break;
    }
    return {};
}

void PickerListModel::toggleGroup(int row) {
    const auto at = static_cast<std::size_t>(row);
    // Count and open state are read before the toggle, because the insert or remove must be
    // announced before rows_ changes; for a group at row 3 with 4 members, closing removes rows 4
    // to 7.
    const int count = static_cast<int>(rows_.memberCount(at));
    const bool closing = rows_.expanded(at);
    // A group with no members moves no rows, but its own row still changes below.
    if (count > 0) {
        if (closing) {
            beginRemoveRows({}, row + 1, row + count);
        } else {
            beginInsertRows({}, row + 1, row + count);
        }
    }
    rows_.toggleGroup(at);
    if (count > 0) {
        if (closing) {
            endRemoveRows();
        } else {
            endInsertRows();
        }
    }
    // The group row's expanded and last-in-card values change with the toggle, so they are
    // refreshed even when no rows moved.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole, LastInCardRole});
}

int PickerListModel::nextSelectable(int row, int step) const {
    return static_cast<int>(rows_.nextSelectable(row, step));
}

int PickerListModel::firstSelectable() const {
    return static_cast<int>(rows_.firstSelectable());
}

int PickerListModel::initialRow() const {
    const std::optional<std::size_t> row = rows_.rowOf(chosenKey_);
    // When the chosen key has no row, the keyboard starts on the first selectable row.
    return row ? static_cast<int>(*row) : firstSelectable();
}

PickerRowPlace PickerListModel::place(int row) const {
    // Rows out of range give a default place, which accessibleDescription reads as level 0.
    return row >= 0 && row < rowCount() ? rows_.place(static_cast<std::size_t>(row))
                                        : PickerRowPlace{};
}

bool PickerListModel::chosen(int row) const {
    // Only build rows can be chosen, so a group whose name equals the key is never marked.
    return row >= 0 && row < rowCount() &&
           rows_.kind(static_cast<std::size_t>(row)) == PickerRowKind::Build &&
           rows_.key(static_cast<std::size_t>(row)) == chosenKey_;
}

QString PickerListModel::accessibleDescription(int row) const {
    const PickerRowPlace where = place(row);
    if (where.level == 0) {
        return {};
    }
    // For the second of five rows this gives "2 of 5", or "Chosen build, 2 of 5" on the chosen
    // build.
    const QString position = QCoreApplication::translate("PickerListModel", "%1 of %2")
                                 .arg(where.position)
                                 .arg(where.count);
    return chosen(row)
               ? QCoreApplication::translate("PickerListModel", "Chosen build, %1").arg(position)
               : position;
}

}  // namespace orvalia
