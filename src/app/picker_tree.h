// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <vector>

#include "app/picker_list_model.h"

class QAccessibleInterface;

namespace orvalia {

class PickerTreeNode;

// The version picker's list as screen readers read it: a tree of its sections, each a group
// under its heading, the release and nightly groups expandable and holding their builds, the
// chosen build selected. Qt Quick gives a list view's rows no tree structure and no expanded
// state, so this item stands over the view (its `view`) and answers for the rows itself; it
// reads everything from the model, so rows scrolled out of the view are there too. The view's
// current row is the focused one.
class PickerTree : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(orvalia::PickerListModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow NOTIFY currentRowChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The title the sheet's bar shows while the list is up.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)

public:
    explicit PickerTree(QQuickItem* parent = nullptr);
    ~PickerTree() override;

    PickerListModel* model() const { return model_; }
    void setModel(PickerListModel* model);
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row);
    QString name() const { return name_; }
    void setName(const QString& name);
    QString title() const { return title_; }
    void setTitle(const QString& title);

    // The tree's nodes as its interface and theirs see them.
    struct Node {
        PickerTreeNode* node = nullptr;
        int row = -1;     // the model row; -1 for a section
        int parent = -1;  // index into nodes(); -1 for the tree itself
        std::vector<int> children;
    };
    const std::vector<Node>& nodes() const;
    const std::vector<int>& topLevel() const;
    // The row's delegate in the view, while the view holds one.
    QQuickItem* rowItem(int row) const;
    // A screen reader pressed the row.
    void press(int row);

signals:
    void modelChanged();
    void viewChanged();
    void currentRowChanged();
    void nameChanged();
    void titleChanged();
    // A row pressed through a screen reader, as a click on it would.
    void rowPressed(int row);

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // The model changed: the nodes are made again when a screen reader next asks.
    void rebuild();
    void build() const;
    void dropRetired() const;
    void rowsChanged(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    void scheduleFocusNotice();
    void tellFocus();
    PickerTreeNode* nodeOfRow(int row) const;

    QPointer<PickerListModel> model_;
    QPointer<QQuickItem> view_;
    int currentRow_ = -1;
    QString name_;
    QString title_;
    QAccessibleInterface* interface_ = nullptr;
    mutable std::vector<Node> nodes_;
    mutable std::vector<int> topLevel_;
    mutable QHash<QString, PickerTreeNode*> byId_;
    mutable bool stale_ = true;
    // Nodes no longer listed, deleted once the turn that dropped them is over.
    mutable QList<PickerTreeNode*> retired_;
    bool focusNoticePending_ = false;
};

}  // namespace orvalia
