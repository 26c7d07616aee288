// Undo and redo in the designer, per form: each kind of change taken back and
// made again as the module's notifiers see it, the form's changed state, the
// history's end at a new change and at the unit's close; property values and
// form names as the designer takes them; the active form as a stack.
#include "hostfixture.h"

#include <set>

namespace hosttest {
namespace {

class UndoTest : public MainFormTest {
protected:
    // The form as an enumeration lists it, with types and property values.
    std::vector<std::string> Shape() {
        std::vector<std::string> Lines;
        Unit* U = H.FindUnit("/p/Main.src");
        for (Component* Each : U->Form->PreOrder()) {
            std::string Line =
                std::string(std::size_t(Depth(Each)) * 2, ' ') + Each->Name + ": " + Each->Type;
            for (const Property& P : Each->Properties)
                Line += " " + P.Name + "=" + P.Value;
            Lines.push_back(Line);
        }
        return Lines;
    }
    static int Depth(const Component* C) {
        int D = 0;
        for (; C->Parent(); C = C->Parent())
            ++D;
        return D;
    }
    bool Changed() { return H.FormChanged("/p/Main.src"); }
    std::string CreateParentName() {
        TRef<TIComponentInterface> Parent(Form->GetCreateParent());
        std::string Name;
        if (Parent)
            Parent->GetPropValueByName("Name", Name);
        return Name;
    }
};

// A deletion undone puts the subtree back where it was, every property with
// it, reported in pre-order as additions with handles never seen before, each
// already known and GetCreateParent answering its container; redone, it goes
// again as a deletion does.
TEST_F(UndoTest, ADeletionUndoneComesBackInPreOrderWithHandlesOfItsOwn) {
    const std::vector<std::string> Before = Shape();
    std::set<TComponentHandle> Old;
    for (Component* Each : Find("/p/Main.src", "Panel1")->PreOrder())
        Old.insert(Each->Handle());
    H.DesignerDelete("Panel1");
    ModA.Events.clear();
    ModA.Handles.clear();
    std::vector<std::string> Seen;
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string&, const std::string& NewName) {
        TRef<TIComponentInterface> Added(Form->GetComponentFromHandle(Handle));
        Seen.push_back(NewName + (Added ? " known" : " unknown") + " in " + CreateParentName());
    };
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(, Panel1)", "Renamed(, OkButton)",
                                                     "Renamed(, Inner)", "Renamed(, Label1)"}));
    EXPECT_EQ(Seen,
              (std::vector<std::string>{"Panel1 known in MainForm", "OkButton known in Panel1",
                                        "Inner known in Panel1", "Label1 known in Inner"}));
    for (TComponentHandle Handle : ModA.Handles)
        EXPECT_EQ(Old.count(Handle), 0u);
    EXPECT_EQ(Shape(), Before);
    EXPECT_EQ(H.DesignerSelection(), "Panel1");
    EXPECT_FALSE(Changed());

    ModA.OnRenamed = nullptr;
    ModA.Events.clear();
    ASSERT_TRUE(H.DesignerRedo());
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Panel1, )", "Renamed(OkButton, )",
                                                     "Renamed(Inner, )", "Renamed(Label1, )"}));
    EXPECT_EQ(Find("/p/Main.src", "Label1"), nullptr);
    EXPECT_TRUE(Changed());
    EXPECT_FALSE(H.DesignerRedo());
}

class UndoDeletionTest : public UndoTest, public testing::WithParamInterface<const char*> {};

// Whatever is deleted (a container, a control inside one, a menu with its
// items, a menu item, a non-visual component), its undo gives the form back
// as it was, and its redo takes it away again.
TEST_P(UndoDeletionTest, GivesTheFormBackAsItWas) {
    const std::vector<std::string> Before = Shape();
    H.DesignerDelete(GetParam());
    const std::vector<std::string> After = Shape();
    std::size_t Gone = Before.size() - After.size();
    ModA.Events.clear();
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(Shape(), Before);
    EXPECT_EQ(ModA.Events.size(), Gone);
    ASSERT_TRUE(H.DesignerRedo());
    EXPECT_EQ(Shape(), After);
    EXPECT_EQ(ModA.Events.size(), 2 * Gone);
}

INSTANTIATE_TEST_SUITE_P(Components, UndoDeletionTest,
                         testing::Values("Panel1", "Inner", "OkButton", "MainMenu1", "File1",
                                         "Open1", "Timer1", "Edit1"));

