#include "host/core/host.h"

#include "host/core/desktopstaging.h"
#include "host/core/hostobjects.h"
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

bool RegisterExpert(TIExpert* Expert) {
    HostImpl* H = RegisteringHost;
    if (!H || !Expert)
        return false;
    H->Registrations.push_back(
        {Expert, H->TheJournal.Identity(Expert, "TIExpert"), H->RegisterAnswer});
    return H->RegisterAnswer;
}

std::runtime_error NoProject() {
    return std::runtime_error("no project is open");
}

} // namespace

// --- HostImpl: objects

HostImpl::HostImpl(Host& AFront, HostOptions AOptions) : Front(AFront), Options(AOptions) {
    MainWindow = Options.MainWindow;
    if (!MainWindow) {
        OwnMainWindow = std::make_unique<QWidget>();
        OwnMainWindow->setWindowTitle("Host");
        MainWindow = OwnMainWindow.get();
    }
    if (Options.MainMenu)
        MenuBar = MakeMainMenu(Options.ProjectManagerItem);
    Tools = Make<ToolServicesObject>();
    MainMenu = Make<MainMenuObject>();
}

HostImpl::~HostImpl() = default;

int HostImpl::NextNumberAfterSearch(const char* Interface) {
    for (LastNumbered = 0; LastNumbered < ObjectNumbers.size(); ++LastNumbered)
        if (ObjectNumbers[LastNumbered].Interface == Interface)
            return ++ObjectNumbers[LastNumbered].Made;
    for (LastNumbered = 0; LastNumbered < ObjectNumbers.size(); ++LastNumbered)
        if (std::strcmp(ObjectNumbers[LastNumbered].Interface, Interface) == 0)
            return ++ObjectNumbers[LastNumbered].Made;
    ObjectNumbers.push_back({Interface, 1});
    return 1;
}

MenuItemObject* HostImpl::ObjectFor(MenuItem* Item) {
    auto It = MenuObjects.find(Item);
    if (It != MenuObjects.end())
        return It->second;
    MenuItemObject* Object = Make<MenuItemObject>(Item);
    MenuObjects.emplace(Item, Object);
    return Object;
}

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
    Errors.push_back(Message);
    if (Front.Events.OnError)
        Front.Events.OnError(Message);
}

void HostImpl::SendFileNotification(TFileNotification Code, const std::string& FileName) {
    AddInNotifiers.ForEach([&](TIAddInNotifier* Notifier) {
        std::string Identity = TheJournal.Identity(Notifier, "TIAddInNotifier");
        bool Cancel = false;
        Guard([&] { Notifier->FileNotification(Code, FileName, Cancel); });
        FileNotes.push_back({Code, FileName, Identity, Cancel});
    });
}

void HostImpl::SendRenamed(Unit& U, TComponentHandle Handle, const std::string& OldName,
                           const std::string& NewName) {
    if (ModuleSession* Session = SessionOf(U))
        Session->Notifiers.ForEach([&](TIModuleNotifier* Notifier) {
            Guard([&] { Notifier->ComponentRenamed(Handle, OldName, NewName); });
        });
}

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
        Hash = (Hash ^ static_cast<unsigned char>(Ch)) * 1099511628211ull;
    }
    return Hash;
}

} // namespace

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
        Component* Child = Top.Comp->Children[Top.Next++].get();
        Visit(*Child);
        if (!Child->Children.empty())
            Stack.push_back({Child, 0});
    }
}

} // namespace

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
    if (Owner->Form.get() == &Root || !Owner->Form) {
        Names.erase(Form);
        return;
    }
    FormNames& Table = Form->second;
    Table.Gone += Gone;
    if (Table.Gone * 2 <= Table.Table.Size())
        return;
    // As many entries left behind as live ones: the live form's names afresh.
    Table = FormNames();
    ForEachPreOrder(*Owner->Form, [&](Component& Each) {
        Table.Table.Add(FoldedHash(Each.Name), Each.Handle());
    });
}

void HostImpl::IndexName(const Unit& U, Component& Comp) {
    Names[&U].Table.Add(FoldedHash(Comp.Name), Comp.Handle());
}

