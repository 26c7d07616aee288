// The host objects of the expert interface. Every operation is journaled, may
// carry an injected fault, and acts on the model through HostImpl.
#pragma once

#include "host/core/hostimpl.h"

#include <stdexcept>
#include <type_traits>

namespace hostcore {

// An object is made for every component the add-in is handed, so making one
// copies no strings: the interface is a literal, and the label and the
// ledger's description are put together only when a journal or report asks.
class ObjectBase : public LedgerSubject {
public:
    // AInterface is a string literal (it is kept, not copied).
    ObjectBase(HostImpl& AHost, const char* AInterface);
    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;
    virtual ~ObjectBase() = default;

    HostImpl& H;
    const char* const Interface;
    const int Number; // among the objects of its interface, from 1

    // INTERFACE#N
    std::string Label() const { return Interface + ("#" + std::to_string(Number)); }
    // LABEL (DETAIL), or LABEL without a detail.
    std::string LedgerDescription() const override;

protected:
    // What the object stands for, as it was when the object was made.
    virtual std::string Detail() const { return {}; }

    int CountAddRef();
    int CountRelease();

    static std::string AnswerText(bool Value) { return BoolText(Value); }
    static std::string AnswerText(int Value) { return std::to_string(Value); }
    static std::string AnswerText(TWindowHandle Value) { return std::to_string(Value); }
    static std::string AnswerText(const std::string& Value) { return Quote(Value); }
    static std::string AnswerText(TComponentHandle) = delete;
    template <class T>
    static std::enable_if_t<std::is_base_of_v<TInterface, T>, std::string> AnswerText(T* Value) {
        if (!Value)
            return "nil";
        return dynamic_cast<ObjectBase*>(Value)->Label();
    }

    // Journals the call, applies an injected fault (answering NoneValue for a
    // "none" fault), runs Body and journals its answer.
    // Arguments is the text, or what makes it when the call is journaled.
    template <class R, class A, class F>
    R Run(const char* Operation, const A& Arguments, R NoneValue, F Body) {
        return RunFormatted(Operation, Arguments, NoneValue, Body,
                            [](const R& Value) { return AnswerText(Value); });
    }
    template <class R, class A, class F, class Fmt>
    R RunFormatted(const char* Operation, const A& Arguments, R NoneValue, F Body, Fmt Format) {
        if (!H.TheJournal.Recording() && !H.TheFaults.Any())
            return Body();
        return RunJournaled(Operation, Arguments, NoneValue, Body, Format);
    }
    // Out of line: a call that nothing watches keeps a small frame, which
    // matters where the add-in's callbacks nest as deep as the form.
    template <class R, class A, class F, class Fmt>
    [[gnu::noinline]] R RunJournaled(const char* Operation, const A& Arguments, R NoneValue,
                                     F& Body, Fmt& Format) {
        std::string Text;
        if constexpr (std::is_invocable_v<const A&>)
            Text = Arguments();
        else
            Text = Arguments;
        std::size_t Ticket =
            H.TheJournal.Begin({Interface, Label(), Operation, std::move(Text), {}, false});
        std::string Message;
        switch (H.TheFaults.Check(std::string(Interface) + "." + Operation, Message)) {
        case Faults::Action::Raise:
            H.TheJournal.Answer(Ticket, "raise " + Quote(Message));
            throw std::runtime_error(Message);
        case Faults::Action::None:
            H.TheJournal.Answer(Ticket, Format(NoneValue));
            return NoneValue;
        case Faults::Action::Proceed:
            break;
        }
        try {
            R Result = Body();
            H.TheJournal.Answer(Ticket, Format(Result));
            return Result;
        } catch (const std::exception& E) {
            H.TheJournal.Answer(Ticket, "raise " + Quote(E.what()));
            throw;
        }
    }
    template <class A, class F> void RunVoid(const char* Operation, const A& Arguments, F Body) {
        RunFormatted(
            Operation, Arguments, false,
            [&] {
                Body();
                return true;
            },
            [](bool) { return std::string("void"); });
    }
};

template <class Intf> class HostObject : public Intf, public ObjectBase {
public:
    HostObject(HostImpl& AHost, const char* AInterface) : ObjectBase(AHost, AInterface) {}
    ~HostObject() override = default;

    int AddRef() override { return CountAddRef(); }
    int Release() override { return CountRelease(); }
    int GetVersion() override {
        return Run("GetVersion", "", 0, [] { return 2; });
    }
};

// An object whose detail is fixed when it is made: a file, a menu item.
template <class Intf> class DescribedObject : public HostObject<Intf> {
public:
    DescribedObject(HostImpl& AHost, const char* AInterface, std::string ADetail)
        : HostObject<Intf>(AHost, AInterface), FDetail(std::move(ADetail)) {}

protected:
    std::string Detail() const override { return FDetail; }

private:
    const std::string FDetail;
};

class ToolServicesObject : public HostObject<TIToolServices> {
public:
    explicit ToolServicesObject(HostImpl& AHost);
    bool OpenFile(const std::string& FileName) override;
    TWindowHandle GetParentHandle() override;
    std::string GetProjectName() override;
    bool EnumProjectUnits(TProjectEnumProc EnumProc, void* Param) override;
    bool IsFileOpen(const std::string& FileName) override;
    TIModuleInterface* GetModuleInterface(const std::string& FileName) override;
    TIMainMenuIntf* GetMainMenu() override;
    bool AddNotifier(TIAddInNotifier* AddInNotifier) override;
    bool RemoveNotifier(TIAddInNotifier* AddInNotifier) override;
    void RaiseException(const std::string& Message) override;
};

class MainMenuObject : public HostObject<TIMainMenuIntf> {
public:
    explicit MainMenuObject(HostImpl& AHost);
    TIMenuItemIntf* GetMenuItems() override;
    TIMenuItemIntf* FindMenuItem(const std::string& Name) override;
};

class MenuItemObject : public DescribedObject<TIMenuItemIntf> {
public:
    MenuItemObject(HostImpl& AHost, MenuItem* AItem);
    int GetIndex() override;
    TIMenuItemIntf* GetParent() override;
    TIMenuItemIntf* InsertItem(int Index, const std::string& Caption, const std::string& Name,
                               const std::string& Hint, int ShortCut, int Context, int GroupIndex,
                               TIMenuFlags Flags, TIMenuClickEvent EventHandler) override;
    bool DestroyMenuItem() override;