// A long run of changes of every kind, undone step by step back to the form
// as read, then redone step by step to the end: each step shows the form as
// it was at that point.
TEST_F(UndoTest, ALongRunOfChangesUndoesAndRedoesStepByStep) {
    std::vector<std::vector<std::string>> States{Shape()};
    unsigned Seed = 20;
    auto Next = [&](unsigned Range) {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 16) % Range;
    };
    int Made = 0;
    for (int Step = 0; Step < 300; ++Step) {
        std::vector<Component*> All = H.FindUnit("/p/Main.src")->Form->PreOrder();
        Component* Pick = All[Next(unsigned(All.size()))];
        const std::string Fresh = "C" + std::to_string(++Made);
        switch (Next(4)) {
        case 0:
            H.DesignerSelect(Pick->Name);
            H.DesignerAdd(Next(2) ? "TPanel" : "TTimer", Fresh);
            break;
        case 1:
            if (!Pick->Parent())
                continue;
            H.DesignerDelete(Pick->Name);
            break;
        case 2:
            H.DesignerRename(Pick->Name, Fresh);
            break;
        default:
            EXPECT_EQ(H.DesignerSet(Pick->Name, Next(2) ? "Left" : "Tag", std::to_string(Step)),
                      "");
            break;
        }
        States.push_back(Shape());
    }
    for (std::size_t At = States.size() - 1; At > 0; --At) {
        ASSERT_TRUE(H.DesignerUndo()) << At;
        ASSERT_EQ(Shape(), States[At - 1]) << "undone back to step " << At - 1;
    }
    EXPECT_FALSE(H.DesignerUndo());
    EXPECT_FALSE(Changed());
    for (std::size_t At = 1; At < States.size(); ++At) {
        ASSERT_TRUE(H.DesignerRedo()) << At;
        ASSERT_EQ(Shape(), States[At]) << "redone to step " << At;
    }
    EXPECT_FALSE(H.DesignerRedo());
}

// Undoing an addition deletes it; redoing it adds it back at its place.
TEST_F(UndoTest, AnAdditionUndoneIsDeletedAndRedoneAddedAgain) {
    H.DesignerSelect("Inner");
    H.DesignerAdd("TButton", "Button2");
    const std::vector<std::string> Added = Shape();
    ModA.Events.clear();
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Button2, )"}));
    EXPECT_EQ(Find("/p/Main.src", "Button2"), nullptr);
    EXPECT_EQ(H.DesignerSelection(), "Inner");
    EXPECT_FALSE(Changed());
    ModA.Events.clear();
    std::string Parent;
    ModA.OnRenamed = [&](TComponentHandle, const std::string&, const std::string&) {
        Parent = CreateParentName();
    };
    ASSERT_TRUE(H.DesignerRedo());
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(, Button2)"}));
    EXPECT_EQ(Parent, "Inner");
    EXPECT_EQ(Shape(), Added);
    EXPECT_EQ(H.DesignerSelection(), "Button2");
}

// A rename undone renames back, the same component, reported as a rename.
TEST_F(UndoTest, ARenameUndoneRenamesBack) {
    TComponentHandle Handle = Find("/p/Main.src", "Timer1")->Handle();
    ASSERT_TRUE(H.DesignerRename("Timer1", "Ticker"));
    ModA.Events.clear();
    ModA.Handles.clear();
    ASSERT_TRUE(H.DesignerUndo());
    ASSERT_TRUE(H.DesignerRedo());
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(ModA.Events,
              (std::vector<std::string>{"Renamed(Ticker, Timer1)", "Renamed(Timer1, Ticker)",
                                        "Renamed(Ticker, Timer1)"}));
    EXPECT_EQ(ModA.Handles, std::vector<TComponentHandle>(3, Handle));
    EXPECT_EQ(Find("/p/Main.src", "Timer1")->Handle(), Handle);
    EXPECT_FALSE(Changed());
}

// A property set undone gives the old value back, or takes a new property
// away; nothing is reported, the form's state follows.
TEST_F(UndoTest, APropertySetUndoneGivesTheOldValueBack) {
    const std::vector<std::string> Before = Shape();
    EXPECT_EQ(H.DesignerSet("Panel1", "left", "16"), "");
    EXPECT_EQ(H.DesignerSet("Panel1", "Caption", "'Hello'"), "");
    EXPECT_EQ(Find("/p/Main.src", "Panel1")->FindProperty("Left")->Value, "16");
    EXPECT_EQ(Find("/p/Main.src", "Panel1")->Properties[0].Name, "Left"); // spelt as it was
    const std::vector<std::string> After = Shape();
    EXPECT_TRUE(Changed());
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(Find("/p/Main.src", "Panel1")->FindProperty("Caption"), nullptr);
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(Shape(), Before);
    EXPECT_FALSE(Changed());
    ASSERT_TRUE(H.DesignerRedo());
    ASSERT_TRUE(H.DesignerRedo());
    EXPECT_EQ(Shape(), After);
    EXPECT_TRUE(ModA.Events.empty());
    // The same value again is no change.
    EXPECT_EQ(H.DesignerSet("Panel1", "Left", "16"), "");
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(Find("/p/Main.src", "Panel1")->FindProperty("Caption"), nullptr);
}

