#include "vcl/comctrls.h"
#include "vcl/treewidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdint>
#include <vector>

static QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

// --- TTreeNode --------------------------------------------------------------

TTreeNode::TTreeNode(TTreeView* ATreeView, TTreeItem* AItem) : FTreeView(ATreeView), FItem(AItem) {
    ++FTreeView->FNodeCount;
}

TTreeNode::~TTreeNode() {
    TTreeView* View = FTreeView;
    --View->FNodeCount;
    ++View->FNodesDestroyed;
    // Its label leaves the widget's count before Qt's item, no longer ours,
    // reports its removal.
    if (TTreeWidget* W = View->FWidget)
        W->Forget(this);
    // Waiting children are not Qt's: they go with their parent here.
    DropPendingChildren();
    if (View->FTearingDown > 0) {
        if (View->FUnindexGoing) {
            // Qt frees a subtree in pre-order: the next node's slot is
            // fetched while this one goes, so that its miss overlaps Qt's work.
            TTreeNode* Next = FItem->childCount() > 0 ? View->NodeOf(FItem->child(0)) : FNext;
            if (Next != nullptr && Next->FData != nullptr)
                View->FByData.Prefetch(Next->FData);
            if (FData != nullptr)
                View->Unindex(this);
        }
        return;
    }
    LeaveWaiting();
    if (FData != nullptr)
        View->Unindex(this);
    // Children die after their parent, so only siblings are linked.
    if (FPrev != nullptr)
        FPrev->FNext = FNext;
    if (FNext != nullptr)
        FNext->FPrev = FPrev;
    if (FLevel == 0 && !View->FPendingTop.empty())
        std::erase(View->FPendingTop, FItem);
    if (FExpandWhenShown)
        std::erase(View->FPendingExpand, FItem);
}

void TTreeNode::LeaveWaiting() {
    if (FPendingParent != nullptr && FPendingParent->FPendingChildren)
        std::erase(*FPendingParent->FPendingChildren, FItem);
}

void TTreeNode::DropPendingChildren() {
    if (!FPendingChildren)
        return;
    std::unique_ptr<std::vector<TTreeItem*>> Waiting = std::move(FPendingChildren);
    std::erase(FTreeView->FPendingParents, this);
    for (TTreeItem* Child : *Waiting) {
        Child->Node()->FPendingParent = nullptr;
        delete Child;
    }
}

void TTreeNode::SetData(void* AData) {
    if (AData == FData)
        return;
    if (FData != nullptr)
        FTreeView->Unindex(this);
    FData = AData;
    if (FData != nullptr)
        FTreeView->Index(this);
}

std::string TTreeNode::Text() const {
    return FItem->text(0).toStdString();
}

void TTreeNode::SetText(const std::string& AText) {
    FItem->setText(0, Q(AText));
}

TTreeNode* TTreeNode::Parent() const {
    if (QTreeWidgetItem* P = FItem->parent())
        return FTreeView->NodeOf(P);
    return FPendingParent;
}

const TTreeNode* TTreeNode::AncestorAt(int ALevel) const {
    const TTreeNode* Node = this;
    while (Node != nullptr && Node->FLevel > ALevel)
        Node =
            Node->FJump != nullptr && Node->FJump->FLevel >= ALevel ? Node->FJump : Node->Parent();
    return Node;
}

bool TTreeNode::IsWithin(const TTreeNode* ANode) const {
    return ANode != nullptr && ANode->FLevel <= FLevel && AncestorAt(ANode->FLevel) == ANode;
}

int TTreeNode::Count() const {
    return FItem->childCount() + PendingCount();
}

TTreeNode* TTreeNode::Item(int Index) const {
    const int Shown = FItem->childCount();
    if (Index < 0 || Index >= Shown + PendingCount())
        throw std::out_of_range("Tree node index out of range");
    if (Index < Shown)
        return FTreeView->NodeOf(FItem->child(Index));
    return (*FPendingChildren)[std::size_t(Index - Shown)]->Node();
}

TTreeNode* TTreeNode::getFirstChild() const {
    if (FItem->childCount() > 0)
        return FTreeView->NodeOf(FItem->child(0));
    return PendingCount() > 0 ? FPendingChildren->front()->Node() : nullptr;
}

bool TTreeNode::HasChildren() const {
    return FHasChildren || Count() > 0;
}

void TTreeNode::SetHasChildren(bool AHasChildren) {
    FHasChildren = AHasChildren;
    UpdateIndicator();
}

