// The tree's horizontal extent: the widest visible label decides how far the
// one column reaches, so that deep nodes can be scrolled to and clicked.
#include "vcl/treewidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <tuple>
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

int TTreeWidget::LevelOf(const QTreeWidgetItem* AItem) const {
    int Level = rootIsDecorated() ? 1 : 0;
    for (const QTreeWidgetItem* P = AItem->parent(); P != nullptr; P = P->parent())
        ++Level;
    return Level;
}

std::pair<int, QTreeWidgetItem*> TTreeWidget::SubtreeWidth(QTreeWidgetItem* AItem, int ALevel) {
    const int Indent = indentation();
    const int Margins = LabelMargins(this);
    std::pair<int, QTreeWidgetItem*> Widest{ALevel * Indent + TextWidth(AItem->text(0)) + Margins,
                                            AItem};
    if (AItem->childCount() == 0 || !AItem->isExpanded())
        return Widest;
    // Visible labels only: the children of expanded items.
    std::vector<std::pair<QTreeWidgetItem*, int>> Pending;
    for (int I = AItem->childCount() - 1; I >= 0; --I)
        Pending.push_back({AItem->child(I), ALevel + 1});
    while (!Pending.empty()) {
        auto [Item, Level] = Pending.back();
        Pending.pop_back();
        int Width = Level * Indent + TextWidth(Item->text(0)) + Margins;
        if (Width > Widest.first)
            Widest = {Width, Item};
        if (Item->childCount() > 0 && Item->isExpanded())
            for (int I = Item->childCount() - 1; I >= 0; --I)
                Pending.push_back({Item->child(I), Level + 1});
    }
    return Widest;
}

int TTreeWidget::LabelsWidth() {
    int Widest = LabelMargins(this);
    for (int I = 0; I < topLevelItemCount(); ++I)
        Widest = std::max(Widest, SubtreeWidth(topLevelItem(I), LevelOf(topLevelItem(I))).first);
    return Widest;
}

bool TTreeWidget::IsShown(const QTreeWidgetItem* AItem) const {
    for (const QTreeWidgetItem* P = AItem->parent(); P != nullptr; P = P->parent())
        if (!P->isExpanded())
            return false;
    return true;
}

bool TTreeWidget::Holds(const QTreeWidgetItem* AAncestor, const QTreeWidgetItem* AItem) {
    for (const QTreeWidgetItem* P = AItem; P != nullptr; P = P->parent())
        if (P == AAncestor)
            return true;
    return false;
}

void TTreeWidget::Raise(std::pair<int, QTreeWidgetItem*> AWidth) {
    // While rows go, an item seen now may be gone the next moment.
    if (FRemovals > 0) {
        Remeasure();
        return;
    }
    if (AWidth.first > FWidest) {
        FWidest = AWidth.first;
        FWidestItem = AWidth.second;
        UpdateWidthLater();
    }
}

// Growth is measured where it happens. What may shrink the width (a removal,
// a collapse, a new text) has the whole tree measured again only when it
// touches the widest label itself.

void TTreeWidget::Widen(QTreeWidgetItem* AParent, int AStart, int AEnd) {
    if (FWidest < 0)
        return;
    // Rows go in one at a time, mostly under the same parent: its being
    // shown is asked once, until something opens, closes or goes.
    if (!FShownKnown || FShownParent != AParent) {
        FShownParent = AParent;
        FShownKnown = true;
        FShown = AParent == nullptr || (AParent->isExpanded() && IsShown(AParent));
    }
    if (!FShown)
        return;
    int Level = AParent == nullptr ? (rootIsDecorated() ? 1 : 0) : LevelOf(AParent) + 1;
    for (int Row = AStart; Row <= AEnd; ++Row)
        if (QTreeWidgetItem* Item = AParent != nullptr ? AParent->child(Row) : topLevelItem(Row))
            Raise(SubtreeWidth(Item, Level));
}

