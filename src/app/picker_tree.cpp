// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/picker_tree.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

#include "app/screen_reader_events.h"

namespace orvalia {

namespace {

// Maps the item's own rectangle into scene coordinates and then onto the screen, keeping the size.
// For example, an item at scene position (10, 20) of size 100×30, in a window whose top-left is at
// (200, 100) on screen, gives (210, 120, 100, 30). An item that is null or in no window gives an
// empty rectangle.
QRect globalRect(const QQuickItem* item) {
    if (item == nullptr || item->window() == nullptr) {
        return {};
    }
    const QRectF inScene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return {item->window()->mapToGlobal(inScene.topLeft().toPoint()), inScene.size().toSize()};
}

// Whether the view marked the item as one that screen readers pass over (Accessible.ignored).
bool passedOver(const QQuickItem* item) {
    // The first child of the type behind QML's Accessible attached object decides. An item without
    // one counts as seen.
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached")) {
            return child->property("ignored").toBool();
        }
    }
    return false;
}

// The interface of the nearest item above `item` that screen readers see, or of its window.
QAccessibleInterface* accessibleAncestor(const QQuickItem* item) {
    QQuickWindow* window = item->window();
    // Walks up the visual parents and stops at the window's content item. Passed-over items are
    // skipped, so the first item with an interface wins. Without one, the window's interface
    // answers, or null when the tree is in no window.
    for (QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
        if (window != nullptr && at == window->contentItem()) {
            break;
        }
        if (passedOver(at)) {
            continue;
        }
        if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(at)) {
            return found;
        }
    }
    return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
}

// The tree itself: its name, and its sections as children.
class PickerTreeInterface : public QAccessibleObject {
public:
    // The tree is the QObject this interface stands for, and the cache knows the interface by it.
    explicit PickerTreeInterface(PickerTree* tree) : QAccessibleObject(tree) {}

    // The cast holds because the constructor takes only a PickerTree.
    PickerTree* tree() const { return static_cast<PickerTree*>(object()); }

    QWindow* window() const override { return tree()->window(); }
    QAccessibleInterface* parent() const override { return accessibleAncestor(tree()); }
    QAccessibleInterface* child(int index) const override;
    // topLevel() builds the nodes first if the model changed since the last build.
    int childCount() const override { return static_cast<int>(tree()->topLevel().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? tree()->name() : QString();
    }
    QRect rect() const override { return globalRect(tree()); }
    QAccessible::Role role() const override { return QAccessible::Tree; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // A hidden tree, or one in no window, is reported invisible, so screen readers skip it.
        state.invisible = !tree()->isVisible() || tree()->window() == nullptr;
        return state;
    }
};

}  // namespace

