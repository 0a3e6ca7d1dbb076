#include "app/picker_list_model.h"

#include <array>
#include <unordered_map>

#include "catalog/grouping.h"

namespace orvalia {

namespace {

// Section headers and About links, in list order.
enum FixedText { Releases, NightlyBuilds, About, DeviceLink, CreditsLink };

const std::array<QString, 5>& fixedTexts() {
    static const std::array<QString, 5> texts = {
        QStringLiteral("Releases"), QStringLiteral("Nightly Builds"), QStringLiteral("About"),
        QStringLiteral("Device"),   QStringLiteral("Credits"),
    };
    return texts;
}

const std::array<QString, 5>& linkDestinations() {
    static const std::array<QString, 5> destinations = {
        {{}, {}, {}, QStringLiteral("device"), QStringLiteral("credits")}};
    return destinations;
}

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QString kProductWord = QStringLiteral("Orvalia ");

}  // namespace

PickerListModel::PickerListModel(QObject* parent) : QAbstractListModel(parent) {
    groups_.push_back({nightlyGroupName().toStdString(), {}, true});
    rebuildRows();
}

int PickerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PickerListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto rowIndex = static_cast<size_t>(index.row());
    const Row& row = rows_[rowIndex];
    switch (role) {
        case KindRole:
            return static_cast<int>(row.kind);
        case Qt::DisplayRole:
        case LabelRole:
            switch (row.kind) {
                case Kind::SectionHeader:
                case Kind::Link:
                    return fixedTexts()[static_cast<size_t>(row.text)];
                case Kind::Group: {
                    const Group& group = groups_[static_cast<size_t>(row.group)];
                    return group.nightly
                               ? toQString(group.name)
                               : kProductWord + toQString(group.name) + QStringLiteral(".x");
                }
                case Kind::Build:
                    return kProductWord + toQString(keys_[static_cast<size_t>(row.key)]);
            }
            return {};
        case KeyRole:
            switch (row.kind) {
                case Kind::Group:
                    return toQString(groups_[static_cast<size_t>(row.group)].name);
                case Kind::Build:
                    return toQString(keys_[static_cast<size_t>(row.key)]);
                case Kind::Link:
                    return linkDestinations()[static_cast<size_t>(row.text)];
                case Kind::SectionHeader:
                    return QString();
            }
            return {};
        case ExpandedRole:
            return row.kind == Kind::Group && isExpanded(groups_[static_cast<size_t>(row.group)]);
        case FirstInCardRole:
            return row.kind != Kind::SectionHeader &&
                   (rowIndex == 0 || rows_[rowIndex - 1].kind == Kind::SectionHeader);
        case LastInCardRole:
            return row.kind != Kind::SectionHeader &&
                   (rowIndex + 1 == rows_.size() ||
                    rows_[rowIndex + 1].kind == Kind::SectionHeader);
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
    };
}

bool PickerListModel::isExpanded(const Group& group) const {
    return expanded_.count((group.nightly ? "N:" : "R:") + group.name) != 0;
}

void PickerListModel::setContent(std::vector<std::string> keys, std::vector<std::string> groups) {
    if (keys == keys_ && groups == groupNames_) {
        return;
    }
    beginResetModel();
    keys_ = std::move(keys);
    groupNames_ = std::move(groups);

    groups_.clear();
    groups_.reserve(groupNames_.size() + 1);
    // Each key finds its group through one hash lookup of its canonical group name.
    std::unordered_map<std::string, size_t> groupByName;
    groupByName.reserve(groupNames_.size());
    for (const std::string& name : groupNames_) {
        groupByName.emplace(canonicalForm(name), groups_.size());
        groups_.push_back({name, {}, false});
    }
    groups_.push_back({nightlyGroupName().toStdString(), {}, true});
    Group& nightly = groups_.back();

    for (size_t i = 0; i < keys_.size(); ++i) {
        const std::string& key = keys_[i];
        if (isNightly(key)) {
            nightly.members.push_back(static_cast<int>(i));
            continue;
        }
        const auto name = groupName(key);
        if (!name) {
            continue;
        }
        const auto found = groupByName.find(canonicalForm(*name));
        if (found != groupByName.end()) {
            groups_[found->second].members.push_back(static_cast<int>(i));
        }
    }
    rebuildRows();
    endResetModel();
}

