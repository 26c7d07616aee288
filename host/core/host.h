// The host core: the host objects of the expert interface over an in-memory
// project and designer model, the add-ins it loads, and what tests read of it
// (journal, faults, reference ledger, notifications sent).
//
// The host's own operations below act on the model directly: none of them is
// journaled. Only calls through the host interface (ToolServices() and every
// object it hands out) are.
#pragma once

#include "host/core/faults.h"
#include "host/core/hostevents.h"
#include "host/core/journal.h"
#include "host/core/ledger.h"
#include "host/core/menumodel.h"
#include "host/core/projectmodel.h"
#include "hostapi/hostapi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace hostcore {

struct HostImpl;

struct HostOptions {
    // The host's main window; without one the host makes a hidden plain QWidget.
    QWidget* MainWindow = nullptr;
    bool MainMenu = true;
    bool ProjectManagerItem = true;
};

// A file notification the host sent, with the Cancel value that came back.
struct FileNotificationRecord {
    TFileNotification Code;
    std::string FileName;
    std::string Notifier; // the notifier's journal identity
    bool Cancel;
};

struct Registration {
    TIExpert* Expert;     // owned by the host until UnloadAddIns
    std::string Identity; // TIExpert@N
    bool Answer;          // what RegisterProc answered
    std::string Library;  // the add-in library it came from; empty for a linked entry point
};

class Host {
public:
    explicit Host(HostOptions Options = {});
    // Closes the open project, then unloads the add-ins.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- Add-ins
    // dlopen, then INITEXPERT0016 with the tool services. A load error raises
    // std::runtime_error naming the path and the loader's reason (a library
    // already loaded is refused too): "cannot load add-in PATH: REASON". A
    // start that fails raises "cannot start add-in PATH: REASON", after the
    // host has released what the library registered and closed it: an error
    // out of the entry point, an entry point answering false, no expert
    // registered, or an expert whose ID string (GetIDString) is a loaded
    // expert's (a copy of a loaded add-in at another path; the reason names
    // the library that holds it). Answers true.
    bool LoadAddIn(const std::string& Path);
    // The entry alone, for an entry point linked into the program: an error
    // out of it is reported as a host error. Answers the entry point's answer.
    bool InitAddIn(TExpertInitProc Init);
    // Releases every expert, drops what the add-ins left registered (notifiers,
    // menu items with their handlers), then closes every library.
    void UnloadAddIns();
    // RegisterProc's answer from now on (true by default).
    void SetRegisterAnswer(bool Answer);
    const std::vector<Registration>& Registrations() const;
    // Terminate as passed to the next entry point, and as it came back from the last.
    void SetTerminate(std::int32_t Value);
    std::int32_t Terminate() const;
    // The host's service object, as add-ins get it. Calls through it are journaled.
    TIToolServices* ToolServices();

    // --- Errors for the user (RaiseException, and errors out of the add-in)
    const std::vector<std::string>& Errors() const;
    void ClearErrors();

    // --- Project
    // Closes an open project first.
    void OpenProject(Project P);
    // Nothing when none is open.
    void CloseProject();
    bool HasProject() const;
    const Project* CurrentProject() const;
    // NAME.qdk beside the project file; empty when no project is open.
    std::string DesktopFileName() const;
    // Writes the desktop file afresh: the host's sections into a staging file
    // beside it, fnprojectDesktopSave with the staging file's name (the
    // add-ins write theirs there), then the staging file into place; what
    // nobody wrote is gone. Staging files that saves killed before their
    // rename left go first (at a load and a project's open too). A failed save is
    // reported, not raised; without a project it raises.
    void SaveDesktop();
    // Sends fnProjectDesktopLoad whether or not the file exists.
    void LoadDesktop();
    // Raises "already in the project: FILE" for a file the project has.
    Unit& AddUnit(const std::string& FileName, const std::string& UnitName = {},
                  const std::string& FormName = {}, std::optional<ComponentSpec> Form = {},
                  const std::string& Source = {});
    // Raises "not in the project: FILE" for a file it lacks.
    void RemoveUnit(const std::string& FileName);
    Unit* FindUnit(const std::string& FileName) const;
    // Puts Form in place of the unit's form, as read anew from its file (none:
    // an empty form of the name the project gives): an open unit is closed
    // first and opened again after. Raises "not in the project: FILE" for a
    // file it lacks.
    void ReplaceForm(const std::string& FileName, std::unique_ptr<Component> Form);

