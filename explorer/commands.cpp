// The status bar, the key filter, the label editing and the context menu.
#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/comctrls.h"
#include "vcl/menus.h"

#include <vector>

namespace {

// The host's form file beside a unit: the extension, if any, becomes ".qfm".
std::string FormFileName(const std::string& FileName) {
    std::size_t Last = FileName.find_last_of("./\\:");
    if (Last != std::string::npos && FileName[Last] == '.')
        return FileName.substr(0, Last) + ".qfm";
    return FileName + ".qfm";
}

// Compares addresses only: a node that was deleted must not be touched.
bool InSubtrees(TTreeNode* First, TTreeNode* Node) {
    std::vector<TTreeNode*> Pending{First};
    while (!Pending.empty()) {
        TTreeNode* Sibling = Pending.back();
        Pending.pop_back();
        for (; Sibling; Sibling = Sibling->GetNextSibling()) {
            if (Sibling == Node)
                return true;
            if (TTreeNode* Child = Sibling->getFirstChild())
                Pending.push_back(Child);
        }
    }
    return false;
}

// A node still in the tree is among those the tree's index holds for its
// data: only the few with the same data are looked at.
bool NodeInTree(TTreeView* Tree, TTreeNode* Node, void* Data) {
    if (!Data)
        return InSubtrees(Tree->Items()->GetFirstNode(), Node);
    for (TTreeNode* Each = Tree->Items()->FindData(Data); Each; Each = Each->NextWithData())
        if (Each == Node)
            return true;
    return false;
}

} // namespace

void TArbolyn::TreeView1Change(TObject* /*Sender*/, TTreeNode* Node) {
    if (!Node)
        return;
    switch (Node->Level()) {
    case 0:
        if (TIModuleInterface* ProjectModule = ArbolynExpert->ProjectModule) {
            TRef<TIEditorInterface> Editor(ProjectModule->GetEditorInterface());
            if (Editor)
                StatusBar1->SetSimpleText(Editor->FileName());
            else if (ArbolynExpert->ModuleList->Count() > 0)
                StatusBar1->SetSimpleText(EntryAt(*ArbolynExpert->ModuleList, 0)->FileName);
        }
        break;
    case 1:
        StatusBar1->SetSimpleText(GetModuleEntry(Node)->FileName);
        break;
    case 2:
        StatusBar1->SetSimpleText(FormFileName(GetModuleEntry(Node)->FileName));
        break;
    default: {
        TRef<TIComponentInterface> Component(GetNodeComponent(Node));
        StatusBar1->SetSimpleText(Component ? Component->GetComponentType() : std::string());
        break;
    }
    }
}

void TArbolyn::TreeView1KeyPress(TObject* /*Sender*/, char& Key) {
    // '*' would expand a whole subtree: only component nodes may do that, since
    // expanding a form node opens its module.
    TTreeNode* Node = TreeView1->Selected();
    if (Key == '*' && !TreeView1->IsEditing() && Node && Node->Level() <= 2)
        Key = '\0';
}

void TArbolyn::TreeView1Editing(TObject* /*Sender*/, TTreeNode* Node, bool& AllowEdit) {
    if (Node->Level() < 2) {
        AllowEdit = false;
        return;
    }
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (!Component)
        AllowEdit = false;
}

void TArbolyn::TreeView1Edited(TObject* /*Sender*/, TTreeNode* Node, std::string& S) {
    if (Node->Level() < 2)
        return;
    void* Data = Node->Data();
    {
        TRef<TIComponentInterface> Component(GetNodeComponent(Node));
        if (Component)
            SetComponentName(Component.Get(), S);
    }
    // The designer may have deleted the component, and its node with it.
    if (!NodeInTree(TreeView1, Node, Data))
        return;
    // The label shows only what the designer has reported.
    S = Node->Text();
}

void TArbolyn::PopupMenu1Popup(TObject* /*Sender*/) {
    TTreeNode* Node = TreeView1->Selected();
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    const bool Resolves = Component && Node->Level() >= 2;
    EditItem->SetEnabled(Node != nullptr);
    SelectItem->SetEnabled(Resolves);
    RenameItem->SetEnabled(Resolves);
    DeleteItem->SetEnabled(Resolves && Node->Level() >= 3);
}

void TArbolyn::EditItemClick(TObject* /*Sender*/) {
    TTreeNode* Node = TreeView1->Selected();
    if (!Node)
        return;
    const int Level = Node->Level();
    if (Level == 0) {
        if (ArbolynExpert->ProjectModule)
            ArbolynExpert->ProjectModule->ShowSource();
        return;
    }
    TModuleEntry* ModuleEntry = GetModuleEntry(Node);
    if (Level == 1) {
        if (OpenModule(ModuleEntry, false))
            ModuleEntry->ModuleInterface->ShowSource();
        return;
    }
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (Component) {
        Component->Select();
        Component->Focus();
    } else if (Level == 2 && OpenModule(ModuleEntry, false)) {
        ModuleEntry->ModuleInterface->ShowForm();
    }
}

void TArbolyn::SelectItemClick(TObject* /*Sender*/) {
    TTreeNode* Node = TreeView1->Selected();
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (Component)
        Component->Select();
}

void TArbolyn::RenameItemClick(TObject* /*Sender*/) {
    if (TTreeNode* Node = TreeView1->Selected())
        Node->EditText();
}

void TArbolyn::DeleteItemClick(TObject* /*Sender*/) {
    TTreeNode* Node = TreeView1->Selected();
    if (!Node || Node->Level() < 3)
        return;
    // The node goes when the designer reports the deletion.
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (Component)
        Component->Delete();
}
