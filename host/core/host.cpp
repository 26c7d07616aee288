/*
 * Runs the host that add-ins work against: it loads them, keeps a session for each open unit, and
 * carries out and undoes designer changes. Host is a thin front that checks arguments and throws,
 * while HostImpl holds the shared state and does the work. A designer change is recorded in the
 * unit's history first, then applied, then reported to the module notifiers and to Front.Events.
 * Those handlers may call back in and delete components or close units, so much of the code looks
 * things up again by handle or file name after a report. The handle index and the name tables must
 * change together with the component tree, because lookups go through them. At the end the project
 * closes first, then the experts are released, and the libraries are closed last.
 */
#include "host/core/host.h"

#include "host/core/desktopstaging.h"
#include "host/core/hostobjects.h"
#include "host/formats/formfile.h"
#include "vcl/inifiles.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace hostcore {

namespace {

// RegisterProc is a plain function: it finds its host through the entry point
// that is running.
thread_local HostImpl* RegisteringHost = nullptr;

// Works only while InitAddIn runs, which sets RegisteringHost; at other times the pointer is null
// and the answer is false. The expert is recorded even when RegisterAnswer is false, so it is
// still released by UnloadAddIns or RollBack.
bool RegisterExpert(TIExpert* Expert) {
    HostImpl* H = RegisteringHost;
    if (!H || !Expert)
        return false;
    H->Registrations.push_back(
        {Expert, H->TheJournal.Identity(Expert, "TIExpert"), H->RegisterAnswer, {}});
    return H->RegisterAnswer;
}

std::runtime_error NoProject() {
    return std::runtime_error("no project is open");
}

} // namespace

// --- HostImpl: objects

HostImpl::HostImpl(Host& AFront, HostOptions AOptions) : Front(AFront), Options(AOptions) {
    // A window handed in through the options stays the caller's. Only a window made here is held
    // by OwnMainWindow and destroyed with the host.
    MainWindow = Options.MainWindow;
    if (!MainWindow) {
        OwnMainWindow = std::make_unique<QWidget>();
        OwnMainWindow->setWindowTitle("Host");
        MainWindow = OwnMainWindow.get();
    }
    if (Options.MainMenu) {
        MenuBar = MakeMainMenu(Options.ProjectManagerItem);
        // The designer's own commands; a window may put its handlers in their place.
        auto Replaying = [this](const char* Name, bool (HostImpl::*Step)(Unit&)) {
            // A menu without an item of this name is passed over. The handler reads ActiveForm at
            // the click, not now, so it follows whichever form is active then and does nothing
            // when there is none.
            if (MenuItem* Item = MenuBar->Find(Name))
                Item->OnClick = [this, Step](TIMenuItemIntf*) {
                    if (ActiveForm)
                        (this->*Step)(*ActiveForm);
                };
        };
        Replaying("EditUndoItem", &HostImpl::Undo);
        Replaying("EditRedoItem", &HostImpl::Redo);
    }
    Tools = Make<ToolServicesObject>();
    MainMenu = Make<MainMenuObject>();
}

HostImpl::~HostImpl() = default;

// Gives the running number of an object made for this interface, counting from 1 for each
// interface name. LastNumbered is a member and not a local: after the call it holds the index of
// the entry that was counted.
int HostImpl::NextNumberAfterSearch(const char* Interface) {
    // The first pass compares addresses only, which is enough when the same literal comes in
    // again. The second pass compares the text, for an equal name stored at another address.
    for (LastNumbered = 0; LastNumbered < ObjectNumbers.size(); ++LastNumbered)
        if (ObjectNumbers[LastNumbered].Interface == Interface)
            return ++ObjectNumbers[LastNumbered].Made;
    for (LastNumbered = 0; LastNumbered < ObjectNumbers.size(); ++LastNumbered)
        if (std::strcmp(ObjectNumbers[LastNumbered].Interface, Interface) == 0)
            return ++ObjectNumbers[LastNumbered].Made;
    // Both searches ran to the end, so LastNumbered equals the old size, which is the index this
    // entry gets. The pointer itself is kept, so the text must outlive the table.
    ObjectNumbers.push_back({Interface, 1});
    return 1;
}

// One object stands for one menu item for as long as the item exists, so repeated requests give
// the same pointer. RemoveMenuItem takes the entry out again; without that, a new item at the same
// address would get the old object.
MenuItemObject* HostImpl::ObjectFor(MenuItem* Item) {
    auto It = MenuObjects.find(Item);
    if (It != MenuObjects.end())
        return It->second;
    MenuItemObject* Object = Make<MenuItemObject>(Item);
    MenuObjects.emplace(Item, Object);
    return Object;
}

// Made on first request and kept in the session, so a session hands out one module object however
// often it is asked. EditorFor and FormFor work the same way.
ModuleObject* HostImpl::ModuleFor(ModuleSession& Session) {
    if (!Session.Module)
        Session.Module = Make<ModuleObject>(Session);
    return Session.Module;
}

EditorObject* HostImpl::EditorFor(ModuleSession& Session) {
    if (!Session.Editor)
        Session.Editor = Make<EditorObject>(Session);
    return Session.Editor;
}

FormObject* HostImpl::FormFor(ModuleSession& Session) {
    if (!Session.Form)
        Session.Form = Make<FormObject>(Session);
    return Session.Form;
}

// --- HostImpl: reports

void HostImpl::ReportError(const std::string& Message) {
    // Stored before the event goes out and whether or not there is a listener, so the message can
    // still be read through Host::Errors.
    Errors.push_back(Message);
    if (Front.Events.OnError)
        Front.Events.OnError(Message);
}

// Tells the add-in notifiers about a file and keeps a record of each answer. Cancel starts as
// false for each notifier, and a true answer is only recorded: the remaining notifiers are still
// told, and the callers here do not stop for it.
void HostImpl::SendFileNotification(TFileNotification Code, const std::string& FileName) {
    AddInNotifiers.ForEach([&](TIAddInNotifier* Notifier) {
        // Read before the call, so the record does not depend on what the notifier does to itself
        // during it.
        std::string Identity = TheJournal.Identity(Notifier, "TIAddInNotifier");
        bool Cancel = false;
        Guard([&] { Notifier->FileNotification(Code, FileName, Cancel); });
        FileNotes.push_back({Code, FileName, Identity, Cancel});
    });
}

// Reports additions as well as renames: ReportAdded passes an empty OldName. A unit that is not
// open has no session, so nothing is sent for it.
void HostImpl::SendRenamed(Unit& U, TComponentHandle Handle, const std::string& OldName,
                           const std::string& NewName) {
    if (ModuleSession* Session = SessionOf(U))
        Session->Notifiers.ForEach([&](TIModuleNotifier* Notifier) {
            Guard([&] { Notifier->ComponentRenamed(Handle, OldName, NewName); });
        });
}

// Both callers take the session out of OpenModules first, so a notifier that asks for the file
// during the call no longer finds it. The unit pointer is cleared only after the notifiers have
// run. The session object is not freed here; it stays in Sessions.
void HostImpl::DeleteModule(ModuleSession& Session) {
    Session.St = ModuleSession::State::Closing;
    Session.Notifiers.ForEach(
        [&](TIModuleNotifier* Notifier) { Guard([&] { Notifier->Notify(ncModuleDeleted); }); });
    Session.St = ModuleSession::State::Closed;
    Session.OwnUnit = nullptr;
    Session.Notifiers.Clear();
}

// --- HostImpl: model

ModuleSession* HostImpl::OpenSession(const std::string& FileName) const {
    auto It = OpenModules.find(FileName);
    return It == OpenModules.end() ? nullptr : It->second;
}

// The address check matters as well as the file name: a session under the same name that belongs
// to another unit, or to no unit, does not count as this unit's.
ModuleSession* HostImpl::SessionOf(const Unit& U) const {
    ModuleSession* Session = OpenSession(U.FileName);
    return Session && Session->OwnUnit == &U ? Session : nullptr;
}

namespace {

// A hash of the name with ASCII letters folded, as SameName compares: equal
// names hash alike, and the table keeps no copy of the name.
std::size_t FoldedHash(const std::string& Name) {
    std::size_t Hash = 14695981039346656037ull;
    for (char Ch : Name) {
        if (Ch >= 'A' && Ch <= 'Z')
            Ch = char(Ch - 'A' + 'a');
        // The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits. With
        // the folding above, "Edit1" and "EDIT1" run through the same bytes and hash alike.
        Hash = (Hash ^ static_cast<unsigned char>(Ch)) * 1099511628211ull;
    }
    return Hash;
}

} // namespace

// Enters a form's components in both lookups, by handle and by name. A form that is already in
// must not come here again, or its names would be added twice; OpenFile asks the index first for
// that reason.
void HostImpl::IndexForm(Unit& U) {
    if (U.Form)
        for (Component* Each : U.Form->PreOrder()) {
            Index.Set(Each->Handle(), {Each, &U});
            IndexName(U, *Each);
        }
}

namespace {

// Calls Visit with Root and each of its descendants in pre-order. The stack
// holds one step per level, not the components waiting: a wide form costs no
// list as long as itself.
template <class F> void ForEachPreOrder(Component& Root, F Visit) {
    Visit(Root);
    struct Step {
        Component* Comp;
        std::size_t Next;
    };
    std::vector<Step> Stack;
    if (!Root.Children.empty())
        Stack.push_back({&Root, 0});
    while (!Stack.empty()) {
        Step& Top = Stack.back();
        if (Top.Next == Top.Comp->Children.size()) {
            Stack.pop_back();
            continue;
        }
        // Next is advanced before Visit and before the push below, because push_back may move the
        // stack and leave Top dangling. Visit must leave the list of children as it is.
        Component* Child = Top.Comp->Children[Top.Next++].get();
        Visit(*Child);
        if (!Child->Children.empty())
            Stack.push_back({Child, 0});
    }
}

} // namespace