// One node of the tree: a section, its heading, or a row of the list (group, build or link).
class PickerTreeNode : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // A Section has no model row of its own and holds its Heading (the section header row) and its
    // rows. A Row is any other model row.
    enum class Kind { Section, Heading, Row };

    PickerTreeNode(PickerTree* tree, Kind kind) : tree_(tree), kind_(kind) {}

    // build() sets this after each pass to the node's position in the tree's nodes(); kept nodes
    // may move.
    void setIndex(int index) { index_ = index; }
    int index() const { return index_; }

    // A node is invalid once the tree is destroyed (the QPointer reads null) or once build() or
    // the destructor detached it.
    bool isValid() const override { return tree_ != nullptr && index_ >= 0; }
    // Nodes are no QObjects: the cache knows them only by their interface and the id
    // QAccessible::uniqueId gives them.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return tree_ != nullptr ? tree_->window() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override {
        return isValid() ? static_cast<int>(entry().children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    // Only rows can be pressed; sections and headings offer no actions.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface && kind_ == Kind::Row
                   ? static_cast<QAccessibleActionInterface*>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The press goes out as the model row, through rowPressed, for the view's own handling.
        if (name == pressAction() && isValid()) {
            tree_->press(entry().row);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The tree is gone: the node answers nothing more until the cache drops it.
    void detach() { index_ = -1; }

private:
    // Needs a valid node. nodes() runs before index_ is read, so an index that a pending build
    // changed is read after the change.
    const PickerTree::Node& entry() const {
        return tree_->nodes()[static_cast<std::size_t>(index_)];
    }
    // The model row this node speaks of: its own, or for a section its heading's.
    int row() const {
        // A section's row is -1, so it speaks for its first child, which build() always makes its
        // heading. A section whose heading is model row 4 takes row 4 and so the heading's label.
        const PickerTree::Node& at = entry();
        if (at.row >= 0 || at.children.empty()) {
            return at.row;
        }
        return tree_->nodes()[static_cast<std::size_t>(at.children.front())].row;
    }
    // The model stores the kind as an int under KindRole.
    PickerListModel::Kind kindOfRow() const {
        return static_cast<PickerListModel::Kind>(
            tree_->model()->data(tree_->model()->index(row()), PickerListModel::KindRole).toInt());
    }

    // A QPointer, so a node that the cache still holds after the tree is gone sees null rather
    // than a dangling tree.
    QPointer<PickerTree> tree_;
    Kind kind_;
    int index_ = -1;
};

// top holds indices into nodes(), so a top-level position is mapped twice: to a node index and
// then to that node's interface.
QAccessibleInterface* PickerTreeInterface::child(int index) const {
    const std::vector<int>& top = tree()->topLevel();
    if (index < 0 || index >= static_cast<int>(top.size())) {
        return nullptr;
    }
    return tree()->nodes()[static_cast<std::size_t>(top[static_cast<std::size_t>(index)])].node;
}

// A linear search; an interface that is not a direct child gives -1.
int PickerTreeInterface::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < childCount(); ++i) {
        if (this->child(i) == child) {
            return i;
        }
    }
    return -1;
}

// A parent of -1 marks a top-level node, whose parent is the tree's registered interface as the
// cache returns it.
QAccessibleInterface* PickerTreeNode::parent() const {
    if (!isValid()) {
        return nullptr;
    }
    const int parent = entry().parent;
    if (parent < 0) {
        return QAccessible::queryAccessibleInterface(tree_.data());
    }
    return tree_->nodes()[static_cast<std::size_t>(parent)].node;
}

// Child positions map through entry().children, which holds indices into nodes().
QAccessibleInterface* PickerTreeNode::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    return tree_
        ->nodes()[static_cast<std::size_t>(entry().children[static_cast<std::size_t>(index)])]
        .node;
}

int PickerTreeNode::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < childCount(); ++i) {
        if (this->child(i) == child) {
            return i;
        }
    }
    return -1;
}

// Both names and descriptions come from the model row. A section gets its heading's label; only
// rows carry a description.
QString PickerTreeNode::text(QAccessible::Text t) const {
    if (!isValid() || tree_->model() == nullptr) {
        return {};
    }
    const QModelIndex at = tree_->model()->index(row());
    switch (t) {
        case QAccessible::Name:
            return tree_->model()->data(at, PickerListModel::LabelRole).toString();
        case QAccessible::Description:
            return kind_ == Kind::Row ? tree_->model()->accessibleDescription(row()) : QString();
        default:
            return {};
    }
}

// Headings and rows use their delegate, which is null and so gives an empty rectangle while the
// view holds none (a row scrolled away). A section is the union of its direct children: its
// heading and rows, not the builds inside its groups. QRect::united ignores a null rectangle, so
// starting from an empty one works. For example, a heading at (0, 0, 200, 20) and a row at (0, 20,
// 200, 30) give (0, 0, 200, 50).
QRect PickerTreeNode::rect() const {
    if (!isValid()) {
        return {};
    }
    if (kind_ != Kind::Section) {
        return globalRect(tree_->rowItem(entry().row));
    }
    QRect all;
    for (int i = 0; i < childCount(); ++i) {
        all = all.united(child(i)->rect());
    }
    return all;
}