void HostImpl::UnindexName(const Unit& U, Component& Comp) {
    auto Form = Names.find(&U);
    if (Form == Names.end())
        return;
    Form->second.Table.Remove(FoldedHash(Comp.Name), Comp.Handle());
    if (Form->second.Table.Empty())
        Names.erase(Form);
}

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
        if (!Each || !SameName(Each->Name, Name))
            return true;
        Several = Found != nullptr;
        Found = Each;
        return !Several;
    });
    // Several components of one name (a form file may hold them): the
    // designer's order says which is meant.
    return Several ? U.Form->FindByName(Name) : Found;
}

const IndexEntry* HostImpl::Lookup(TComponentHandle Handle) const {
    return Index.Find(Handle);
}

std::string HostImpl::DesktopFileName() const {
    if (!Proj)
        return {};
    return std::filesystem::path(Proj->FileName).replace_extension(".qdk").string();
}

void HostImpl::WriteDesktopSections(const std::string& FileName) {
    TIniFile Ini(FileName);
    QRect Bounds = MainWindow ? MainWindow->normalGeometry() : QRect();
    if (MainWindow && !Bounds.isValid())
        Bounds = MainWindow->geometry();
    int State = 0;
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
    for (std::size_t I = 0; I < OpenOrder.size(); ++I)
        Ini.WriteString("Modules", "Module" + std::to_string(I + 1), OpenOrder[I]->FileName);
    std::string Active = ActiveForm ? ActiveForm->FileName : std::string();
    Ini.WriteString("Modules", "ActiveForm", Active);
}

void HostImpl::SaveDesktop() {
    std::string Desktop = DesktopFileName();
    // A project that lives only in memory has no folder to keep a desktop in:
    // the add-ins are told all the same.
    std::error_code Error;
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
    SendFileNotification(fnprojectDesktopSave, Staging->FileName());
    try {
        Staging->Commit();
    } catch (const std::exception& E) {
        ReportError(E.what());
    }
}

// --- HostImpl: project

void HostImpl::OpenProject(Project P) {
    if (ClosingProject)
        throw std::runtime_error("cannot open " + P.FileName + " while a project is closing");
    if (Proj)
        CloseProject();
    std::string FileName = P.FileName;
    SendFileNotification(fnProjectOpening, FileName);
    Proj = std::make_unique<Project>(std::move(P));
    for (auto& U : Proj->Units) {
        U->Selection = nullptr;
        IndexForm(*U);
    }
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
    if (!Desktop.empty() && std::filesystem::exists(Desktop, Error))
        SendFileNotification(fnProjectDesktopLoad, Desktop);
}

void HostImpl::CloseProject() {
    if (!Proj || ClosingProject)
        return;
    ClosingProject = true;
    std::string FileName = Proj->FileName;
    SaveDesktop();
    SendFileNotification(fnProjectClosing, FileName);
    // A notifier may open a unit while others close: close until none is left.
    while (!OpenOrder.empty())
        CloseFile(OpenOrder.front()->FileName);
    if (ModuleSession* ProjectModule = OpenSession(FileName)) {
        OpenModules.erase(FileName);
        DeleteModule(*ProjectModule);
    }
    while (!OpenOrder.empty())
        CloseFile(OpenOrder.front()->FileName);
    OpenModules.clear();
    Index.Clear();
    Names.clear();
    ActiveForm = nullptr;
    Proj.reset();
    ClosingProject = false;
    if (Front.Events.OnProjectClosed)
        Front.Events.OnProjectClosed(FileName);
}

// --- HostImpl: files

bool HostImpl::OpenFile(const std::string& FileName) {
    if (!Proj)
        return false;
    if (FileName == Proj->FileName)
        return true;
    Unit* U = Proj->FindUnit(FileName);
    if (!U)
        return false;
    if (SessionOf(*U)) {
        if (U->Form)
            SetActiveForm(U);
        return true;
    }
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
    if (U->Form)
        Select(*U, *U->Form);
    return true;
}

bool HostImpl::CloseFile(const std::string& FileName) {
    ModuleSession* Session = OpenSession(FileName);
    if (!Session || !Session->OwnUnit)
        return false;
    Unit* U = Session->OwnUnit;
    OpenModules.erase(FileName);
    OpenOrder.erase(std::remove(OpenOrder.begin(), OpenOrder.end(), U), OpenOrder.end());
    U->Selection = nullptr;
    if (ActiveForm == U) {
        Unit* Next = nullptr;
        for (Unit* Each : OpenOrder)
            if (Each->Form)
                Next = Each;
        SetActiveForm(Next);
    }
    DeleteModule(*Session);
    if (Front.Events.OnUnitClosed)
        Front.Events.OnUnitClosed(FileName);
    return true;
}