// Takes a subtree out of the handle index and settles what becomes of its names. Components that
// were not indexed are skipped, and the owning unit is learned from the entries found; if none is
// found, the name tables are left alone.
void HostImpl::Unindex(Component& Root) {
    // A subtree belongs to one form. Its names stay in the form's table as
    // entries of components gone, unless the whole form goes.
    const Unit* Owner = nullptr;
    std::size_t Gone = 0;
    ForEachPreOrder(Root, [&](Component& Each) {
        IndexEntry Entry{};
        if (!Index.Take(Each.Handle(), Entry))
            return;
        Owner = Entry.Owner;
        ++Gone;
    });
    auto Form = Owner ? Names.find(Owner) : Names.end();
    if (Form == Names.end())
        return;
    // The whole form is going, or the unit has none left, so its table is dropped at once instead
    // of being filled with dead handles.
    if (Owner->Form.get() == &Root || !Owner->Form) {
        Names.erase(Form);
        return;
    }
    FormNames& Table = Form->second;
    // Dead entries are put up with until they are more than half of the table. With 10 entries, 5
    // dead ones give 5 * 2 <= 10 and the table stays; a sixth gives 12 > 10 and it is built again.
    Table.Gone += Gone;
    if (Table.Gone * 2 <= Table.Table.Size())
        return;
    // As many entries left behind as live ones: the live form's names afresh.
    Table = FormNames();
    // This walk must meet live components only, so a subtree has to be detached from the form
    // before it is unindexed, as TakeOut does.
    ForEachPreOrder(*Owner->Form, [&](Component& Each) {
        Table.Table.Add(FoldedHash(Each.Name), Each.Handle());
    });
}

// Uses the name the component has now, so a new name must be set before the call. The table for
// the unit is created here when it does not exist yet.
void HostImpl::IndexName(const Unit& U, Component& Comp) {
    Names[&U].Table.Add(FoldedHash(Comp.Name), Comp.Handle());
}

// The entry is found by the hash of the current name, so this must run before Comp.Name changes.
// After the change the old entry would be missed and stay behind.
void HostImpl::UnindexName(const Unit& U, Component& Comp) {
    auto Form = Names.find(&U);
    if (Form == Names.end())
        return;
    Form->second.Table.Remove(FoldedHash(Comp.Name), Comp.Handle());
    if (Form->second.Table.Empty())
        Names.erase(Form);
}

// Turns a handle from a name table into a component, or null when the handle is no longer indexed
// or belongs to another unit. This is what filters out the entries Unindex leaves behind.
Component* HostImpl::Named(const Unit& U, TComponentHandle Handle) const {
    const IndexEntry* Entry = Index.Find(Handle);
    return Entry && Entry->Owner == &U ? Entry->Comp : nullptr;
}

Component* HostImpl::FindByName(Unit& U, const std::string& Name) const {
    if (Name.empty() || !U.Form)
        return nullptr;
    auto Form = Names.find(&U);
    if (Form == Names.end())
        return nullptr;
    Component* Found = nullptr;
    bool Several = false;
    Form->second.Table.ForEach(FoldedHash(Name), [&](TComponentHandle Handle) {
        Component* Each = Named(U, Handle);
        // Different names can share a hash, so the name itself is compared. Dead entries and mere
        // hash matches are passed over, and the walk goes on.
        if (!Each || !SameName(Each->Name, Name))
            return true;
        // False at the first match, because Found is still null; true at the second, which ends
        // the walk, since two are enough to know the name is not unique.
        Several = Found != nullptr;
        Found = Each;
        return !Several;
    });
    // Several components of one name (a form file may hold them): the
    // designer's order says which is meant.
    return Several ? U.Form->FindByName(Name) : Found;
}

// Null for a handle that is not indexed. Code that has just run a report uses this to find out
// whether its component still exists.
const IndexEntry* HostImpl::Lookup(TComponentHandle Handle) const {
    return Index.Find(Handle);
}

std::string HostImpl::DesktopFileName() const {
    if (!Proj)
        return {};
    // Only the last extension is replaced: "work/my.app.dpr" gives "work/my.app.qdk".
    return std::filesystem::path(Proj->FileName).replace_extension(".qdk").string();
}

// Writes the host's own part of the desktop: the window's place and the open units in the order
// they were opened. Ini lives only for this call, so it is gone before the add-ins are given the
// same file.
void HostImpl::WriteDesktopSections(const std::string& FileName) {
    TIniFile Ini(FileName);
    // For a maximized window this is the place it returns to, so the saved bounds are not those of
    // the full screen. When Qt has no valid normal geometry, the current one stands in.
    QRect Bounds = MainWindow ? MainWindow->normalGeometry() : QRect();
    if (MainWindow && !Bounds.isValid())
        Bounds = MainWindow->geometry();
    int State = 0;
    // Written as 0 for a normal window, 1 for a minimized and 2 for a maximized one. Maximized is
    // asked first, so it wins if both hold.
    if (MainWindow && MainWindow->isMaximized())
        State = 2;
    else if (MainWindow && MainWindow->isMinimized())
        State = 1;
    Ini.WriteInteger("Main Window", "Left", Bounds.x());
    Ini.WriteInteger("Main Window", "Top", Bounds.y());
    Ini.WriteInteger("Main Window", "Width", Bounds.width());
    Ini.WriteInteger("Main Window", "Height", Bounds.height());
    Ini.WriteInteger("Main Window", "State", State);
    Ini.WriteInteger("Modules", "Count", int(OpenOrder.size()));
    // Keys count from 1: the first open unit is written as Module1, and Count equals the last
    // number used.
    for (std::size_t I = 0; I < OpenOrder.size(); ++I)
        Ini.WriteString("Modules", "Module" + std::to_string(I + 1), OpenOrder[I]->FileName);
    std::string Active = ActiveForm ? ActiveForm->FileName : std::string();
    Ini.WriteString("Modules", "ActiveForm", Active);
}

// Builds the desktop in a staging file and puts it in place only at the end. The host writes its
// sections first, the add-ins then add theirs, and Commit comes last, so a failure before that
// point leaves the present desktop file as it was.
void HostImpl::SaveDesktop() {
    std::string Desktop = DesktopFileName();
    // A project that lives only in memory has no folder to keep a desktop in:
    // the add-ins are told all the same.
    std::error_code Error;
    // The overload with an error code does not throw; a path that cannot be read counts as no
    // folder. A bare name such as app.qdk has an empty parent path and takes this way out too.
    if (!std::filesystem::is_directory(std::filesystem::path(Desktop).parent_path(), Error)) {
        SendFileNotification(fnprojectDesktopSave, Desktop);
        return;
    }
    std::optional<DesktopStaging> Staging;
    try {
        Staging.emplace(Desktop);
        WriteDesktopSections(Staging->FileName());
    } catch (const std::exception& E) {
        // Nothing can be saved, so nothing is asked of the add-ins.
        Staging.reset();
        ReportError(E.what());
        return;
    }
    // The add-ins get the staging file's name and not the desktop's, so what they write there is
    // part of the same commit.
    SendFileNotification(fnprojectDesktopSave, Staging->FileName());
    try {
        Staging->Commit();
    } catch (const std::exception& E) {
        ReportError(E.what());
    }
}

// --- HostImpl: project

void HostImpl::OpenProject(Project P) {
    // CloseProject ends by clearing the tables and resetting Proj. A project that a notifier
    // opened in the middle of that would be swept away with the old one.
    if (ClosingProject)
        throw std::runtime_error("cannot open " + P.FileName + " while a project is closing");
    if (Proj)
        CloseProject();
    // Copied before P is moved from, since the name is still needed in the events below. The
    // opening notice goes out while Proj is still empty.
    std::string FileName = P.FileName;
    SendFileNotification(fnProjectOpening, FileName);
    Proj = std::make_unique<Project>(std::move(P));
    // A form's components are indexed as its unit first opens: no handle of
    // theirs is handed out before, and a big project opens without the cost.
    for (auto& U : Proj->Units)
        U->Selection = nullptr;
    // The project file has a session of its own, so OpenSession finds it like a unit's. No unit is
    // set for it, and that is how CloseFile tells it apart and refuses to close it.
    auto Session = std::make_unique<ModuleSession>();
    Session->FileName = Proj->FileName;
    OpenModules[Proj->FileName] = Session.get();
    Sessions.push_back(std::move(Session));
    if (Front.Events.OnProjectOpened)
        Front.Events.OnProjectOpened(FileName);
    SendFileNotification(fnProjectOpened, FileName);
    std::string Desktop = DesktopFileName();
    // What a save killed before its rename left goes now, not only at the
    // next save; the desktop file itself is only read.
    RemoveStaleStagingFiles(Desktop);
    std::error_code Error;
    // A handler of the notices above may have closed the project again; the name is empty then and
    // no load is announced.
    if (!Desktop.empty() && std::filesystem::exists(Desktop, Error))
        SendFileNotification(fnProjectDesktopLoad, Desktop);
}

