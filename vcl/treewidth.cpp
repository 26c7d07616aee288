// The tree's horizontal extent: the widest visible label decides how far the
// one column reaches, so that deep nodes can be scrolled to and clicked.
#include "vcl/treewidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The blank the item delegate keeps on either side of a label, and a pixel
// or two for kerning the character sums do not see.
int LabelMargins(const QWidget* W) {
    return 2 * (W->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, W) + 1) + 2;
}

} // namespace

int TTreeWidget::TextWidth(const QString& AText) {
    const QFont& F = font();
    if (!FAdvanceValid || F != FAdvanceFont) {
        const QFontMetrics FM(F);
        for (int C = 0; C < 128; ++C)
            FAdvance[std::size_t(C)] = FM.horizontalAdvance(QChar(C));
        FAdvanceFont = F;
        FAdvanceValid = true;
    }
    // Sums of character advances: a tree of thousands of labels is measured
    // on every change, and shaping each label would cost more than the listing.
    int Width = 0;
    for (QChar C : AText) {
        if (C.unicode() >= 128)
            return QFontMetrics(F).horizontalAdvance(AText);
        Width += FAdvance[C.unicode()];
    }
    return Width;
}

TTreeNode* TTreeWidget::NodeOf(const QTreeWidgetItem* AItem) const {
    return FView != nullptr ? FView->NodeOf(const_cast<QTreeWidgetItem*>(AItem)) : nullptr;
}

int TTreeWidget::LevelOf(const QTreeWidgetItem* AItem) const {
    int Level = rootIsDecorated() ? 1 : 0;
    if (const TTreeNode* Node = NodeOf(AItem))
        return Level + Node->Level();
    for (const QTreeWidgetItem* P = AItem->parent(); P != nullptr; P = P->parent())
        ++Level;
    return Level;
}

int TTreeWidget::LabelWidth(const QTreeWidgetItem* AItem, int ALevel) {
    return ALevel * indentation() + TextWidth(AItem->text(0)) + LabelMargins(this);
}

int TTreeWidget::LabelsWidth() {
    int Widest = LabelMargins(this);
    std::vector<std::pair<QTreeWidgetItem*, int>> Pending;
    for (int I = topLevelItemCount() - 1; I >= 0; --I)
        Pending.push_back({topLevelItem(I), LevelOf(topLevelItem(I))});
    while (!Pending.empty()) {
        auto [Item, Level] = Pending.back();
        Pending.pop_back();
        Widest = std::max(Widest, LabelWidth(Item, Level));
        if (Item->childCount() > 0 && Item->isExpanded())
            for (int I = Item->childCount() - 1; I >= 0; --I)
                Pending.push_back({Item->child(I), Level + 1});
    }
    return Widest;
}

bool TTreeWidget::Counted(const QTreeWidgetItem* AItem) const {
    const TTreeNode* Node = NodeOf(AItem);
    return Node != nullptr && Node->FCountedIn == FGeneration;
}

void TTreeWidget::Count(QTreeWidgetItem* AItem, int ALevel) {
    TTreeNode* Node = NodeOf(AItem);
    if (Node == nullptr)
        return;
    Uncount(AItem);
    Node->FLabelWidth = LabelWidth(AItem, ALevel);
    Node->FCountedIn = FGeneration;
    ++FWidths[Node->FLabelWidth];
}

void TTreeWidget::Uncount(QTreeWidgetItem* AItem) {
    if (!Counted(AItem))
        return;
    TTreeNode* Node = NodeOf(AItem);
    auto It = FWidths.find(Node->FLabelWidth);
    if (It != FWidths.end() && --It->second == 0)
        FWidths.erase(It);
    Node->FCountedIn = 0;
}

void TTreeWidget::Forget(TTreeNode* ANode) {
    // Only an item still in the widget reports its removal; those below it go
    // unreported, with it.
    if (ANode->FItem->treeWidget() != nullptr)
        FDying = ANode->FItem;
    if (ANode->FCountedIn != FGeneration)
        return;
    auto It = FWidths.find(ANode->FLabelWidth);
    if (It != FWidths.end() && --It->second == 0)
        FWidths.erase(It);
    ANode->FCountedIn = 0;
    WidthChanged();
}

