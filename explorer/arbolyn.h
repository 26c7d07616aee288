// The explorer window: the open project as a tree, a status bar under it and
// a context menu with four commands.
#pragma once

#include "hostapi/hostapi.h"
#include "vcl/forms.h"

#include <cstdint>
#include <string>
#include <vector>

class TTreeView;
class TTreeNode;
class TStatusBar;
class TPopupMenu;
class TMenuItem;
class TIniFile;
class TModuleEntry;
class TNodeRef;

class TArbolyn : public TForm {
public:
    explicit TArbolyn(TComponent* AOwner);

    TTreeView* TreeView1;
    TStatusBar* StatusBar1;
    TPopupMenu* PopupMenu1;
    TMenuItem* EditItem;
    TMenuItem* SelectItem;
    TMenuItem* N1;
    TMenuItem* RenameItem;
    TMenuItem* DeleteItem;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void TreeView1Expanding(TObject* Sender, TTreeNode* Node, bool& AllowExpansion);
    void TreeView1KeyPress(TObject* Sender, char& Key);
    void TreeView1Change(TObject* Sender, TTreeNode* Node);
    void TreeView1Editing(TObject* Sender, TTreeNode* Node, bool& AllowEdit);
    void TreeView1Edited(TObject* Sender, TTreeNode* Node, std::string& S);
    void EditItemClick(TObject* Sender);
    void PopupMenu1Popup(TObject* Sender);
    void RenameItemClick(TObject* Sender);
    void SelectItemClick(TObject* Sender);
    void DeleteItemClick(TObject* Sender);

    void SaveWindowState(TIniFile* Desktop);
    void LoadWindowState(TIniFile* Desktop);

    // Makes sure the module is open in the host and attaches its interface and
    // a module notifier to the entry; answers whether the entry holds one.
    // The question and the host's calls may free the entry: on return
    // ModuleEntry is the module's entry found again, none when it is gone.
    bool OpenModule(TModuleEntry*& ModuleEntry, bool Ask);
    // Lists Component's children under Node (Node itself when IsRoot), at
    // every depth.
    void AddChildControl(TTreeNode* Node, bool IsRoot, TIComponentInterface* Component);
    // The node of one listed component under Node: made, or the one it has
    // while a listing keeps nodes already there.
    TTreeNode* AddComponentNode(TTreeNode* Node, TIComponentInterface* Component);
    // Lists the form's components under its node, keeping nodes already there.
    void ListForm(TTreeNode* Node, TModuleEntry* ModuleEntry);
    // Makes a component node just added visible when the event loop next
    // turns, as every node of the run of additions it belongs to: the run
    // reaches the widget at once, and its nodes' ancestors open then.
    void MakeVisibleSoon(TTreeNode* Node, TModuleEntry* ModuleEntry);

private:
    void MakeAddedVisible();
    // Set while a form node that already has nodes is listed: components that
    // have one keep it.
    TTreeNode* FMergeInto = nullptr;
    // The nodes MakeVisibleSoon was given, in order.
    std::vector<TNodeRef> FAdded;
};

extern TArbolyn* Arbolyn;

// What a node stands for, by its place in the tree: the project at the top,
// its modules under it, a module's form under the module, and the form's
// components at every depth below.
enum class TNodeKind { Project, Module, Form, Component };
TNodeKind NodeKind(const TTreeNode* Node);
inline bool IsComponentNode(const TTreeNode* Node) {
    return NodeKind(Node) == TNodeKind::Component;
}
// A form or a component node: one that a designer component stands behind.
inline bool IsDesignerNode(const TTreeNode* Node) {
    TNodeKind Kind = NodeKind(Node);
    return Kind == TNodeKind::Form || Kind == TNodeKind::Component;
}

// The module entry of a module, form or component node; none for the project node.
TModuleEntry* GetModuleEntry(TTreeNode* Node);
// The designer component behind a node at level 2 or deeper, a new reference
// the caller releases; none when it cannot be reached.
TIComponentInterface* GetNodeComponent(TTreeNode* Node);

// A node or an entry as a handler holds it across a dialog or a host call,
// which may change the tree or the module list: found again afterwards by its
// module's file and, below the form, its component's handle.
class TNodeRef {
public:
    explicit TNodeRef(TTreeNode* ANode);
    // A component node of ModuleEntry's form.
    TNodeRef(TTreeNode* ANode, const TModuleEntry* ModuleEntry);
    // The node, found again when anything went since; none when it is gone.
    TTreeNode* Get();

private:
    TTreeNode* FNode;
    TNodeKind FKind;
    std::string FFileName;
    TComponentHandle FHandle = nullptr;
    std::uint64_t FMark;
};

// A reference of our own to an interface that a field holds, for a call on
// it that may end in the field's release (the project closed meanwhile).
template <class T> TRef<T> HoldRef(T* Intf) {
    if (Intf)
        Intf->AddRef();
    return TRef<T>(Intf);
}

class TEntryRef {
public:
    explicit TEntryRef(TModuleEntry* AEntry);
    TModuleEntry* Get();
    const std::string& FileName() const { return FFileName; }

private:
    TModuleEntry* FEntry;
    std::string FFileName;
    std::uint64_t FMark;
};

std::string GetComponentName(TIComponentInterface* Component);
void SetComponentName(TIComponentInterface* Component, const std::string& Value);

// The host's callback while a component's children are listed; Param is the
// node they go under.
bool GetChildProc(void* Param, TIComponentInterface* Component);