void TTreeWidget::Remeasure() {
    FWidest = -1;
    FWidestItem = nullptr;
    FShownKnown = false;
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
    if (FWidest < 0) {
        FWidest = LabelMargins(this);
        FWidestItem = nullptr;
        for (int I = 0; I < topLevelItemCount(); ++I) {
            std::pair<int, QTreeWidgetItem*> Width =
                SubtreeWidth(topLevelItem(I), LevelOf(topLevelItem(I)));
            if (Width.first > FWidest)
                std::tie(FWidest, FWidestItem) = Width;
        }
    }
    // At least the viewport, so that a click anywhere on a row still hits it.
    int Wanted = std::max(viewport()->width(), FWidest);
    if (header()->sectionSize(0) != Wanted)
        header()->resizeSection(0, Wanted);
}

void TTreeWidget::scrollTo(const QModelIndex& AIndex, ScrollHint AHint) {
    UpdateWidth();
    QTreeWidget::scrollTo(AIndex, AHint);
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
}

void TTreeWidget::scrollToItem(const QTreeWidgetItem* AItem, ScrollHint AHint) {
    scrollTo(IndexOf(const_cast<QTreeWidgetItem*>(AItem)), AHint);
}

void TTreeWidget::rowsInserted(const QModelIndex& AParent, int AStart, int AEnd) {
    QTreeWidget::rowsInserted(AParent, AStart, AEnd);
    Widen(AParent.isValid() ? itemFromIndex(AParent) : nullptr, AStart, AEnd);
}

void TTreeWidget::RowsRemoved() {
    if (FRemovals > 0)
        --FRemovals;
    if (FRemovals == 0 && FWidthPending) {
        FWidthPending = false;
        UpdateWidthLater();
    }
}

void TTreeWidget::rowsAboutToBeRemoved(const QModelIndex& AParent, int AStart, int AEnd) {
    ++FRemovals;
    FShownKnown = false;
    if (FWidest >= 0 && FWidestItem != nullptr) {
        QTreeWidgetItem* Parent = AParent.isValid() ? itemFromIndex(AParent) : nullptr;
        bool Widest = AEnd - AStart > 16;
        for (int Row = AStart; Row <= AEnd && !Widest; ++Row)
            Widest = Holds(Parent != nullptr ? Parent->child(Row) : topLevelItem(Row), FWidestItem);
        if (Widest)
            Remeasure();
    }
    QTreeWidget::rowsAboutToBeRemoved(AParent, AStart, AEnd);
}

void TTreeWidget::dataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                              const QList<int>& ARoles) {
    if (FWidest >= 0 && (ARoles.isEmpty() || ARoles.contains(Qt::DisplayRole)))
        for (int Row = ATopLeft.row(); Row <= ABottomRight.row() && FWidest >= 0; ++Row) {
            QTreeWidgetItem* Item = itemFromIndex(ATopLeft.sibling(Row, 0));
            if (Item == nullptr)
                continue;
            if (Item == FWidestItem)
                Remeasure();
            else if (IsShown(Item))
                Raise(
                    {LevelOf(Item) * indentation() + TextWidth(Item->text(0)) + LabelMargins(this),
                     Item});
        }
    QTreeWidget::dataChanged(ATopLeft, ABottomRight, ARoles);
}

void TTreeWidget::reset() {
    Remeasure();
    QTreeWidget::reset();
}

bool TTreeWidget::viewportEvent(QEvent* E) {
    if (E->type() == QEvent::Resize)
        UpdateWidthLater();
    return QTreeWidget::viewportEvent(E);
}

void TTreeWidget::ItemExpanded(QTreeWidgetItem* AItem) {
    FShownKnown = false;
    Widen(AItem, 0, AItem->childCount() - 1);
}

void TTreeWidget::ItemCollapsed(QTreeWidgetItem* AItem) {
    FShownKnown = false;
    if (FWidestItem != nullptr && FWidestItem != AItem && Holds(AItem, FWidestItem))
        Remeasure();
}

void TTreeWidget::changeEvent(QEvent* E) {
    if (E->type() == QEvent::FontChange || E->type() == QEvent::StyleChange)
        Remeasure();
    QTreeWidget::changeEvent(E);
}
