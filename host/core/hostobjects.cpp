/*
 * Answers the add-in's calls on the tool services, the menu, modules, editors, forms and
 * components by turning them into operations on the shared HostImpl. A method gives Run, or one of
 * its variants, its name, a text of its arguments, a neutral answer and a body that does the work.
 * The way in leads from the tool services to a module, from there to its editor or form, and from
 * the form to its components. These objects share one ModuleSession and test its state before they
 * touch the unit, so an object that outlives its file answers none or false. Objects answered to
 * the add-in go through HandOut, which counts a reference while the host keeps the ownership.
 */
#include "host/core/hostobjects.h"

#include <QWidget>

namespace hostcore {

namespace {

// Only set or nil is told, never the address, so the same call gives the same text in every run.
std::string ProcText(const void* Proc) {
    return Proc ? "proc" : "nil";
}
std::string ParamText(const void* Param) {
    return Param ? "param" : "nil";
}

} // namespace

// --- ObjectBase

ObjectBase::ObjectBase(HostImpl& AHost, const char* AInterface)
    : H(AHost), Interface(AInterface), Number(AHost.NextNumber(AInterface)) {
    // The derived part does not exist yet here, so a description of the object has to wait until
    // its construction has ended. The interface name is best passed as a literal, since NextNumber
    // compares it by address before it searches by text.
    AHost.TheLedger.Enter(*this);
}

// The detail is put in brackets after the label and left out when empty. A component OK of type
// TButton in a.pas has the detail "OK: TButton in a.pas".
std::string ObjectBase::LedgerDescription() const {
    std::string Shown = Detail();
    return Shown.empty() ? Label() : Label() + " (" + Shown + ")";
}

int ObjectBase::CountAddRef() {
    int Count = Ledger::Acquire(*this);
    // The count was taken before this test, so references are counted the same whether or not the
    // journal records; only the building of the texts is spared.
    if (H.TheJournal.Recording())
        H.TheJournal.Begin({Interface, Label(), "AddRef", "", std::to_string(Count), true});
    return Count;
}

// A count that falls to zero destroys nothing here: the host owns the object, and the pointer
// stays valid as long as the host does.
int ObjectBase::CountRelease() {
    int Count = H.TheLedger.Release(*this);
    if (H.TheJournal.Recording())
        H.TheJournal.Begin({Interface, Label(), "Release", "", std::to_string(Count), true});
    return Count;
}

// --- TIToolServices

ToolServicesObject::ToolServicesObject(HostImpl& AHost) : HostObject(AHost, "TIToolServices") {}

bool ToolServicesObject::OpenFile(const std::string& FileName) {
    return Run("OpenFile", Quote(FileName), false, [&] { return H.OpenFile(FileName); });
}

TWindowHandle ToolServicesObject::GetParentHandle() {
    return Run("GetParentHandle", "", TWindowHandle(0), [&] {
        // The window is held by a QPointer, which turns null when the window is destroyed, and the
        // answer is then 0. Asking Qt for winId makes the native window if there is none yet.
        return H.MainWindow ? TWindowHandle(H.MainWindow->winId()) : TWindowHandle(0);
    });
}

std::string ToolServicesObject::GetProjectName() {
    return Run("GetProjectName", "", std::string(),
               [&] { return H.Proj ? H.Proj->FileName : std::string(); });
}

bool ToolServicesObject::EnumProjectUnits(TProjectEnumProc EnumProc, void* Param) {
    return Run("EnumProjectUnits",
               ProcText(reinterpret_cast<const void*>(EnumProc)) + ", " + ParamText(Param), false,
               [&] {
                   // False means that no walk took place. A walk that the callback cut short still
                   // answers true.
                   if (!H.Proj || !EnumProc)
                       return false;
                   // A callback that changes the project does not change this walk.
                   struct Item {
                       std::string File, UnitName, Form;
                   };
                   // The project file comes first, with an empty form name, then the units in
                   // project order: a project of two units gives up to three calls. The texts are
                   // copies, so they hold even when the callback closes the project.
                   std::vector<Item> Items{{H.Proj->FileName, H.Proj->Name, {}}};
                   for (const auto& U : H.Proj->Units)
                       Items.push_back({U->FileName, U->UnitName, U->FormName});
                   for (const Item& Each : Items)
                       if (!EnumProc(Param, Each.File, Each.UnitName, Each.Form))
                           break;
                   return true;
               });
}

bool ToolServicesObject::IsFileOpen(const std::string& FileName) {
    return Run("IsFileOpen", Quote(FileName), false,
               [&] { return H.OpenSession(FileName) != nullptr; });
}

TIModuleInterface* ToolServicesObject::GetModuleInterface(const std::string& FileName) {
    return Run("GetModuleInterface", Quote(FileName), static_cast<TIModuleInterface*>(nullptr),
               [&]() -> TIModuleInterface* {
                   ModuleSession* Session = H.OpenSession(FileName);
                   // Each answer counts one more reference, so asking twice for the same open file
                   // calls for two releases.
                   return Session ? H.HandOut(H.ModuleFor(*Session)) : nullptr;
               });
}

TIMainMenuIntf* ToolServicesObject::GetMainMenu() {
    return Run("GetMainMenu", "", static_cast<TIMainMenuIntf*>(nullptr),
               [&]() -> TIMainMenuIntf* { return H.MenuBar ? H.HandOut(H.MainMenu) : nullptr; });
}

bool ToolServicesObject::AddNotifier(TIAddInNotifier* AddInNotifier) {
    return Run("AddNotifier", H.TheJournal.Identity(AddInNotifier, "TIAddInNotifier"), false, [&] {
        if (!AddInNotifier)
            return false;
        H.AddInNotifiers.Add(AddInNotifier);
        return true;
    });
}

bool ToolServicesObject::RemoveNotifier(TIAddInNotifier* AddInNotifier) {
    return Run("RemoveNotifier", H.TheJournal.Identity(AddInNotifier, "TIAddInNotifier"), false,
               [&] {
                   bool Removed = H.AddInNotifiers.Remove(AddInNotifier);
                   // The identity is dropped only after a removal that succeeded, so a refused
                   // call leaves the notifier's label as it was. The argument text above was made
                   // before the body ran, and so still carries that label.
                   if (Removed)
                       H.TheJournal.ForgetIdentity(AddInNotifier);
                   return Removed;
               });
}

void ToolServicesObject::RaiseException(const std::string& Message) {
    // Nothing is thrown here in spite of the name: the message is reported and the call returns to
    // the add-in as usual.
    RunVoid("RaiseException", Quote(Message), [&] { H.ReportError(Message); });
}

// --- TIMainMenuIntf

MainMenuObject::MainMenuObject(HostImpl& AHost) : HostObject(AHost, "TIMainMenuIntf") {}

TIMenuItemIntf* MainMenuObject::GetMenuItems() {
    return Run("GetMenuItems", "", static_cast<TIMenuItemIntf*>(nullptr), [&]() -> TIMenuItemIntf* {
        return H.MenuBar ? H.HandOut(H.ObjectFor(H.MenuBar.get())) : nullptr;
    });
}

TIMenuItemIntf* MainMenuObject::FindMenuItem(const std::string& Name) {
    return Run("FindMenuItem", Quote(Name), static_cast<TIMenuItemIntf*>(nullptr),
               [&]() -> TIMenuItemIntf* {
                   // Items can be inserted without a name, so an empty name identifies none of
                   // them and is turned away before the search.
                   if (!H.MenuBar || Name.empty())
                       return nullptr;
                   MenuItem* Found = H.MenuBar->Find(Name);
                   return Found ? H.HandOut(H.ObjectFor(Found)) : nullptr;
               });
}

// --- TIMenuItemIntf

MenuItemObject::MenuItemObject(HostImpl& AHost, MenuItem* AItem)
    : DescribedObject(AHost, "TIMenuItemIntf", AItem->Name.empty() ? "menu bar" : AItem->Name),
      Item(AItem) {}

int MenuItemObject::GetIndex() {
    // Without an item behind the object there is no position to give, and -1 cannot be mistaken
    // for the first place, 0.
    return Run("GetIndex", "", -1, [&] { return Item ? Item->Index() : -1; });
}

TIMenuItemIntf* MenuItemObject::GetParent() {
    return Run("GetParent", "", static_cast<TIMenuItemIntf*>(nullptr), [&]() -> TIMenuItemIntf* {
        // The menu bar is the root of the tree and has no parent, so walking up from an item ends
        // here with none.
        if (!Item || !Item->Parent())
            return nullptr;
        return H.HandOut(H.ObjectFor(Item->Parent()));
    });
}

TIMenuItemIntf* MenuItemObject::InsertItem(int Index, const std::string& Caption,
                                           const std::string& Name, const std::string& Hint,
                                           int ShortCut, int Context, int GroupIndex,
                                           TIMenuFlags Flags, TIMenuClickEvent EventHandler) {
    // This text must be made before the body runs, because the body moves EventHandler into the
    // new item and the test for "proc" or "nil" needs it still in place.
    std::string Arguments = std::to_string(Index) + ", " + Quote(Caption) + ", " + Quote(Name) +
                            ", " + Quote(Hint) + ", " + std::to_string(ShortCut) + ", " +
                            std::to_string(Context) + ", " + std::to_string(GroupIndex) + ", " +
                            std::to_string(Flags) + ", " + (EventHandler ? "proc" : "nil");
    return Run("InsertItem", Arguments, static_cast<TIMenuItemIntf*>(nullptr),
               [&]() -> TIMenuItemIntf* {
                   if (!Item)
                       return nullptr;
                   auto New = std::make_unique<MenuItem>(Caption, Name);
                   New->Hint = Hint;
                   New->ShortCut = ShortCut;
                   New->Context = Context;
                   New->GroupIndex = GroupIndex;
                   New->Flags = Flags;
                   New->OnClick = std::move(EventHandler);
                   New->FromAddIn = true;
                   // The menu tree takes over the item and the plain pointer is only borrowed from
                   // it. The event follows the insertion, so a program that redraws on it finds
                   // the new item already there.
                   MenuItem* Inserted = Item->Insert(Index, std::move(New));
                   if (H.Front.Events.OnMenuChanged)
                       H.Front.Events.OnMenuChanged();
                   return H.HandOut(H.ObjectFor(Inserted));
               });
}

bool MenuItemObject::DestroyMenuItem() {
    return Run("DestroyMenuItem", "", false, [&] {
        // The menu bar itself has no parent and so cannot be destroyed through this call.
        if (!Item || !Item->Parent())
            return false;
        return H.RemoveMenuItem(Item);
    });
}

// --- TIModuleInterface

ModuleObject::ModuleObject(HostImpl& AHost, ModuleSession& ASession)
    : DescribedObject(AHost, "TIModuleInterface", ASession.FileName), Session(ASession) {}

TIEditorInterface* ModuleObject::GetEditorInterface() {
    return Run("GetEditorInterface", "", static_cast<TIEditorInterface*>(nullptr),
               [&]() -> TIEditorInterface* {
                   // A session in the Closing state already answers none here, although
                   // RemoveNotifier still works in that state.
                   if (Session.St != ModuleSession::State::Open)
                       return nullptr;
                   return H.HandOut(H.EditorFor(Session));
               });
}

TIFormInterface* ModuleObject::GetFormInterface() {
    return Run("GetFormInterface", "", static_cast<TIFormInterface*>(nullptr),
               [&]() -> TIFormInterface* {
                   // The project file's session has no unit, so OwnUnit is tested before its form
                   // is looked at. A unit without a form answers none as well.
                   if (Session.St != ModuleSession::State::Open || !Session.OwnUnit ||
                       !Session.OwnUnit->Form)
                       return nullptr;
                   return H.HandOut(H.FormFor(Session));
               });
}

bool ModuleObject::ShowSource() {
    return Run("ShowSource", "", false, [&] {
        if (Session.St != ModuleSession::State::Open)
            return false;
        // The event is optional. The answer is true for an open module even when no program
        // listens.
        if (H.Front.Events.OnShowSource)
            H.Front.Events.OnShowSource(Session.FileName);
        return true;
    });
}

bool ModuleObject::ShowForm() {
    return Run("ShowForm", "", false, [&] {
        if (Session.St != ModuleSession::State::Open || !Session.OwnUnit || !Session.OwnUnit->Form)
            return false;
        // The form becomes the active one before the event goes out, so a listener that asks the
        // host finds it active already.
        H.SetActiveForm(Session.OwnUnit);
        if (H.Front.Events.OnShowForm)
            H.Front.Events.OnShowForm(Session.FileName);
        return true;
    });
}

bool ModuleObject::AddNotifier(TIModuleNotifier* Notifier) {
    return Run("AddNotifier", H.TheJournal.Identity(Notifier, "TIModuleNotifier"), false, [&] {
        // Notifiers can join only while the module is open; a closing one lets them leave but
        // takes no new ones.
        if (!Notifier || Session.St != ModuleSession::State::Open)
            return false;
        Session.Notifiers.Add(Notifier);
        return true;
    });
}

bool ModuleObject::RemoveNotifier(TIModuleNotifier* Notifier) {
    // Also while the module is being deleted: its notifiers leave from inside ncModuleDeleted.
    return Run("RemoveNotifier", H.TheJournal.Identity(Notifier, "TIModuleNotifier"), false, [&] {
        // The state is tested first, so once the session is closed its list is not touched and the
        // answer is false.
        bool Removed =
            Session.St != ModuleSession::State::Closed && Session.Notifiers.Remove(Notifier);
        if (Removed)
            H.TheJournal.ForgetIdentity(Notifier);
        return Removed;
    });
}

// --- TIEditorInterface

EditorObject::EditorObject(HostImpl& AHost, ModuleSession& ASession)
    : DescribedObject(AHost, "TIEditorInterface", ASession.FileName), Session(ASession) {}

std::string EditorObject::FileName() {
    return Run("FileName", "", std::string(), [&] {
        // The session keeps its file name after closing, so the state has to be tested to answer
        // an empty name then.
        return Session.St == ModuleSession::State::Open ? Session.FileName : std::string();
    });
}

// --- TIFormInterface

FormObject::FormObject(HostImpl& AHost, ModuleSession& ASession)
    : DescribedObject(AHost, "TIFormInterface", ASession.FileName), Session(ASession) {}

TIComponentInterface* FormObject::GetFormComponent() {
    return Run("GetFormComponent", "", static_cast<TIComponentInterface*>(nullptr),
               [&]() -> TIComponentInterface* {
                   // OwnUnit is not tested for null here: GetFormInterface hands out a form object
                   // only for a session that has a unit.
                   if (Session.St != ModuleSession::State::Open || !Session.OwnUnit->Form)
                       return nullptr;
                   return H.HandOut(H.ComponentFor(Session, *Session.OwnUnit->Form));
               });
}

TIComponentInterface* FormObject::GetComponentFromHandle(TComponentHandle ComponentHandle) {
    return Run("GetComponentFromHandle", H.TheJournal.HandleLabel(ComponentHandle),
               static_cast<TIComponentInterface*>(nullptr), [&]() -> TIComponentInterface* {
                   if (Session.St != ModuleSession::State::Open)
                       return nullptr;
                   const IndexEntry* Entry = H.Lookup(ComponentHandle);
                   // The index covers the components of all open forms, so a valid handle may
                   // belong to another unit. Such a handle answers none rather than a component
                   // tied to the wrong session.
                   if (!Entry || Entry->Owner != Session.OwnUnit)
                       return nullptr;
                   return H.HandOut(H.ComponentFor(Session, *Entry->Comp));
               });
}

TIComponentInterface* FormObject::GetCreateParent() {
    return Run("GetCreateParent", "", static_cast<TIComponentInterface*>(nullptr),
               [&]() -> TIComponentInterface* {
                   if (Session.St != ModuleSession::State::Open || !Session.OwnUnit->Form)
                       return nullptr;
                   Component* Parent = H.CreateParent(*Session.OwnUnit);
                   return Parent ? H.HandOut(H.ComponentFor(Session, *Parent)) : nullptr;
               });
}

// --- TIComponentInterface

ComponentObject::ComponentObject(HostImpl& AHost, ModuleSession& ASession, Component& AComp)
    : HostObject(AHost, "TIComponentInterface"), Session(ASession), Handle(AComp.Handle()),
      FComp(&AComp), FSeen(AHost.Index.Changes()), FMadeFor(&AComp) {}

// Copies the name and type the object was made with. It has to run before the component is renamed
// or destroyed, since until then FMadeFor points at the live component and Detail reads from it.
void ComponentObject::KeepMadeWith() {
    if (!FMadeFor)
        return;
    // The copy lives in the host's arena, so it lasts as long as this object. Clearing FMadeFor
    // afterwards makes later calls do nothing: after renames from Button1 to OK to Go, the kept
    // name is still Button1.
    FMadeWith = H.MadeWiths.Make(MadeWith{FMadeFor->Name, FMadeFor->Type});
    FMadeFor = nullptr;
}

// Being a free function, this can be called by code that knows ComponentObject only from a forward
// declaration.
void KeepMadeWith(ComponentObject& Object) {
    Object.KeepMadeWith();
}

// Describes the component as it was when the object was made, from the live component or from the
// kept copy. Without a name the type stands alone, as in "TButton in a.pas".
std::string ComponentObject::Detail() const {
    const std::string& Name = FMadeFor ? FMadeFor->Name : FMadeWith->Name;
    const std::string& Type = FMadeFor ? FMadeFor->Type : FMadeWith->Type;
    return (Name.empty() ? Type : Name + ": " + Type) + " in " + Session.FileName;
}

// Looks the component up afresh by its handle and stores the result with the index's change count.
// The cached pointer can be trusted only while that count stands still, since any change may mean
// that the component is gone.
Component* ComponentObject::ResolveAgain() const {
    if (Session.St != ModuleSession::State::Open)
        return nullptr;
    const IndexEntry* Entry = H.Lookup(Handle);
    // None is stored too, when the handle has left the index or stands under another unit.
    FComp = Entry && Entry->Owner == Session.OwnUnit ? Entry->Comp : nullptr;
    FSeen = H.Index.Changes();
    return FComp;
}

std::string ComponentObject::GetComponentType() {
    return Run("GetComponentType", "", std::string(), [&] {
        Component* Comp = Resolve();
        return Comp ? Comp->Type : std::string();
    });
}

TComponentHandle ComponentObject::GetComponentHandle() {
    // The kept handle outlives its component, so it is given only while the component resolves.
    // The formatter writes a label for it in place of the raw pointer.
    return RunFormatted(
        "GetComponentHandle", "", TComponentHandle(nullptr),
        [&]() -> TComponentHandle { return Resolve() ? Handle : nullptr; },
        [&](TComponentHandle Value) { return H.TheJournal.HandleLabel(Value); });
}

bool ComponentObject::IsTControl() {
    return Run("IsTControl", "", false, [&] {
        Component* Comp = Resolve();
        return Comp && Comp->Control;
    });
}

bool ComponentObject::GetPropValueByName(const std::string& Name, std::string& Value) {
    // The formatter runs on the body's answer and reads Value, so the text found is shown along
    // with true. When the answer is false, Value keeps what the caller had in it.
    return RunFormatted(
        "GetPropValueByName", [&] { return Quote(Name); }, false,
        [&] {
            Component* Comp = Resolve();
            if (!Comp)
                return false;
            // The name is a field of the component and not one of its listed properties, so it is
            // answered before the search. It is the present name, not the one the object was made
            // with.
            if (SameName(Name, "Name")) {
                Value = Comp->Name;
                return true;
            }
            const Property* Found = Comp->FindProperty(Name);
            if (!Found)
                return false;
            Value = Found->Value;
            return true;
        },
        [&](bool Found) { return Found ? "true, " + Quote(Value) : std::string("false"); });
}

bool ComponentObject::SetPropByName(const std::string& Name, const std::string& Value) {
    return Run("SetPropByName", Quote(Name) + ", " + Quote(Value), false, [&] {
        Component* Comp = Resolve();
        if (!Comp)
            return false;
        // A name goes through Rename, which checks it against the form's other names and reports
        // it as a rename, not as a property change.
        if (SameName(Name, "Name"))
            return H.Rename(*Session.OwnUnit, *Comp, Value);
        // SetProperty answers why it refused, and an empty text means the value was set. The
        // add-in sees only true or false; the reason goes no further.
        return H.SetProperty(*Session.OwnUnit, *Comp, Name, Value).empty();
    });
}

bool ComponentObject::GetChildren(void* Param, TGetChildCallback Proc) {
    auto Arguments = [&] {
        return ParamText(Param) + ", " + ProcText(reinterpret_cast<const void*>(Proc));
    };
    return Run("GetChildren", Arguments, false, [&] {
        Component* Comp = Resolve();
        if (!Comp || !Proc)
            return false;
        // Having no children is a success without a callback, unlike a missing component or a null
        // callback, which answer false.
        if (Comp->Children.empty())
            return true;
        // The children as they are now, by handle, so that a callback
        // changing the form cannot leave us on a component that is gone; the
        // host's own stack holds them, as these calls nest as deep as the form.
        auto& Stack = H.ChildStack;
        // Each walk owns the part of the stack from its Base up. If a form with three children is
        // walked from 0 to 3 and the callback walks a child with two, the inner walk uses 3 to 5
        // and then cuts the stack back to 3.
        const std::size_t Base = Stack.size();
        // The destructor cuts the stack back on each way out, also when the callback throws;
        // otherwise the leftover steps would stay below later walks.
        struct Unwind {
            std::vector<HostImpl::ChildStep>& Stack;
            std::size_t Base;
            ~Unwind() { Stack.resize(Base); }
        } KeepStack{Stack, Base};
        for (const auto& Child : Comp->Children)
            Stack.push_back({Child->Handle(), Child.get()});
        // The end is fixed before the first callback, as nested walks push their own steps above
        // it. Steps are reached by position, because such a push may move the vector's storage.
        const std::size_t End = Stack.size();
        // The form's components are all in the index under its unit: while
        // the index stands still, each child is still where it was.
        const std::uint64_t Seen = H.Index.Changes();
        for (std::size_t At = Base; At < End; ++At) {
            // A callback may close the file. The walk then stops, as its unit may be gone, but the
            // answer is still true.
            if (Session.St != ModuleSession::State::Open)
                break;
            Component* Child = Stack[At].Comp;
            // Seen is not renewed, so after a change the remaining children are looked up by
            // handle and the stored pointers are no longer used. A child deleted meanwhile is
            // skipped, and one added meanwhile is not visited.
            if (H.Index.Changes() != Seen) {
                const IndexEntry* Entry = H.Lookup(Stack[At].Handle);
                if (!Entry || Entry->Owner != Session.OwnUnit)
                    continue;
                Child = Entry->Comp;
            }
            // Each child handed to the callback counts a reference of its own, which is the
            // add-in's to release, even for the child at which it stops the walk.
            if (!Proc(Param, H.HandOut(H.ComponentFor(Session, *Child))))
                break;
        }
        return true;
    });
}

bool ComponentObject::Select() {
    return Run("Select", "", false, [&] {
        Component* Comp = Resolve();
        if (!Comp)
            return false;
        H.Select(*Session.OwnUnit, *Comp);
        return true;
    });
}

bool ComponentObject::Focus() {
    return Run("Focus", "", false, [&] {
        Component* Comp = Resolve();
        if (!Comp)
            return false;
        // The selection is made first, so the program that moves the keyboard to the form finds
        // this component already selected.
        H.Select(*Session.OwnUnit, *Comp);
        if (H.Front.Events.OnFocusForm)
            H.Front.Events.OnFocusForm(Session.FileName);
        return true;
    });
}

bool ComponentObject::Delete() {
    return Run("Delete", "", false, [&] {
        Component* Comp = Resolve();
        if (!Comp)
            return false;
        // Comp may be gone once this returns and must not be used after it. This object itself
        // remains, as the host owns it.
        return H.Delete(*Session.OwnUnit, *Comp, true);
    });
}

} // namespace hostcore