// --- HostImpl: designer

void HostImpl::SetActiveForm(Unit* U) {
    if (ActiveForm == U)
        return;
    ActiveForm = U;
    if (Front.Events.OnActiveFormChanged)
        Front.Events.OnActiveFormChanged(U ? U->FileName : std::string());
}

void HostImpl::Select(Unit& U, Component& Comp) {
    bool Changed = U.Selection != &Comp;
    U.Selection = &Comp;
    SetActiveForm(&U);
    if (Changed && Front.Events.OnSelectionChanged)
        Front.Events.OnSelectionChanged(U.FileName, Comp.Handle());
}

Component* HostImpl::CreateParent(const Unit& U) const {
    Component* Selected = U.Selection;
    if (Selected && Selected->Container)
        return Selected;
    if (Selected)
        if (Component* Container = Selected->ContainerOf())
            return Container;
    return U.Form.get();
}

bool HostImpl::NameTaken(Unit& U, const Component* Except, const std::string& Name) const {
    if (!U.Form)
        return false;
    auto Form = Names.find(&U);
    if (Form == Names.end())
        return false;
    bool Taken = false;
    Form->second.Table.ForEach(FoldedHash(Name), [&](TComponentHandle Handle) {
        Component* Each = Named(U, Handle);
        Taken = Each && Each != Except && SameName(Each->Name, Name);
        return !Taken;
    });
    return Taken;
}

bool HostImpl::Rename(Unit& U, Component& Comp, const std::string& NewName) {
    if (!IsValidIdentifier(NewName) || NameTaken(U, &Comp, NewName)) {
        if (Front.Events.OnRenameRefused)
            Front.Events.OnRenameRefused(U.FileName, Comp.Handle(), NewName);
        return false;
    }
    if (Comp.Name == NewName)
        return true;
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
    return true;
}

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
        Parent = CreateParent(U);
        New->SetProperty("Left", "8");
        New->SetProperty("Top", "8");
        New->SetProperty("Width", "75");
        New->SetProperty("Height", "25");
    } else if (Type == "TMenuItem" && U.Selection && IsMenuClass(U.Selection->Type)) {
        Parent = U.Selection;
    }
    Component* Added = Parent->Insert(std::move(New));
    // A report's handler may delete it: it is found again by its handle.
    const TComponentHandle Handle = Added->Handle();
    Index.Set(Handle, {Added, &U});
    IndexName(U, *Added);
    SendRenamed(U, Handle, "", Name);
    if (Front.Events.OnComponentAdded)
        Front.Events.OnComponentAdded(U.FileName, Handle);
    if (Lookup(Handle)) {
        Select(U, *Added);
        return Added;
    }
    return nullptr;
}

bool HostImpl::Delete(Unit& U, Component& Comp, bool Announce) {
    Component* Parent = Comp.Parent();
    if (!Parent)
        return false; // the form itself
    Component* Container = Comp.ContainerOf();
    if (!Container)
        Container = U.Form.get();
    // A report's handler may delete the container too: it is found again by
    // its handle afterwards.
    const TComponentHandle ContainerHandle = Container->Handle();
    // Gone from the designer before the first report.
    std::unique_ptr<Component> Gone = Parent->Detach(&Comp);
    Unindex(*Gone);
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
                    Guard([&] { Notifier->ComponentRenamed(Handle, Each.Name, ""); });
                });
        }
        if (Front.Events.OnComponentDeleted)
            Front.Events.OnComponentDeleted(U.FileName, Handle);
    });
    // The container may have gone too while the reports ran.
    if (!Lookup(ContainerHandle) || !SessionOf(U))
        return true;
    if (Announce)
        Select(U, *Container);
    else if (SelectionGone && Front.Events.OnSelectionChanged)
        Front.Events.OnSelectionChanged(U.FileName, Container->Handle());
    return true;
}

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
            It->second->Item = nullptr;
            MenuObjects.erase(It);
        }
        for (const auto& Child : Each->Items())
            Stack.push_back(Child.get());
    }
    Gone.reset();
    if (Front.Events.OnMenuChanged)
        Front.Events.OnMenuChanged();
    return true;
}

