// The Qt side of TTreeView: the widget, its items and the label editor's
// delegate.  Each item owns its node, so a node goes exactly when Qt deletes
// its item (with a subtree, on Clear, with the tree).
#pragma once

#include "vcl/comctrls.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>

// The node lives inside its item: one allocation, gone with it.
class TTreeItem : public QTreeWidgetItem {
public:
    explicit TTreeItem(TTreeView* AView)
        : QTreeWidgetItem(QTreeWidgetItem::UserType), FNode(AView, this) {}
    TTreeNode* Node() { return &FNode; }

private:
    TTreeNode FNode;
};

class TTreeWidget : public QTreeWidget {
public:
    explicit TTreeWidget(TTreeView* AView);

    TTreeView* FView;

    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    QTreeWidgetItem* ItemOf(const QModelIndex& AIndex) const { return itemFromIndex(AIndex); }
    QModelIndex IndexOf(QTreeWidgetItem* AItem) const { return indexFromItem(AItem); }
    // Starts the label editor; the delegate's gate decides.
    bool EditIndex(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) {
        return edit(AIndex, ATrigger, AEvent);
    }

protected:
    void keyPressEvent(QKeyEvent* E) override;
    void focusInEvent(QFocusEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;

private:
    void DispatchKey(QKeyEvent* E);
};

// The gate (OnEditing) and the confirmation (OnEdited) of label edits.
class TLabelDelegate : public QStyledItemDelegate {
public:
    TLabelDelegate(TTreeView* AView, QObject* AParent)
        : QStyledItemDelegate(AParent), FView(AView) {}

    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const override;
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                      const QModelIndex& AIndex) const override;

private:
    TTreeView* FView;
};
