#include "model/modulenotifier.h"

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/comctrls.h"

#include <vector>

TModuleNotifier::TModuleNotifier(TArbolynExpert* AExpert, TModuleEntry* ModuleEntry)
    : FExpert(AExpert), FModuleEntry(ModuleEntry) {
    FModuleEntry->ModuleInterface->AddNotifier(this);
}

TModuleNotifier::~TModuleNotifier() {
    if (FModuleEntry && !FUnregistered)
        Unregister();
    LeaveEntry();
}

bool TModuleNotifier::Unregister() noexcept {
    FUnregistered = true;
    try {
        // The entry may let the module go while the host removes the notifier.
        TRef<TIModuleInterface> Module(HoldRef(FModuleEntry->ModuleInterface));
        Module->RemoveNotifier(this);
        return true;
    } catch (...) {
        ReportTeardownError();
        return false;
    }
}

void TModuleNotifier::LeaveEntry() noexcept {
    if (!FModuleEntry)
        return;
    TIModuleInterface* Module = FModuleEntry->ModuleInterface;
    FModuleEntry->ModuleNotifier = nullptr;
    FModuleEntry->ModuleInterface = nullptr;
    FModuleEntry->FormHandle = nullptr;
    FModuleEntry = nullptr;
    // The entry holds one reference to the module interface.  When the host
    // closed the module, nobody else gives it back; the entry's own destructor
    // does so itself.
    if (!FEntryReleasesModule)
        Free(Module);
}

void TModuleNotifier::Dispose(TModuleNotifier* Notifier) {
    if (Notifier->FDisposing) {
        Notifier->LeaveEntry();
        return;
    }
    Notifier->FDisposing = true;
    // The entry is left first: a report under way holds a reference of its
    // own and must find it gone, not freed.
    const bool Removed = Notifier->Unregister();
    Notifier->LeaveEntry();
    if (Removed) {
        Free(Notifier);
        return;
    }
    // The host failed to remove it and may still call it: it stays alive,
    // serving no entry, while the host may hold it.
    KeepOrphan(Notifier);
}

void TModuleNotifier::Notify(TNotifyCode NotifyCode) {
    if (NotifyCode != ncModuleDeleted || !FModuleEntry)
        return;
    // What follows may call back into the host, which may close the project
    // and free the entry: this keeps the notifier until it is done.
    TRef<TModuleNotifier> Self(HoldRef(this));
    if (TTreeNode* FormNode = FModuleEntry->FormNode) {
        // Ready to open and list the form again at its next expansion.
        FormNode->DeleteChildren();
        // The selection moved, and its handler asked the host.
        if (!FModuleEntry)
            return;
        if ((FormNode = FModuleEntry->FormNode))
            FormNode->SetHasChildren(true);
    }
    // The entry's reference: the notifier goes with Self.
    Dispose(this);
}

void TModuleNotifier::ComponentRenamed(TComponentHandle ComponentHandle,
                                       const std::string& /*OldName*/, const std::string& NewName) {
    // The host's calls below may close the module, which gives up the entry's
    // reference: this one keeps the notifier alive until the report is done.
    TRef<TModuleNotifier> Self(HoldRef(this));
    // A report that fails is abandoned; it must never reach the designer.
    try {
        Renamed(ComponentHandle, NewName);
    } catch (...) {
    }
}

