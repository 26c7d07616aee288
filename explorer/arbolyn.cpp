#include "explorer/arbolyn.h"

#include "expert/arbolynexpert.h"
#include "model/moduleentry.h"
#include "model/modulenotifier.h"
#include "vcl/comctrls.h"
#include "vcl/menus.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

TArbolyn* Arbolyn = nullptr;

namespace {

template <class T> T* NewComponent(TComponent* Owner, const char* Name) {
    auto* Component = new T(Owner);
    Component->SetName(Name);
    return Component;
}

// The item is owned by the menu's owner, here the form, and not by the menu; the order of calls is
// the order in which the commands appear.
TMenuItem* NewMenuItem(TPopupMenu* Menu, const char* Name, const char* Caption) {
    auto* Item = NewComponent<TMenuItem>(Menu->Owner(), Name);
    Item->SetCaption(Caption);
    Menu->Add(Item);
    return Item;
}

} // namespace

TArbolyn::TArbolyn(TComponent* AOwner) : TForm(AOwner) {
    SetName("Arbolyn");
    SetCaption("Arbolyn");
    SetBorderStyle(bsSizeToolWin);
    SetFont("MS Sans Serif", -11);
    SetPosition(poDesigned);
    SetBounds(193, 108, Scale(232), Scale(301));

    TreeView1 = NewComponent<TTreeView>(this, "TreeView1");
    TreeView1->SetAlign(alClient);
    TreeView1->SetBounds(0, 0, 224, 255);
    TreeView1->SetIndent(19);
    TreeView1->SetParentColor(false);
    TreeView1->SetTabOrder(0);
    TreeView1->OnExpanding = [this](TObject* Sender, TTreeNode* Node, bool& AllowExpansion) {
        TreeView1Expanding(Sender, Node, AllowExpansion);
    };
    TreeView1->OnChange = [this](TObject* Sender, TTreeNode* Node) {
        TreeView1Change(Sender, Node);
    };
    TreeView1->OnEditing = [this](TObject* Sender, TTreeNode* Node, bool& AllowEdit) {
        TreeView1Editing(Sender, Node, AllowEdit);
    };
    TreeView1->OnEdited = [this](TObject* Sender, TTreeNode* Node, std::string& S) {
        TreeView1Edited(Sender, Node, S);
    };
    TreeView1->OnKeyPress = [this](TObject* Sender, char& Key) { TreeView1KeyPress(Sender, Key); };
    // The menu acts on the selected node: the node right-clicked must be it.
    TreeView1->RightClickSelect = true;

    StatusBar1 = NewComponent<TStatusBar>(this, "StatusBar1");
    StatusBar1->SetAlign(alBottom);
    StatusBar1->SetBounds(0, 255, 224, 19);
    StatusBar1->SetSimplePanel(true);

    PopupMenu1 = NewComponent<TPopupMenu>(this, "PopupMenu1");
    PopupMenu1->OnPopup = [this](TObject* Sender) { PopupMenu1Popup(Sender); };
    SelectItem = NewMenuItem(PopupMenu1, "SelectItem", "&Select");
    EditItem = NewMenuItem(PopupMenu1, "EditItem", "&Edit");
    N1 = NewMenuItem(PopupMenu1, "N1", "-");
    RenameItem = NewMenuItem(PopupMenu1, "RenameItem", "&Rename");
    DeleteItem = NewMenuItem(PopupMenu1, "DeleteItem", "&Delete");
    SelectItem->OnClick = [this](TObject* Sender) { SelectItemClick(Sender); };
    EditItem->OnClick = [this](TObject* Sender) { EditItemClick(Sender); };
    RenameItem->OnClick = [this](TObject* Sender) { RenameItemClick(Sender); };
    DeleteItem->OnClick = [this](TObject* Sender) { DeleteItemClick(Sender); };
    SetPopupMenu(PopupMenu1);

    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnDestroy = [this](TObject* Sender) { FormDestroy(Sender); };
}

void TArbolyn::FormCreate(TObject* /*Sender*/) {
    // The only way a project opened before the window existed gets into the tree.
    std::string ProjectName = ToolServices->GetProjectName();
    // An empty name means there is no project to list, and the tree stays as it is.
    if (!ProjectName.empty())
        ArbolynExpert->OpenProject(ProjectName);
}

void TArbolyn::MakeVisibleSoon(TTreeNode* Node, TModuleEntry* ModuleEntry) {
    FAdded.emplace_back(Node, ModuleEntry);
    if (FAdded.size() == 1)
        TreeView1->Items()->UpdateUntilIdle([this] { MakeAddedVisible(); });
}

namespace {

// Opens Node's closed ancestors from the top down, each asked for as the
// user's expansion is; false when one stays closed.  Open says which nodes are
// known open with all their ancestors, so that a run of siblings climbs once.
bool OpenAncestors(TTreeView* Tree, TTreeNode* Node, std::unordered_set<TTreeNode*>& Open) {
    std::vector<TTreeNode*> Path;
    for (TTreeNode* A = Node->Parent(); A && !Open.count(A); A = A->Parent())
        Path.push_back(A);
    const std::uint64_t Destroyed = Tree->NodesDestroyed();
    for (auto A = Path.rbegin(); A != Path.rend(); ++A) {
        TTreeNode* Each = *A;
        if (!Each->Expanded()) {
            if (!Each->HasChildren())
                return false;
            bool AllowExpansion = true;
            if (Tree->OnExpanding)
                Tree->OnExpanding(Tree, Each, AllowExpansion);
            // The handler may have changed the tree: the rest waits for the
            // node to be found again.
            if (Tree->NodesDestroyed() != Destroyed) {
                Open.clear();
                return false;
            }
            if (!AllowExpansion)
                return false;
            Each->SetExpanded(true);
        }
        Open.insert(Each);
    }
    return true;
}

} // namespace

