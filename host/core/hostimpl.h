// The host's inner state, shared by the Host front and the host objects.
#pragma once

#include "host/core/handleindex.h"
#include "host/core/host.h"
#include "host/core/notifierlist.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hostcore {

class ObjectBase;
class ToolServicesObject;
class MainMenuObject;
class MenuItemObject;
class ModuleObject;
class EditorObject;
class FormObject;
class ComponentObject;

// One opening of a file, from open to close. Its objects answer none/false once
// it is closed; reopening the file makes a new session.
struct ModuleSession {
    enum class State { Open, Closing, Closed };

    std::string FileName;
    Unit* OwnUnit = nullptr; // none for the project file; valid while Open or Closing
    State St = State::Open;
    NotifierList<TIModuleNotifier> Notifiers;
    ModuleObject* Module = nullptr;
    EditorObject* Editor = nullptr;
    FormObject* Form = nullptr;
};

// Objects made in numbers, a block at a time rather than one by one; they
// live, like every host object, as long as the host.
template <class T> class ObjectArena {
public:
    ObjectArena() = default;
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;
    ~ObjectArena() {
        for (std::size_t B = 0; B < FBlocks.size(); ++B) {
            std::size_t Used = B + 1 < FBlocks.size() ? BlockSize : FUsed;
            for (std::size_t I = 0; I < Used; ++I)
                std::destroy_at(FBlocks[B] + I);
            ::operator delete(FBlocks[B], std::align_val_t(alignof(T)));
        }
    }

    template <class... A> T* Make(A&&... Args) {
        if (FBlocks.empty() || FUsed == BlockSize) {
            FBlocks.reserve(FBlocks.size() + 1);
            FBlocks.push_back(static_cast<T*>(
                ::operator new(sizeof(T) * BlockSize, std::align_val_t(alignof(T)))));
            FUsed = 0;
        }
        T* Made = ::new (static_cast<void*>(FBlocks.back() + FUsed)) T(std::forward<A>(Args)...);
        ++FUsed;
        return Made;
    }

private:
    static constexpr std::size_t BlockSize = 512;
    std::vector<T*> FBlocks;
    std::size_t FUsed = 0; // in the last block
};

// The name and type a component object was made with, kept once its
// component is renamed or goes.
struct MadeWith {
    std::string Name, Type;
};

// A component's place in its form: the index among its parent's children at
// each level from the form down. Undo and redo replay a form's changes in
// order, so a place holds, when a change is replayed, what it held when the
// change was made.
using Place = std::vector<int>;

// One change in a form's designer, as undo and redo replay it.
struct DesignerChange {
    enum class Kind { Added, Deleted, Renamed, PropertySet };
    DesignerChange(Kind AWhat, Place AAt) : What(AWhat), At(std::move(AAt)) {}

    Kind What;
    std::uint64_t Serial = 0; // unique in the host once recorded, never 0
    Place At;                 // of the component (added, deleted, renamed or set)
    // Added and Deleted: the subtree while it is out of the form.
    std::unique_ptr<Component> Subtree;
    // Renamed: the names; PropertySet: the property's name and values, and
    // where a property that was not there before was appended.
    std::string Name, Before, After;
    bool HadBefore = false;
    std::size_t Index = 0;
};

// What the designer of one form can undo and redo, and where the form stood
// when it was last read or saved. Kept, without its changes, while the unit
// is closed, so that a form changed before keeps counting as changed.
struct FormHistory {
    // The saved state was dropped (with a closed unit's changes): it is never reached again.
    static constexpr std::uint64_t Unreachable = ~std::uint64_t(0);
    std::vector<DesignerChange> Done, Undone;
    std::uint64_t SavedAt = 0; // the serial on top of Done then, 0 for none
    int Replaying = 0;         // an undo or redo is being reported
    bool Disturbed = false;    // a change came in during a replay's reports

    std::uint64_t Top() const { return Done.empty() ? 0 : Done.back().Serial; }
    bool Changed() const { return SavedAt != Top(); }
    // The changes go; the form counts as changed when it was.
    void Drop() {
        bool WasChanged = Changed();
        Done.clear();
        Undone.clear();
        SavedAt = WasChanged ? Unreachable : 0;
    }
};

struct HostImpl {
    HostImpl(Host& AFront, HostOptions AOptions);
    ~HostImpl();

