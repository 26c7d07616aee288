// The tree view with its nodes, and the status bar.
#pragma once

#include "vcl/forms.h"

#include <QPersistentModelIndex>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QStatusBar;
class QWidget;
class TTreeView;
class TTreeNodes;
class TTreeWidget;
class TTreeItem;

// A node of a tree view, owned by the tree: it lives exactly as long as its
// Qt item does.
class TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    std::string Text() const;
    void SetText(const std::string& AText);
    void* Data() const { return FData; }
    void SetData(void* AData);
    // 0 for a top-level node.
    int Level() const { return FLevel; }
    TTreeNode* Parent() const;
    // Whether the node is ANode or lies below it; logarithmic in the depth.
    bool IsWithin(const TTreeNode* ANode) const;
    int Count() const;
    TTreeNode* Item(int Index) const;
    TTreeNode* getFirstChild() const;
    TTreeNode* GetNextSibling() const { return FNext; }
    // The next of the tree's nodes with the same data (see TTreeNodes::FindData).
    TTreeNode* NextWithData() const { return FNextSame; }
    // True when the node has children or the flag is set; the node shows an
    // expand button exactly then.
    bool HasChildren() const;
    void SetHasChildren(bool AHasChildren);
    bool Expanded() const;
    // Programmatic: no OnExpanding.
    void SetExpanded(bool AExpanded);
    // Removes the node and its subtree; the node object is destroyed.
    void Delete();
    // Removes the children, clears HasChildren and collapses the node.
    void DeleteChildren();
    // Expands every collapsed ancestor (each through OnExpanding, as the user
    // would) and scrolls to the node when the event loop next turns.
    void MakeVisible();
    // Starts editing the label if OnEditing allows; answers whether it started.
    bool EditText();
    bool Selected() const;
    TTreeView* TreeView() const { return FTreeView; }

private:
    friend class TTreeItem;
    friend class TTreeNodes;
    friend class TTreeView;
    friend class TTreeWidget;
    TTreeNode(TTreeView* ATreeView, TTreeItem* AItem);
    ~TTreeNode();
    void UpdateIndicator();

    TTreeView* FTreeView;
    TTreeItem* FItem;
    void* FData = nullptr;
    // Siblings in order, kept as nodes come and go: stepping costs nothing.
    TTreeNode* FPrev = nullptr;
    TTreeNode* FNext = nullptr;
    // The chain of nodes with the same data, from the tree's index.
    TTreeNode* FNextSame = nullptr;
    // Nodes never move, so the depth is known once made, and so is the
    // ancestor at the depth with the lowest bit of this one's cleared: a
    // climb takes logarithmic steps.
    int FLevel = 0;
    TTreeNode* FJump = nullptr;
    const TTreeNode* AncestorAt(int ALevel) const;
    // The label's width while the widget counts it among the visible ones
    // (see TTreeWidget).
    int FLabelWidth = 0;
    unsigned FCountedIn = 0;
    bool FHasChildren = false;
    // Asked for while the node is not yet in the widget (see TTreeNodes).
    bool FExpandWhenShown = false;
    // During an update, children made under a node in the widget wait here,
    // after its Qt children, and the child knows its parent: they reach the
    // widget together at the update's end, as a top-level batch does.
    std::unique_ptr<std::vector<TTreeItem*>> FPendingChildren;
    TTreeNode* FPendingParent = nullptr;
    int PendingCount() const { return FPendingChildren ? int(FPendingChildren->size()) : 0; }
    // Frees the waiting children, as Qt frees its own with their parent.
    void DropPendingChildren();
    // Takes a waiting node out of its parent's list, as it goes.
    void LeaveWaiting();
};