void TTreeWidget::CountSubtree(QTreeWidgetItem* AItem, int ALevel) {
    Count(AItem, ALevel);
    if (AItem->childCount() > 0 && AItem->isExpanded())
        CountBelow(AItem, ALevel);
}

void TTreeWidget::CountBelow(QTreeWidgetItem* AItem, int ALevel) {
    // Visible labels only: the children of expanded items.
    std::vector<std::pair<QTreeWidgetItem*, int>> Pending;
    for (int I = AItem->childCount() - 1; I >= 0; --I)
        Pending.push_back({AItem->child(I), ALevel + 1});
    while (!Pending.empty()) {
        auto [Item, Level] = Pending.back();
        Pending.pop_back();
        Count(Item, Level);
        if (Item->childCount() > 0 && Item->isExpanded())
            for (int I = Item->childCount() - 1; I >= 0; --I)
                Pending.push_back({Item->child(I), Level + 1});
    }
}

void TTreeWidget::UncountSubtree(QTreeWidgetItem* AItem) {
    if (!Counted(AItem))
        return;
    Uncount(AItem);
    UncountBelow(AItem);
}

void TTreeWidget::UncountBelow(QTreeWidgetItem* AItem) {
    // What was counted below: a label not counted has none counted below it.
    std::vector<QTreeWidgetItem*> Pending{AItem};
    while (!Pending.empty()) {
        QTreeWidgetItem* Item = Pending.back();
        Pending.pop_back();
        for (int I = 0; I < Item->childCount(); ++I) {
            QTreeWidgetItem* Child = Item->child(I);
            if (!Counted(Child))
                continue;
            Uncount(Child);
            if (Child->childCount() > 0)
                Pending.push_back(Child);
        }
    }
}

int TTreeWidget::Widest() const {
    const int Margins = LabelMargins(this);
    return FWidths.empty() ? Margins : std::max(Margins, FWidths.rbegin()->first);
}

void TTreeWidget::WidthChanged() {
    if (Widest() != FApplied)
        UpdateWidthLater();
}

bool TTreeWidget::IsShown(const QTreeWidgetItem* AItem) const {
    // A label is counted exactly while every ancestor of its item is expanded.
    if (FCounted && NodeOf(AItem) != nullptr)
        return Counted(AItem);
    for (const QTreeWidgetItem* P = AItem->parent(); P != nullptr; P = P->parent())
        if (!P->isExpanded())
            return false;
    return true;
}

// Every change is counted where it happens, in the labels it touches; only a
// new font, style or indentation, a reset, and removals of many rows at once
// have the visible labels counted again.

void TTreeWidget::Remeasure() {
    FWidths.clear();
    FCounted = false;
    if (++FGeneration == 0)
        ++FGeneration;
    UpdateWidthLater();
}

void TTreeWidget::UpdateWidthLater() {
    if (FWidthPending)
        return;
    FWidthPending = true;
    QMetaObject::invokeMethod(
        this, [this] { UpdateWidth(); }, Qt::QueuedConnection);
}

void TTreeWidget::UpdateWidth() {
    // Not while rows go: the walk would see them. RowsRemoved asks again.
    if (!FWidthPending || FRemovals > 0)
        return;
    FWidthPending = false;
    if (!FCounted) {
        for (int I = 0; I < topLevelItemCount(); ++I)
            CountSubtree(topLevelItem(I), LevelOf(topLevelItem(I)));
        FCounted = true;
    }
    FApplied = Widest();
    // At least the viewport, so that a click anywhere on a row still hits it.
    int Wanted = std::max(viewport()->width(), FApplied);
    if (header()->sectionSize(0) != Wanted)
        header()->resizeSection(0, Wanted);
}

