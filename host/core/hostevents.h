// What the host tells the program around it (the workbench prints and redraws
// from these). Each is called synchronously after the change, when set.
#pragma once

#include "host/core/projectmodel.h"
#include "hostapi/hostapi.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hostcore {

// What a unit's files hold, read as the unit opens.
struct UnitFiles {
    std::string Source;
    std::unique_ptr<Component> Form; // none: the unit keeps the form it has
};

struct HostEvents {
    // A message for the user: RaiseException, or an error that came out of the
    // add-in into the host (a notification, a menu click, the entry point).
    std::function<void(const std::string& Message)> OnError;

    std::function<void(const std::string& FileName)> OnProjectOpened;
    std::function<void(const std::string& FileName)> OnProjectClosed;
    std::function<void(const std::string& FileName)> OnUnitAdded;
    std::function<void(const std::string& FileName)> OnUnitRemoved;
    // Asked as a unit opens while it is not open, before its module exists
    // and before anything is reported: what its files hold, for a program
    // that reads them only then (the workbench reads no unit's files when a
    // project opens); nothing when the unit keeps what it holds. It must not
    // change the host.
    std::function<std::optional<UnitFiles>(const std::string& FileName)> OnUnitOpening;
    std::function<void(const std::string& FileName)> OnUnitOpened;
    std::function<void(const std::string& FileName)> OnUnitClosed;
    std::function<void(const std::string& FileName)> OnShowSource;
    std::function<void(const std::string& FileName)> OnShowForm;
    // Focus: the form shows, and the keyboard goes to its view.
    std::function<void(const std::string& FileName)> OnFocusForm;
    // The active form's unit; empty when no form is active.
    std::function<void(const std::string& FileName)> OnActiveFormChanged;

    std::function<void(const std::string& FileName, TComponentHandle Selected)> OnSelectionChanged;
    std::function<void(const std::string& FileName, TComponentHandle Component,
                       const std::string& OldName, const std::string& NewName)>
        OnComponentRenamed;
    // A rename the designer refused (not a valid identifier, or the name taken).
    std::function<void(const std::string& FileName, TComponentHandle Component,
                       const std::string& NewName)>
        OnRenameRefused;
    std::function<void(const std::string& FileName, TComponentHandle Component)> OnComponentAdded;
    // Once per component gone, the deleted one first, then its descendants in pre-order.
    std::function<void(const std::string& FileName, TComponentHandle Component)> OnComponentDeleted;
    // A property other than Name set through the host interface.
    std::function<void(const std::string& FileName, TComponentHandle Component,
                       const std::string& Property)>
        OnPropertyChanged;
    std::function<void()> OnMenuChanged;
};

} // namespace hostcore
