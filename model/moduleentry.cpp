/*
 * Turns the host's project enumeration into list entries, finds them by file name, and gives up an
 * entry's notifier and module reference when it is destroyed.
 */
#include "model/moduleentry.h"

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "model/modulenotifier.h"
#include "vcl/comctrls.h"

namespace {

std::uint64_t EntriesFreed = 0;

} // namespace

// The match is exact, case included; of duplicates the first in the list wins.
TModuleEntry* FindModuleEntry(const TStringList& List, const std::string& FileName) {
    for (int I = 0; I < List.Count(); ++I)
        if (TModuleEntry* Entry = EntryAt(List, I); Entry->FileName == FileName)
            return Entry;
    return nullptr;
}

// Comparing marks taken before and after a call shows whether entries or tree nodes were destroyed
// meanwhile, without touching a pointer that may be gone.
std::uint64_t RemovalMark() {
    return EntriesFreed + (Arbolyn ? Arbolyn->TreeView1->NodesDestroyed() : 0);
}

TModuleEntry::TModuleEntry(const std::string& AFileName, const std::string& AUnitName,
                           const std::string& AFormName)
    : FileName(AFileName), UnitName(AUnitName), FormName(AFormName) {}

TModuleEntry::~TModuleEntry() {
    ++EntriesFreed;
    // The notifier's destructor clears ModuleInterface, so take it aside first.
    TIModuleInterface* Module = ModuleInterface;
    if (ModuleNotifier) {
        ModuleNotifier->FEntryReleasesModule = true;
        TModuleNotifier::Dispose(ModuleNotifier);
    }
    // Comes last so that the module reference is still held while the notifier is disposed of;
    // Free ignores null.
    Free(Module);
}

bool TArbolynExpert::EnumProc(const std::string& FileName, const std::string& UnitName,
                              const std::string& FormName) {
    auto* Entry = new TModuleEntry(FileName, UnitName, FormName);
    try {
        ModuleList->AddObject(UnitName, Entry);
    } catch (...) {
        delete Entry;
        throw;
    }
    return true;
}

bool ProjEnumProc(void* Param, const std::string& FileName, const std::string& UnitName,
                  const std::string& FormName) {
    // An error ends the enumeration quietly; the entries made so far stay.
    try {
        // Param must have been passed as a TArbolynExpert pointer, since a cast from void* adjusts
        // nothing.
        return static_cast<TArbolynExpert*>(Param)->EnumProc(FileName, UnitName, FormName);
    } catch (...) {
        return false;
    }
}