// --- HostImpl: add-ins

bool HostImpl::InitAddIn(TExpertInitProc Init) {
    HostImpl* Previous = std::exchange(RegisteringHost, this);
    bool Result = false;
    std::int32_t Value = Terminate;
    Guard([&] { Result = Init(Tools, &RegisterExpert, Value); });
    Terminate = Value;
    RegisteringHost = Previous;
    return Result;
}

void HostImpl::UnloadAddIns() {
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
    if (MenuBar) {
        std::vector<MenuItem*> FromAddIns;
        std::vector<MenuItem*> Stack{MenuBar.get()};
        while (!Stack.empty()) {
            MenuItem* Each = Stack.back();
            Stack.pop_back();
            if (Each->FromAddIn)
                FromAddIns.push_back(Each);
            else
                for (const auto& Child : Each->Items())
                    Stack.push_back(Child.get());
        }
        for (MenuItem* Each : FromAddIns)
            RemoveMenuItem(Each);
    }
    std::vector<void*> Loaded = std::move(Libraries);
    Libraries.clear();
    for (auto It = Loaded.rbegin(); It != Loaded.rend(); ++It)
        dlclose(*It);
}

// --- Host

Host::Host(HostOptions Options) : FImpl(std::make_unique<HostImpl>(*this, Options)) {}

Host::~Host() {
    try {
        FImpl->CloseProject();
    } catch (...) {
        // A host going away has no one left to tell.
    }
    FImpl->UnloadAddIns();
}

bool Host::LoadAddIn(const std::string& Path) {
    dlerror();
    void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
        const char* Reason = dlerror();
        throw std::runtime_error("cannot load add-in " + Path + ": " +
                                 (Reason ? Reason : "unknown error"));
    }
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
    return FImpl->InitAddIn(reinterpret_cast<TExpertInitProc>(Entry));
}

bool Host::InitAddIn(TExpertInitProc Init) {
    return FImpl->InitAddIn(Init);
}
void Host::UnloadAddIns() {
    FImpl->UnloadAddIns();
}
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
    if (!FImpl->Proj)
        throw NoProject();
    FImpl->SaveDesktop();
}

void Host::LoadDesktop() {
    if (!FImpl->Proj)
        throw NoProject();
    RemoveStaleStagingFiles(FImpl->DesktopFileName());
    FImpl->SendFileNotification(fnProjectDesktopLoad, FImpl->DesktopFileName());
}

Unit& Host::AddUnit(const std::string& FileName, const std::string& UnitName,
                    const std::string& FormName, std::optional<ComponentSpec> Form,
                    const std::string& Source) {
    Project* P = FImpl->Proj.get();
    if (!P)
        throw NoProject();
    if (FileName == P->FileName || P->FindUnit(FileName))
        throw std::runtime_error("already in the project: " + FileName);
    P->Units.push_back(MakeUnit(FileName, UnitName, FormName, std::move(Form), Source));
    Unit& Added = *P->Units.back();
    FImpl->IndexForm(Added);
    if (Events.OnUnitAdded)
        Events.OnUnitAdded(FileName);
    FImpl->SendFileNotification(fnAddedToProject, FileName);
    return Added;
}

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
    if (Events.OnUnitRemoved)
        Events.OnUnitRemoved(FileName);
    FImpl->SendFileNotification(fnRemovedFromProject, FileName);
}

Unit* Host::FindUnit(const std::string& FileName) const {
    return FImpl->Proj ? FImpl->Proj->FindUnit(FileName) : nullptr;
}

bool Host::OpenFile(const std::string& FileName) {
    return FImpl->OpenFile(FileName);
}
bool Host::CloseFile(const std::string& FileName) {
    return FImpl->CloseFile(FileName);
}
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
    return FImpl->Add(RequireActive(*FImpl), Type, Name);
}

void Host::DesignerDelete(const std::string& Name) {
    Unit& U = RequireActive(*FImpl);
    Component& Comp = RequireComponent(*FImpl, U, Name);
    if (!Comp.Parent())
        throw std::runtime_error("the form itself cannot be deleted: " + Name);
    FImpl->Delete(U, Comp, true);
}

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