// Name through DesignerSet and SetPropByName is a rename, undone as one.
TEST_F(UndoTest, NameIsSetThroughTheRenameRules) {
    EXPECT_EQ(H.DesignerSet("Timer1", "Name", "Edit1"), "the name is taken by Edit1 (TEdit)");
    EXPECT_EQ(H.DesignerSet("Timer1", "name", "Clock"), "");
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Timer1, Clock)"}));
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_NE(Find("/p/Main.src", "Timer1"), nullptr);
}

TEST_F(UndoTest, TheFormsStateFollowsUndoRedoAndSaves) {
    EXPECT_FALSE(Changed());
    H.DesignerAdd("TTimer", "Timer2");
    H.DesignerAdd("TTimer", "Timer3");
    EXPECT_TRUE(Changed());
    H.FormSaved("/p/Main.src");
    EXPECT_FALSE(Changed());
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_TRUE(Changed());
    ASSERT_TRUE(H.DesignerRedo());
    EXPECT_FALSE(Changed());
    // Back to before the save, then a new change: the saved state is out of reach.
    ASSERT_TRUE(H.DesignerUndo());
    H.DesignerAdd("TTimer", "Timer4");
    EXPECT_TRUE(Changed());
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_TRUE(Changed());
}

TEST_F(UndoTest, ANewChangeDropsWhatCouldBeRedone) {
    H.DesignerAdd("TTimer", "Timer2");
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_TRUE(H.CanRedo());
    H.DesignerRename("Timer1", "Clock");
    EXPECT_FALSE(H.CanRedo());
    EXPECT_FALSE(H.DesignerRedo());
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_FALSE(H.DesignerUndo());
    EXPECT_EQ(Find("/p/Main.src", "Timer2"), nullptr);
}

// Closing the unit drops its history; a form changed before stays changed.
TEST_F(UndoTest, ClosingTheUnitDropsItsHistory) {
    H.DesignerDelete("Edit1");
    Form.Reset();
    Main.Reset();
    ASSERT_TRUE(H.CloseFile("/p/Main.src"));
    ASSERT_TRUE(H.OpenFile("/p/Main.src"));
    EXPECT_FALSE(H.CanUndo());
    EXPECT_FALSE(H.DesignerUndo());
    EXPECT_EQ(Find("/p/Main.src", "Edit1"), nullptr);
    EXPECT_TRUE(Changed());
    EXPECT_FALSE(H.DropChanges("/p/Main.src"));
}

TEST_F(UndoTest, DropChangesGoesBackOrForwardToTheSavedState) {
    const std::vector<std::string> Before = Shape();
    H.DesignerDelete("Panel1");
    H.DesignerRename("Timer1", "Clock");
    EXPECT_TRUE(H.DropChanges("/p/Main.src"));
    EXPECT_EQ(Shape(), Before);
    ASSERT_TRUE(H.DesignerRedo());
    H.FormSaved("/p/Main.src");
    const std::vector<std::string> Saved = Shape();
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_TRUE(H.DropChanges("/p/Main.src"));
    EXPECT_EQ(Shape(), Saved);
}

// Each form has its own history: undo acts on the active form.
TEST_F(UndoTest, EachFormHasItsOwnHistory) {
    H.DesignerAdd("TTimer", "Timer2");
    ASSERT_TRUE(H.OpenFile("/p/Other.src"));
    EXPECT_FALSE(H.DesignerUndo());
    H.DesignerAdd("TTimer", "OtherTimer");
    H.DesignerSelect("OtherForm");
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(Find("/p/Other.src", "OtherTimer"), nullptr);
    EXPECT_NE(Find("/p/Main.src", "Timer2"), nullptr);
    H.DesignerSelect("OtherForm");
    ASSERT_TRUE(H.OpenFile("/p/Main.src"));
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_EQ(Find("/p/Main.src", "Timer2"), nullptr);
}