namespace {

// A component's children as the designer enumerates them, up to the one
// looked for: those after it are not asked for.
struct TChild {
    TComponentHandle Handle;
    TRef<TIComponentInterface> Component;
};

struct TChildList {
    std::vector<TChild>* Children;
    TComponentHandle Wanted;
};

bool CollectChild(void* Param, TIComponentInterface* Component) {
    try {
        TRef<TIComponentInterface> Child(Component);
        auto* List = static_cast<TChildList*>(Param);
        TComponentHandle Handle = Child->GetComponentHandle();
        List->Children->push_back({Handle, std::move(Child)});
        return Handle != List->Wanted;
    } catch (...) {
        return false;
    }
}

std::vector<TChild> ChildrenOf(TIComponentInterface* Component, TComponentHandle Wanted) {
    std::vector<TChild> Children;
    TChildList List{&Children, Wanted};
    Component->GetChildren(&List, CollectChild);
    return Children;
}

// The handle before Handle among Children, none when it comes first; false
// when Handle is not among them.
bool FindPlace(const std::vector<TChild>& Children, TComponentHandle Handle,
               TComponentHandle& Previous) {
    if (Children.empty() || Children.back().Handle != Handle)
        return false;
    Previous = Children.size() > 1 ? Children[Children.size() - 2].Handle : nullptr;
    return true;
}

// The handle before Wanted among a component's children, as the designer
// enumerates them up to Wanted; nothing is kept of those before.
struct TPlaceSearch {
    TComponentHandle Wanted;
    TComponentHandle Previous = nullptr;
    bool Found = false;
};

bool SeekPlace(void* Param, TIComponentInterface* Component) {
    try {
        TRef<TIComponentInterface> Child(Component);
        auto* Search = static_cast<TPlaceSearch*>(Param);
        TComponentHandle Handle = Child->GetComponentHandle();
        if (Handle == Search->Wanted)
            return !(Search->Found = true);
        Search->Previous = Handle;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void TModuleNotifier::Renamed(TComponentHandle ComponentHandle, const std::string& NewName) {
    TModuleEntry* E = FModuleEntry;
    if (!E || !E->FormNode)
        return;
    TTreeNode* Node =
        ComponentHandle == E->FormHandle ? E->FormNode : FindNode(E->FormNode, ComponentHandle);
    if (Node) {
        if (!NewName.empty())
            Node->SetText(NewName);
        else if (Node != E->FormNode) // the form node stays with its entry
            Node->Delete();
        return;
    }
    if (NewName.empty())
        return;

    TRef<TIFormInterface> FormInterface(E->ModuleInterface->GetFormInterface());
    if (!FormInterface)
        return;
    TRef<TIComponentInterface> Component(FormInterface->GetComponentFromHandle(ComponentHandle));
    if (!Component || !(E = FModuleEntry) || !E->FormNode)
        return;
    if (!E->FormHandle) {
        // The form's own rename, before it was listed.
        TRef<TIComponentInterface> Form(FormInterface->GetFormComponent());
        if (!Form)
            return;
        const bool IsForm = Form->GetComponentHandle() == ComponentHandle;
        if (!(E = FModuleEntry) || !E->FormNode)
            return;
        if (IsForm) {
            E->FormNode->SetText(NewName);
            return;
        }
        // The Edit command opened the module without listing the form, and
        // showing the new node would list it anyway: listing it now puts the
        // node where the designer has it, under its real parent, control or not.
        Arbolyn->ListForm(E->FormNode, E);
        if (!(E = FModuleEntry) || !E->FormNode)
            return;
        if (TTreeNode* Listed = FindNode(E->FormNode, ComponentHandle))
            Listed->MakeVisible();
        return;
    }
    const TComponentHandle FormHandle = E->FormHandle;

    // Where the designer put it: a control into its creation parent; any other
    // component into the form or into a component that holds non-controls
    // (a menu, a menu item, an action list, a data set), looked for from the
    // form's top level down through those alone, never through the controls.
    TComponentHandle Holder = FormHandle;
    TComponentHandle Previous = nullptr;
    bool Placed = false;
    if (Component->IsTControl()) {
        TRef<TIComponentInterface> ParentComponent(FormInterface->GetCreateParent());
        if (!ParentComponent)
            return;
        Holder = ParentComponent->GetComponentHandle();
        TPlaceSearch Search{ComponentHandle};
        ParentComponent->GetChildren(&Search, SeekPlace);
        Placed = Search.Found;
        Previous = Search.Previous;
    } else if (TRef<TIComponentInterface> Form{FormInterface->GetFormComponent()}) {
        std::vector<TChild> Holders;
        Holders.push_back({FormHandle, std::move(Form)});
        for (std::size_t Next = 0; Next < Holders.size(); ++Next) {
            std::vector<TChild> Children =
                ChildrenOf(Holders[Next].Component.Get(), ComponentHandle);
            if ((Placed = FindPlace(Children, ComponentHandle, Previous))) {
                Holder = Holders[Next].Handle;
                break;
            }
            for (TChild& Child : Children)
                if (!Child.Component->IsTControl())
                    Holders.push_back(std::move(Child));
            // What was looked at is given back as the search goes on.
            Holders[Next].Component.Reset();
        }
    }
    if (!Placed)
        Previous = nullptr;

    // The host's calls may have changed the tree: every node is found afresh.
    if (!(E = FModuleEntry) || !E->FormNode || E->FormHandle != FormHandle ||
        FindNode(E->FormNode, ComponentHandle))
        return;
    TTreeNode* ParentNode = Holder == FormHandle ? E->FormNode : FindNode(E->FormNode, Holder);
    if (!ParentNode)
        return;
    TTreeNodes* Items = Arbolyn->TreeView1->Items();
    TTreeNode* NewNode = nullptr;
    if (!Placed) {
        NewNode = Items->AddChildObject(ParentNode, NewName, ComponentHandle);
    } else if (!Previous) {
        NewNode = Items->AddChildObjectFirst(ParentNode, NewName, ComponentHandle);
    } else {
        TTreeNode* Before = FindNode(ParentNode, Previous);
        if (Before && Before->Parent() == ParentNode && Before->GetNextSibling())
            NewNode = Items->InsertObject(Before->GetNextSibling(), NewName, ComponentHandle);
        else
            NewNode = Items->AddChildObject(ParentNode, NewName, ComponentHandle);
    }
    // Shown with the rest of its run when the event loop turns.
    Arbolyn->MakeVisibleSoon(NewNode, E);
}

static TTreeNode* SearchNodes(TTreeNode* Node, TComponentHandle ComponentHandle) {
    if (Node->Data() == ComponentHandle)
        return Node;
    for (TTreeNode* Child = Node->getFirstChild(); Child; Child = Child->GetNextSibling())
        if (TTreeNode* Found = SearchNodes(Child, ComponentHandle))
            return Found;
    return nullptr;
}

TTreeNode* FindNode(TTreeNode* Node, TComponentHandle ComponentHandle) {
    // The tree's index names every node with the handle, so no report walks the
    // form; only a handle on several nodes of the subtree needs the walk to say
    // which comes first, and none at all matches nodes without data.
    if (ComponentHandle == nullptr)
        return SearchNodes(Node, ComponentHandle);
    TTreeNode* Found = nullptr;
    for (TTreeNode* Each = Node->TreeView()->Items()->FindData(ComponentHandle); Each;
         Each = Each->NextWithData()) {
        if (!Each->IsWithin(Node))
            continue;
        if (Found)
            return SearchNodes(Node, ComponentHandle);
        Found = Each;
    }
    return Found;
}