// The desktop is saved first, while the units are still open, because its module list comes from
// OpenOrder. Then follow the closing notice, the units, the project's own module, and last the
// tables and the project.
void HostImpl::CloseProject() {
    if (!Proj || ClosingProject)
        return;
    // While this is set, a notifier that calls CloseProject returns at once instead of starting a
    // second round, and OpenProject refuses.
    ClosingProject = true;
    std::string FileName = Proj->FileName;
    SaveDesktop();
    SendFileNotification(fnProjectClosing, FileName);
    // A notifier may open a unit while others close: close until none is left.
    while (!OpenOrder.empty())
        CloseFile(OpenOrder.front()->FileName);
    if (ModuleSession* ProjectModule = OpenSession(FileName)) {
        // Taken out of the table before its notifiers run, so they can no longer reach the
        // project's module through its file name.
        OpenModules.erase(FileName);
        DeleteModule(*ProjectModule);
    }
    // The notifiers of the project's module ran just now and may have opened a unit, so the loop
    // is repeated.
    while (!OpenOrder.empty())
        CloseFile(OpenOrder.front()->FileName);
    // These tables hold pointers into the project's units and components, so they are emptied
    // before Proj frees what they point to.
    OpenModules.clear();
    Index.Clear();
    Names.clear();
    Histories.clear();
    ActiveOrder.clear();
    ActiveForm = nullptr;
    Proj.reset();
    // Lowered before the event goes out, so its handler can open another project.
    ClosingProject = false;
    if (Front.Events.OnProjectClosed)
        Front.Events.OnProjectClosed(FileName);
}

// --- HostImpl: files

bool HostImpl::OpenFile(const std::string& FileName) {
    if (!Proj)
        return false;
    // The project's own file counts as open for as long as the project is, and needs no further
    // work.
    if (FileName == Proj->FileName)
        return true;
    Unit* U = Proj->FindUnit(FileName);
    if (!U)
        return false;
    // A unit that is already open gets no second session; its form is only brought to the front.
    // The selection stays as it was.
    if (SessionOf(*U)) {
        if (U->Form)
            SetActiveForm(U);
        return true;
    }
    // The program around the host may supply newer contents. They are taken in only on the way
    // from closed to open, so a form with a live session is not swapped here.
    if (Front.Events.OnUnitOpening)
        if (std::optional<UnitFiles> Files = Front.Events.OnUnitOpening(FileName)) {
            U->Source = std::move(Files->Source);
            if (Files->Form) {
                // The old form must leave the index while it still exists: the assignment below
                // frees it, and the index would keep pointers to its components.
                if (U->Form)
                    Unindex(*U->Form);
                U->Form = std::move(Files->Form);
            }
        }
    // The root's handle answers for the whole form, because a form is indexed as one. It is
    // already there when the unit was opened before or came in through AddUnit.
    if (U->Form && !Index.Find(U->Form->Handle()))
        IndexForm(*U);
    // Sessions owns the object and OpenModules only points to it. That is why CloseFile can take
    // the entry out of the table and go on using the session.
    auto Session = std::make_unique<ModuleSession>();
    Session->FileName = FileName;
    Session->OwnUnit = U;
    OpenModules[FileName] = Session.get();
    Sessions.push_back(std::move(Session));
    OpenOrder.push_back(U);
    if (Front.Events.OnUnitOpened) {
        Front.Events.OnUnitOpened(FileName);
        // The program around the host may have closed the unit or the
        // project meanwhile: the unit is found again by its file.
        U = Proj ? Proj->FindUnit(FileName) : nullptr;
        if (!U || !SessionOf(*U))
            return false;
    }
    // Selecting the form also makes it the active one, through SetActiveForm.
    if (U->Form)
        Select(*U, *U->Form);
    return true;
}

// False for a file that is not open and for the project's own file, whose session has no unit. The
// unit leaves the tables before its notifiers are told, and the front hears of it last.
bool HostImpl::CloseFile(const std::string& FileName) {
    ModuleSession* Session = OpenSession(FileName);
    if (!Session || !Session->OwnUnit)
        return false;
    // Read now, because DeleteModule clears the session's pointer to the unit.
    Unit* U = Session->OwnUnit;
    OpenModules.erase(FileName);
    OpenOrder.erase(std::remove(OpenOrder.begin(), OpenOrder.end(), U), OpenOrder.end());
    U->Selection = nullptr;
    // Its designer's changes go with it; the form stays changed when it was.
    if (auto It = Histories.find(U); It != Histories.end())
        It->second.Drop();
    ActiveOrder.erase(std::remove(ActiveOrder.begin(), ActiveOrder.end(), U), ActiveOrder.end());
    // The form used most recently among those still open comes next. With A, B, C in ActiveOrder
    // and C closing, B becomes active; with none left, no form is active.
    if (ActiveForm == U)
        SetActiveForm(ActiveOrder.empty() ? nullptr : ActiveOrder.back());
    DeleteModule(*Session);
    if (Front.Events.OnUnitClosed)
        Front.Events.OnUnitClosed(FileName);
    return true;
}

// --- HostImpl: designer

void HostImpl::SetActiveForm(Unit* U) {
    // ActiveOrder is sorted by last use, with the latest at the back: activating A in A, B, C
    // gives B, C, A. Null only clears the active form and leaves the order alone.
    if (U) {
        ActiveOrder.erase(std::remove(ActiveOrder.begin(), ActiveOrder.end(), U),
                          ActiveOrder.end());
        ActiveOrder.push_back(U);
    }
    // The order is brought up to date above, but the event goes out only when the active form
    // really changes.
    if (ActiveForm == U)
        return;
    ActiveForm = U;
    if (Front.Events.OnActiveFormChanged)
        Front.Events.OnActiveFormChanged(U ? U->FileName : std::string());
}

void HostImpl::Select(Unit& U, Component& Comp) {
    // Compared before the assignment below. The selection is set before the form is activated, so
    // a handler of OnActiveFormChanged already sees the new selection.
    bool Changed = U.Selection != &Comp;
    U.Selection = &Comp;
    SetActiveForm(&U);
    if (Changed && Front.Events.OnSelectionChanged)
        Front.Events.OnSelectionChanged(U.FileName, Comp.Handle());
}

// Says where a new control goes: into the selected component if it is a container, otherwise into
// the container around it, otherwise onto the form. With a button on a panel selected, the answer
// is the panel.
Component* HostImpl::SelectionParent(const Unit& U) const {
    Component* Selected = U.Selection;
    if (Selected && Selected->Container)
        return Selected;
    if (Selected)
        if (Component* Container = Selected->ContainerOf())
            return Container;
    return U.Form.get();
}

// While ReportAdded announces a control, AddingControl names it, and the answer is the container
// around that control and not the current selection. If the control is gone by then, Named gives
// null and the selection decides as usual.
Component* HostImpl::CreateParent(const Unit& U) const {
    if (AddingControl.Owner == &U)
        if (Component* Control = Named(U, AddingControl.Control)) {
            Component* Container = Control->ContainerOf();
            return Container ? Container : U.Form.get();
        }
    return SelectionParent(U);
}

// Except leaves out the component being renamed; otherwise "button1" could not become "Button1",
// since names match without regard to case. One match settles the question, so the walk stops
// there and duplicates do not matter.
Component* HostImpl::NameTaken(Unit& U, const Component* Except, const std::string& Name) const {
    if (!U.Form)
        return nullptr;
    auto Form = Names.find(&U);
    if (Form == Names.end())
        return nullptr;
    Component* Taken = nullptr;
    Form->second.Table.ForEach(FoldedHash(Name), [&](TComponentHandle Handle) {
        Component* Each = Named(U, Handle);
        if (Each && Each != Except && SameName(Each->Name, Name))
            Taken = Each;
        return !Taken;
    });
    return Taken;
}

// An empty result means the rename may go ahead; otherwise the text tells the user why not. It
// changes nothing, so it can be asked in advance.
std::string HostImpl::RenameFault(Unit& U, const Component& Comp,
                                  const std::string& NewName) const {
    if (NewName.empty())
        return "a component name cannot be empty";
    if (!IsValidIdentifier(NewName))
        return "'" + NewName +
               "' is not a valid identifier (a letter or _, then letters, digits or _)";
    if (const Component* Other = NameTaken(U, &Comp, NewName))
        return "the name is taken by " + Other->Name + " (" + Other->Type + ")";
    // From here on only the form itself with a really new name is concerned. Other components need
    // to be unique on their own form only, and that has been checked.
    if (Comp.Name == NewName || U.Form.get() != &Comp)
        return {};
    // A form's name is its unit's name for the form in the whole project.
    if (SameName(NewName, Comp.Type))
        return "'" + NewName + "' is the form's own type name";
    if (Proj)
        for (const auto& Other : Proj->Units) {
            if (Other.get() == &U)
                continue;
            // A unit whose form is not loaded is judged by the form name the project has for it.
            const std::string& Name = Other->Form ? Other->Form->Name : Other->FormName;
            if (SameName(Name, NewName))
                return "the name is taken by the form of " +
                       (Other->UnitName.empty() ? Other->FileName : Other->UnitName);
        }
    return {};
}

bool HostImpl::Rename(Unit& U, Component& Comp, const std::string& NewName) {
    if (!RenameFault(U, Comp, NewName).empty()) {
        if (Front.Events.OnRenameRefused)
            Front.Events.OnRenameRefused(U.FileName, Comp.Handle(), NewName);
        return false;
    }
    // The comparison is exact: the same name is a success with nothing recorded or reported, while
    // a change of case alone goes on as a real rename.
    if (Comp.Name == NewName)
        return true;
    // Recorded before it is applied, so that changes made by a handler of the rename's reports
    // come after it in the history.
    DesignerChange Change(DesignerChange::Kind::Renamed, PlaceOf(Comp));
    Change.Before = Comp.Name;
    Change.After = NewName;
    Record(U, std::move(Change));
    ApplyRename(U, Comp, NewName);
    return true;
}