void PickerListModel::closeAllGroups() {
    if (expanded_.empty()) {
        return;
    }
    beginResetModel();
    expanded_.clear();
    rebuildRows();
    endResetModel();
}

void PickerListModel::rebuildRows() {
    size_t visible = 8 + groups_.size();
    for (const Group& group : groups_) {
        if (isExpanded(group)) {
            visible += group.members.size();
        }
    }
    rows_.clear();
    rows_.reserve(visible);

    auto addGroup = [this](size_t g) {
        const Group& group = groups_[g];
        rows_.push_back({Kind::Group, static_cast<int>(g), -1, -1});
        if (isExpanded(group)) {
            for (int key : group.members) {
                rows_.push_back({Kind::Build, static_cast<int>(g), key, -1});
            }
        }
    };

    rows_.push_back({Kind::SectionHeader, -1, -1, Releases});
    for (size_t g = 0; g + 1 < groups_.size(); ++g) {
        addGroup(g);
    }
    rows_.push_back({Kind::SectionHeader, -1, -1, NightlyBuilds});
    addGroup(groups_.size() - 1);
    rows_.push_back({Kind::SectionHeader, -1, -1, About});
    rows_.push_back({Kind::Link, -1, -1, DeviceLink});
    rows_.push_back({Kind::Link, -1, -1, CreditsLink});
}

void PickerListModel::toggleGroup(int row) {
    if (row < 0 || row >= rowCount() || rows_[static_cast<size_t>(row)].kind != Kind::Group) {
        return;
    }
    const size_t g = static_cast<size_t>(rows_[static_cast<size_t>(row)].group);
    const Group& group = groups_[g];
    const std::string id = (group.nightly ? "N:" : "R:") + group.name;
    const int count = static_cast<int>(group.members.size());
    const auto at = rows_.begin() + row + 1;

    if (isExpanded(group)) {
        if (count > 0) {
            beginRemoveRows({}, row + 1, row + count);
        }
        expanded_.erase(id);
        rows_.erase(at, at + count);
        if (count > 0) {
            endRemoveRows();
        }
    } else {
        if (count > 0) {
            beginInsertRows({}, row + 1, row + count);
        }
        expanded_.insert(id);
        std::vector<Row> added;
        added.reserve(group.members.size());
        for (int key : group.members) {
            added.push_back({Kind::Build, static_cast<int>(g), key, -1});
        }
        rows_.insert(at, added.begin(), added.end());
        if (count > 0) {
            endInsertRows();
        }
    }
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole, LastInCardRole});
}

bool PickerListModel::isGroupExpanded(const QString& name) const {
    const int row = groupRow(name);
    return row >= 0 &&
           isExpanded(groups_[static_cast<size_t>(rows_[static_cast<size_t>(row)].group)]);
}

int PickerListModel::groupRow(const QString& name) const {
    const std::string wanted = name.toStdString();
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Kind::Group &&
            groups_[static_cast<size_t>(rows_[i].group)].name == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int PickerListModel::buildRow(const QString& key) const {
    const std::string wanted = key.toStdString();
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Kind::Build && keys_[static_cast<size_t>(rows_[i].key)] == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int PickerListModel::nextSelectable(int row, int step) const {
    if (step == 0) {
        return row;
    }
    for (int i = row + step; i >= 0 && i < rowCount(); i += step) {
        if (rows_[static_cast<size_t>(i)].kind != Kind::SectionHeader) {
            return i;
        }
    }
    return row;
}

int PickerListModel::firstSelectable() const {
    return nextSelectable(-1, 1);
}

QStringList PickerListModel::buildsInGroup(const QString& name) const {
    QStringList labels;
    const std::string wanted = name.toStdString();
    for (const Group& group : groups_) {
        if (group.name == wanted) {
            for (int key : group.members) {
                labels.append(kProductWord + toQString(keys_[static_cast<size_t>(key)]));
            }
            break;
        }
    }
    return labels;
}

QStringList PickerListModel::groupLabels() const {
    QStringList labels;
    for (int row = 0; row < rowCount(); ++row) {
        if (rows_[static_cast<size_t>(row)].kind == Kind::Group) {
            labels.append(data(index(row), LabelRole).toString());
        }
    }
    return labels;
}

}  // namespace orvalia