void TTreeNode::UpdateIndicator() {
    FItem->setChildIndicatorPolicy(FHasChildren ? QTreeWidgetItem::ShowIndicator
                                                : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TTreeNode::Expanded() const {
    if (FItem->treeWidget() == nullptr)
        return FExpandWhenShown;
    return FItem->isExpanded();
}

void TTreeNode::SetExpanded(bool AExpanded) {
    // Qt keeps no expansion for an item outside the widget.
    if (FItem->treeWidget() == nullptr) {
        if (AExpanded && !FExpandWhenShown)
            FTreeView->FPendingExpand.push_back(FItem);
        else if (!AExpanded && FExpandWhenShown)
            std::erase(FTreeView->FPendingExpand, FItem);
        FExpandWhenShown = AExpanded;
        return;
    }
    ++FTreeView->FSilentExpand;
    FItem->setExpanded(AExpanded);
    --FTreeView->FSilentExpand;
}

void TTreeNode::Delete() {
    TTreeView* View = FTreeView;
    View->BeginStructureChange();
    TTreeNode* P = Parent();
    View->DestroySubtree(this);
    // A node whose last child went has nothing left to open.
    if (P != nullptr && P->Count() == 0) {
        P->SetExpanded(false);
        P->SetHasChildren(false);
    }
    View->EndStructureChange();
}

void TTreeNode::DeleteChildren() {
    FTreeView->BeginStructureChange();
    SetExpanded(false);
    FTreeView->DestroyChildren(this);
    SetHasChildren(false);
    FTreeView->EndStructureChange();
}

void TTreeNode::MakeVisible() {
    TTreeView* View = FTreeView;
    View->FItems->EndIdleUpdate();
    TTreeWidget* W = View->FWidget;
    QPersistentModelIndex Self(W->IndexOf(FItem));
    // The ancestors to open, nearest first: up to the nearest one open and
    // shown, so that a node added deep in an open tree costs a step or two.
    std::vector<QPersistentModelIndex> Ancestors;
    if (!W->IsShown(FItem))
        for (QTreeWidgetItem* P = FItem->parent(); P != nullptr; P = P->parent()) {
            if (P->isExpanded() && W->IsShown(P))
                break;
            Ancestors.emplace_back(W->IndexOf(P));
        }
    // The handlers may change the tree: every step looks its node up afresh.
    for (auto A = Ancestors.rbegin(); A != Ancestors.rend(); ++A) {
        TTreeNode* Node = View->NodeOf(W->ItemOf(*A));
        if (Node == nullptr)
            return;
        if (!Node->Expanded() && !View->UserExpand(Node))
            return;
    }
    View->ScrollSoon(Self);
}

bool TTreeNode::EditText() {
    FTreeView->FItems->EndIdleUpdate();
    TTreeWidget* W = FTreeView->FWidget;
    if (W->IsEditing())
        return false;
    return W->EditIndex(W->IndexOf(FItem), QAbstractItemView::AllEditTriggers, nullptr) &&
           W->IsEditing();
}

bool TTreeNode::Selected() const {
    return FItem->isSelected();
}

// --- TTreeNodes -------------------------------------------------------------

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) {
    return AddChild(Sibling != nullptr ? Sibling->Parent() : nullptr, S);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) {
    return FTreeView->NewItem(Parent != nullptr ? Parent->FItem : nullptr, S)->Node();
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::string& S, void* Data) {
    TTreeNode* Node = AddChild(Parent, S);
    Node->SetData(Data);
    return Node;
}

TTreeNode* TTreeNodes::InsertObject(TTreeNode* Sibling, const std::string& S, void* Data) {
    TTreeNode* Parent = Sibling->Parent();
    TTreeNode* Node =
        FTreeView->NewItem(Parent != nullptr ? Parent->FItem : nullptr, S, Sibling)->Node();
    Node->SetData(Data);
    return Node;
}

TTreeNode* TTreeNodes::AddChildObjectFirst(TTreeNode* Parent, const std::string& S, void* Data) {
    TTreeNode* First = Parent != nullptr ? Parent->getFirstChild() : GetFirstNode();
    return First != nullptr ? InsertObject(First, S, Data) : AddChildObject(Parent, S, Data);
}

void TTreeNodes::Clear() {
    FTreeView->BeginStructureChange();
    FTreeView->DestroyAll();
    FTreeView->EndStructureChange();
}

void TTreeNodes::BeginUpdate() {
    if (FUpdateCount++ == 0)
        FTreeView->FWidget->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        FTreeView->ShowPending();
        FTreeView->FWidget->setUpdatesEnabled(true);
    }
}

void TTreeNodes::UpdateUntilIdle(std::function<void()> AThen) {
    if (!FIdleUpdate) {
        FIdleUpdate = true;
        BeginUpdate();
    }
    FIdleThen.push_back(std::move(AThen));
    if (FIdleThen.size() > 1)
        return;
    QMetaObject::invokeMethod(
        FTreeView->FWidget.data(),
        [this] {
            std::vector<std::function<void()>> Then;
            Then.swap(FIdleThen);
            for (const auto& Each : Then)
                SafeCall(Each);
            EndIdleUpdate();
        },
        Qt::QueuedConnection);
}

void TTreeNodes::EndIdleUpdate() {
    if (!FIdleUpdate)
        return;
    FIdleUpdate = false;
    EndUpdate();
}

int TTreeNodes::Count() const {
    return FTreeView->FNodeCount;
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    return FTreeView->NodeOf(FTreeView->TopLevelItem(0));
}

TTreeNode* TTreeNodes::FindData(void* AData) const {
    return AData != nullptr ? FTreeView->FByData.Find(AData) : nullptr;
}