// The part of a rename that Rename and Replay share: it neither checks nor records. The old name's
// entry must go before Comp.Name changes and the new one come after, because the table is keyed by
// a hash of the current name.
void HostImpl::ApplyRename(Unit& U, Component& Comp, const std::string& NewName) {
    // Copies of the name and handle serve the reports below, whose handlers may change the
    // component again or delete it.
    std::string OldName = Comp.Name;
    TComponentHandle Handle = Comp.Handle();
    UnindexName(U, Comp);
    if (Comp.Object)
        Comp.Object->KeepMadeWith();
    Comp.Name = NewName;
    IndexName(U, Comp);
    SendRenamed(U, Handle, OldName, NewName);
    if (Front.Events.OnComponentRenamed)
        Front.Events.OnComponentRenamed(U.FileName, Handle, OldName, NewName);
}

void HostImpl::ReportAdded(Unit& U, Component& Comp) {
    const TComponentHandle Handle = Comp.Handle();
    // A handler may add a control of its own, which runs through here again. The outer value is
    // kept and put back, so the outer report goes on with its own control.
    Reporting Outer = AddingControl;
    // For a component that is not a control the mark is cleared, so CreateParent falls back on the
    // selection.
    AddingControl = Comp.Control ? Reporting{&U, Handle} : Reporting{};
    // The name as it is now: a report's handler may rename or delete it.
    std::string Name = Comp.Name;
    SendRenamed(U, Handle, "", Name);
    AddingControl = Outer;
    if (Front.Events.OnComponentAdded)
        Front.Events.OnComponentAdded(U.FileName, Handle);
}

// Adds a component at the designer's request: checks, places, indexes, records, reports and
// selects it, in that order. Throws when there is no form or when a name is unfit or taken.
// Returns null when a handler deleted the component during the reports.
Component* HostImpl::Add(Unit& U, const std::string& Type, const std::string& Name) {
    if (!U.Form)
        throw std::runtime_error("no form in " + U.FileName);
    if (!IsValidIdentifier(Type))
        throw std::runtime_error("not a valid type name: " + Type);
    if (!IsValidIdentifier(Name))
        throw std::runtime_error("not a valid component name: " + Name);
    if (NameTaken(U, nullptr, Name))
        throw std::runtime_error("a component named " + Name + " is already on " + U.Form->Name);
    std::unique_ptr<Component> New = NewDesignerComponent(Name, Type);
    Component* Parent = U.Form.get();
    if (New->Control) {
        // Only controls follow the selection. Their starting position and size are set before they
        // are inserted, so these belong to the addition and are not recorded as changes of their
        // own. Other components go straight onto the form.
        Parent = SelectionParent(U);
        New->SetProperty("Left", "8");
        New->SetProperty("Top", "8");
        New->SetProperty("Width", "75");
        New->SetProperty("Height", "25");
    } else if (Type == "TMenuItem" && U.Selection && IsMenuClass(U.Selection->Type)) {
        // A menu item goes under the menu or menu item that is selected, which is how submenus are
        // built up.
        Parent = U.Selection;
    }
    Component* Added = Parent->Insert(std::move(New));
    // A report's handler may delete it: it is found again by its handle.
    const TComponentHandle Handle = Added->Handle();
    // Indexed before the reports, so that handlers can look the component up by its handle or
    // name.
    Index.Set(Handle, {Added, &U});
    IndexName(U, *Added);
    Record(U, DesignerChange(DesignerChange::Kind::Added, PlaceOf(*Added)));
    ReportAdded(U, *Added);
    // Only a component that is still indexed may be touched: after a deletion by a handler, Added
    // would point to freed memory.
    if (Lookup(Handle)) {
        Select(U, *Added);
        return Added;
    }
    return nullptr;
}

// Removes a component with all it contains and hands the subtree back, so Delete and Replay can
// keep it for a later return. Comp must have a parent, which the callers check. With Announce
// false the module notifiers hear nothing, but the front still does.
std::unique_ptr<Component> HostImpl::TakeOut(Unit& U, Component& Comp, bool Announce) {
    Component* Parent = Comp.Parent();
    // Asked while the component is still attached; after Detach the way up is gone.
    Component* Container = Comp.ContainerOf();
    if (!Container)
        Container = U.Form.get();
    // A report's handler may delete the container too: it is found again by
    // its handle afterwards.
    const TComponentHandle ContainerHandle = Container->Handle();
    // Gone from the designer before the first report.
    std::unique_ptr<Component> Gone = Parent->Detach(&Comp);
    Unindex(*Gone);
    // A selection anywhere in the subtree moves to the container now. It would otherwise point
    // into components that may be freed once the caller drops the subtree.
    bool SelectionGone = U.Selection && Gone->Contains(U.Selection);
    if (SelectionGone)
        U.Selection = Container;
    // The module stays open through most of the reports: it is looked up by
    // its file again only once a report's handler has closed it. The
    // components gone are reported from the detached subtree itself: no
    // handle reaches them any more, so nothing changes them meanwhile.
    ModuleSession* Reporting = nullptr;
    ForEachPreOrder(*Gone, [&](Component& Each) {
        const TComponentHandle Handle = Each.Handle();
        if (Announce) {
            if (!Reporting || Reporting->St != ModuleSession::State::Open ||
                Reporting->OwnUnit != &U)
                Reporting = SessionOf(U);
            if (Reporting)
                Reporting->Notifiers.ForEach([&](TIModuleNotifier* Notifier) {
                    // An empty new name tells a deletion, just as an empty old name tells an
                    // addition.
                    Guard([&] { Notifier->ComponentRenamed(Handle, Each.Name, ""); });
                });
        }
        if (Front.Events.OnComponentDeleted)
            Front.Events.OnComponentDeleted(U.FileName, Handle);
    });
    // The container may have gone too while the reports ran.
    if (!Lookup(ContainerHandle) || !SessionOf(U))
        return Gone;
    // An announced deletion moves the selection to the container whatever was selected before. A
    // silent one sends an event only if the selection was lost with the subtree.
    if (Announce)
        Select(U, *Container);
    else if (SelectionGone && Front.Events.OnSelectionChanged)
        Front.Events.OnSelectionChanged(U.FileName, Container->Handle());
    return Gone;
}

// Deletes with or without telling the add-ins. The announced way can be undone, because its record
// keeps the subtree; the silent way drops the history. The form itself is refused with false.
bool HostImpl::Delete(Unit& U, Component& Comp, bool Announce) {
    if (!Comp.Parent())
        return false; // the form itself
    if (!Announce) {
        // Forgotten without a word: the designer's changes no longer replay onto the form.
        HistoryOf(U).Drop();
        // The save point moves to a value kept for states that no undo or redo leads back to,
        // since the saved form still had this component.
        HistoryOf(U).SavedAt = FormHistory::Unreachable;
        TakeOut(U, Comp, false);
        return true;
    }
    // Recorded before the reports, so that a change a report's handler makes
    // comes after it; the subtree joins the record once reported.
    const std::uint64_t Serial =
        Record(U, DesignerChange(DesignerChange::Kind::Deleted, PlaceOf(Comp)));
    std::unique_ptr<Component> Gone = TakeOut(U, Comp, true);
    // Looked up by serial, because handlers may have added records and moved the list, undone this
    // change or closed the unit. When nothing is found, as when the deletion happened during a
    // replay, the subtree is freed on return.
    if (DesignerChange* Change = Recorded(U, Serial))
        Change->Subtree = std::move(Gone);
    return true;
}