// A notifier that changes the form inside an undo's reports: the undo ends
// sound, the history goes (it no longer matches the form), the form stays changed.
TEST_F(UndoTest, AChangeInsideAnUndosReportsDropsTheHistory) {
    H.DesignerDelete("Panel1");
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string& OldName, const std::string&) {
        if (OldName.empty() && Find("/p/Main.src", "Inner") &&
            Find("/p/Main.src", "Inner")->Handle() == Handle)
            TRef<TIComponentInterface>(Form->GetComponentFromHandle(Handle))->Delete();
    };
    ASSERT_TRUE(H.DesignerUndo());
    ModA.OnRenamed = nullptr;
    EXPECT_NE(Find("/p/Main.src", "OkButton"), nullptr);
    EXPECT_EQ(Find("/p/Main.src", "Inner"), nullptr);
    EXPECT_EQ(Find("/p/Main.src", "Label1"), nullptr);
    EXPECT_FALSE(H.CanUndo());
    EXPECT_FALSE(H.CanRedo());
    EXPECT_TRUE(Changed());
    // The form is whole: its components can be found and changed again.
    EXPECT_TRUE(H.DesignerRename("OkButton", "Done"));
    EXPECT_TRUE(H.DesignerUndo());
}

TEST_F(UndoTest, AFormReadAfreshHasNoHistory) {
    H.DesignerAdd("TTimer", "Timer2");
    ASSERT_TRUE(H.DesignerUndo());
    H.FormReread("/p/Main.src");
    EXPECT_FALSE(H.CanUndo());
    EXPECT_FALSE(H.CanRedo());
    EXPECT_FALSE(Changed());
}

TEST_F(UndoTest, ForgettingAComponentDropsTheHistory) {
    H.DesignerAdd("TTimer", "Timer2");
    H.DesignerForget("Edit1");
    EXPECT_FALSE(H.CanUndo());
    EXPECT_TRUE(Changed());
}

// While an ordinary addition of a control is reported, GetCreateParent
// answers its container even when the selection says otherwise.
TEST_F(UndoTest, GetCreateParentAnswersTheAddedControlsContainer) {
    std::vector<std::string> Parents;
    ModA.OnRenamed = [&](TComponentHandle, const std::string&, const std::string& NewName) {
        Parents.push_back(NewName + " in " + CreateParentName());
        if (NewName == "Button2")
            H.DesignerSelect("Timer1"); // the selection moves inside the report
    };
    H.DesignerSelect("Label1");
    H.DesignerAdd("TButton", "Button2");
    H.DesignerSelect("Label1");
    H.DesignerAdd("TTimer", "Timer2");
    EXPECT_EQ(Parents, (std::vector<std::string>{"Button2 in Inner", "Timer2 in Inner"}));
}

struct ValueCase {
    const char* Value;
    bool Taken;
};

class PropertyValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(PropertyValueTest, TakesNumbersIdentifiersStringsAndSets) {
    EXPECT_EQ(PropertyValueFault(GetParam().Value).empty(), GetParam().Taken)
        << GetParam().Value << ": " << PropertyValueFault(GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PropertyValueTest,
    testing::Values(ValueCase{"8", true}, ValueCase{"-3", true}, ValueCase{" 12 ", true},
                    ValueCase{"1.5", true}, ValueCase{"2.5E-3", true}, ValueCase{"$FF", true},
                    ValueCase{"clRed", true}, ValueCase{"True", true},
                    ValueCase{"Form1.Panel1", true}, ValueCase{"'it''s'", true},
                    ValueCase{"''", true}, ValueCase{"#13#10", true}, ValueCase{"'a'#13'b'", true},
                    ValueCase{"'a' + 'b'", true}, ValueCase{"[akLeft, akTop]", true},
                    ValueCase{"[]", true}, ValueCase{"", false}, ValueCase{"   ", false},
                    ValueCase{"it's", false}, ValueCase{"'open", false},
                    ValueCase{"[akLeft,", false}, ValueCase{"[1]", false}, ValueCase{"1 2", false},
                    ValueCase{"a b", false}, ValueCase{"'a' +", false}, ValueCase{"#", false},
                    ValueCase{"$", false}, ValueCase{"1e", false}, ValueCase{"10px", false},
                    ValueCase{"(1 2)", false}, ValueCase{"'a'\n'b'", false},
                    ValueCase{"-", false}));

// A value the designer does not take is refused with its reason, through
// the interface too, and changes nothing.
TEST_F(UndoTest, ARefusedValueChangesNothing) {
    EXPECT_EQ(H.DesignerSet("Panel1", "Caption", "'open"), "unterminated string");
    EXPECT_EQ(H.DesignerSet("Panel1", "Left", "1 2"),
              "'1 2' is no number, identifier, quoted string or set");
    EXPECT_NE(H.DesignerSet("Panel1", "1Left", "1"), "");
    TRef<TIComponentInterface> Panel(
        Form->GetComponentFromHandle(Find("/p/Main.src", "Panel1")->Handle()));
    EXPECT_FALSE(Panel->SetPropByName("Caption", "it's"));
    EXPECT_TRUE(Panel->SetPropByName("Caption", "'it''s'"));
    EXPECT_EQ(Find("/p/Main.src", "Panel1")->FindProperty("Caption")->Value, "'it''s'");
    ASSERT_TRUE(H.DesignerUndo());
    EXPECT_FALSE(H.DesignerUndo());
}

struct FormNameCase {
    const char* NewName;
    const char* Fault;
};

// A form's name is also refused when another form of the project has it, or
// when it is the form's own type name.
TEST_F(UndoTest, AFormsNameIsRefusedWhenAnotherFormOrItsTypeHasIt) {
    const FormNameCase Cases[] = {
        {"OtherForm", "the name is taken by the form of Other"},
        {"otherform", "the name is taken by the form of Other"},
        {"TMainForm", "'TMainForm' is the form's own type name"},
        {"tmainform", "'tmainform' is the form's own type name"},
        {"MainForm", ""},
        {"Front", ""},
    };
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    for (const FormNameCase& Case : Cases) {
        const Unit& U = *H.FindUnit("/p/Main.src");
        EXPECT_EQ(H.RenameFault(U, *U.Form, Case.NewName), Case.Fault) << Case.NewName;
        ModA.Events.clear();
        EXPECT_EQ(Root->SetPropByName("Name", Case.NewName), *Case.Fault == 0) << Case.NewName;
        if (*Case.Fault) {
            EXPECT_TRUE(ModA.Events.empty()) << Case.NewName;
        }
    }
    // Another component may be named as a form.
    EXPECT_TRUE(H.DesignerRename("Timer1", "OtherForm"));
}

// The active form is the one opened, shown or selected in last; when its
// unit closes, the one active before it takes its place.
TEST_F(HostTest, TheActiveFormIsAStack) {
    H.AddUnit("/p/Third.src", "Third", "ThirdForm");
    for (const char* File : {"/p/Main.src", "/p/Other.src", "/p/Third.src"})
        ASSERT_TRUE(H.OpenFile(File));
    EXPECT_EQ(H.ActiveForm(), "/p/Third.src");
    H.OpenFile("/p/Other.src");
    H.DesignerSelect("OtherForm");
    {
        TRef<TIModuleInterface> Main = Module("/p/Main.src");
        TRef<TIFormInterface> MainForm(Main->GetFormInterface());
        TRef<TIComponentInterface> Timer(MainForm->GetComponentFromHandle(
            H.FindUnit("/p/Main.src")->Form->FindByName("Timer1")->Handle()));
        EXPECT_TRUE(Timer->Focus());
    }
    EXPECT_EQ(H.ActiveForm(), "/p/Main.src");
    ASSERT_TRUE(H.CloseFile("/p/Main.src"));
    EXPECT_EQ(H.ActiveForm(), "/p/Other.src");
    {
        TRef<TIModuleInterface> Third = Module("/p/Third.src");
        EXPECT_TRUE(Third->ShowForm());
    }
    EXPECT_EQ(H.ActiveForm(), "/p/Third.src");
    ASSERT_TRUE(H.CloseFile("/p/Third.src"));
    EXPECT_EQ(H.ActiveForm(), "/p/Other.src");
    ASSERT_TRUE(H.CloseFile("/p/Other.src"));
    EXPECT_EQ(H.ActiveForm(), "");
}

TEST(MainMenuTest, TheEditMenuUndoesAndRedoesTheActiveForm) {
    Host H;
    H.OpenProject(DemoProject());
    ASSERT_TRUE(H.OpenFile("/p/Main.src"));
    H.DesignerAdd("TTimer", "Timer2");
    ASSERT_NE(H.FindMenuItem("EditUndoItem"), nullptr);
    EXPECT_EQ(H.FindMenuItem("EditUndoItem")->Keys, "Ctrl+Z");
    EXPECT_EQ(H.FindMenuItem("EditRedoItem")->Keys, "Ctrl+Shift+Z");
    EXPECT_TRUE(H.ClickMenuItem("EditUndoItem"));
    EXPECT_EQ(H.FindUnit("/p/Main.src")->Form->FindByName("Timer2"), nullptr);
    EXPECT_TRUE(H.ClickMenuItem("EditRedoItem"));
    EXPECT_NE(H.FindUnit("/p/Main.src")->Form->FindByName("Timer2"), nullptr);
}

} // namespace
} // namespace hosttest