TTreeNode* TTreeNodes::Item(int Index) const {
    if (Index >= 0)
        for (QTreeWidgetItemIterator It(FTreeView->FWidget); *It != nullptr; ++It)
            if (Index-- == 0)
                return FTreeView->NodeOf(*It);
    throw std::out_of_range("Tree node index out of range");
}

// --- TTreeWidget ------------------------------------------------------------

TTreeWidget::TTreeWidget(TTreeView* AView) : FView(AView) {}

void TTreeWidget::keyPressEvent(QKeyEvent* E) {
    QString Text = E->text();
    if (FView->OnKeyPress && Text.size() == 1 && Text[0].unicode() <= 0xFF) {
        char Key = char(Text[0].toLatin1());
        char Original = Key;
        bool Ok = SafeCall([&] { FView->OnKeyPress(FView, Key); });
        // A key whose handler failed is not acted on.
        if (!Ok || Key == '\0') {
            E->accept();
            return;
        }
        if (Key != Original) {
            QChar C = QChar::fromLatin1(Key);
            int Code = C.isLetter() ? C.toUpper().unicode() : C.unicode();
            QKeyEvent Changed(E->type(), Code, E->modifiers(), QString(C), E->isAutoRepeat(),
                              ushort(E->count()));
            DispatchKey(&Changed);
            E->setAccepted(Changed.isAccepted());
            return;
        }
    }
    DispatchKey(E);
}

void TTreeWidget::DispatchKey(QKeyEvent* E) {
    if (E->key() == Qt::Key_Asterisk) {
        // Qt's own '*' expands the subtree bottom-up and reports leaves too;
        // the tree's expansion goes top-down, each node through OnExpanding.
        if (TTreeNode* Node = FView->NodeOf(currentItem()))
            FView->ExpandAll(Node);
        E->accept();
        return;
    }
    if (E->key() == Qt::Key_F2 && E->modifiers() == Qt::NoModifier) {
        // The selected node is the one edited, whatever the current index.
        if (TTreeNode* Node = FView->Selected())
            EditIndex(IndexOf(Node->FItem), EditKeyPressed, E);
        E->accept();
        return;
    }
    QTreeWidget::keyPressEvent(E);
}

void TTreeWidget::focusInEvent(QFocusEvent* E) {
    // Gaining focus must not select: Qt would make the first item current,
    // and the next key would act on a node nobody chose.
    QPersistentModelIndex Current(currentIndex());
    bool HadSelection = !selectedItems().isEmpty();
    QTreeWidget::focusInEvent(E);
    if (!HadSelection && currentIndex() != QModelIndex(Current)) {
        const QSignalBlocker Blocker(selectionModel());
        selectionModel()->setCurrentIndex(Current, QItemSelectionModel::NoUpdate);
    }
    if (!HadSelection && !selectedItems().isEmpty())
        clearSelection();
}

void TTreeWidget::mousePressEvent(QMouseEvent* E) {
    // The form's menu acts on the selected node.  With RightClickSelect the
    // node under the mouse is selected first, as a left click would (OnChange
    // runs); on empty space, or without it, the selection stays.  Never an
    // edit, a drag or an expansion.
    if (E->button() == Qt::RightButton) {
        E->accept();
        if (FView != nullptr && FView->RightClickSelect)
            if (QTreeWidgetItem* Item = itemAt(E->position().toPoint()))
                setCurrentItem(Item, 0, QItemSelectionModel::ClearAndSelect);
        return;
    }
    QTreeWidget::mousePressEvent(E);
}

// --- TLabelDelegate ---------------------------------------------------------

QWidget* TLabelDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem&,
                                      const QModelIndex& AIndex) const {
    TTreeNode* Node = FView->NodeOf(FView->FWidget->ItemOf(AIndex));
    if (Node == nullptr)
        return nullptr;
    bool AllowEdit = true;
    QPersistentModelIndex Index(AIndex);
    bool Ok = SafeCall([&] {
        if (FView->OnEditing)
            FView->OnEditing(FView, Node, AllowEdit);
    });
    // The gate asks the host, which may have removed the node meanwhile.
    if (!Ok || !AllowEdit || !Index.isValid())
        return nullptr;
    auto* Editor = new QLineEdit(AParent);
    Editor->setObjectName(QStringLiteral("LabelEditor"));
    return Editor;
}

void TLabelDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
    auto* Editor = static_cast<QLineEdit*>(AEditor);
    Editor->setText(AIndex.data(Qt::DisplayRole).toString());
    Editor->selectAll();
}

void TLabelDelegate::setModelData(QWidget* AEditor, QAbstractItemModel*,
                                  const QModelIndex& AIndex) const {
    QPersistentModelIndex Index(AIndex);
    TTreeNode* Node = FView->NodeOf(FView->FWidget->ItemOf(AIndex));
    if (Node == nullptr)
        return;
    std::string S = static_cast<QLineEdit*>(AEditor)->text().toStdString();
    bool Ok = SafeCall([&] {
        if (FView->OnEdited)
            FView->OnEdited(FView, Node, S);
    });
    // The handler may have removed the node, or the whole tree's contents.
    if (!Ok || !Index.isValid())
        return;
    if (TTreeNode* Edited = FView->NodeOf(FView->FWidget->ItemOf(Index)))
        Edited->SetText(S);
}