    Host& Front;
    HostOptions Options;
    QPointer<QWidget> MainWindow;
    std::unique_ptr<QWidget> OwnMainWindow;

    hostcore::Journal TheJournal;
    hostcore::Faults TheFaults;
    hostcore::Ledger TheLedger;

    // Host objects live as long as the host: the add-in's references are only counted.
    std::deque<std::unique_ptr<ObjectBase>> Objects;
    ObjectArena<ComponentObject> ComponentObjects;
    // Before the project: a component going keeps what its object was made with here.
    ObjectArena<MadeWith> MadeWiths;
    // Objects made so far of each interface, a handful of them: found by the
    // literal's address first, by its text when another literal spells it.
    struct InterfaceCount {
        const char* Interface;
        int Made;
    };
    std::vector<InterfaceCount> ObjectNumbers;
    std::size_t LastNumbered = 0; // where the last one was found: objects come in runs
    ToolServicesObject* Tools = nullptr;
    MainMenuObject* MainMenu = nullptr;

    std::unique_ptr<MenuItem> MenuBar;
    std::map<MenuItem*, MenuItemObject*> MenuObjects;

    std::unique_ptr<Project> Proj;
    bool ClosingProject = false;
    std::deque<std::unique_ptr<ModuleSession>> Sessions;
    std::map<std::string, ModuleSession*> OpenModules; // by file, the project file included
    std::vector<Unit*> OpenOrder;                      // open units, first opened first
    Unit* ActiveForm = nullptr;
    // Open form units in the order they were last active, the active one last.
    std::vector<Unit*> ActiveOrder;
    std::unordered_map<const Unit*, FormHistory> Histories;
    std::uint64_t NextSerial = 1;
    // While an addition of a control is reported: GetCreateParent answers its container.
    struct Reporting {
        const Unit* Owner = nullptr;
        TComponentHandle Control = nullptr;
    };
    Reporting AddingControl;
    HandleIndex Index;
    // The children each GetChildren in progress walks, innermost last.
    struct ChildStep {
        TComponentHandle Handle;
        Component* Comp;
    };
    std::vector<ChildStep> ChildStack;
    // Each form's components by case-folded name, kept as components join,
    // leave and are renamed, so a name check never walks the form.
    // A component that goes leaves its entry behind, which then names no
    // component in the index: a deletion costs the names nothing, and a
    // table with as many such entries as live ones is made afresh.
    struct FormNames {
        NameTable Table;
        std::size_t Gone = 0; // entries left by components that went
    };
    std::unordered_map<const Unit*, FormNames> Names;
    // The table's entry as a component of the form, or none when it was left
    // by a component that went.
    Component* Named(const Unit& U, TComponentHandle Handle) const;

    NotifierList<TIAddInNotifier> AddInNotifiers;
    std::vector<FileNotificationRecord> FileNotes;
    std::vector<std::string> Errors;
    std::vector<std::string> LeftRegistered;

    std::vector<void*> Libraries;
    std::vector<Registration> Registrations;
    bool RegisterAnswer = true;
    std::int32_t Terminate = 0;

    // --- Objects
    int NextNumber(const char* Interface) {
        if (LastNumbered < ObjectNumbers.size() &&
            ObjectNumbers[LastNumbered].Interface == Interface)
            return ++ObjectNumbers[LastNumbered].Made;
        return NextNumberAfterSearch(Interface);
    }
    int NextNumberAfterSearch(const char* Interface);
    template <class T, class... A> T* Make(A&&... Args) {
        auto Object = std::make_unique<T>(*this, std::forward<A>(Args)...);
        T* Result = Object.get();
        Objects.push_back(std::move(Object));
        return Result;
    }
    MenuItemObject* ObjectFor(MenuItem* Item);
    ModuleObject* ModuleFor(ModuleSession& Session);
    EditorObject* EditorFor(ModuleSession& Session);
    FormObject* FormFor(ModuleSession& Session);
    // The session's object for a component in the index under its unit.
    ComponentObject* ComponentFor(ModuleSession& Session, Component& Comp);
    // Counts one more reference held by the add-in.
    template <class T> T* HandOut(T* Object);

