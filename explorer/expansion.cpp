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
#include <cstdint>
#include <utility>
#include <vector>

void TArbolyn::TreeView1Expanding(TObject* /*Sender*/, TTreeNode* Node, bool& /*AllowExpansion*/) {
    // The project, module and component nodes have all their children already.
    if (NodeKind(Node) != TNodeKind::Form)
        return;
    auto* ModuleEntry = static_cast<TModuleEntry*>(Node->Data());
    if (!ModuleEntry->ModuleInterface) {
        if (!OpenModule(ModuleEntry, true))
            return;
        // The question may have let the project change meanwhile.
        Node = ModuleEntry->FormNode;
        if (!Node)
            return;
    }
    // Listed on the expansion that opened it, and kept current since.  The
    // Edit command opens a module without listing the form.
    if (ModuleEntry->FormHandle)
        return;
    ListForm(Node, ModuleEntry);
}

void TArbolyn::ListForm(TTreeNode* Node, TModuleEntry* ModuleEntry) {
    TEntryRef EntryRef(ModuleEntry);
    {
        // One repaint, after the last component node is in.
        TTreeUpdate Update(TreeView1->Items());
        TRef<TIFormInterface> FormInterface(ModuleEntry->ModuleInterface->GetFormInterface());
        if (!FormInterface)
            return;
        TRef<TIComponentInterface> Component(FormInterface->GetFormComponent());
        if (!Component)
            return;
        TComponentHandle FormHandle = Component->GetComponentHandle();
        // The form may have been renamed while nobody listened.
        const std::string FormName = GetComponentName(Component.Get());
        // Each of the host's calls may have closed the module or the project.
        ModuleEntry = EntryRef.Get();
        if (!ModuleEntry || !ModuleEntry->ModuleInterface || ModuleEntry->FormHandle ||
            !(Node = ModuleEntry->FormNode))
            return;
        ModuleEntry->FormHandle = FormHandle;
        Node->SetText(FormName);
        // Nodes added while the form was not listed are kept, not doubled.
        struct TMerge {
            TTreeNode*& MergeInto;
            ~TMerge() { MergeInto = nullptr; }
        } Merge{FMergeInto};
        FMergeInto = Node->Count() > 0 ? Node : nullptr;
        AddChildControl(Node, true, Component.Get());
    }
    if ((ModuleEntry = EntryRef.Get()) && (Node = ModuleEntry->FormNode) && Node->Count() == 0)
        Node->SetHasChildren(false);
}

bool TArbolyn::OpenModule(TModuleEntry*& ModuleEntry, bool Ask) {
    if (ModuleEntry->ModuleInterface)
        return true;
    // The question runs the event loop, and any host call may report back:
    // the entry is found again by its file after each.
    TEntryRef EntryRef(ModuleEntry);
    const std::string& FileName = EntryRef.FileName();
    auto Again = [&] { return (ModuleEntry = EntryRef.Get()) != nullptr; };
    const bool IsOpen = ToolServices->IsFileOpen(FileName);
    if (!Again())
        return false;
    if (!IsOpen) {
        if (Ask) {
            const int Answer = MessageDlg(Format(LoadStr(sFileNotLoaded), {FileName}),
                                          mtConfirmation, {mbYes, mbNo}, 0);
            if (!Again() || Answer != mrYes)
                return false;
        }
        const bool Opened = ToolServices->OpenFile(FileName);
        if (!Again() || !Opened)
            return false;
    }
    // Opened meanwhile, by a command the question let through.
    if (ModuleEntry->ModuleInterface)
        return true;
    // A module without an interface cannot carry a notifier: nothing is attached.
    TRef<TIModuleInterface> Module(ToolServices->GetModuleInterface(FileName));
    if (!Again() || !Module)
        return false;
    if (ModuleEntry->ModuleInterface)
        return true;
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

// The listing under way: the components that wait for their children, the
// next one last, and what had gone from the model and the tree when it
// began. The host's enumeration is not entered again from inside its
// callback, so a listing takes a bounded stack at any nesting depth.
struct TListing {
    std::vector<TUnlisted> Waiting;
    std::uint64_t Mark;
    // A host call may have reported a deletion: the nodes waiting may be gone.
    bool Intact() const { return RemovalMark() == Mark; }
};
TListing* Listing = nullptr;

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
    TListing This{{}, RemovalMark()};
    struct TScope {
        TListing* Outer;
        ~TScope() { Listing = Outer; }
    } Scope{std::exchange(Listing, &This)};
    std::vector<TUnlisted>& Waiting = This.Waiting;
    // Depth first, each component's children in the designer's order: the
    // children one call gives wait in reverse, so that the first comes next.
    Component->GetChildren(ChildNode, GetChildProc);
    std::reverse(Waiting.begin(), Waiting.end());
    while (!Waiting.empty() && This.Intact()) {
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
        if (Listing && !Listing->Intact())
            return false;
        TTreeNode* Node = Arbolyn->AddComponentNode(static_cast<TTreeNode*>(Param), Child.Get());
        if (Listing)
            Listing->Waiting.push_back({Node, std::move(Child)});
        return true;
    } catch (...) {
        return false;
    }
}