// --- TTreeView --------------------------------------------------------------

TTreeView::TTreeView(TComponent* AOwner) : TControl(AOwner), FItems(new TTreeNodes(this)) {
    FWidget = new TTreeWidget(this);
    TTreeWidget* W = FWidget;
    W->setColumnCount(1);
    W->setHeaderHidden(true);
    W->setRootIsDecorated(true);
    W->setItemsExpandable(true);
    W->setExpandsOnDoubleClick(true);
    W->setSortingEnabled(false);
    W->setUniformRowHeights(true);
    W->setSelectionMode(QAbstractItemView::SingleSelection);
    W->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    W->setFrameShape(QFrame::StyledPanel);
    // The classic style draws the tree's lines and its boxed expand buttons;
    // the platform's default style may draw neither.
    if (QStyle* Classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        Classic->setParent(W);
        W->setStyle(Classic);
    }
    W->setIconSize(QSize(0, 0));
    W->setItemDelegate(new TLabelDelegate(this, W));
    // The selection is shown only while the tree has the focus.
    QPalette P = W->palette();
    P.setColor(QPalette::Inactive, QPalette::Highlight,
               P.color(QPalette::Inactive, QPalette::Base));
    P.setColor(QPalette::Inactive, QPalette::HighlightedText,
               P.color(QPalette::Inactive, QPalette::Text));
    W->setPalette(P);
    W->setIndentation(19);
    // The one column reaches as far as the widest visible label (TTreeWidget
    // sets it), so the tree scrolls sideways to deep nodes.
    W->header()->setStretchLastSection(false);
    W->header()->setSectionResizeMode(QHeaderView::Fixed);
    W->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QObject::connect(W, &QTreeWidget::itemExpanded, W, [this, W](QTreeWidgetItem* I) {
        if (FSilentExpand == 0) {
            TTreeNode* Node = NodeOf(I);
            if (Node == nullptr)
                return;
            // Qt reports an expansion only after the fact: close the node again,
            // ask, and open it for real if allowed.
            QPersistentModelIndex Index(W->IndexOf(I));
            Node->SetExpanded(false);
            UserExpand(Node);
            // The handler may have run the event loop (a question) and the
            // item gone meanwhile: it is found again by its place.
            if (!Index.isValid())
                return;
            I = W->ItemOf(Index);
        }
        // After the expansion's own handler: what it lists is measured once.
        W->ItemExpanded(I);
    });
    QObject::connect(W, &QTreeWidget::itemSelectionChanged, W, [this] { SelectionChanged(); });
    QObject::connect(W, &QTreeWidget::itemCollapsed, W,
                     [W](QTreeWidgetItem* I) { W->ItemCollapsed(I); });
    QObject::connect(W->model(), &QAbstractItemModel::rowsRemoved, W, [W] { W->RowsRemoved(); });
    AttachToForm();
}

TTreeView::~TTreeView() {
    if (FWidget) {
        FWidget->disconnect();
        FWidget->FView = nullptr;
        ++FStructureChange; // no events while the nodes go
        if (QApplication::instance() != nullptr) {
            DestroyAll();
            delete FWidget.data();
        }
    }
    delete FItems;
}

QWidget* TTreeView::ControlWidget() const {
    return FWidget.data();
}
QTreeWidget* TTreeView::Widget() const {
    return FWidget.data();
}

TTreeItem* TTreeView::NewItem(QTreeWidgetItem* AParent, const std::string& S, TTreeNode* ABefore) {
    auto* Item = new TTreeItem(this);
    Item->setText(0, Q(S));
    Item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    TTreeNode* Node = Item->Node();
    if (AParent != nullptr) {
        TTreeNode* ParentNode = NodeOf(AParent);
        Node->FLevel = ParentNode->FLevel + 1;
        Node->FJump =
            const_cast<TTreeNode*>(ParentNode->AncestorAt(Node->FLevel & (Node->FLevel - 1)));
    }
    if (ABefore != nullptr) {
        InsertItem(AParent, Item, ABefore);
        return Item;
    }
    // Appended: its previous sibling is the current last one.
    QTreeWidgetItem* Last = nullptr;
    if (AParent != nullptr) {
        TTreeNode* ParentNode = NodeOf(AParent);
        if (ParentNode->PendingCount() > 0)
            Last = ParentNode->FPendingChildren->back();
        else if (int Count = AParent->childCount(); Count > 0)
            Last = AParent->child(Count - 1);
    } else if (!FPendingTop.empty()) {
        Last = FPendingTop.back();
    } else if (int Count = FWidget->topLevelItemCount(); Count > 0) {
        Last = FWidget->topLevelItem(Count - 1);
    }
    if (TTreeNode* Previous = NodeOf(Last)) {
        Previous->FNext = Node;
        Node->FPrev = Previous;
    }
    if (AParent != nullptr && FItems->FUpdateCount > 0 && AParent->treeWidget() != nullptr) {
        // Qt tells its model of every row put under an item it shows; rows
        // put under an item not shown yet cost nothing of the kind.
        TTreeNode* ParentNode = NodeOf(AParent);
        if (!ParentNode->FPendingChildren) {
            ParentNode->FPendingChildren = std::make_unique<std::vector<TTreeItem*>>();
            FPendingParents.push_back(ParentNode);
        }
        ParentNode->FPendingChildren->push_back(Item);
        Node->FPendingParent = ParentNode;
    } else if (AParent != nullptr)
        AParent->addChild(Item);
    else if (FItems->FUpdateCount > 0)
        FPendingTop.push_back(Item);
    else
        FWidget->addTopLevelItem(Item);
    return Item;
}