QAccessible::Role PickerTreeNode::role() const {
    switch (kind_) {
        case Kind::Section:
            return QAccessible::Grouping;
        case Kind::Heading:
            return QAccessible::Heading;
        case Kind::Row:
            break;
    }
    // Qt's bridge gives a tree item the role of a table cell, which screen readers read by the
    // text of the cells inside it (an open group would say its builds, not its name): groups and
    // builds are items of the tree, holding their builds as a tree item would.
    return isValid() && tree_->model() != nullptr && kindOfRow() == PickerListModel::Kind::Link
               ? QAccessible::Link
               : QAccessible::ListItem;
}

// Invalid nodes, or a tree without a model, read as invisible. Sections and headings carry only
// visibility. Every row is focusable and is focused only while the tree has active focus and the
// row is current. Groups add expanded or collapsed from ExpandedRole, and builds add selected from
// the model's chosen().
QAccessible::State PickerTreeNode::state() const {
    QAccessible::State state;
    if (!isValid() || tree_->model() == nullptr) {
        state.invisible = true;
        return state;
    }
    state.invisible = !tree_->isVisible() || tree_->window() == nullptr;
    if (kind_ != Kind::Row) {
        return state;
    }
    const int at = entry().row;
    state.focusable = true;
    state.focused = tree_->hasActiveFocus() && tree_->currentRow() == at;
    switch (kindOfRow()) {
        case PickerListModel::Kind::Group: {
            const bool open = tree_->model()
                                  ->data(tree_->model()->index(at), PickerListModel::ExpandedRole)
                                  .toBool();
            state.expandable = true;
            state.expanded = open;
            state.collapsed = !open;
            break;
        }
        case PickerListModel::Kind::Build:
            state.selectable = true;
            state.selected = tree_->model()->chosen(at);
            break;
        default:
            break;
    }
    return state;
}

PickerTree::PickerTree(QQuickItem* parent) : QQuickItem(parent) {
    // As a focus scope, the tree keeps track of which item inside it holds focus.
    setFlag(ItemIsFocusScope);
    // In the cache before Qt Quick is asked for the item, so that this interface answers for it.
    interface_ = new PickerTreeInterface(this);
    QAccessible::registerAccessibleInterface(interface_);
}

void PickerTree::componentComplete() {
    QQuickItem::componentComplete();
    // The cache knows an object by its type too: one that QML extended is asked for anew.
    if (QAccessible::queryAccessibleInterface(this) != interface_) {
        interface_ = new PickerTreeInterface(this);
        QAccessible::registerAccessibleInterface(interface_);
    }
}

void PickerTree::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    emit titleChanged();
}

// Every node is detached so a screen reader still holding one finds it invalid. The nodes are
// deleted now: a drop queued on this object would never run once it is gone.
PickerTree::~PickerTree() {
    for (const Node& node : std::as_const(nodes_)) {
        node.node->detach();
        retired_.append(node.node);
    }
    dropRetired();
}

