// The Qt side of TTreeView: the widget, its items and the label editor's
// delegate.  Each item owns its node, so a node goes exactly when Qt deletes
// its item (with a subtree, on Clear, with the tree).
#pragma once

#include "vcl/comctrls.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <array>
#include <map>
#include <utility>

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

    // Horizontal scrolling, as the VCL tree does it: the one column is as wide
    // as the widest visible label with its indentation (at least the
    // viewport), and bringing a node into view also scrolls to its label and
    // expand button. The width follows changes once per event-loop turn.
    void scrollTo(const QModelIndex& AIndex, ScrollHint AHint = EnsureVisible) override;
    // Qt's own scrollToItem scrolls without the above: the tree's own calls
    // (making a node visible) come here instead.
    void scrollToItem(const QTreeWidgetItem* AItem, ScrollHint AHint = EnsureVisible);
    // The widest visible label's right edge, from the column's left,
    // measured afresh over the whole tree.
    int LabelsWidth();
    // Applies a width change that is still waiting.
    void UpdateWidth();
    // Asks for the width to be taken again at the next event-loop turn.
    void UpdateWidthLater();
    // What an item's expansion or collapse does to the width.
    void ItemExpanded(QTreeWidgetItem* AItem);
    void ItemCollapsed(QTreeWidgetItem* AItem);
    // Has every visible label measured again at the next turn.
    void Remeasure();
    // The model's rows announced to rowsAboutToBeRemoved are gone.
    void RowsRemoved();
    // A node going: its label leaves the count, and its item, which Qt
    // reports removed once it is no longer ours, is not looked at again.
    void Forget(TTreeNode* ANode);
    // Whether every ancestor of the item is expanded: in constant time while
    // the visible labels are counted, else by a climb.
    bool IsShown(const QTreeWidgetItem* AItem) const;

protected:
    void keyPressEvent(QKeyEvent* E) override;
    void focusInEvent(QFocusEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;
    void rowsInserted(const QModelIndex& AParent, int AStart, int AEnd) override;
    void rowsAboutToBeRemoved(const QModelIndex& AParent, int AStart, int AEnd) override;
    void dataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                     const QList<int>& ARoles = QList<int>()) override;
    void reset() override;
    bool viewportEvent(QEvent* E) override;
    void verticalScrollbarValueChanged(int AValue) override;
    void drawBranches(QPainter* APainter, const QRect& ARect,
                      const QModelIndex& AIndex) const override;
    void changeEvent(QEvent* E) override;

private:
    void DispatchKey(QKeyEvent* E);
    int TextWidth(const QString& AText);
    // The item's indentation level, the decorated root counting one.
    int LevelOf(const QTreeWidgetItem* AItem) const;
    int LabelWidth(const QTreeWidgetItem* AItem, int ALevel);
    TTreeNode* NodeOf(const QTreeWidgetItem* AItem) const;
    // Whether the item's label is among those counted.
    bool Counted(const QTreeWidgetItem* AItem) const;
    // Counts the label of the item and those shown below it; leaves out the
    // count the item and what was counted below it.
    void CountSubtree(QTreeWidgetItem* AItem, int ALevel);
    void CountBelow(QTreeWidgetItem* AItem, int ALevel);
    void UncountSubtree(QTreeWidgetItem* AItem);
    void UncountBelow(QTreeWidgetItem* AItem);
    void Count(QTreeWidgetItem* AItem, int ALevel);
    void Uncount(QTreeWidgetItem* AItem);
    // The widest counted label, and the width it was when last applied.
    int Widest() const;
    void WidthChanged();

    // The visible labels' widths, each with the number of labels that wide,
    // while FCounted: the widest is the last, whatever changes. A node is
    // counted when its FCountedIn is FGeneration, so a new count forgets the
    // old one at once.
    std::map<int, int> FWidths;
    bool FCounted = false;
    unsigned FGeneration = 1;
    int FApplied = -1;
    // Removals announced and not yet done.
    int FRemovals = 0;
    // The item whose node has gone, while Qt's own part of it reports its removal.
    const QTreeWidgetItem* FDying = nullptr;

    // The last node scrolled to, until the event loop has turned.
    QPersistentModelIndex FRescroll;
    ScrollHint FRescrollHint = EnsureVisible;
    bool FRescrolling = false;

    bool FWidthPending = false;
    // Advances of the ASCII characters in the font they were taken from.
    QFont FAdvanceFont;
    std::array<int, 128> FAdvance{};
    bool FAdvanceValid = false;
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