namespace {

// Checks the name piece by piece between the dots. "Font.Size" is cut into "Font" (start 0, dot at
// 4) and "Size" (start 5, no further dot), and each piece must be an identifier. The last piece is
// taken with npos, which means to the end.
bool IsPropertyName(const std::string& Name) {
    std::size_t Start = 0;
    while (true) {
        std::size_t Dot = Name.find('.', Start);
        if (!IsValidIdentifier(Name.substr(Start, Dot == std::string::npos ? Dot : Dot - Start)))
            return false;
        if (Dot == std::string::npos)
            return true;
        Start = Dot + 1;
    }
}

// Removes blanks and tabs at both ends only: "  8 " has its first and last other character at 2,
// so one character is kept. Text of nothing but blanks becomes empty.
std::string TrimBlanks(const std::string& S) {
    std::size_t First = S.find_first_not_of(" \t");
    if (First == std::string::npos)
        return {};
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

} // namespace

// Returns a fault as text, or empty when the value is set or was the same already. Setting the
// same value again is neither recorded nor reported.
std::string HostImpl::SetProperty(Unit& U, Component& Comp, const std::string& Name,
                                  const std::string& Value) {
    if (!IsPropertyName(Name))
        return "'" + Name + "' is not a property name (identifiers joined by dots)";
    std::string Fault = PropertyValueFault(Value);
    if (!Fault.empty())
        return Fault;
    std::string Text = TrimBlanks(Value);
    const Property* Old = Comp.FindProperty(Name);
    if (Old && Old->Value == Text)
        return {};
    DesignerChange Change(DesignerChange::Kind::PropertySet, PlaceOf(Comp));
    // A property that exists keeps the spelling it has, whatever spelling the caller used.
    Change.Name = Old ? Old->Name : Name;
    Change.HadBefore = Old != nullptr;
    Change.Before = Old ? Old->Value : std::string();
    Change.After = Text;
    // The position in the list, or one past the end for a new property, lets a redo put it back
    // where it was. Old is read for the last time here, because SetProperty may move the list it
    // points into.
    Change.Index = Old ? std::size_t(Old - Comp.Properties.data()) : Comp.Properties.size();
    // Taken before Change is moved away in the next step.
    std::string Spelt = Change.Name;
    Record(U, std::move(Change));
    Comp.SetProperty(Spelt, Text);
    if (Front.Events.OnPropertyChanged)
        Front.Events.OnPropertyChanged(U.FileName, Comp.Handle(), Spelt);
    return {};
}

// --- HostImpl: undo and redo

bool HostImpl::FormChanged(const Unit& U) const {
    // Looks without creating: a unit that has no history counts as unchanged.
    auto It = Histories.find(&U);
    return It != Histories.end() && It->second.Changed();
}

// Adds a change to the history and returns its serial, by which Recorded finds it later. A new
// change empties the redo list, because the changes undone before it no longer fit the form.
std::uint64_t HostImpl::Record(Unit& U, DesignerChange Change) {
    FormHistory& History = HistoryOf(U);
    // A change made by a handler during an undo or redo is not recorded but marks the history as
    // disturbed, and Replay then drops it. The 0 returned here makes Recorded answer null.
    if (History.Replaying > 0) {
        History.Disturbed = true;
        return 0;
    }
    Change.Serial = NextSerial++;
    History.Undone.clear();
    History.Done.push_back(std::move(Change));
    return History.Done.back().Serial;
}

// Searches both lists, since an undo may have moved the change in the meantime. The pointer holds
// only until the lists change again.
DesignerChange* HostImpl::Recorded(const Unit& U, std::uint64_t Serial) {
    auto It = Histories.find(&U);
    if (Serial == 0 || It == Histories.end())
        return nullptr;
    for (auto* List : {&It->second.Done, &It->second.Undone})
        for (DesignerChange& Each : *List)
            if (Each.Serial == Serial)
                return &Each;
    return nullptr;
}

// Gives the path from the form down as child indexes: the first child of the form's third child is
// {2, 0}, and the form itself is empty. The loop climbs and collects 0, 2, hence the reversal.
// Records use places and not handles, because PutBack gives restored components new handles.
Place HostImpl::PlaceOf(const Component& Comp) const {
    Place At;
    for (const Component* Each = &Comp; Each->Parent(); Each = Each->Parent())
        At.push_back(Each->IndexInParent());
    std::reverse(At.begin(), At.end());
    return At;
}

// The reverse of PlaceOf. Null when the unit has no form or an index does not fit the present
// tree, which Replay takes as a sign that the history no longer matches.
Component* HostImpl::AtPlace(const Unit& U, const Place& At) const {
    Component* Each = U.Form.get();
    for (int I : At) {
        if (!Each || I < 0 || std::size_t(I) >= Each->Children.size())
            return nullptr;
        Each = Each->Children[std::size_t(I)].get();
    }
    return Each;
}

bool HostImpl::Undo(Unit& U) {
    return Step(U, true);
}

bool HostImpl::Redo(Unit& U) {
    return Step(U, false);
}

// Undo and redo in one: the newest change of one list moves to the other and is then replayed.
// With changes 1, 2, 3 done, an undo leaves 1, 2 done and 3 undone, and a redo brings 3 back. True
// means that a change was taken, even if Replay then had to drop the history.
bool HostImpl::Step(Unit& U, bool Backwards) {
    FormHistory& History = HistoryOf(U);
    auto& From = Backwards ? History.Done : History.Undone;
    auto& To = Backwards ? History.Undone : History.Done;
    if (From.empty())
        return false;
    // Moved first: while the reports run, the form already counts as undone (or redone).
    To.push_back(std::move(From.back()));
    From.pop_back();
    Replay(U, To.back(), Backwards);
    return true;
}

void HostImpl::Replay(Unit& U, DesignerChange& Change, bool Backwards) {
    using Kind = DesignerChange::Kind;
    // Kept apart from the record, which may be gone after the reports; the serial then shows
    // whether it still exists.
    const std::uint64_t Serial = Change.Serial;
    ++HistoryOf(U).Replaying;
    bool Lost = false;
    Component* Target = Change.At.empty() ? U.Form.get() : nullptr;
    // Redoing an addition and undoing a deletion both put the subtree in; the two other cases take
    // it out.
    bool Insert = (Change.What == Kind::Added) != Backwards;
    if (Change.What == Kind::Added || Change.What == Kind::Deleted) {
        if (Insert) {
            Component* Parent = nullptr;
            // The parent's place is the record's without its last index: {2, 0} means the
            // component at {2} and position 0 among its children.
            if (!Change.At.empty())
                Parent = AtPlace(U, Place(Change.At.begin(), Change.At.end() - 1));
            Lost = !Parent || !Change.Subtree;
            if (!Lost)
                PutBack(U, *Parent, Change.At.back(), std::move(Change.Subtree));
        } else {
            Target = AtPlace(U, Change.At);
            Lost = !Target || !Target->Parent();
            if (!Lost) {
                std::unique_ptr<Component> Gone = TakeOut(U, *Target, true);
                // The record stays valid unless a report dropped the history.
                if (DesignerChange* Again = Recorded(U, Serial))
                    Again->Subtree = std::move(Gone);
            }
        }
    } else {
        Target = AtPlace(U, Change.At);
        Lost = !Target;
        // Copied: a report's handler may close the unit, and its history with it.
        const TComponentHandle Handle = Target ? Target->Handle() : nullptr;
        if (!Lost && Change.What == Kind::Renamed) {
            std::string Name = Backwards ? Change.Before : Change.After;
            ApplyRename(U, *Target, Name);
        } else if (!Lost) {
            auto& Props = Target->Properties;
            // Undoing the setting of a new property removes it altogether, so the form's list is
            // the same as before and not left with an empty value.
            if (Backwards && !Change.HadBefore) {
                auto It = std::find_if(Props.begin(), Props.end(),
                                       [&](const Property& P) { return P.Name == Change.Name; });
                if (It != Props.end())
                    Props.erase(It);
            } else if (!Backwards && !Change.HadBefore) {
                // Put back at its old position, so that undo followed by redo keeps the order of
                // the properties. The limit covers a list that has become shorter.
                std::size_t At = std::min(Change.Index, Props.size());
                Props.insert(Props.begin() + std::ptrdiff_t(At), {Change.Name, Change.After});
            } else {
                Target->SetProperty(Change.Name, Backwards ? Change.Before : Change.After);
            }
            if (Front.Events.OnPropertyChanged)
                Front.Events.OnPropertyChanged(U.FileName, Target->Handle(), Change.Name);
        }
        // The handle is looked up instead of using Target, because a handler may have deleted the
        // component or closed the unit.
        if (const IndexEntry* Entry = Lost ? nullptr : Lookup(Handle); Entry && SessionOf(U))
            Select(U, *Entry->Comp);
    }
    // Fetched again, since the history may have been dropped or changed while the reports ran.
    FormHistory& History = HistoryOf(U);
    --History.Replaying;
    // Disturbed is set by Record, when a handler changed the form during the replay, and by
    // PutBack, when it could not bring back the whole subtree.
    if (Lost || History.Disturbed) {
        // What the history says no longer matches the form: it goes.
        History.Disturbed = false;
        History.Drop();
        History.SavedAt = FormHistory::Unreachable;
    }
}

void HostImpl::PutBack(Unit& U, Component& Parent, int At, std::unique_ptr<Component> Subtree) {
    // One component at a time in pre-order, each reported once it is in
    // place with its parent's earlier children: a report's handler sees the
    // form as it was up to that component.
    struct Step {
        TComponentHandle Handle;
        std::vector<std::unique_ptr<Component>> Pending;
        std::size_t Next = 0;
    };
    std::vector<Step> Stack;
    auto Join = [&](Component& Into, int Position, std::unique_ptr<Component> Comp) {
        // The children are taken off first, so the component goes in bare and a handler does not
        // see children that have not been announced yet.
        std::vector<std::unique_ptr<Component>> Children = std::move(Comp->Children);
        Comp->Children.clear();
        // The old handle was reported as deleted. A new one keeps that true for code that still
        // holds it.
        Comp->RenewHandle();
        Component* Placed = Into.Insert(std::move(Comp), Position);
        const TComponentHandle Handle = Placed->Handle();
        Index.Set(Handle, {Placed, &U});
        IndexName(U, *Placed);
        Stack.push_back({Handle, std::move(Children)});
        ReportAdded(U, *Placed);
        return Handle;
    };
    // A panel with children A and B, where A contains A1, comes back in the order panel, A, A1, B.
    // Each Join puts its component on the stack, and its own children are worked off before its
    // next sibling.
    const TComponentHandle RootHandle = Join(Parent, At, std::move(Subtree));
    while (!Stack.empty()) {
        Step& Top = Stack.back();
        // A report's handler may have deleted it, or closed the unit.
        const IndexEntry* Entry = Lookup(Top.Handle);
        bool Here = Entry && Entry->Owner == &U && SessionOf(U);
        if (Top.Next == Top.Pending.size() || !Here) {
            // Children that could not be put back are lost with the stack entry, so the restored
            // form differs from what the history expects. The mark makes Replay drop the history.
            if (Top.Next != Top.Pending.size())
                HistoryOf(U).Disturbed = true;
            Stack.pop_back();
            continue;
        }
        // Moved out and counted before Join, whose push may move the stack and make Top invalid.
        std::unique_ptr<Component> Next = std::move(Top.Pending[Top.Next++]);
        Join(*Entry->Comp, -1, std::move(Next));
    }
    // Only the root of the restored subtree is selected, once everything is in place.
    if (const IndexEntry* Entry = Lookup(RootHandle); Entry && SessionOf(U))
        Select(U, *Entry->Comp);
}

// Takes an item with its subitems out of the menu. False for null and for the bar itself, which
// has no parent.
bool HostImpl::RemoveMenuItem(MenuItem* Item) {
    MenuItem* Parent = Item ? Item->Parent() : nullptr;
    if (!Parent)
        return false;
    std::unique_ptr<MenuItem> Gone = Parent->Detach(Item);
    std::vector<MenuItem*> Stack{Gone.get()};
    while (!Stack.empty()) {
        MenuItem* Each = Stack.back();
        Stack.pop_back();
        auto It = MenuObjects.find(Each);
        if (It != MenuObjects.end()) {
            // An add-in may still hold this object after the item is gone. It is cut off from the
            // item here, before the item is freed, so it does not keep a dangling pointer.
            It->second->Item = nullptr;
            MenuObjects.erase(It);
        }
        for (const auto& Child : Each->Items())
            Stack.push_back(Child.get());
    }
    // Freed before the event, so its handler sees the menu in its final state.
    Gone.reset();
    if (Front.Events.OnMenuChanged)
        Front.Events.OnMenuChanged();
    return true;
}

// --- HostImpl: add-ins

namespace {

// Visits the menu items under Bar, Bar included; Visit answers whether to go
// on into the item's own items (the items under an item that goes, go with it).
template <class F> void WalkMenu(MenuItem* Bar, F Visit) {
    // A host made without a menu passes null, and nothing is visited. Visit must not remove items
    // during the walk, which is why the callers collect them first and remove them afterwards.
    std::vector<MenuItem*> Stack;
    if (Bar != nullptr)
        Stack.push_back(Bar);
    while (!Stack.empty()) {
        MenuItem* Each = Stack.back();
        Stack.pop_back();
        if (Visit(Each))
            for (const auto& Child : Each->Items())
                Stack.push_back(Child.get());
    }
}

} // namespace

// Runs an add-in's entry point with the tool services and RegisterExpert. Without Failure the call
// goes through Guard; with it, an exception is caught here and handed back as text.
bool HostImpl::InitAddIn(TExpertInitProc Init, std::string* Failure) {
    // The previous host is kept and put back, so an entry point that starts another host's add-in
    // on the same thread does not lose its own host.
    HostImpl* Previous = std::exchange(RegisteringHost, this);
    bool Result = false;
    // The entry point works on a copy that starts with the current Terminate; what it leaves there
    // is stored after the call.
    std::int32_t Value = Terminate;
    if (Failure == nullptr) {
        Guard([&] { Result = Init(Tools, &RegisterExpert, Value); });
    } else {
        // After an exception the text is never left empty, because LoadAddIn takes an empty text
        // to mean that nothing was thrown.
        try {
            Result = Init(Tools, &RegisterExpert, Value);
        } catch (const std::exception& E) {
            *Failure = *E.what() != '\0' ? E.what() : "an error without a message";
        } catch (...) {
            *Failure = "unknown error";
        }
    }
    Terminate = Value;
    RegisteringHost = Previous;
    return Result;
}

// The order is binding: experts are released and notifiers, menu items and their handlers removed
// while the libraries are still loaded, since they are code or data of those libraries. dlclose
// comes last.
void HostImpl::UnloadAddIns() {
    // Moved out first, so that an expert whose Release calls back into the host finds an empty
    // list and not one being walked.
    std::vector<Registration> Experts = std::move(Registrations);
    Registrations.clear();
    for (const Registration& Each : Experts)
        Guard([&] { Each.Expert->Release(); });
    // Whatever the add-ins left behind points into their code.
    for (TIAddInNotifier* Notifier : AddInNotifiers.Items())
        LeftRegistered.push_back(TheJournal.Identity(Notifier, "TIAddInNotifier"));
    AddInNotifiers.Clear();
    for (auto& [FileName, Session] : OpenModules) {
        for (TIModuleNotifier* Notifier : Session->Notifiers.Items())
            LeftRegistered.push_back(TheJournal.Identity(Notifier, "TIModuleNotifier"));
        Session->Notifiers.Clear();
    }
    // Collected first and removed after the walk. The walk does not go below an add-in's item,
    // because the items under it are freed with it and a second removal would use a dead pointer.
    std::vector<MenuItem*> FromAddIns;
    WalkMenu(MenuBar.get(), [&](MenuItem* Each) {
        if (Each->FromAddIn)
            FromAddIns.push_back(Each);
        return !Each->FromAddIn;
    });
    for (MenuItem* Each : FromAddIns)
        RemoveMenuItem(Each);
    std::vector<void*> Loaded = std::move(Libraries);
    Libraries.clear();
    // The last library loaded is the first one closed.
    for (auto It = Loaded.rbegin(); It != Loaded.rend(); ++It)
        dlclose(*It);
}

// --- Host

Host::Host(HostOptions Options) : FImpl(std::make_unique<HostImpl>(*this, Options)) {}

// The project closes first, so the add-ins still get their closing notices, and only then are they
// unloaded. An exception must not leave a destructor, or the program would be terminated.
Host::~Host() {
    try {
        FImpl->CloseProject();
    } catch (...) {
        // A host going away has no one left to tell.
    }
    FImpl->UnloadAddIns();
}

namespace {

// What the add-ins hold in the host (notifiers, menu items) before one more
// library starts: what a failed start leaves behind is what is not in here.
struct AddInHoldings {
    std::vector<TIAddInNotifier*> AddInNotifiers;
    // Kept as a pair with the session, because one notifier may be registered with several
    // modules, and only the new registrations are to be dropped.
    std::vector<std::pair<ModuleSession*, TIModuleNotifier*>> ModuleNotifiers;
    std::vector<MenuItem*> MenuItems;
};

// Takes stock without changing anything. The menu items listed include the host's own; RollBack
// tells those apart by FromAddIn.
AddInHoldings Holdings(HostImpl& H) {
    AddInHoldings Result;
    Result.AddInNotifiers = H.AddInNotifiers.Items();
    for (auto& [FileName, Session] : H.OpenModules)
        for (TIModuleNotifier* Notifier : Session->Notifiers.Items())
            Result.ModuleNotifiers.emplace_back(Session, Notifier);
    WalkMenu(H.MenuBar.get(), [&](MenuItem* Item) {
        Result.MenuItems.push_back(Item);
        return true;
    });
    return Result;
}

template <class T> bool Holds(const std::vector<T>& List, const T& Item) {
    return std::find(List.begin(), List.end(), Item) != List.end();
}

// The reason a start that ran to its end still failed, if it did.
std::optional<std::string> StartFailure(HostImpl& H, std::size_t First, bool Answer) {
    // The simple reasons come first. An entry point that answers false has failed even if it
    // registered experts; RollBack takes care of those.
    if (!Answer)
        return "its entry point answered false";
    if (H.Registrations.size() == First)
        return "it registered no expert";
    // Each new expert is compared with those before it, both older ones and those of the same
    // library. With First at 2 and new experts at 2 and 3, the one at 2 is checked against 0 and
    // 1, and the one at 3 against 0, 1 and 2. Experts without an ID are not compared.
    for (std::size_t I = First; I < H.Registrations.size(); ++I) {
        std::string Id;
        H.Guard([&] { Id = H.Registrations[I].Expert->GetIDString(); });
        if (Id.empty())
            continue;
        for (std::size_t J = 0; J < I; ++J) {
            std::string Other;
            H.Guard([&] { Other = H.Registrations[J].Expert->GetIDString(); });
            if (Other != Id)
                continue;
            // Empty for an expert that came in through Host::InitAddIn and not from a library
            // file; the message then says "into the host".
            const std::string& Library = H.Registrations[J].Library;
            return "an expert with the ID \"" + Id + "\" is already loaded" +
                   (J >= First        ? std::string(" from this library")
                    : Library.empty() ? std::string(" into the host")
                                      : " from " + Library);
        }
    }
    return std::nullopt;
}

// Undoes a start that failed: the experts it registered are released, and
// whatever the library left registered is dropped, so that it can be closed.
void RollBack(HostImpl& H, std::size_t First, const AddInHoldings& Before) {
    std::vector<Registration> Experts(H.Registrations.begin() + std::ptrdiff_t(First),
                                      H.Registrations.end());
    // Cut off before the releases, so that a Release that calls back into the host no longer finds
    // these experts in the list.
    H.Registrations.resize(First);
    for (const Registration& Each : Experts)
        H.Guard([&] { Each.Expert->Release(); });
    for (TIAddInNotifier* Notifier : H.AddInNotifiers.Items())
        if (!Holds(Before.AddInNotifiers, Notifier)) {
            // The identity is noted before the notifier is dropped, so NotifiersLeftRegistered
            // also tells what a failed start left behind.
            H.LeftRegistered.push_back(H.TheJournal.Identity(Notifier, "TIAddInNotifier"));
            H.AddInNotifiers.Remove(Notifier);
        }
    for (auto& [FileName, Session] : H.OpenModules)
        for (TIModuleNotifier* Notifier : Session->Notifiers.Items())
            if (!Holds(Before.ModuleNotifiers, {Session, Notifier})) {
                H.LeftRegistered.push_back(H.TheJournal.Identity(Notifier, "TIModuleNotifier"));
                Session->Notifiers.Remove(Notifier);
            }
    std::vector<MenuItem*> Added;
    WalkMenu(H.MenuBar.get(), [&](MenuItem* Item) {
        // An item counts only if it comes from an add-in and was not there before. Returning false
        // leaves out the items under it, which go with it.
        if (Item->FromAddIn && !Holds(Before.MenuItems, Item)) {
            Added.push_back(Item);
            return false;
        }
        return true;
    });
    for (MenuItem* Item : Added)
        H.RemoveMenuItem(Item);
}

} // namespace

// Loads a library and starts its add-in, or throws and leaves neither the library nor its
// registrations behind. The state before the start is noted, so that a failure can be undone
// without touching other add-ins.
bool Host::LoadAddIn(const std::string& Path) {
    // Clears an error left by an earlier call, so that the reason read below belongs to this
    // dlopen.
    dlerror();
    // RTLD_NOW resolves the symbols at once, so a missing function shows up here and not in the
    // middle of a later call. RTLD_LOCAL keeps one add-in's symbols from being used to resolve
    // another's.
    void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
        const char* Reason = dlerror();
        throw std::runtime_error("cannot load add-in " + Path + ": " +
                                 (Reason ? Reason : "unknown error"));
    }
    // For a library already loaded, dlopen returns the same handle and counts one more use. The
    // dlclose below gives back only that extra use, and the running add-in stays loaded.
    if (std::find(FImpl->Libraries.begin(), FImpl->Libraries.end(), Library) !=
        FImpl->Libraries.end()) {
        // A second entry would register a second expert over the first one's globals.
        dlclose(Library);
        throw std::runtime_error("cannot load add-in " + Path + ": it is already loaded");
    }
    void* Entry = dlsym(Library, "INITEXPERT0016");
    if (!Entry) {
        const char* Reason = dlerror();
        std::string Message =
            "cannot load add-in " + Path + ": " + (Reason ? Reason : "no INITEXPERT0016");
        dlclose(Library);
        throw std::runtime_error(Message);
    }
    FImpl->Libraries.push_back(Library);
    const std::size_t First = FImpl->Registrations.size();
    const AddInHoldings Before = Holdings(*FImpl);
    std::string Thrown; // stays empty unless an error comes out of the entry point
    bool Answer = FImpl->InitAddIn(reinterpret_cast<TExpertInitProc>(Entry), &Thrown);
    // Set after the start, because RegisterExpert does not know the path. A later library with the
    // same expert ID is told this name in its error.
    for (std::size_t I = First; I < FImpl->Registrations.size(); ++I)
        FImpl->Registrations[I].Library = Path;
    std::optional<std::string> Failure;
    // What was thrown says more than the checks in StartFailure, which would only find a false
    // answer, so it goes first.
    if (!Thrown.empty())
        Failure = Thrown;
    else
        Failure = StartFailure(*FImpl, First, Answer);
    if (!Failure)
        return true;
    // Nothing of a library that did not start stays: not its expert, not its
    // menu items (a copy of a loaded add-in would show its command twice).
    RollBack(*FImpl, First, Before);
    FImpl->Libraries.pop_back();
    // Closed only after RollBack, because releasing the experts runs code of this library.
    dlclose(Library);
    throw std::runtime_error("cannot start add-in " + Path + ": " + *Failure);
}