// Nodes by their data: one flat table, so that a node costs no allocation of
// its own and emptying the tree frees one block.
class TNodeIndex {
public:
    // The first node with Key, or null.
    TTreeNode* Find(void* Key) const;
    // Where the first node with Key is kept, or null; valid until the index
    // next changes.
    TTreeNode** Head(void* Key);
    // Makes Node the first with Key.
    void Set(void* Key, TTreeNode* Node);
    // The first node with Key, made room for (as null) when there is none.
    TTreeNode*& Ensure(void* Key);
    void Erase(void* Key);
    void Clear();
    // Starts fetching Key's slot, for a search soon after.
    void Prefetch(void* Key) const;
    // Room for ACount keys without growing.
    void Reserve(std::size_t ACount);
    bool Empty() const { return FCount == 0; }

private:
    struct Slot {
        void* Key = nullptr; // none: empty
        TTreeNode* Node = nullptr;
    };
    std::size_t Home(void* Key) const;
    std::size_t Locate(void* Key) const; // the slot of Key, or the empty one it would take
    bool Crowded(std::size_t ACount) const;
    void Grow();
    std::vector<Slot> FSlots;
    std::size_t FCount = 0;
    int FShift = 64; // 64 less the table's size in bits
};

class TTreeNodes {
public:
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    // A new last sibling of Sibling (top level when Sibling is null).
    TTreeNode* Add(TTreeNode* Sibling, const std::string& S);
    // A new last child of Parent (top level when Parent is null).
    TTreeNode* AddChild(TTreeNode* Parent, const std::string& S);
    TTreeNode* AddChildObject(TTreeNode* Parent, const std::string& S, void* Data);
    // A new node right before Sibling, among Sibling's siblings.
    TTreeNode* InsertObject(TTreeNode* Sibling, const std::string& S, void* Data);
    // A new first child of Parent (top level when Parent is null).
    TTreeNode* AddChildObjectFirst(TTreeNode* Parent, const std::string& S, void* Data);
    void Clear();
    // Nested; nothing is repainted until the outermost EndUpdate.  Top-level
    // nodes added meanwhile, with everything added under them, reach the
    // widget in one batch at the outermost EndUpdate (a row at a time costs
    // the widget several times more); until then Item() and the widget do
    // not list them.
    void BeginUpdate();
    void EndUpdate();
    // An update that ends when the event loop next turns, right after AThen
    // is called: reports that each add a node reach the widget together, and
    // what they ask of it (opening nodes) waits for them.  A selection, a
    // label edit or MakeVisible ends the update at once.
    void UpdateUntilIdle(std::function<void()> AThen);
    // All nodes, at every level.
    int Count() const;
    TTreeNode* GetFirstNode() const;
    // In depth-first order.
    TTreeNode* Item(int Index) const;
    // A node whose data is AData, in constant time, or null; the others with
    // that data follow through NextWithData, in no particular order.
    TTreeNode* FindData(void* AData) const;

private:
    friend class TTreeView;
    friend class TTreeNode;
    explicit TTreeNodes(TTreeView* ATreeView) : FTreeView(ATreeView) {}
    // Ends the update UpdateUntilIdle began, if it still stands.
    void EndIdleUpdate();
    TTreeView* FTreeView;
    int FUpdateCount = 0;
    bool FIdleUpdate = false;
    std::vector<std::function<void()>> FIdleThen;
};

// Brackets an update of a tree's nodes, ending it also when an error passes.
class TTreeUpdate {
public:
    explicit TTreeUpdate(TTreeNodes* AItems) : FItems(AItems) { FItems->BeginUpdate(); }
    ~TTreeUpdate() { FItems->EndUpdate(); }
    TTreeUpdate(const TTreeUpdate&) = delete;
    TTreeUpdate& operator=(const TTreeUpdate&) = delete;

private:
    TTreeNodes* FItems;
};

// The owner, when a form, is the tree's parent window.
class TTreeView : public TControl {
public:
    explicit TTreeView(TComponent* AOwner);
    ~TTreeView() override;