void TTreeWidget::scrollTo(const QModelIndex& AIndex, ScrollHint AHint) {
    UpdateWidth();
    // Qt first opens whatever ancestor is closed, asking each of them in
    // turn: for a node known to be shown that is a climb of the whole depth
    // for nothing, which Qt leaves out while items cannot be expanded.
    if (AIndex.isValid() && itemsExpandable() && IsShown(itemFromIndex(AIndex))) {
        setItemsExpandable(false);
        QTreeWidget::scrollTo(AIndex, AHint);
        setItemsExpandable(true);
    } else {
        QTreeWidget::scrollTo(AIndex, AHint);
    }
    if (!AIndex.isValid())
        return;
    QRect R = visualRect(AIndex);
    if (R.isEmpty())
        return;
    // The label's end in view where it fits, its expand button in any case.
    int Button = R.left() - indentation();
    int End = R.left() + TextWidth(AIndex.data(Qt::DisplayRole).toString()) + LabelMargins(this);
    int Shift = std::max(0, End - viewport()->width());
    if (Button - Shift < 0)
        Shift = Button;
    if (Shift != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + Shift);
    // A wider column brings the horizontal scroll bar in only when the event
    // loop next turns, and the viewport loses a row at the bottom: the
    // scroll is taken again once, at that resize.
    if (!FRescrolling) {
        FRescroll = AIndex;
        FRescrollHint = AHint;
        QMetaObject::invokeMethod(
            this, [this] { FRescroll = QPersistentModelIndex(); }, Qt::QueuedConnection);
    }
}

void TTreeWidget::scrollToItem(const QTreeWidgetItem* AItem, ScrollHint AHint) {
    scrollTo(IndexOf(const_cast<QTreeWidgetItem*>(AItem)), AHint);
}

void TTreeWidget::rowsInserted(const QModelIndex& AParent, int AStart, int AEnd) {
    QTreeWidget::rowsInserted(AParent, AStart, AEnd);
    if (!FCounted)
        return;
    // While rows go, an item seen now may be gone the next moment.
    if (FRemovals > 0) {
        Remeasure();
        return;
    }
    QTreeWidgetItem* Parent = AParent.isValid() ? itemFromIndex(AParent) : nullptr;
    if (Parent != nullptr && !(Counted(Parent) && Parent->isExpanded()))
        return;
    const int Level = Parent == nullptr ? (rootIsDecorated() ? 1 : 0) : LevelOf(Parent) + 1;
    for (int Row = AStart; Row <= AEnd; ++Row)
        if (QTreeWidgetItem* Item = Parent != nullptr ? Parent->child(Row) : topLevelItem(Row))
            CountSubtree(Item, Level);
    WidthChanged();
}

void TTreeWidget::RowsRemoved() {
    FDying = nullptr;
    if (FRemovals > 0)
        --FRemovals;
    if (FRemovals == 0 && FWidthPending) {
        FWidthPending = false;
        UpdateWidthLater();
    }
}

void TTreeWidget::rowsAboutToBeRemoved(const QModelIndex& AParent, int AStart, int AEnd) {
    ++FRemovals;
    if (FCounted) {
        QTreeWidgetItem* Parent = AParent.isValid() ? itemFromIndex(AParent) : nullptr;
        // Many rows at once: what stays is counted again, once they are gone.
        if (AEnd - AStart > 16) {
            Remeasure();
        } else {
            for (int Row = AStart; Row <= AEnd; ++Row) {
                QTreeWidgetItem* Item = Parent != nullptr ? Parent->child(Row) : topLevelItem(Row);
                if (Item == FDying)
                    UncountBelow(Item);
                else if (Item != nullptr)
                    UncountSubtree(Item);
            }
            WidthChanged();
        }
    }
    QTreeWidget::rowsAboutToBeRemoved(AParent, AStart, AEnd);
}

void TTreeWidget::dataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                              const QList<int>& ARoles) {
    if (FCounted && (ARoles.isEmpty() || ARoles.contains(Qt::DisplayRole))) {
        for (int Row = ATopLeft.row(); Row <= ABottomRight.row(); ++Row)
            if (QTreeWidgetItem* Item = itemFromIndex(ATopLeft.sibling(Row, 0));
                Item != nullptr && Counted(Item))
                Count(Item, LevelOf(Item));
        WidthChanged();
    }
    QTreeWidget::dataChanged(ATopLeft, ABottomRight, ARoles);
}

void TTreeWidget::reset() {
    FDying = nullptr;
    Remeasure();
    QTreeWidget::reset();
}

bool TTreeWidget::viewportEvent(QEvent* E) {
    if (E->type() != QEvent::Resize)
        return QTreeWidget::viewportEvent(E);
    UpdateWidthLater();
    const bool Done = QTreeWidget::viewportEvent(E);
    if (FRescroll.isValid() && !FRescrolling) {
        QModelIndex Target = FRescroll;
        FRescroll = QPersistentModelIndex();
        FRescrolling = true;
        scrollTo(Target, FRescrollHint);
        FRescrolling = false;
    }
    return Done;
}

