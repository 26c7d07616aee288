// Listing a form's components when its node is first expanded, and opening a
// module in the host on the way.
#include "expert/arbolynexpert.h"
#include "expert/resources.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "model/modulenotifier.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/resstr.h"
#include "vcl/sysutils.h"

void TArbolyn::TreeView1Expanding(TObject* /*Sender*/, TTreeNode* Node, bool& /*AllowExpansion*/) {
    // The project, module and component nodes have all their children already.
    if (Node->Level() != 2)
        return;
    auto* ModuleEntry = static_cast<TModuleEntry*>(Node->Data());
    if (ModuleEntry->ModuleInterface) {
        // Listed on the expansion that opened it, and kept current since.
        if (ModuleEntry->FormHandle)
            return;
        // The Edit command opened the module without listing the form.
    } else if (!OpenModule(ModuleEntry, true)) {
        return;
    }
    ListForm(Node, ModuleEntry);
}

void TArbolyn::ListForm(TTreeNode* Node, TModuleEntry* ModuleEntry) {
    {
        // One repaint, after the last component node is in.
        TTreeUpdate Update(TreeView1->Items());
        TRef<TIFormInterface> FormInterface(ModuleEntry->ModuleInterface->GetFormInterface());
        if (!FormInterface)
            return;
        TRef<TIComponentInterface> Component(FormInterface->GetFormComponent());
        if (!Component)
            return;
        ModuleEntry->FormHandle = Component->GetComponentHandle();
        // Nodes added while the form was not listed are kept, not doubled.
        struct TMerge {
            TTreeNode*& MergeInto;
            ~TMerge() { MergeInto = nullptr; }
        } Merge{FMergeInto};
        FMergeInto = Node->Count() > 0 ? Node : nullptr;
        AddChildControl(Node, true, Component.Get());
    }
    if (Node->Count() == 0)
        Node->SetHasChildren(false);
}

bool TArbolyn::OpenModule(TModuleEntry* ModuleEntry, bool Ask) {
    if (ModuleEntry->ModuleInterface)
        return true;
    if (!ToolServices->IsFileOpen(ModuleEntry->FileName)) {
        if (Ask && MessageDlg(Format(LoadStr(sFileNotLoaded), {ModuleEntry->FileName}),
                              mtConfirmation, {mbYes, mbNo}, 0) != mrYes)
            return false;
        if (!ToolServices->OpenFile(ModuleEntry->FileName))
            return false;
    }
    // A module without an interface cannot carry a notifier: nothing is attached.
    TRef<TIModuleInterface> Module(ToolServices->GetModuleInterface(ModuleEntry->FileName));
    if (!Module)
        return false;
    ModuleEntry->ModuleInterface = Module.Get();
    try {
        ModuleEntry->ModuleNotifier = new TModuleNotifier(ArbolynExpert, ModuleEntry);
    } catch (...) {
        // The interface and the notifier come together or not at all.
        ModuleEntry->ModuleInterface = nullptr;
        throw;
    }
    Module.Detach();
    return true;
}

void TArbolyn::AddChildControl(TTreeNode* Node, bool IsRoot, TIComponentInterface* Component) {
    TTreeNode* ChildNode = Node;
    if (!IsRoot) {
        TComponentHandle Handle = Component->GetComponentHandle();
        std::string Name = GetComponentName(Component);
        ChildNode = FMergeInto ? FindNode(FMergeInto, Handle) : nullptr;
        if (!ChildNode)
            ChildNode = TreeView1->Items()->AddChildObject(Node, Name, Handle);
    }
    Component->GetChildren(ChildNode, GetChildProc);
}

bool GetChildProc(void* Param, TIComponentInterface* Component) {
    // An error while one child is listed stays here: the nodes made so far remain.
    try {
        TRef<TIComponentInterface> Child(Component);
        Arbolyn->AddChildControl(static_cast<TTreeNode*>(Param), false, Child.Get());
        return true;
    } catch (...) {
        return false;
    }
}