// For an entry point linked into the program: no library is noted, and a start that fails is not
// rolled back.
bool Host::InitAddIn(TExpertInitProc Init) {
    return FImpl->InitAddIn(Init);
}
void Host::UnloadAddIns() {
    FImpl->UnloadAddIns();
}
// Changes only what RegisterExpert answers to add-ins from now on; experts are recorded either
// way.
void Host::SetRegisterAnswer(bool Answer) {
    FImpl->RegisterAnswer = Answer;
}
const std::vector<Registration>& Host::Registrations() const {
    return FImpl->Registrations;
}
void Host::SetTerminate(std::int32_t Value) {
    FImpl->Terminate = Value;
}
std::int32_t Host::Terminate() const {
    return FImpl->Terminate;
}
TIToolServices* Host::ToolServices() {
    return FImpl->Tools;
}

const std::vector<std::string>& Host::Errors() const {
    return FImpl->Errors;
}
void Host::ClearErrors() {
    FImpl->Errors.clear();
}

void Host::OpenProject(Project P) {
    FImpl->OpenProject(std::move(P));
}
void Host::CloseProject() {
    FImpl->CloseProject();
}
bool Host::HasProject() const {
    return FImpl->Proj != nullptr;
}
const Project* Host::CurrentProject() const {
    return FImpl->Proj.get();
}
std::string Host::DesktopFileName() const {
    return FImpl->DesktopFileName();
}