void PickerTree::dropRetired() const {
    for (PickerTreeNode* node : std::as_const(retired_)) {
        // Removing the id from the cache also deletes the interface, so nothing else may delete
        // these nodes.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    }
    retired_.clear();
}

void PickerTree::setModel(PickerListModel* model) {
    if (model == model_) {
        return;
    }
    if (model_ != nullptr) {
        // Drops every connection from the old model to this tree.
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_ != nullptr) {
        // Changes to rows or their order make the nodes stale. dataChanged keeps the nodes and
        // only sends events.
        connect(model_, &QAbstractItemModel::modelReset, this, &PickerTree::rebuild);
        connect(model_, &QAbstractItemModel::layoutChanged, this, &PickerTree::rebuild);
        connect(model_, &QAbstractItemModel::rowsInserted, this, &PickerTree::rebuild);
        connect(model_, &QAbstractItemModel::rowsRemoved, this, &PickerTree::rebuild);
        connect(model_, &QAbstractItemModel::dataChanged, this, &PickerTree::rowsChanged);
    }
    // Runs with a null model too, so the tree becomes empty.
    rebuild();
    emit modelChanged();
}

void PickerTree::setView(QQuickItem* view) {
    if (view == view_) {
        return;
    }
    view_ = view;
    emit viewChanged();
}

void PickerTree::setCurrentRow(int row) {
    if (row == currentRow_) {
        return;
    }
    currentRow_ = row;
    emit currentRowChanged();
    // Without focus, itemChange sends the notice once the tree gains it.
    if (hasActiveFocus()) {
        scheduleFocusNotice();
    }
}

void PickerTree::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    emit nameChanged();
    // Sent on the tree, whose interface reads its name from name().
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QQuickItem* PickerTree::rowItem(int row) const {
    QQuickItem* item = nullptr;
    if (view_ != nullptr && row >= 0) {
        // Calls the view's itemAtIndex by name. The item stays null when there is no view, the row
        // is negative, the view has no such method, or it holds no delegate for the row.
        QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item),
                                  Q_ARG(int, row));
    }
    return item;
}

void PickerTree::press(int row) {
    emit rowPressed(row);
}

void PickerTree::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Only gaining active focus is told; losing it needs no notice from the tree.
    if (change == ItemActiveFocusHasChanged && value.boolValue) {
        scheduleFocusNotice();
    }
}

const std::vector<PickerTree::Node>& PickerTree::nodes() const {
    // Every read of the nodes goes through build(), so nodes are never read stale.
    build();
    return nodes_;
}

const std::vector<int>& PickerTree::topLevel() const {
    build();
    return topLevel_;
}

void PickerTree::rebuild() {
    stale_ = true;
    // Nothing is built here. A screen reader, when active, hears of the reorder and asks again,
    // and the build happens then.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// A section header row starts a section node with no row and a heading child, and clears the open
// group. Builds go under the section's latest group, and other rows go under the section. Rows
// before any header are top-level. For example, model rows header, group, build, build, header,
// link give nodes 0 section, 1 heading, 2 group, 3 and 4 builds under 2, 5 section, 6 heading, 7
// link under 5, with top-level {0, 5}.
void PickerTree::build() const {
    // Only a screen reader asks: a list of thousands of builds costs nothing without one.
    if (!stale_) {
        return;
    }
    stale_ = false;
    // Nodes keep their identity through changes (a build's key, a group's name), so that a screen
    // reader's place in the tree survives a group opening above it.
    QHash<QString, PickerTreeNode*> kept;
    std::vector<Node> nodes;
    std::vector<int> top;
    auto nodeFor = [&](const QString& id, PickerTreeNode::Kind kind) {
        // Taking the node out of byId_ leaves there only the nodes this pass did not list. The
        // kind is used only for a new node.
        PickerTreeNode* node = byId_.take(id);
        if (node == nullptr) {
            node = new PickerTreeNode(const_cast<PickerTree*>(this), kind);
        }
        kept.insert(id, node);
        return node;
    };
    int section = -1;
    int group = -1;
    const int count = model_ != nullptr ? model_->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        const QModelIndex at = model_->index(row);
        const auto kind =
            static_cast<PickerListModel::Kind>(model_->data(at, PickerListModel::KindRole).toInt());
        const QString label = model_->data(at, PickerListModel::LabelRole).toString();
        const QString key = model_->data(at, PickerListModel::KeyRole).toString();
        const int index = static_cast<int>(nodes.size());
        if (kind == PickerListModel::Kind::SectionHeader) {
            section = index;
            // A build in the next section must not land under the previous section's group.
            group = -1;
            nodes.push_back(
                {nodeFor(QStringLiteral("section:") + label, PickerTreeNode::Kind::Section),
                 -1,
                 -1,
                 {}});
            top.push_back(section);
            nodes.push_back(
                {nodeFor(QStringLiteral("heading:") + label, PickerTreeNode::Kind::Heading),
                 row,
                 section,
                 {}});
            nodes[static_cast<std::size_t>(section)].children.push_back(index + 1);
            continue;
        }
        const bool build = kind == PickerListModel::Kind::Build;
        const int parent = build && group >= 0 ? group : section;
        // The kind's number joins the key, so rows of different kinds with the same key stay
        // distinct nodes.
        const QString id = QString::number(static_cast<int>(kind)) + u':' + key;
        nodes.push_back({nodeFor(id, PickerTreeNode::Kind::Row), row, parent, {}});
        if (parent >= 0) {
            nodes[static_cast<std::size_t>(parent)].children.push_back(index);
        } else {
            top.push_back(index);
        }
        if (kind == PickerListModel::Kind::Group) {
            group = index;
        }
    }
    // What is no longer listed goes; a screen reader holding it finds it invalid. It goes once
    // this turn is over: the node may be the one whose question made the tree anew.
    for (PickerTreeNode* node : std::as_const(byId_)) {
        node->detach();
        // An empty list means no drop is queued yet, so one queued call serves all the nodes
        // retired in a turn.
        if (retired_.isEmpty()) {
            QMetaObject::invokeMethod(
                const_cast<PickerTree*>(this), [this] { dropRetired(); }, Qt::QueuedConnection);
        }
        retired_.append(node);
    }
    byId_ = kept;
    nodes_ = std::move(nodes);
    topLevel_ = std::move(top);
    // Re-indexes every node, kept ones included, because rows above them may have come or gone.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i].node->setIndex(static_cast<int>(i));
    }
}

