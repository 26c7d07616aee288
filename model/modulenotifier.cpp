#include "model/modulenotifier.h"

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "vcl/comctrls.h"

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
        FModuleEntry->ModuleInterface->RemoveNotifier(this);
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
    if (Notifier->Unregister()) {
        Free(Notifier);
        return;
    }
    // The host failed to remove it and may still call it: it stays alive,
    // serving no entry, while the host may hold it.
    Notifier->LeaveEntry();
    KeepOrphan(Notifier);
}

void TModuleNotifier::Notify(TNotifyCode NotifyCode) {
    if (NotifyCode != ncModuleDeleted || !FModuleEntry)
        return;
    if (TTreeNode* FormNode = FModuleEntry->FormNode) {
        // Ready to open and list the form again at its next expansion.
        FormNode->DeleteChildren();
        FormNode->SetHasChildren(true);
    }
    // The entry's reference: this destroys the notifier.
    Dispose(this);
}

void TModuleNotifier::ComponentRenamed(TComponentHandle ComponentHandle,
                                       const std::string& /*OldName*/, const std::string& NewName) {
    // A report that fails is abandoned; it must never reach the designer.
    try {
        Renamed(ComponentHandle, NewName);
    } catch (...) {
    }
}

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

    // An addition: a control goes under the creation parent's node, anything
    // else under the form node.
    TRef<TIFormInterface> FormInterface(E->ModuleInterface->GetFormInterface());
    if (!FormInterface)
        return;
    TRef<TIComponentInterface> Component(FormInterface->GetComponentFromHandle(ComponentHandle));
    if (!Component)
        return;
    if (!E->FormHandle) {
        // The Edit command opened the module without listing the form, and
        // showing the new node would list it anyway: listing it now puts the
        // node where the designer has it, under its real parent, control or not.
        Arbolyn->ListForm(E->FormNode, E);
        if (TTreeNode* Listed = FindNode(E->FormNode, ComponentHandle))
            Listed->MakeVisible();
        return;
    }
    TTreeNode* ParentNode = E->FormNode;
    if (Component->IsTControl()) {
        TRef<TIComponentInterface> ParentComponent(FormInterface->GetCreateParent());
        if (!ParentComponent)
            return;
        TComponentHandle ParentHandle = ParentComponent->GetComponentHandle();
        if (ParentHandle != E->FormHandle)
            ParentNode = FindNode(E->FormNode, ParentHandle);
    }
    if (!ParentNode)
        return;
    TTreeNode* NewNode =
        Arbolyn->TreeView1->Items()->AddChildObject(ParentNode, NewName, ComponentHandle);
    // Making it visible may list the form; the node is not touched afterwards.
    NewNode->MakeVisible();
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