    TTreeNodes* Items() const { return FItems; }
    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* ANode);
    bool IsEditing() const;
    // How many nodes have gone since the tree was made: a node held across a
    // call that may change the tree is still there while this stands still.
    std::uint64_t NodesDestroyed() const { return FNodesDestroyed; }
    int Indent() const;
    void SetIndent(int AIndent);
    QTreeWidget* Widget() const;

    // Before a node opens at the user's request (mouse, keyboard, '*',
    // MakeVisible); AllowExpansion false keeps it closed.
    std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)> OnExpanding;
    // After the selection changed; Node is null when nothing is selected.
    std::function<void(TObject* Sender, TTreeNode* Node)> OnChange;
    // Before a label edit starts, however it was started.
    std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)> OnEditing;
    // After a confirmed edit; the label then becomes S.
    std::function<void(TObject* Sender, TTreeNode* Node, std::string& S)> OnEdited;
    // A typed character; '\0' discards it.
    std::function<void(TObject* Sender, char& Key)> OnKeyPress;
    // A right click on a node selects it before the form's menu opens.
    bool RightClickSelect = false;

protected:
    QWidget* ControlWidget() const override;

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    friend class TTreeWidget;
    friend class TLabelDelegate;
    friend class TTreeItem;

    // Appended, or put right before ABefore, a child of AParent.
    TTreeItem* NewItem(QTreeWidgetItem* AParent, const std::string& S,
                       TTreeNode* ABefore = nullptr);
    void InsertItem(QTreeWidgetItem* AParent, TTreeItem* AItem, TTreeNode* ABefore);
    TTreeNode* NodeOf(QTreeWidgetItem* AItem) const;
    bool UserExpand(TTreeNode* ANode);
    void ExpandAll(TTreeNode* ANode);
    void SelectionChanged();
    void ReportSelection();
    void BeginStructureChange();
    void EndStructureChange();

    QPointer<TTreeWidget> FWidget;
    TTreeNodes* FItems;
    int FNodeCount = 0;
    std::uint64_t FNodesDestroyed = 0;
    int FSilentExpand = 0;
    int FStructureChange = 0;
    bool FHadSelection = false;
    bool FSelectedBeforeChange = false;
    // Top-level items added during an update, and their nodes to expand once
    // they are in the widget.
    std::vector<TTreeItem*> FPendingTop;
    std::vector<TTreeItem*> FPendingExpand;
    // The nodes with children waiting (see TTreeNode::FPendingChildren).
    std::vector<TTreeNode*> FPendingParents;
    void ShowPending();
    // The top-level item at Index, pending ones after the widget's own.
    QTreeWidgetItem* TopLevelItem(int Index) const;
    QPersistentModelIndex FLastSelected;
    // Nodes by data, kept true in the one place nodes are made and destroyed.
    TNodeIndex FByData;
    void Index(TTreeNode* ANode);
    void Unindex(TTreeNode* ANode);
    // Set while every node goes at once, or a subtree whose nodes already
    // left the index and whose top left its siblings: no node keeps links or
    // the index.
    int FTearingDown = 0;
    void DestroyAll();
    // Deletes ANode with its subtree, or only its children, each node's
    // bookkeeping done for the whole at once.
    void DestroySubtree(TTreeNode* ANode);
    void DestroyChildren(TTreeNode* ANode);
    // Takes out of the index the subtree of AFirst and, with ARun, those of
    // the siblings after it; false when what is left of them is to leave it
    // node by node as they go.
    bool UnindexGoing(TTreeNode* AFirst, bool ARun);
    // Set while a subtree goes whose nodes leave the index one by one.
    bool FUnindexGoing = false;
    // Drops the nodes within AWithin, AExcept aside, from those to expand.
    void ForgetPendingExpand(const TTreeNode* AWithin, const TTreeNode* AExcept);
    // Scrolls to the node at AIndex once the event loop turns.
    void ScrollSoon(const QPersistentModelIndex& AIndex);
    QPersistentModelIndex FScrollTo;
    bool FScrollPosted = false;
};

// One line of plain text at the bottom of its form.
class TStatusBar : public TControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;

    bool SimplePanel = true;
    void SetSimplePanel(bool ASimplePanel) { SimplePanel = ASimplePanel; }
    std::string SimpleText() const;
    void SetSimpleText(const std::string& AText);
    QStatusBar* Widget() const;

protected:
    QWidget* ControlWidget() const override;

private:
    QPointer<QStatusBar> FWidget;
};
