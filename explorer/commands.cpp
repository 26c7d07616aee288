// The status bar, the key filter, the label editing and the context menu.
#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/comctrls.h"
#include "vcl/menus.h"

namespace {

// The host's form file beside a unit: the extension, if any, becomes ".qfm".
std::string FormFileName(const std::string& FileName) {
    std::size_t Last = FileName.find_last_of("./\\:");
    if (Last != std::string::npos && FileName[Last] == '.')
        return FileName.substr(0, Last) + ".qfm";
    return FileName + ".qfm";
}

} // namespace

void TArbolyn::TreeView1Change(TObject* /*Sender*/, TTreeNode* Node) {
    if (!Node)
        return;
    switch (NodeKind(Node)) {
    case TNodeKind::Project:
        if (TRef<TIModuleInterface> ProjectModule = HoldRef(ArbolynExpert->ProjectModule)) {
            TRef<TIEditorInterface> Editor(ProjectModule->GetEditorInterface());
            if (Editor)
                StatusBar1->SetSimpleText(Editor->FileName());
            else if (ArbolynExpert->ModuleList->Count() > 0)
                StatusBar1->SetSimpleText(EntryAt(*ArbolynExpert->ModuleList, 0)->FileName);
        }
        break;
    case TNodeKind::Module:
        StatusBar1->SetSimpleText(GetModuleEntry(Node)->FileName);
        break;
    case TNodeKind::Form:
        StatusBar1->SetSimpleText(FormFileName(GetModuleEntry(Node)->FileName));
        break;
    case TNodeKind::Component: {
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
    if (Key == '*' && !TreeView1->IsEditing() && Node && !IsComponentNode(Node))
        Key = '\0';
}

void TArbolyn::TreeView1Editing(TObject* /*Sender*/, TTreeNode* Node, bool& AllowEdit) {
    if (!IsDesignerNode(Node)) {
        AllowEdit = false;
        return;
    }
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (!Component)
        AllowEdit = false;
}

void TArbolyn::TreeView1Edited(TObject* /*Sender*/, TTreeNode* Node, std::string& S) {
    if (!IsDesignerNode(Node))
        return;
    TNodeRef Ref(Node);
    {
        TRef<TIComponentInterface> Component(GetNodeComponent(Node));
        if (Component)
            SetComponentName(Component.Get(), S);
    }
    // The designer may have deleted the component, and its node with it.
    // Found again, and so known to be in the tree, without a walk of it.
    Node = Ref.Get();
    if (!Node)
        return;
    // The label shows only what the designer has reported.
    S = Node->Text();
}

void TArbolyn::PopupMenu1Popup(TObject* /*Sender*/) {
    TTreeNode* Node = TreeView1->Selected();
    // Read before the host is asked, which may change the tree.
    const bool Designer = Node && IsDesignerNode(Node);
    const bool Component = Node && IsComponentNode(Node);
    TRef<TIComponentInterface> NodeComponent(GetNodeComponent(Node));
    const bool Resolves = NodeComponent && Designer;
    EditItem->SetEnabled(Node != nullptr);
    SelectItem->SetEnabled(Resolves);
    RenameItem->SetEnabled(Resolves);
    DeleteItem->SetEnabled(Resolves && Component);
}

void TArbolyn::EditItemClick(TObject* /*Sender*/) {
    TTreeNode* Node = TreeView1->Selected();
    if (!Node)
        return;
    const TNodeKind Kind = NodeKind(Node);
    if (Kind == TNodeKind::Project) {
        if (TRef<TIModuleInterface> ProjectModule = HoldRef(ArbolynExpert->ProjectModule))
            ProjectModule->ShowSource();
        return;
    }
    TModuleEntry* ModuleEntry = GetModuleEntry(Node);
    if (Kind == TNodeKind::Module) {
        if (OpenModule(ModuleEntry, false))
            HoldRef(ModuleEntry->ModuleInterface)->ShowSource();
        return;
    }
    // Asking for the component may change the module list.
    TEntryRef EntryRef(ModuleEntry);
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (Component) {
        Component->Select();
        Component->Focus();
    } else if (Kind == TNodeKind::Form && (ModuleEntry = EntryRef.Get()) &&
               OpenModule(ModuleEntry, false)) {
        HoldRef(ModuleEntry->ModuleInterface)->ShowForm();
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
    if (!Node || !IsComponentNode(Node))
        return;
    // The node goes when the designer reports the deletion.
    TRef<TIComponentInterface> Component(GetNodeComponent(Node));
    if (Component)
        Component->Delete();
}