void TArbolyn::MakeAddedVisible() {
    std::vector<TNodeRef> Added;
    Added.swap(FAdded);
    // Each node of the run in the order it came, as MakeVisible would open
    // it, but while the run still waits for the widget: Qt then lays the
    // rows out once, not once per node opened.
    if (Added.size() == 1) {
        // One addition alone: the widget's own check of what shows climbs
        // no further than the nearest shown ancestor, however deep the node.
        if (TTreeNode* Node = Added.front().Get())
            Node->MakeVisible();
        return;
    }
    std::unordered_set<TTreeNode*> Open;
    std::size_t Last = Added.size();
    for (std::size_t I = 0; I < Added.size(); ++I) {
        try {
            if (TTreeNode* Node = Added[I].Get(); Node && OpenAncestors(TreeView1, Node, Open))
                Last = I;
        } catch (...) {
            Open.clear();
        }
    }
    // The last one shown is scrolled to, once the run is in the widget.
    if (Last < Added.size())
        if (TTreeNode* Node = Added[Last].Get())
            Node->MakeVisible();
}

void TArbolyn::FormDestroy(TObject* /*Sender*/) {
    Arbolyn = nullptr;
}

TNodeKind NodeKind(const TTreeNode* Node) {
    switch (Node->Level()) {
    case 0:
        return TNodeKind::Project;
    case 1:
        return TNodeKind::Module;
    case 2:
        return TNodeKind::Form;
    default:
        return TNodeKind::Component;
    }
}

TModuleEntry* GetModuleEntry(TTreeNode* Node) {
    while (IsComponentNode(Node))
        Node = Node->Parent();
    return static_cast<TModuleEntry*>(Node->Data());
}

TIComponentInterface* GetNodeComponent(TTreeNode* Node) {
    if (!Node || !IsDesignerNode(Node))
        return nullptr;
    TModuleEntry* ModuleEntry = GetModuleEntry(Node);
    if (!ModuleEntry->ModuleInterface)
        return nullptr;
    // Taken before the host is called, which may change the tree.
    TComponentHandle Handle =
        NodeKind(Node) == TNodeKind::Form ? ModuleEntry->FormHandle : Node->Data();
    TRef<TIFormInterface> FormInterface(ModuleEntry->ModuleInterface->GetFormInterface());
    if (!FormInterface)
        return nullptr;
    return FormInterface->GetComponentFromHandle(Handle);
}

TNodeRef::TNodeRef(TTreeNode* ANode) : FNode(ANode), FKind(NodeKind(ANode)), FMark(RemovalMark()) {
    if (FKind == TNodeKind::Project)
        return;
    FFileName = GetModuleEntry(ANode)->FileName;
    if (FKind == TNodeKind::Component)
        FHandle = ANode->Data();
}

TNodeRef::TNodeRef(TTreeNode* ANode, const TModuleEntry* ModuleEntry)
    : FNode(ANode), FKind(TNodeKind::Component), FFileName(ModuleEntry->FileName),
      FHandle(ANode->Data()), FMark(RemovalMark()) {}

TTreeNode* TNodeRef::Get() {
    if (!FNode || RemovalMark() == FMark)
        return FNode;
    FMark = RemovalMark();
    FNode = nullptr;
    if (!Arbolyn || !ArbolynExpert || ArbolynExpert->ModuleList->Count() == 0)
        return nullptr;
    const TStringList& List = *ArbolynExpert->ModuleList;
    if (FKind == TNodeKind::Project)
        return FNode = EntryAt(List, 0)->ModuleNode;
    TModuleEntry* Entry = FindModuleEntry(List, FFileName);
    if (!Entry)
        return nullptr;
    switch (FKind) {
    case TNodeKind::Module:
        return FNode = Entry->ModuleNode;
    case TNodeKind::Form:
        return FNode = Entry->FormNode;
    default:
        return FNode = Entry->FormNode ? FindNode(Entry->FormNode, FHandle) : nullptr;
    }
}

TEntryRef::TEntryRef(TModuleEntry* AEntry)
    : FEntry(AEntry), FFileName(AEntry->FileName), FMark(RemovalMark()) {}

TModuleEntry* TEntryRef::Get() {
    if (!FEntry || RemovalMark() == FMark)
        return FEntry;
    FMark = RemovalMark();
    FEntry = ArbolynExpert ? FindModuleEntry(*ArbolynExpert->ModuleList, FFileName) : nullptr;
    return FEntry;
}

std::string GetComponentName(TIComponentInterface* Component) {
    // Stays empty when the host supplies no name.
    std::string Name;
    Component->GetPropValueByName("Name", Name);
    return Name;
}

// Only asks the designer for the change; the tree's label is not touched here.
void SetComponentName(TIComponentInterface* Component, const std::string& Value) {
    std::string NewName = Value;
    Component->SetPropByName("Name", NewName);
}