void TTreeView::InsertItem(QTreeWidgetItem* AParent, TTreeItem* AItem, TTreeNode* ABefore) {
    TTreeNode* Node = AItem->Node();
    Node->FPrev = ABefore->FPrev;
    Node->FNext = ABefore;
    if (Node->FPrev != nullptr)
        Node->FPrev->FNext = Node;
    ABefore->FPrev = Node;
    // Where the sibling waits for the widget, the new node waits before it.
    if (TTreeNode* Waiting = ABefore->FPendingParent) {
        auto& Children = *Waiting->FPendingChildren;
        Children.insert(std::find(Children.begin(), Children.end(), ABefore->FItem), AItem);
        Node->FPendingParent = Waiting;
    } else if (AParent != nullptr) {
        AParent->insertChild(AParent->indexOfChild(ABefore->FItem), AItem);
    } else if (auto At = std::find(FPendingTop.begin(), FPendingTop.end(), ABefore->FItem);
               At != FPendingTop.end()) {
        FPendingTop.insert(At, AItem);
    } else {
        FWidget->insertTopLevelItem(FWidget->indexOfTopLevelItem(ABefore->FItem), AItem);
    }
}

void TTreeView::ShowPending() {
    if (FPendingTop.empty() && FPendingParents.empty())
        return;
    QList<QTreeWidgetItem*> Items(FPendingTop.begin(), FPendingTop.end());
    FPendingTop.clear();
    if (!Items.isEmpty())
        FWidget->addTopLevelItems(Items);
    std::vector<TTreeNode*> Parents;
    Parents.swap(FPendingParents);
    for (TTreeNode* Parent : Parents) {
        std::unique_ptr<std::vector<TTreeItem*>> Waiting = std::move(Parent->FPendingChildren);
        QList<QTreeWidgetItem*> Children;
        Children.reserve(qsizetype(Waiting->size()));
        for (TTreeItem* Child : *Waiting) {
            Child->Node()->FPendingParent = nullptr;
            Children.push_back(Child);
        }
        Parent->FItem->addChildren(Children);
    }
    std::vector<TTreeItem*> Expand;
    Expand.swap(FPendingExpand);
    // The last asked for first, the deepest as a rule: an item opened under
    // one still closed costs Qt no layout of the rows shown.
    for (auto Item = Expand.rbegin(); Item != Expand.rend(); ++Item) {
        (*Item)->Node()->FExpandWhenShown = false;
        (*Item)->Node()->SetExpanded(true);
    }
}

QTreeWidgetItem* TTreeView::TopLevelItem(int Index) const {
    const int Shown = FWidget->topLevelItemCount();
    if (Index < Shown)
        return FWidget->topLevelItem(Index);
    Index -= Shown;
    return Index < int(FPendingTop.size()) ? FPendingTop[std::size_t(Index)] : nullptr;
}

TTreeNode* TTreeView::NodeOf(QTreeWidgetItem* AItem) const {
    if (AItem == nullptr || AItem->type() != QTreeWidgetItem::UserType)
        return nullptr;
    return static_cast<TTreeItem*>(AItem)->Node();
}

void TTreeView::Index(TTreeNode* ANode) {
    TTreeNode*& First = FByData.Ensure(ANode->FData);
    if (First != nullptr) {
        ANode->FNextSame = First->FNextSame;
        First->FNextSame = ANode;
    } else {
        First = ANode;
    }
}

void TTreeView::Unindex(TTreeNode* ANode) {
    TTreeNode** First = FByData.Head(ANode->FData);
    if (First == nullptr)
        return;
    if (*First == ANode) {
        if (ANode->FNextSame != nullptr)
            *First = ANode->FNextSame;
        else
            FByData.Erase(ANode->FData);
    } else {
        for (TTreeNode* N = *First; N != nullptr; N = N->FNextSame)
            if (N->FNextSame == ANode) {
                N->FNextSame = ANode->FNextSame;
                break;
            }
    }
    ANode->FNextSame = nullptr;
}