    // --- Open files
    // A project unit (with its form in the designer) or the project file.
    bool OpenFile(const std::string& FileName);
    // False when the unit is not open.
    bool CloseFile(const std::string& FileName);
    bool IsFileOpen(const std::string& FileName) const;
    // The open units in the order they were opened (the project file not included).
    std::vector<std::string> OpenFiles() const;

    // --- The designer of the active form. Names match without case; the form's
    // own name counts. A missing active form or component raises.
    Unit* ActiveFormUnit() const;
    std::string ActiveForm() const; // its file, or empty
    void DesignerSelect(const std::string& Name);
    // False when refused (invalid identifier, or another component has the name).
    bool DesignerRename(const std::string& OldName, const std::string& NewName);
    // Raises when the type or name is not a valid identifier or the name is taken.
    Component* DesignerAdd(const std::string& Type, const std::string& Name);
    void DesignerDelete(const std::string& Name);
    void DesignerForget(const std::string& Name);
    std::string DesignerSelection() const;
    // Sets a property of a component as the Object Inspector does ("Name"
    // renames): answers why the value is refused, or empty when it was set.
    std::string DesignerSet(const std::string& Name, const std::string& Property,
                            const std::string& Value);
    // The same for a component of the active form (one without a name too).
    std::string DesignerSet(Component& Comp, const std::string& Property, const std::string& Value);
    // Undoes or redoes the last change in the active form's designer; false
    // when there is none.
    bool DesignerUndo();
    bool DesignerRedo();
    bool CanUndo() const;
    bool CanRedo() const;
    // Whether the unit's form differs from the state it was last read or saved in.
    bool FormChanged(const std::string& FileName) const;
    // The form as it is now is what its file holds.
    void FormSaved(const std::string& FileName);
    // The unit's form was read afresh from its file (a reload): what its
    // designer could undo or redo no longer fits it and goes.
    void FormReread(const std::string& FileName);
    // Undoes (or redoes) the unit's changes back to the state last read or
    // saved; false when the form still differs from it (its changes from
    // before the unit was last closed cannot be taken back).
    bool DropChanges(const std::string& FileName);
    // Why the designer refuses NewName for the component, or empty.
    std::string RenameFault(const Unit& U, const Component& Comp, const std::string& NewName) const;
    // Where GetCreateParent points: the selected component when a container,
    // else its container, else the form; while a control's addition is
    // reported, that control's container.
    Component* CreateParent(const Unit& U) const;
    // A component of a form in the project by handle, or none.
    Component* FindComponent(TComponentHandle Handle) const;

    // --- Menus; none without a main menu.
    MenuItem* MenuBar() const;
    MenuItem* FindMenuItem(const std::string& Name) const;
    // Calls the item's handler with the host's own reference to the item;
    // false when there is no such item or it is disabled. An error out of the
    // handler is reported.
    bool ClickMenuItem(const std::string& Name);
    // Takes the item (and its items) out of the menu; their interfaces go stale.
    bool RemoveMenuItem(MenuItem* Item);

    // --- Main window
    QWidget* MainWindow() const;

    // --- What tests read
    const std::vector<FileNotificationRecord>& FileNotifications() const;
    void ClearFileNotifications();
    // Journal identities of the registered add-in notifiers, and of the
    // notifiers on the module of an open file (project file included).
    std::vector<std::string> AddInNotifiers() const;
    std::vector<std::string> ModuleNotifiers(const std::string& FileName) const;
    // Notifiers still registered when the add-ins unloaded: "TIAddInNotifier@1".
    const std::vector<std::string>& NotifiersLeftRegistered() const;

    hostcore::Journal& Journal();
    hostcore::Faults& Faults();
    hostcore::Ledger& Ledger();
    HostEvents Events;

private:
    std::unique_ptr<HostImpl> FImpl;
};

} // namespace hostcore
