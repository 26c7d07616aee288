// The project's life cycle: the module list and the tree follow the project
// that the host has open.
#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/moduleentry.h"
#include "model/modulenotifier.h"
#include "model/projectnotifier.h"
#include "vcl/comctrls.h"
#include "vcl/sysutils.h"

#include <exception>

namespace {

void AddModuleNodes(TTreeNode* Root, TModuleEntry* Entry) {
    TTreeNodes* Items = Arbolyn->TreeView1->Items();
    Entry->ModuleNode = Items->AddChildObject(Root, Entry->UnitName, Entry);
    if (!Entry->FormName.empty()) {
        Entry->FormNode = Items->AddChildObject(Entry->ModuleNode, Entry->FormName, Entry);
        // Listed on its first expansion.
        Entry->FormNode->SetHasChildren(true);
    }
}

void FreeEntries(TStringList* List) {
    for (int I = 0; I < List->Count(); ++I)
        delete EntryAt(*List, I);
    List->Clear();
}

bool FindNewProjectItem(void* Param, const std::string& ModFileName, const std::string& ModUnitName,
                        const std::string& ModFormName) {
    try {
        auto* Entry = static_cast<TModuleEntry*>(Param);
        if (!AnsiSameFileName(ModFileName, Entry->FileName))
            return true;
        Entry->UnitName = ModUnitName;
        Entry->FormName = ModFormName;
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace

void TArbolynExpert::OpenProject(const std::string& FileName) {
    // A failure while the old project goes is reported once the new one is in:
    // the old one is gone all the same, and the user asked for the new one.
    std::exception_ptr CloseError;
    try {
        CloseProject();
    } catch (...) {
        CloseError = std::current_exception();
    }
    try {
        ToolServices->EnumProjectUnits(ProjEnumProc, this);
        ProjectModule = ToolServices->GetModuleInterface(FileName);
        if (ProjectModule) {
            ProjectNotifier = new TProjectNotifier(this);
            ProjectModule->AddNotifier(ProjectNotifier);
            BuildTree();
        } else {
            // Nothing is recorded as open, so the list must not keep these entries.
            FreeEntries(ModuleList);
        }
    } catch (...) {
        // A project half opened is not recorded: no entry, node or reference
        // stays, so that opening it again shows it once.
        try {
            DiscardProject();
        } catch (...) {
        }
        throw;
    }
    if (CloseError)
        std::rethrow_exception(CloseError);
}

void TArbolynExpert::BuildTree() {
    if (!Arbolyn || ModuleList->Count() == 0)
        return;
    // The whole tree reaches the widget at once.
    TTreeUpdate Update(Arbolyn->TreeView1->Items());
    TModuleEntry* ProjectEntry = EntryAt(*ModuleList, 0);
    TTreeNode* Root =
        Arbolyn->TreeView1->Items()->AddChildObject(nullptr, ProjectEntry->UnitName, nullptr);
    ProjectEntry->ModuleNode = Root;
    for (int I = 1; I < ModuleList->Count(); ++I) {
        TModuleEntry* Entry = EntryAt(*ModuleList, I);
        if (!Entry->UnitName.empty())
            AddModuleNodes(Root, Entry);
    }
    Root->SetExpanded(true);
}

void TArbolynExpert::CloseProject() {
    if (!ProjectModule)
        return;
    DiscardProject();
}

void TArbolynExpert::DiscardProject() {
    // Every step runs whatever an earlier one met; the first host error goes
    // on to the caller once everything is given back.
    std::exception_ptr First;
    auto Step = [&First](auto Body) {
        try {
            Body();
        } catch (...) {
            if (!First)
                First = std::current_exception();
        }
    };
    // Nodes point to entries: they go first.
    if (Arbolyn)
        Step([] { Arbolyn->TreeView1->Items()->Clear(); });
    FreeEntries(ModuleList);
    bool Removed = true;
    if (ProjectModule && ProjectNotifier)
        Step([this, &Removed] {
            Removed = false;
            ProjectModule->RemoveNotifier(ProjectNotifier);
            Removed = true;
        });
    if (ProjectNotifier && !Removed) {
        // The host may still call it: kept alive, inert.
        ProjectNotifier->Orphan();
        KeepOrphan(ProjectNotifier);
    } else {
        Free(ProjectNotifier);
    }
    Free(ProjectModule);
    ProjectNotifier = nullptr;
    ProjectModule = nullptr;
    if (First)
        std::rethrow_exception(First);
}

void TArbolynExpert::AddedToProject(const std::string& FileName) {
    if (ModuleList->Count() == 0)
        return;
    auto* NewModuleEntry = new TModuleEntry(FileName, "", "");
    try {
        const std::uint64_t Mark = RemovalMark();
        ToolServices->EnumProjectUnits(FindNewProjectItem, NewModuleEntry);
        // The enumeration may have let the project close, or close and open
        // again with the file enumerated already: the entry then has no place.
        if (RemovalMark() != Mark && (!ProjectModule || ModuleList->Count() == 0 ||
                                      FindModuleEntry(*ModuleList, FileName))) {
            delete NewModuleEntry;
            return;
        }
        ModuleList->AddObject(NewModuleEntry->UnitName, NewModuleEntry);
    } catch (...) {
        delete NewModuleEntry;
        throw;
    }
    // Every module node hangs under the project's; without one the entry gets none.
    if (TTreeNode* Root = EntryAt(*ModuleList, 0)->ModuleNode; Arbolyn && Root)
        AddModuleNodes(Root, NewModuleEntry);
}

void TArbolynExpert::RemovedFromProject(const std::string& FileName) {
    for (int I = 0; I < ModuleList->Count(); ++I) {
        TModuleEntry* Entry = EntryAt(*ModuleList, I);
        if (!AnsiSameFileName(Entry->FileName, FileName))
            continue;
        ModuleList->Delete(I);
        if (Entry->ModuleNode)
            Entry->ModuleNode->Delete();
        delete Entry;
        return;
    }
}

void TProjectNotifier::Notify(TNotifyCode NotifyCode) {
    if (NotifyCode != ncModuleDeleted || !FExpert)
        return;
    if (Arbolyn)
        Arbolyn->Hide();
    // Unregisters and releases this notifier: nothing of it is touched after.
    FExpert->CloseProject();
}