namespace {

// The nodes from Start on in pre-order, one step at a time: Start's subtree,
// and with Siblings those of the siblings after it too. Skip's subtree is left
// out, and with SkipRun those of the siblings after Skip as well. Steps follow
// the nodes' own sibling links, so a walk costs no list of its own beyond the
// pending siblings of the nodes above.
class TNodeWalk {
public:
    TNodeWalk(TTreeNode* Start, bool Siblings, const TTreeNode* Skip = nullptr,
              bool SkipRun = false)
        : FStart(Start), FSiblings(Siblings), FSkip(Skip), FSkipRun(SkipRun) {
        if (Start != nullptr)
            FStack.push_back(Start);
    }
    TTreeNode* Next() {
        while (!FStack.empty()) {
            TTreeNode* Node = FStack.back();
            FStack.pop_back();
            TTreeNode* Sibling = Node->GetNextSibling();
            if (Node == FSkip) {
                if (!FSkipRun && Sibling != nullptr)
                    FStack.push_back(Sibling);
                continue;
            }
            if (Sibling != nullptr && (FSiblings || Node != FStart))
                FStack.push_back(Sibling);
            if (TTreeNode* Child = Node->getFirstChild())
                FStack.push_back(Child);
            return Node;
        }
        return nullptr;
    }

private:
    TTreeNode* FStart;
    bool FSiblings;
    const TTreeNode* FSkip;
    bool FSkipRun;
    std::vector<TTreeNode*> FStack;
};

} // namespace

bool TTreeView::UnindexGoing(TTreeNode* AFirst, bool ARun) {
    if (AFirst == nullptr || FByData.Empty())
        return true;
    // Whichever part of the tree is the smaller decides, found by walking
    // both a step at a time: the going part leaves the index key by key, or
    // the index is built afresh from the few nodes that stay (a form's node
    // emptied on closing costs the nodes above it, not a step per node that
    // goes). Finding out costs a bounded number of steps: when both parts are
    // bigger, the rest of the going part leaves the index node by node as Qt
    // frees it, while it has the node at hand anyway.
    constexpr std::size_t Budget = 1024;
    TNodeWalk Going(AFirst, ARun);
    TNodeWalk Staying(FItems->GetFirstNode(), true, AFirst, ARun);
    std::size_t Stay = 0;
    for (;;) {
        TTreeNode* Gone = Going.Next();
        if (Gone == nullptr)
            return true;
        if (Gone->FData != nullptr) {
            Unindex(Gone);
            Gone->FData = nullptr; // out already: its destructor leaves the index alone
        }
        if (Staying.Next() == nullptr)
            break;
        if (++Stay == Budget)
            return false;
    }
    TNodeIndex Fresh;
    Fresh.Reserve(Stay);
    TNodeWalk Kept(FItems->GetFirstNode(), true, AFirst, ARun);
    while (TTreeNode* Node = Kept.Next()) {
        if (Node->FData == nullptr)
            continue;
        if (TTreeNode** First = Fresh.Head(Node->FData)) {
            Node->FNextSame = (*First)->FNextSame;
            (*First)->FNextSame = Node;
        } else {
            Node->FNextSame = nullptr;
            Fresh.Set(Node->FData, Node);
        }
    }
    FByData = std::move(Fresh);
    return true;
}

void TTreeView::ForgetPendingExpand(const TTreeNode* AWithin, const TTreeNode* AExcept) {
    // Only while an update holds nodes back, and then a handful.
    std::erase_if(FPendingExpand, [&](TTreeItem* Item) {
        const TTreeNode* Node = Item->Node();
        return Node != AExcept && Node->IsWithin(AWithin);
    });
}

void TTreeView::DestroySubtree(TTreeNode* ANode) {
    const bool Unindexed = UnindexGoing(ANode, false);
    if (!FPendingExpand.empty())
        ForgetPendingExpand(ANode, nullptr);
    // Only the subtree's top has neighbours that stay; those below it go
    // with their own.
    if (ANode->FPrev != nullptr)
        ANode->FPrev->FNext = ANode->FNext;
    if (ANode->FNext != nullptr)
        ANode->FNext->FPrev = ANode->FPrev;
    if (ANode->FLevel == 0 && !FPendingTop.empty())
        std::erase(FPendingTop, ANode->FItem);
    ANode->LeaveWaiting();
    // The model's removal reports reach only the widget's own bookkeeping
    // (the selection waits for the end of the structure change), so no
    // handler destroys a node meanwhile.
    ++FTearingDown;
    FUnindexGoing = !Unindexed;
    delete ANode->FItem;
    FUnindexGoing = false;
    --FTearingDown;
}

void TTreeView::DestroyChildren(TTreeNode* ANode) {
    TTreeItem* Item = ANode->FItem;
    const int Count = Item->childCount();
    if (Count == 0 && ANode->PendingCount() == 0)
        return;
    const bool Unindexed = UnindexGoing(ANode->getFirstChild(), true);
    if (!FPendingExpand.empty())
        ForgetPendingExpand(ANode, ANode);
    // The children are neighbours only of each other.
    ++FTearingDown;
    FUnindexGoing = !Unindexed;
    // Taking the children marks every item below them first; a few children
    // deleted one by one free what is under them at once. Not when the
    // current item is among them: where it moves to is then Qt's batch
    // removal's choice.
    TTreeNode* Current = NodeOf(FWidget->currentItem());
    if (Count <= 8 && (Current == nullptr || Current == ANode || !Current->IsWithin(ANode))) {
        for (int I = Count; I-- > 0;)
            delete Item->child(I);
    } else {
        for (QTreeWidgetItem* Child : Item->takeChildren())
            delete Child;
    }
    ANode->DropPendingChildren();
    FUnindexGoing = false;
    --FTearingDown;
}