    // --- Reports
    void ReportError(const std::string& Message);
    // Runs add-in code called by the host: an error out of it is reported, not passed on.
    template <class F> void Guard(F Body) {
        try {
            Body();
        } catch (const std::exception& E) {
            ReportError(E.what());
        } catch (...) {
            ReportError("unknown error");
        }
    }
    void SendFileNotification(TFileNotification Code, const std::string& FileName);
    void SendRenamed(Unit& U, TComponentHandle Handle, const std::string& OldName,
                     const std::string& NewName);
    // ncModuleDeleted to the session's notifiers; the session is closed after.
    void DeleteModule(ModuleSession& Session);

    // --- Model
    ModuleSession* OpenSession(const std::string& FileName) const;
    ModuleSession* SessionOf(const Unit& U) const;
    void IndexForm(Unit& U);
    void Unindex(Component& Root);
    void IndexName(const Unit& U, Component& Comp);
    void UnindexName(const Unit& U, Component& Comp);
    // First in pre-order whose name matches without case; none for an empty name.
    Component* FindByName(Unit& U, const std::string& Name) const;
    const IndexEntry* Lookup(TComponentHandle Handle) const;
    std::string DesktopFileName() const;
    // The host's own sections, into the staging file of a desktop save. Raises.
    void WriteDesktopSections(const std::string& FileName);
    // Writes the desktop afresh: the host's sections into a staging file, the
    // save notification with its name, then the staging file into place.
    // Failures are reported.
    void SaveDesktop();

    // --- Operations, shared by the Host front and the host objects
    void OpenProject(Project P);
    void CloseProject();
    bool OpenFile(const std::string& FileName);
    bool CloseFile(const std::string& FileName);
    void SetActiveForm(Unit* U);
    void Select(Unit& U, Component& Comp);
    // Where GetCreateParent points: while a control's addition is reported,
    // its container; else where new controls go (SelectionParent).
    Component* CreateParent(const Unit& U) const;
    // The selected component when a container, else its container, else the form.
    Component* SelectionParent(const Unit& U) const;
    // Why the designer refuses NewName for Comp, or empty when it takes it.
    std::string RenameFault(Unit& U, const Component& Comp, const std::string& NewName) const;
    bool Rename(Unit& U, Component& Comp, const std::string& NewName);
    Component* Add(Unit& U, const std::string& Type, const std::string& Name);
    // Announce: report to the notifiers and select the container; else the designer forgets it.
    bool Delete(Unit& U, Component& Comp, bool Announce);
    // Why the value is refused for the property, or empty; then sets it.
    std::string SetProperty(Unit& U, Component& Comp, const std::string& Name,
                            const std::string& Value);
    // Another component of the form with the name, or none.
    Component* NameTaken(Unit& U, const Component* Except, const std::string& Name) const;

    // --- Undo and redo
    FormHistory& HistoryOf(const Unit& U) { return Histories[&U]; }
    bool FormChanged(const Unit& U) const;
    // Records a change made in the form's designer; answers its serial, or 0
    // when none was recorded (a change during a replay's reports drops the
    // history when the replay ends).
    std::uint64_t Record(Unit& U, DesignerChange Change);
    // The recorded change of that serial, or none once the history dropped it.
    DesignerChange* Recorded(const Unit& U, std::uint64_t Serial);
    // False when there is nothing to undo or redo.
    bool Undo(Unit& U);
    bool Redo(Unit& U);
    bool Step(Unit& U, bool Backwards);
    void Replay(Unit& U, DesignerChange& Change, bool Backwards);
    Place PlaceOf(const Component& Comp) const;
    Component* AtPlace(const Unit& U, const Place& At) const;
    // The component and its subtree out of the form, reported as deleted
    // (Announce) and the container selected; answers the subtree.
    std::unique_ptr<Component> TakeOut(Unit& U, Component& Comp, bool Announce);
    // A subtree back into the form at Index of Parent, each component with a
    // handle of its own, reported in pre-order as an addition; then the
    // subtree's root is selected.
    void PutBack(Unit& U, Component& Parent, int Index, std::unique_ptr<Component> Subtree);
    // Name the component's new name, after the rules were checked; reported.
    void ApplyRename(Unit& U, Component& Comp, const std::string& NewName);
    // Reports the addition of Comp, GetCreateParent meanwhile answering its
    // container when it is a control.
    void ReportAdded(Unit& U, Component& Comp);
    bool RemoveMenuItem(MenuItem* Item);
    // An error out of the entry point is reported, or with Failure given,
    // put there instead.
    bool InitAddIn(TExpertInitProc Init, std::string* Failure = nullptr);
    void UnloadAddIns();
};

} // namespace hostcore
