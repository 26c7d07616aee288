// The notifier on a module the explorer holds open: keeps the form's component
// nodes in step with the designer and empties the form node when the host
// closes the module.
#pragma once

#include "hostapi/hostapi.h"

class TArbolynExpert;
class TModuleEntry;
class TTreeNode;

class TModuleNotifier : public TIModuleNotifier {
public:
    // Registers itself on ModuleEntry's module interface, which must be set.
    TModuleNotifier(TArbolynExpert* AExpert, TModuleEntry* ModuleEntry);

    void Notify(TNotifyCode NotifyCode) override;
    void ComponentRenamed(TComponentHandle ComponentHandle, const std::string& OldName,
                          const std::string& NewName) override;

    // Gives up the entry's reference: unregisters and returns the entry to its
    // Not open state.  One the host failed to remove is kept alive, inert.
    static void Dispose(TModuleNotifier* Notifier);

protected:
    // Unregisters, unless done before, and returns the entry to its Not open state.
    ~TModuleNotifier() override;

private:
    // False, reported, when the host raised.
    bool Unregister() noexcept;
    void LeaveEntry() noexcept;

    void Renamed(TComponentHandle ComponentHandle, const std::string& NewName);

    TArbolynExpert* FExpert;
    TModuleEntry* FModuleEntry;
    // Set while the entry's own destructor releases the module reference.
    friend class TModuleEntry;
    bool FEntryReleasesModule = false;
    bool FUnregistered = false;
    // Set once the entry's reference is being given up: a call back from the
    // host meanwhile (the project closed during the removal) only lets go of
    // the entry.
    bool FDisposing = false;
};

// The node of Node's subtree (Node included) whose data is ComponentHandle:
// depth first, in pre-order, the first match.  Costs the logarithm of the
// match's depth, not the size of the subtree.
TTreeNode* FindNode(TTreeNode* Node, TComponentHandle ComponentHandle);