// --- TNodeIndex -------------------------------------------------------------
// Open addressing with linear probing; erasing shifts the run back, so no
// tombstones build up.

std::size_t TNodeIndex::Home(void* Key) const {
    // The product's high bits spread keys over the whole table, eight
    // following numbers at a time: data numbered in order (as handles are)
    // then share cache lines, while neighbouring addresses, all multiples of
    // eight, still spread one by one.
    auto Bits = std::uint64_t(reinterpret_cast<std::uintptr_t>(Key));
    return (std::size_t(((Bits >> 3) * 0x9E3779B97F4A7C15ull) >> FShift) + (Bits & 7)) &
           (FSlots.size() - 1);
}

std::size_t TNodeIndex::Locate(void* Key) const {
    const std::size_t Mask = FSlots.size() - 1;
    std::size_t I = Home(Key);
    while (FSlots[I].Key != nullptr && FSlots[I].Key != Key)
        I = (I + 1) & Mask;
    return I;
}

TTreeNode** TNodeIndex::Head(void* Key) {
    if (FCount == 0)
        return nullptr;
    Slot& S = FSlots[Locate(Key)];
    return S.Key != nullptr ? &S.Node : nullptr;
}

void TNodeIndex::Prefetch(void* Key) const {
    if (!FSlots.empty())
        __builtin_prefetch(&FSlots[Home(Key)]);
}

// At most half full: runs of data numbered in order sit together (see Home),
// and at half load the runs a probe crosses stay short.
bool TNodeIndex::Crowded(std::size_t ACount) const {
    return ACount * 2 > FSlots.size();
}

void TNodeIndex::Reserve(std::size_t ACount) {
    while (Crowded(ACount))
        Grow();
}

TTreeNode* TNodeIndex::Find(void* Key) const {
    if (FCount == 0)
        return nullptr;
    const Slot& S = FSlots[Locate(Key)];
    return S.Key != nullptr ? S.Node : nullptr;
}

void TNodeIndex::Set(void* Key, TTreeNode* Node) {
    Ensure(Key) = Node;
}

TTreeNode*& TNodeIndex::Ensure(void* Key) {
    if (FSlots.empty() || Crowded(FCount + 1))
        Grow();
    Slot& S = FSlots[Locate(Key)];
    if (S.Key == nullptr) {
        S.Key = Key;
        S.Node = nullptr;
        ++FCount;
    }
    return S.Node;
}

void TNodeIndex::Erase(void* Key) {
    if (FCount == 0)
        return;
    const std::size_t Mask = FSlots.size() - 1;
    std::size_t Hole = Locate(Key);
    if (FSlots[Hole].Key == nullptr)
        return;
    --FCount;
    // Later entries of the run move back into the hole unless their home lies
    // cyclically after it and up to where they are.
    for (std::size_t J = (Hole + 1) & Mask; FSlots[J].Key != nullptr; J = (J + 1) & Mask) {
        std::size_t H = Home(FSlots[J].Key);
        bool Stays = Hole <= J ? (Hole < H && H <= J) : (Hole < H || H <= J);
        if (!Stays) {
            FSlots[Hole] = FSlots[J];
            Hole = J;
        }
    }
    FSlots[Hole] = Slot();
}

void TNodeIndex::Clear() {
    std::vector<Slot>().swap(FSlots);
    FCount = 0;
    FShift = 64;
}

void TNodeIndex::Grow() {
    std::vector<Slot> Old;
    Old.swap(FSlots);
    FSlots.resize(Old.empty() ? 16 : Old.size() * 2);
    FShift = 64;
    for (std::size_t Size = FSlots.size(); Size > 1; Size >>= 1)
        --FShift;
    for (const Slot& S : Old)
        if (S.Key != nullptr)
            FSlots[Locate(S.Key)] = S;
}

void TTreeView::ScrollSoon(const QPersistentModelIndex& AIndex) {
    // Scrolling lays the whole tree out first: done once, when the event loop
    // next turns and before anything is painted, for the last node asked for,
    // so that a run of additions costs one layout and not one each.
    FScrollTo = AIndex;
    if (FScrollPosted)
        return;
    FScrollPosted = true;
    QMetaObject::invokeMethod(
        FWidget.data(),
        [this] {
            FScrollPosted = false;
            QModelIndex Target = FScrollTo;
            FScrollTo = QPersistentModelIndex();
            // Qt would open collapsed ancestors without asking: a node closed
            // meanwhile stays closed, and nothing scrolls.
            if (Target.isValid() && FWidget->IsShown(FWidget->ItemOf(Target)))
                FWidget->scrollTo(Target);
        },
        Qt::QueuedConnection);
}

