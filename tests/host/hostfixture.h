// Small add-in objects living in the test, and the fixtures the host tests share.
#pragma once

#include "host/core/host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace hosttest {

using namespace hostcore;

// Records what the host reports, as "Notify(0)" and "Renamed(Old, New)", with
// the handle of each rename in Handles.
class RecordingModuleNotifier : public TIModuleNotifier {
public:
    ~RecordingModuleNotifier() override = default;

    void Notify(TNotifyCode NotifyCode) override {
        Events.push_back("Notify(" + std::to_string(NotifyCode) + ")");
        if (OnNotify)
            OnNotify(NotifyCode);
    }
    void ComponentRenamed(TComponentHandle ComponentHandle, const std::string& OldName,
                          const std::string& NewName) override {
        Events.push_back("Renamed(" + OldName + ", " + NewName + ")");
        Handles.push_back(ComponentHandle);
        if (OnRenamed)
            OnRenamed(ComponentHandle, OldName, NewName);
    }
    void Forget() {
        OnNotify = nullptr;
        OnRenamed = nullptr;
    }

    std::vector<std::string> Events;
    std::vector<TComponentHandle> Handles;
    std::function<void(TNotifyCode)> OnNotify;
    std::function<void(TComponentHandle, const std::string&, const std::string&)> OnRenamed;
};

class RecordingAddInNotifier : public TIAddInNotifier {
public:
    ~RecordingAddInNotifier() override = default;

    void FileNotification(TFileNotification NotifyCode, const std::string& FileName,
                          bool& Cancel) override {
        Events.push_back(std::to_string(NotifyCode) + " " + FileName);
        if (OnNotification)
            OnNotification(NotifyCode, FileName, Cancel);
    }

    void Forget() { OnNotification = nullptr; }

    std::vector<std::string> Events;
    std::function<void(TFileNotification, const std::string&, bool&)> OnNotification;
};

// What the host's enumeration gives, a line a component in the designer's
// order, indented two blanks a level: its name, or with WithTypes "Name:
// Type" and " control" after each the host takes for a control.
struct Listing {
    std::vector<std::string> Lines;
    bool WithTypes = false;
    int Depth = 0;
};

// The GetChildren callback filling a Listing, going down into each child.
inline bool ListChild(void* Param, TIComponentInterface* Component) {
    TRef<TIComponentInterface> Child(Component);
    auto& L = *static_cast<Listing*>(Param);
    std::string Line(std::size_t(L.Depth) * 2, ' ');
    std::string Name;
    Child->GetPropValueByName("Name", Name);
    Line += Name;
    if (L.WithTypes)
        Line += ": " + Child->GetComponentType() + (Child->IsTControl() ? " control" : "");
    L.Lines.push_back(Line);
    ++L.Depth;
    Child->GetChildren(Param, ListChild);
    --L.Depth;
    return true;
}

// A project with a form that has nested controls, non-visual components and a
// menu, a unit without a form and a second, bare form.
inline Project DemoProject() {
    Project P("/p/Demo.qpr", "Demo");
    P.AddUnit(
        "/p/Main.src", "Main", "MainForm",
        C("MainForm: TMainForm", {{"Width", "400"}},
          {C("Panel1: TPanel", {{"Left", "8"}},
             {C("OkButton: TButton", {{"Caption", "'OK'"}}),
              C("Inner: TPanel", {}, {C("Label1: TLabel")})}),
           C("Timer1: TTimer"),
           C("MainMenu1: TMainMenu", {}, {C("File1: TMenuItem", {}, {C("Open1: TMenuItem")})}),
           C("Edit1: TEdit")}),
        "unit Main;");
    P.AddUnit("/p/Util.src", "Util");
    P.AddUnit("/p/Other.src", "Other", "OtherForm");
    return P;
}

// A host with the demo project open, and notifiers that outlive it. The hooks
// are dropped before the host closes the project at its end, since they may
// refer to the test's locals.
class HostTest : public testing::Test {
protected:
    void SetUp() override { H.OpenProject(DemoProject()); }
    void TearDown() override {
        AddIn.Forget();
        ModA.Forget();
        ModB.Forget();
    }

    TIToolServices* Tools() { return H.ToolServices(); }
    Component* Find(const std::string& FileName, const std::string& Name) {
        Unit* U = H.FindUnit(FileName);
        return U && U->Form ? U->Form->FindByName(Name) : nullptr;
    }
    TRef<TIModuleInterface> Module(const std::string& FileName) {
        return TRef<TIModuleInterface>(Tools()->GetModuleInterface(FileName));
    }

    RecordingAddInNotifier AddIn;
    RecordingModuleNotifier ModA;
    RecordingModuleNotifier ModB;
    Host H;
};

// The demo project with its main form open in the designer, its module's
// notifiers recorded by ModA.
class MainFormTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        Tools()->OpenFile("/p/Main.src");
        Main = Module("/p/Main.src");
        Main->AddNotifier(&ModA);
        Form.Reset(Main->GetFormInterface());
    }
    void TearDown() override {
        Form.Reset();
        Main.Reset();
        HostTest::TearDown();
    }
    TRef<TIComponentInterface> Comp(const std::string& Name) {
        return TRef<TIComponentInterface>(
            Form->GetComponentFromHandle(Find("/p/Main.src", Name)->Handle()));
    }

    TRef<TIModuleInterface> Main;
    TRef<TIFormInterface> Form;
};

} // namespace hosttest
