// One item of the open project: its names, its nodes in the explorer tree and,
// while the explorer holds the module open, the host's module interface and
// the notifier registered on it.
#pragma once

#include "hostapi/hostapi.h"
#include "vcl/classes.h"

#include <cstdint>
#include <string>

class TTreeNode;
class TModuleNotifier;

class TModuleEntry : public TObject {
public:
    TModuleEntry(const std::string& AFileName, const std::string& AUnitName,
                 const std::string& AFormName);
    // Unregisters the module notifier and releases the module interface; never
    // touches tree nodes.
    ~TModuleEntry() override;

    std::string FileName;
    std::string UnitName;
    std::string FormName;
    TTreeNode* ModuleNode = nullptr;
    TTreeNode* FormNode = nullptr;
    TIModuleInterface* ModuleInterface = nullptr;
    TModuleNotifier* ModuleNotifier = nullptr;
    TComponentHandle FormHandle = nullptr;
};

// The entry of a module-list item.
inline TModuleEntry* EntryAt(const TStringList& List, int Index) {
    return static_cast<TModuleEntry*>(List.Objects(Index));
}

// The entry of the module with FileName, as the host names it; none when the
// list has none.
TModuleEntry* FindModuleEntry(const TStringList& List, const std::string& FileName);

// Counts the entries and tree nodes that have gone.  A dialog or a host call
// may run the event loop or report back, and so close the project, remove a
// module or delete nodes: an entry or node held across it is used afterwards
// only while this stands still, and otherwise found again by what identifies
// it (the module's file, the component's handle).
std::uint64_t RemovalMark();

// The host's enumeration callback; Param is the expert.
bool ProjEnumProc(void* Param, const std::string& FileName, const std::string& UnitName,
                  const std::string& FormName);
