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

#include <algorithm>
#include <utility>
#include <vector>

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

namespace {

// A component whose node is made and whose own children are still to come.
struct TUnlisted {
    TTreeNode* Node;
    TRef<TIComponentInterface> Component;
};

// The components of the listing under way that wait for their children, the
// next one last. The host's enumeration is not entered again from inside its
// callback: a listing then takes a bounded stack at any nesting depth.
std::vector<TUnlisted>* Unlisted = nullptr;

} // namespace

TTreeNode* TArbolyn::AddComponentNode(TTreeNode* Node, TIComponentInterface* Component) {
    TComponentHandle Handle = Component->GetComponentHandle();
    std::string Name = GetComponentName(Component);
    TTreeNode* ChildNode = FMergeInto ? FindNode(FMergeInto, Handle) : nullptr;
    if (!ChildNode)
        ChildNode = TreeView1->Items()->AddChildObject(Node, Name, Handle);
    return ChildNode;
}

void TArbolyn::AddChildControl(TTreeNode* Node, bool IsRoot, TIComponentInterface* Component) {
    TTreeNode* ChildNode = IsRoot ? Node : AddComponentNode(Node, Component);
    std::vector<TUnlisted> Waiting;
    struct TScope {
        std::vector<TUnlisted>* Outer;
        ~TScope() { Unlisted = Outer; }
    } Scope{std::exchange(Unlisted, &Waiting)};
    // Depth first, each component's children in the designer's order: the
    // children one call gives wait in reverse, so that the first comes next.
    Component->GetChildren(ChildNode, GetChildProc);
    std::reverse(Waiting.begin(), Waiting.end());
    while (!Waiting.empty()) {
        TUnlisted Next = std::move(Waiting.back());
        Waiting.pop_back();
        const std::size_t Before = Waiting.size();
        // An error while one child is listed ends only that child's subtree.
        try {
            Next.Component->GetChildren(Next.Node, GetChildProc);
        } catch (...) {
        }
        std::reverse(Waiting.begin() + std::ptrdiff_t(Before), Waiting.end());
    }
}

bool GetChildProc(void* Param, TIComponentInterface* Component) {
    // An error while one child is listed stays here: the nodes made so far remain.
    try {
        TRef<TIComponentInterface> Child(Component);
        TTreeNode* Node = Arbolyn->AddComponentNode(static_cast<TTreeNode*>(Param), Child.Get());
        if (Unlisted)
            Unlisted->push_back({Node, std::move(Child)});
        return true;
    } catch (...) {
        return false;
    }
}