PickerTreeNode* PickerTree::nodeOfRow(int row) const {
    for (const Node& node : nodes()) {
        // The first pass prefers a node inside a section that is not a heading. It also makes the
        // nodes fresh for the second pass, which reads nodes_ directly and accepts any node with
        // the row.
        if (node.row == row && node.parent >= 0 && node.node->role() != QAccessible::Heading) {
            return node.node;
        }
    }
    for (const Node& node : nodes_) {
        if (node.row == row) {
            return node.node;
        }
    }
    return nullptr;
}

void PickerTree::rowsChanged(const QModelIndex& first, const QModelIndex& last,
                             const QList<int>& roles) {
    if (!QAccessible::isActive()) {
        return;
    }
    // An empty role list means every role may have changed.
    const bool expanded = roles.isEmpty() || roles.contains(PickerListModel::ExpandedRole);
    const bool chosen = roles.isEmpty() || roles.contains(PickerListModel::ChosenRole);
    // The nodes stay as they are here: only the open state and the choice are sent as events. A
    // Selection event goes to every build in the range.
    for (int row = first.row(); row <= last.row(); ++row) {
        PickerTreeNode* node = nodeOfRow(row);
        if (node == nullptr) {
            continue;
        }
        const QModelIndex at = model_->index(row);
        if (expanded && static_cast<PickerListModel::Kind>(
                            model_->data(at, PickerListModel::KindRole).toInt()) ==
                            PickerListModel::Kind::Group) {
            tellExpandedChanged(node, model_->data(at, PickerListModel::ExpandedRole).toBool());
        }
        if (chosen && node->state().selectable) {
            QAccessibleEvent event(node, QAccessible::Selection);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Focus changes in one turn are merged into a single queued notice, which then reports the current
// row as it stands.
void PickerTree::scheduleFocusNotice() {
    // After the item's own focus change has gone out, so the row's comes last and stays.
    if (focusNoticePending_) {
        return;
    }
    focusNoticePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            focusNoticePending_ = false;
            tellFocus();
        },
        Qt::QueuedConnection);
}

void PickerTree::tellFocus() {
    // Focus may have left between the scheduling and this call, so it is checked again when the
    // notice is sent.
    if (!QAccessible::isActive() || !hasActiveFocus()) {
        return;
    }
    if (PickerTreeNode* node = nodeOfRow(currentRow_)) {
        QAccessibleEvent event(node, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace orvalia
