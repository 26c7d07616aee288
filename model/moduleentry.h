// One item of the open project: its names, its nodes in the explorer tree and,
// while the explorer holds the module open, the host's module interface and
// the notifier registered on it.
#pragma once

#include "hostapi/hostapi.h"
#include "vcl/classes.h"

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

// The host's enumeration callback; Param is the expert.
bool ProjEnumProc(void* Param, const std::string& FileName, const std::string& UnitName,
                  const std::string& FormName);