void Host::SaveDesktop() {
    // HostImpl::SaveDesktop takes an open project for granted, so the check is made here.
    // CloseProject calls the inner one directly, having made its own check.
    if (!FImpl->Proj)
        throw NoProject();
    FImpl->SaveDesktop();
}

// Announces the load even when the desktop file does not exist, unlike OpenProject. The host reads
// nothing back itself; that is left to the add-ins.
void Host::LoadDesktop() {
    if (!FImpl->Proj)
        throw NoProject();
    RemoveStaleStagingFiles(FImpl->DesktopFileName());
    FImpl->SendFileNotification(fnProjectDesktopLoad, FImpl->DesktopFileName());
}

// The form is indexed right away and not at its first opening, because the unit is returned to the
// caller with its components. The unit is added but not opened.
Unit& Host::AddUnit(const std::string& FileName, const std::string& UnitName,
                    const std::string& FormName, std::optional<ComponentSpec> Form,
                    const std::string& Source) {
    Project* P = FImpl->Proj.get();
    if (!P)
        throw NoProject();
    if (FileName == P->FileName || P->FindUnit(FileName))
        throw std::runtime_error("already in the project: " + FileName);
    P->Units.push_back(MakeUnit(FileName, UnitName, FormName, std::move(Form), Source));
    // The reference stays valid when Units grows, because the list holds pointers to the units and
    // not the units themselves.
    Unit& Added = *P->Units.back();
    FImpl->IndexForm(Added);
    if (Events.OnUnitAdded)
        Events.OnUnitAdded(FileName);
    FImpl->SendFileNotification(fnAddedToProject, FileName);
    return Added;
}

// The unit is closed first, so its notifiers and events run while it still belongs to the project.
// Unindexing needs the unit alive as well, since the index entries point back to it.
void Host::RemoveUnit(const std::string& FileName) {
    Project* P = FImpl->Proj.get();
    if (!P)
        throw NoProject();
    Unit* U = P->FindUnit(FileName);
    if (!U)
        throw std::runtime_error("not in the project: " + FileName);
    FImpl->CloseFile(FileName);
    // Kept until the notification is out: nothing refers to it once closed.
    std::unique_ptr<Unit> Gone = P->RemoveUnit(U);
    if (Gone->Form)
        FImpl->Unindex(*Gone->Form);
    // Histories are kept by the unit's address. An entry left behind could be taken for that of a
    // later unit at the same address.
    FImpl->Histories.erase(Gone.get());
    if (Events.OnUnitRemoved)
        Events.OnUnitRemoved(FileName);
    FImpl->SendFileNotification(fnRemovedFromProject, FileName);
}

Unit* Host::FindUnit(const std::string& FileName) const {
    return FImpl->Proj ? FImpl->Proj->FindUnit(FileName) : nullptr;
}

// Swaps a unit's form for another one, and with a null Form for a new one made from the unit's
// names. The unit is closed for the swap and opened again if it was open, so add-ins see the old
// module end and do not keep working on freed components.
void Host::ReplaceForm(const std::string& FileName, std::unique_ptr<Component> Form) {
    Unit* U = FindUnit(FileName);
    if (!U)
        throw std::runtime_error("not in the project: " + FileName);
    const bool WasOpen = FImpl->CloseFile(FileName);
    // Must come before the assignment, which frees the old form while the index still points to
    // its components.
    if (U->Form)
        FImpl->Unindex(*U->Form);
    U->Form = Form ? std::move(Form)
                   : std::move(MakeUnit(U->FileName, U->UnitName, U->FormName, {}, "")->Form);
    U->Selection = nullptr;
    // The form read afresh is where its history starts again.
    FImpl->Histories.erase(U);
    FImpl->IndexForm(*U);
    if (WasOpen)
        FImpl->OpenFile(FileName);
}

bool Host::OpenFile(const std::string& FileName) {
    return FImpl->OpenFile(FileName);
}
bool Host::CloseFile(const std::string& FileName) {
    return FImpl->CloseFile(FileName);
}
// Also true for the project's own file, which has a session while the project is open.
bool Host::IsFileOpen(const std::string& FileName) const {
    return FImpl->OpenSession(FileName) != nullptr;
}

std::vector<std::string> Host::OpenFiles() const {
    std::vector<std::string> Result;
    for (Unit* U : FImpl->OpenOrder)
        Result.push_back(U->FileName);
    return Result;
}

Unit* Host::ActiveFormUnit() const {
    return FImpl->ActiveForm;
}
std::string Host::ActiveForm() const {
    return FImpl->ActiveForm ? FImpl->ActiveForm->FileName : std::string();
}