void TTreeWidget::ItemExpanded(QTreeWidgetItem* AItem) {
    // Qt reports an expansion also of an item not shown, and the tree's own
    // handler may have counted what shows below it already.
    if (!FCounted || !Counted(AItem) || !AItem->isExpanded() || AItem->childCount() == 0 ||
        Counted(AItem->child(0)))
        return;
    CountBelow(AItem, LevelOf(AItem));
    WidthChanged();
}

void TTreeWidget::ItemCollapsed(QTreeWidgetItem* AItem) {
    if (!FCounted || !Counted(AItem))
        return;
    UncountBelow(AItem);
    WidthChanged();
}

void TTreeWidget::changeEvent(QEvent* E) {
    if (E->type() == QEvent::FontChange || E->type() == QEvent::StyleChange)
        Remeasure();
    QTreeWidget::changeEvent(E);
}

void TTreeWidget::verticalScrollbarValueChanged(int AValue) {
    // At the bottom Qt climbs from the last row through all its ancestors,
    // asking each whether the model has more rows to fetch: the tree's items
    // never have, and a deep last row made every scroll to the end a climb.
    QAbstractItemView::verticalScrollbarValueChanged(AValue);
}

void TTreeWidget::drawBranches(QPainter* APainter, const QRect& ARect,
                               const QModelIndex& AIndex) const {
    // Qt draws a row's branch lines at every level above it, also where they
    // lie outside the viewport: a row thousands of levels deep would cost a
    // paint of thousands. Deep rows draw only the levels in view, as Qt
    // would draw them; shallow ones are Qt's own.
    const TTreeNode* Node = NodeOf(itemFromIndex(AIndex));
    const int Indent = indentation();
    constexpr int Shallow = 32;
    if (Node == nullptr || Node->Level() < Shallow || Indent <= 0 || isRightToLeft()) {
        QTreeWidget::drawBranches(APainter, ARect, AIndex);
        return;
    }
    const int Level = Node->Level();
    const int Outer = rootIsDecorated() ? 0 : 1;
    const QRect Visible = viewport()->rect();
    // Level L's branch lies Level - L + 1 indentations left of the label.
    const int Base = ARect.right() + 1;
    const int Nearest = std::max(1, (Base - Visible.right()) / Indent);
    const int Farthest = std::min(Level - Outer + 1, (Base - Visible.left()) / Indent + 1);
    if (Nearest > Farthest)
        return;
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    QStyle::State Extra = QStyle::State_None;
    if (isEnabled())
        Extra |= QStyle::State_Enabled;
    if (hasFocus())
        Extra |= QStyle::State_Active;
    if (selectionModel()->isSelected(AIndex))
        Extra |= QStyle::State_Selected;
    const QPoint Origin = APainter->brushOrigin();
    if (verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
        APainter->setBrushOrigin(QPoint(0, verticalOffset()));
    // A sibling after it in the widget: one still waiting outside it is not drawn.
    auto MoreSiblings = [](const TTreeNode* N) {
        return N->GetNextSibling() != nullptr &&
               N->GetNextSibling()->FItem->treeWidget() != nullptr;
    };
    for (int K = Nearest; K <= Farthest; ++K) {
        Option.rect = QRect(Base - K * Indent, ARect.top(), Indent, ARect.height());
        if (!Option.rect.intersects(Visible))
            continue;
        if (K == 1) {
            const QTreeWidgetItem* Item = Node->FItem;
            const bool Children =
                Item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator ||
                (Item->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicatorWhenChildless &&
                 Item->childCount() > 0);
            Option.state = QStyle::State_Item | Extra |
                           (MoreSiblings(Node) ? QStyle::State_Sibling : QStyle::State_None) |
                           (Children ? QStyle::State_Children : QStyle::State_None) |
                           (Item->isExpanded() ? QStyle::State_Open : QStyle::State_None);
        } else {
            const TTreeNode* Ancestor = Node->AncestorAt(Level - K + 1);
            Option.state =
                Extra | (MoreSiblings(Ancestor) ? QStyle::State_Sibling : QStyle::State_None);
        }
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &Option, APainter, this);
    }
    APainter->setBrushOrigin(Origin);
}