void TTreeView::DestroyAll() {
    // Every node goes: the index and the pending lists are dropped whole, and
    // the nodes leave nothing to keep true, so Qt's own work is all there is.
    ++FTearingDown;
    FByData.Clear();
    FPendingExpand.clear();
    FPendingParents.clear();
    std::vector<TTreeItem*> Pending;
    Pending.swap(FPendingTop);
    for (TTreeItem* Item : Pending)
        delete Item;
    // Nothing is counted any more: the nodes leave no count to keep true.
    FWidget->Remeasure();
    FWidget->clear();
    --FTearingDown;
}

bool TTreeView::UserExpand(TTreeNode* ANode) {
    // A node without children and without the flag has nothing to open.
    if (!ANode->HasChildren())
        return false;
    QPersistentModelIndex Index(FWidget->IndexOf(ANode->FItem));
    bool AllowExpansion = true;
    SafeCall([&] {
        if (OnExpanding)
            OnExpanding(this, ANode, AllowExpansion);
    });
    if (!AllowExpansion || !Index.isValid())
        return false;
    TTreeNode* Node = NodeOf(FWidget->ItemOf(Index));
    if (Node == nullptr)
        return false;
    Node->SetExpanded(true);
    return true;
}

void TTreeView::ExpandAll(TTreeNode* ANode) {
    // Depth-first from the top, with an explicit stack: trees may be deep.
    std::vector<QPersistentModelIndex> Pending{
        QPersistentModelIndex(FWidget->IndexOf(ANode->FItem))};
    while (!Pending.empty()) {
        QPersistentModelIndex Index = Pending.back();
        Pending.pop_back();
        TTreeNode* Node = NodeOf(FWidget->ItemOf(Index));
        if (Node == nullptr)
            continue;
        if (!Node->Expanded() && !UserExpand(Node))
            continue;
        Node = NodeOf(FWidget->ItemOf(Index));
        if (Node == nullptr)
            continue;
        for (int I = Node->Count() - 1; I >= 0; --I)
            Pending.emplace_back(FWidget->IndexOf(Node->Item(I)->FItem));
    }
}

TTreeNode* TTreeView::Selected() const {
    QList<QTreeWidgetItem*> Items = FWidget->selectedItems();
    return Items.isEmpty() ? nullptr : NodeOf(Items.first());
}

void TTreeView::SetSelected(TTreeNode* ANode) {
    FItems->EndIdleUpdate();
    if (ANode != nullptr) {
        FWidget->setCurrentItem(ANode->FItem, 0, QItemSelectionModel::ClearAndSelect);
        return;
    }
    FWidget->clearSelection();
    FWidget->setCurrentItem(nullptr);
}

bool TTreeView::IsEditing() const {
    return FWidget->IsEditing();
}
int TTreeView::Indent() const {
    return FWidget->indentation();
}
void TTreeView::SetIndent(int AIndent) {
    FWidget->setIndentation(AIndent);
    FWidget->Remeasure();
}

void TTreeView::SelectionChanged() {
    if (FStructureChange == 0)
        ReportSelection();
}

void TTreeView::ReportSelection() {
    QList<QTreeWidgetItem*> Items = FWidget->selectedItems();
    bool Has = !Items.isEmpty();
    QModelIndex Index = Has ? FWidget->IndexOf(Items.first()) : QModelIndex();
    if (Has == FHadSelection && (!Has || Index == QModelIndex(FLastSelected)))
        return;
    FHadSelection = Has;
    FLastSelected = Index;
    TTreeNode* Node = Has ? NodeOf(Items.first()) : nullptr;
    SafeCall([&] {
        if (OnChange)
            OnChange(this, Node);
    });
}

void TTreeView::BeginStructureChange() {
    if (FStructureChange++ == 0)
        FSelectedBeforeChange = !FWidget->selectedItems().isEmpty();
}

void TTreeView::EndStructureChange() {
    if (--FStructureChange > 0)
        return;
    // Like the platform's tree, losing the selected node selects the node
    // that took its place.
    if (FSelectedBeforeChange && FWidget->selectedItems().isEmpty() && FWidget->currentItem()) {
        ++FStructureChange;
        FWidget->currentItem()->setSelected(true);
        --FStructureChange;
    }
    ReportSelection();
}

// --- TStatusBar -------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* AOwner) : TControl(AOwner) {
    FWidget = new QStatusBar();
    FWidget->setSizeGripEnabled(false);
    AttachToForm();
}

TStatusBar::~TStatusBar() {
    if (QApplication::instance() != nullptr)
        delete FWidget.data();
}

QWidget* TStatusBar::ControlWidget() const {
    return FWidget.data();
}
QStatusBar* TStatusBar::Widget() const {
    return FWidget.data();
}

std::string TStatusBar::SimpleText() const {
    return FWidget ? FWidget->currentMessage().toStdString() : std::string();
}

void TStatusBar::SetSimpleText(const std::string& AText) {
    if (FWidget)
        FWidget->showMessage(Q(AText));
}