namespace {

// A unit becomes active only when it has a form, so callers can use U.Form after this without a
// check.
Unit& RequireActive(HostImpl& H) {
    if (!H.ActiveForm)
        throw std::runtime_error("no form is active");
    return *H.ActiveForm;
}

Component& RequireComponent(HostImpl& H, Unit& U, const std::string& Name) {
    Component* Found = H.FindByName(U, Name);
    if (!Found)
        throw std::runtime_error("no component " + Name + " on " + U.Form->Name);
    return *Found;
}

} // namespace

void Host::DesignerSelect(const std::string& Name) {
    Unit& U = RequireActive(*FImpl);
    FImpl->Select(U, RequireComponent(*FImpl, U, Name));
}

bool Host::DesignerRename(const std::string& OldName, const std::string& NewName) {
    Unit& U = RequireActive(*FImpl);
    return FImpl->Rename(U, RequireComponent(*FImpl, U, OldName), NewName);
}

Component* Host::DesignerAdd(const std::string& Type, const std::string& Name) {
    Unit& U = RequireActive(*FImpl);
    // The host reads back what it writes, and its form reader takes so many
    // levels at most. An addition goes at most one below the selection; only
    // a form of that many components (its name table counts at least as
    // many) can nest so deep, so only then are the levels counted.
    const std::size_t Limit = std::size_t(wbformats::MaxFormNesting);
    auto Table = FImpl->Names.find(&U);
    if (U.Form && Table != FImpl->Names.end() && Table->second.Table.Size() + 1 >= Limit) {
        // The form is level 1, so a selected button on a panel on the form gives 3 and a component
        // inside it would be at 4. The selection is the deepest parent Add can choose, so this
        // depth plus one is the worst case.
        std::size_t Depth = 1;
        for (const Component* C = U.Selection ? U.Selection : U.Form.get(); C->Parent();
             C = C->Parent())
            ++Depth;
        if (Depth + 1 > Limit)
            throw std::runtime_error("cannot add " + Name + ": the form would nest deeper than " +
                                     std::to_string(Limit) + " levels, more than its file holds");
    }
    return FImpl->Add(U, Type, Name);
}

void Host::DesignerDelete(const std::string& Name) {
    Unit& U = RequireActive(*FImpl);
    Component& Comp = RequireComponent(*FImpl, U, Name);
    if (!Comp.Parent())
        throw std::runtime_error("the form itself cannot be deleted: " + Name);
    FImpl->Delete(U, Comp, true);
}

// Unlike DesignerDelete, this tells the module notifiers nothing and drops the form's undo
// history. The front still gets its event for each component that goes.
void Host::DesignerForget(const std::string& Name) {
    Unit& U = RequireActive(*FImpl);
    Component& Comp = RequireComponent(*FImpl, U, Name);
    if (!Comp.Parent())
        throw std::runtime_error("the form itself cannot be forgotten: " + Name);
    FImpl->Delete(U, Comp, false);
}

std::string Host::DesignerSelection() const {
    Unit* U = FImpl->ActiveForm;
    return U && U->Selection ? U->Selection->Name : std::string();
}

std::string Host::DesignerSet(const std::string& Name, const std::string& Property,
                              const std::string& Value) {
    Unit& U = RequireActive(*FImpl);
    return DesignerSet(RequireComponent(*FImpl, U, Name), Property, Value);
}

std::string Host::DesignerSet(Component& Comp, const std::string& Property,
                              const std::string& Value) {
    Unit& U = RequireActive(*FImpl);
    // Checked through the index, so a component of another form, or one that is no longer on a
    // form, is refused.
    const IndexEntry* Entry = FImpl->Lookup(Comp.Handle());
    if (!Entry || Entry->Owner != &U)
        throw std::runtime_error("not a component of " + U.Form->Name);
    // The name is not an ordinary property: a change must go through the rename checks and the
    // name table. The fault is asked for first and returned as text, so a refusal here does not
    // raise OnRenameRefused.
    if (SameName(Property, "Name")) {
        std::string Fault = FImpl->RenameFault(U, Comp, Value);
        if (Fault.empty())
            FImpl->Rename(U, Comp, Value);
        return Fault;
    }
    return FImpl->SetProperty(U, Comp, Property, Value);
}

// The form now matches its file, so the changes recorded so far say nothing about it any more. It
// counts as unchanged until the next change.
void Host::FormReread(const std::string& FileName) {
    if (Unit* U = FindUnit(FileName))
        FImpl->Histories.erase(U);
}

// Takes the form back to its last saved state by undoing or redoing, and returns whether it got
// there. The steps are ordinary undos and redos, so the add-ins and the front get their reports.
bool Host::DropChanges(const std::string& FileName) {
    Unit* U = FindUnit(FileName);
    if (!U)
        return false;
    FormHistory& History = FImpl->HistoryOf(*U);
    auto Holds = [&](const std::vector<DesignerChange>& List) {
        return std::any_of(List.begin(), List.end(), [&](const DesignerChange& Each) {
            return Each.Serial == History.SavedAt;
        });
    };
    // Back through the changes, or forward through those undone, to the saved state.
    bool Back = History.SavedAt == 0 || Holds(History.Done);
    if (!Back && !Holds(History.Undone))
        return !History.Changed();
    // Ends as soon as the saved state is reached, or when Undo or Redo finds its list empty.
    while (History.Changed() && (Back ? FImpl->Undo(*U) : FImpl->Redo(*U))) {
    }
    return !History.Changed();
}

bool Host::DesignerUndo() {
    return FImpl->Undo(RequireActive(*FImpl));
}
bool Host::DesignerRedo() {
    return FImpl->Redo(RequireActive(*FImpl));
}
bool Host::CanUndo() const {
    Unit* U = FImpl->ActiveForm;
    return U && !FImpl->HistoryOf(*U).Done.empty();
}
bool Host::CanRedo() const {
    Unit* U = FImpl->ActiveForm;
    return U && !FImpl->HistoryOf(*U).Undone.empty();
}

bool Host::FormChanged(const std::string& FileName) const {
    Unit* U = FindUnit(FileName);
    return U && FImpl->FormChanged(*U);
}

// The history is kept and only the save point moves, so changes from before the save can still be
// undone; the form then counts as changed again.
void Host::FormSaved(const std::string& FileName) {
    if (Unit* U = FindUnit(FileName)) {
        FormHistory& History = FImpl->HistoryOf(*U);
        History.SavedAt = History.Top();
    }
}

// The inner method takes a non-const unit but only reads it, so the cast changes nothing for the
// caller.
std::string Host::RenameFault(const Unit& U, const Component& Comp,
                              const std::string& NewName) const {
    return FImpl->RenameFault(const_cast<Unit&>(U), Comp, NewName);
}

Component* Host::CreateParent(const Unit& U) const {
    return FImpl->CreateParent(U);
}

Component* Host::FindComponent(TComponentHandle Handle) const {
    const IndexEntry* Entry = FImpl->Lookup(Handle);
    return Entry ? Entry->Comp : nullptr;
}

MenuItem* Host::MenuBar() const {
    return FImpl->MenuBar.get();
}

MenuItem* Host::FindMenuItem(const std::string& Name) const {
    return FImpl->MenuBar && !Name.empty() ? FImpl->MenuBar->Find(Name) : nullptr;
}

// Clicks an item as a user would. False when there is no such item or it is disabled; an enabled
// item without a handler counts as clicked.
bool Host::ClickMenuItem(const std::string& Name) {
    MenuItem* Item = FindMenuItem(Name);
    if (!Item || !(Item->Flags & MenuFlags({mfEnabled})))
        return false;
    if (Item->OnClick) {
        // The handler may take the item out of the menu: it runs on a copy.
        TIMenuClickEvent Handler = Item->OnClick;
        MenuItemObject* Sender = FImpl->ObjectFor(Item);
        FImpl->Guard([&] { Handler(Sender); });
    }
    return true;
}

bool Host::RemoveMenuItem(MenuItem* Item) {
    return FImpl->RemoveMenuItem(Item);
}

QWidget* Host::MainWindow() const {
    return FImpl->MainWindow;
}

const std::vector<FileNotificationRecord>& Host::FileNotifications() const {
    return FImpl->FileNotes;
}
void Host::ClearFileNotifications() {
    FImpl->FileNotes.clear();
}

std::vector<std::string> Host::AddInNotifiers() const {
    std::vector<std::string> Result;
    for (TIAddInNotifier* Notifier : FImpl->AddInNotifiers.Items())
        Result.push_back(FImpl->TheJournal.Identity(Notifier, "TIAddInNotifier"));
    return Result;
}

std::vector<std::string> Host::ModuleNotifiers(const std::string& FileName) const {
    std::vector<std::string> Result;
    if (ModuleSession* Session = FImpl->OpenSession(FileName))
        for (TIModuleNotifier* Notifier : Session->Notifiers.Items())
            Result.push_back(FImpl->TheJournal.Identity(Notifier, "TIModuleNotifier"));
    return Result;
}

// Adds up over unloads and failed starts: the notifiers that add-ins had not removed by themselves
// when the host dropped them.
const std::vector<std::string>& Host::NotifiersLeftRegistered() const {
    return FImpl->LeftRegistered;
}

hostcore::Journal& Host::Journal() {
    return FImpl->TheJournal;
}
hostcore::Faults& Host::Faults() {
    return FImpl->TheFaults;
}
hostcore::Ledger& Host::Ledger() {
    return FImpl->TheLedger;
}

} // namespace hostcore