    MenuItem* Item; // none once the item has left the menu
};

class ModuleObject : public DescribedObject<TIModuleInterface> {
public:
    ModuleObject(HostImpl& AHost, ModuleSession& ASession);
    TIEditorInterface* GetEditorInterface() override;
    TIFormInterface* GetFormInterface() override;
    bool ShowSource() override;
    bool ShowForm() override;
    bool AddNotifier(TIModuleNotifier* Notifier) override;
    bool RemoveNotifier(TIModuleNotifier* Notifier) override;

    ModuleSession& Session;
};

class EditorObject : public DescribedObject<TIEditorInterface> {
public:
    EditorObject(HostImpl& AHost, ModuleSession& ASession);
    std::string FileName() override;

    ModuleSession& Session;
};

class FormObject : public DescribedObject<TIFormInterface> {
public:
    FormObject(HostImpl& AHost, ModuleSession& ASession);
    TIComponentInterface* GetFormComponent() override;
    TIComponentInterface* GetComponentFromHandle(TComponentHandle ComponentHandle) override;
    TIComponentInterface* GetCreateParent() override;

    ModuleSession& Session;
};

class ComponentObject : public HostObject<TIComponentInterface> {
public:
    ComponentObject(HostImpl& AHost, ModuleSession& ASession, Component& AComp);
    std::string GetComponentType() override;
    TComponentHandle GetComponentHandle() override;
    bool IsTControl() override;
    bool GetPropValueByName(const std::string& Name, std::string& Value) override;
    bool SetPropByName(const std::string& Name, const std::string& Value) override;
    bool GetChildren(void* Param, TGetChildCallback Proc) override;
    bool Select() override;
    bool Focus() override;
    bool Delete() override;

    ModuleSession& Session;
    const TComponentHandle Handle;

    // Keeps the name and type the object was made with, before its component
    // is renamed or goes, or another session's object takes the component
    // over; until then they are read from the component itself.
    void KeepMadeWith();

protected:
    std::string Detail() const override;

private:
    // The component while its module is open and the designer has it.
    Component* Resolve() const {
        if (Session.St == ModuleSession::State::Open && FSeen == H.Index.Changes())
            return FComp;
        return ResolveAgain();
    }
    Component* ResolveAgain() const;
    // The index's answer for Handle, kept while the index has not changed
    // since: an add-in asks a component several things in a row.
    mutable Component* FComp;
    mutable std::uint64_t FSeen;
    // What the object was made for, as it was then: the component itself
    // while it is unchanged, else a copy. Only a report reads it, and a
    // listing makes an object for every component, so no copy is made
    // until one is needed.
    const Component* FMadeFor;
    const MadeWith* FMadeWith = nullptr;
};

// Inline: a listing asks for one for every component.
inline ComponentObject* HostImpl::ComponentFor(ModuleSession& Session, Component& Comp) {
    if (Comp.Object && &Comp.Object->Session == &Session)
        return Comp.Object;
    if (Comp.Object)
        Comp.Object->KeepMadeWith();
    Comp.Object = ComponentObjects.Make(*this, Session, Comp);
    return Comp.Object;
}

template <class T> T* HostImpl::HandOut(T* Object) {
    if (Object)
        Ledger::Acquire(*Object);
    return Object;
}

} // namespace hostcore
