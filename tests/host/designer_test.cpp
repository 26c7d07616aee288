// The designer: renames, additions, deletions, selection and the creation
// parent, each as the module's notifiers see it.
#include "hostfixture.h"

namespace hosttest {
namespace {

using DesignerTest = MainFormTest;

// Accepted is what SetPropByName answers, Reported whether notifiers hear of it. They are separate
// because setting the identical name succeeds without a report.
struct RenameCase {
    const char* Component;
    const char* NewName;
    bool Accepted;
    bool Reported;
};

TEST_F(DesignerTest, RenameThroughNameFollowsTheDesignersRules) {
    const RenameCase Cases[] = {
        {"OkButton", "CancelButton", true, true},
        {"OkButton", "_Ok2", true, true},
        {"OkButton", "OkButton", true, false}, // identical: accepted, not reported
        {"OkButton", "okbutton", true, true},  // case only: reported
        {"OkButton", "", false, false},
        {"OkButton", "2Ok", false, false},
        {"OkButton", "Ok Button", false, false},
        {"OkButton", "Ok-Button", false, false},
        {"OkButton", "Panel1", false, false}, // another component's name
        {"OkButton", "PANEL1", false, false}, // compared without case
        {"OkButton", "mainform", false, false},
        {"OkButton", "open1", false, false}, // a menu item is on the form too
        {"MainForm", "Form2", true, true},   // the form itself
    };
    for (const RenameCase& Case : Cases) {
        // Every case starts from a new demo project, since an accepted rename would change what
        // later cases find: after the first one there would be no OkButton left.
        H.OpenProject(DemoProject());
        Tools()->OpenFile("/p/Main.src");
        // Reopening replaces the project, so the fixture's module and form references are fetched
        // again; Comp works through Form.
        Main = Module("/p/Main.src");
        Form.Reset(Main->GetFormInterface());
        // A notifier per case starts with no events, so the comparison below needs no clearing. It
        // is a local, hence its removal at the end of each round, before it goes out of scope.
        RecordingModuleNotifier Notifier;
        Main->AddNotifier(&Notifier);
        Component* Target = Find("/p/Main.src", Case.Component);
        // Copied before the rename, because Target is the live component and its Name changes with
        // it.
        std::string OldName = Target->Name;
        bool Accepted = Comp(Case.Component)->SetPropByName("Name", Case.NewName);
        EXPECT_EQ(Accepted, Case.Accepted) << Case.Component << " -> " << Case.NewName;
        EXPECT_EQ(Target->Name, Case.Accepted ? Case.NewName : OldName);
        std::vector<std::string> Expected;
        if (Case.Reported)
            Expected.push_back("Renamed(" + OldName + ", " + Case.NewName + ")");
        EXPECT_EQ(Notifier.Events, Expected) << Case.Component << " -> " << Case.NewName;
        // The report carries the handle of the same component: a rename does not give it a new
        // one.
        if (Case.Reported) {
            EXPECT_EQ(Notifier.Handles, (std::vector<TComponentHandle>{Target->Handle()}));
        }
        Main->RemoveNotifier(&Notifier);
    }
}

TEST_F(DesignerTest, RenameIsReportedBeforeSetPropByNameReturns) {
    std::string SeenByNotifier;
    // Reads the name back from inside the report. Seeing "Edit2" there shows the change is already
    // in place when notifiers are called. The lookup also shows that property names are matched
    // without case.
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string&, const std::string&) {
        TRef<TIComponentInterface> Renamed(Form->GetComponentFromHandle(Handle));
        Renamed->GetPropValueByName("Name", SeenByNotifier);
    };
    EXPECT_TRUE(Comp("Edit1")->SetPropByName("NAME", "Edit2"));
    EXPECT_EQ(SeenByNotifier, "Edit2");
}

TEST_F(DesignerTest, RenameByTheHostIsReportedAndRefusalsAreNot) {
    // The component is found without regard to case, but the report gives the old name in its own
    // spelling, Edit1.
    EXPECT_TRUE(H.DesignerRename("edit1", "Memo"));
    // Timer1 is taken, so the answer is false and nothing is reported. A component that doesn't
    // exist, as below, throws instead.
    EXPECT_FALSE(H.DesignerRename("Memo", "Timer1"));
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Edit1, Memo)"}));
    EXPECT_THROW(H.DesignerRename("Nothing", "X"), std::runtime_error);
}

TEST_F(DesignerTest, AddReportsThenSelectsTheNewComponent) {
    std::string SelectionDuringReport;
    bool KnownDuringReport = false;
    // An addition arrives as a rename from an empty old name. At that moment the handle already
    // resolves, but the selection is still the previous one and moves to the new component only
    // after the report.
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string&, const std::string&) {
        SelectionDuringReport = H.DesignerSelection();
        TRef<TIComponentInterface> Added(Form->GetComponentFromHandle(Handle));
        KnownDuringReport = bool(Added);
    };
    Component* Added = H.DesignerAdd("TTimer", "Timer2");
    ASSERT_NE(Added, nullptr);
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(, Timer2)"}));
    EXPECT_EQ(ModA.Handles, (std::vector<TComponentHandle>{Added->Handle()}));
    EXPECT_TRUE(KnownDuringReport);
    EXPECT_EQ(SelectionDuringReport, "MainForm");
    EXPECT_EQ(H.DesignerSelection(), "Timer2");
}

// A notifier deleting the new component inside its addition report: the
// addition answers none, and the deletion's choice of selection stands.
TEST_F(DesignerTest, TheNewComponentMayGoInsideItsAdditionReport) {
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string& OldName, const std::string&) {
        // The deletion calls this same hook again, with Timer2 as the old name. Testing for an
        // empty old name keeps it from trying to delete a second time.
        if (OldName.empty())
            TRef<TIComponentInterface>(Form->GetComponentFromHandle(Handle))->Delete();
    };
    // Selecting something other than the form makes the final check meaningful: MainForm can then
    // come only from the deletion, which selects Timer2's container.
    H.DesignerSelect("Edit1");
    EXPECT_EQ(H.DesignerAdd("TTimer", "Timer2"), nullptr);
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(, Timer2)", "Renamed(Timer2, )"}));
    EXPECT_EQ(Find("/p/Main.src", "Timer2"), nullptr);
    EXPECT_EQ(H.DesignerSelection(), "MainForm");
}

TEST_F(DesignerTest, AddedComponentGoesWhereItsKindBelongs) {
    H.DesignerSelect("OkButton");
    Component* Button = H.DesignerAdd("TButton", "Button2");
    EXPECT_EQ(Button->Parent()->Name, "Panel1"); // the selected control's container
    EXPECT_TRUE(Button->Control);
    // Selected again before each addition, because adding a component moves the selection to it.
    // Inner could hold a control, yet the chart still goes on the form.
    H.DesignerSelect("Inner");
    Component* Timer = H.DesignerAdd("TChart", "Chart1");
    EXPECT_EQ(Timer->Parent()->Name, "MainForm"); // unknown type: non-visual, on the form
    EXPECT_FALSE(Timer->Control);
    H.DesignerSelect("Inner");
    EXPECT_EQ(H.DesignerAdd("TLabel", "Label2")->Parent()->Name, "Inner");
    // A menu item goes under the selected menu item, not on the form.
    H.DesignerSelect("File1");
    EXPECT_EQ(H.DesignerAdd("TMenuItem", "Save1")->Parent()->Name, "File1");
    // Appended after the existing children.
    EXPECT_EQ(Find("/p/Main.src", "Panel1")->Children.back()->Name, "Button2");
}

TEST_F(DesignerTest, AddRefusesBadOrTakenNames) {
    // Covers a taken name, the same name in other case, a name starting with a digit and an empty
    // type. Each throws, and none reaches the notifiers.
    EXPECT_THROW(H.DesignerAdd("TButton", "Panel1"), std::runtime_error);
    EXPECT_THROW(H.DesignerAdd("TButton", "panel1"), std::runtime_error);
    EXPECT_THROW(H.DesignerAdd("TButton", "1x"), std::runtime_error);
    EXPECT_THROW(H.DesignerAdd("", "X"), std::runtime_error);
    EXPECT_TRUE(ModA.Events.empty());
}

TEST_F(DesignerTest, DeleteReportsTheComponentThenDescendantsInPreOrderEachGone) {
    std::vector<bool> ResolvedDuringReport;
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string&, const std::string&) {
        // By the time a component is reported its handle no longer resolves, so a notifier can
        // identify it only by the handle's value and the old name.
        TRef<TIComponentInterface> Gone(Form->GetComponentFromHandle(Handle));
        ResolvedDuringReport.push_back(bool(Gone));
    };
    std::vector<TComponentHandle> Expected;
    // The handles must be collected first, since Find answers null for these names after the
    // deletion.
    for (const char* Name : {"Panel1", "OkButton", "Inner", "Label1"})
        Expected.push_back(Find("/p/Main.src", Name)->Handle());
    // The selection sits deep inside the deleted subtree. It ends on the container of Panel1, not
    // on that of Label1, which is gone too.
    H.DesignerSelect("Label1");
    EXPECT_TRUE(Comp("Panel1")->Delete());
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Panel1, )", "Renamed(OkButton, )",
                                                     "Renamed(Inner, )", "Renamed(Label1, )"}));
    EXPECT_EQ(ModA.Handles, Expected);
    EXPECT_EQ(ResolvedDuringReport, std::vector<bool>(4, false));
    EXPECT_EQ(Find("/p/Main.src", "Label1"), nullptr);
    EXPECT_EQ(H.DesignerSelection(), "MainForm");
}

// A notifier deleting another component from inside a deletion report: the
// first deletion's reports go on in order, the second's come inside them, and
// every name gone is free again.
TEST_F(DesignerTest, ANotifierMayDeleteAnotherComponentInsideADeletionReport) {
    ModA.OnRenamed = [&](TComponentHandle, const std::string& OldName, const std::string&) {
        // The nested deletion runs to its end inside OkButton's report, which is why Edit1 appears
        // between OkButton and Inner in the expected list.
        if (OldName == "OkButton")
            Comp("Edit1")->Delete();
    };
    H.DesignerDelete("Panel1");
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Panel1, )", "Renamed(OkButton, )",
                                                     "Renamed(Edit1, )", "Renamed(Inner, )",
                                                     "Renamed(Label1, )"}));
    for (const char* Name : {"Panel1", "OkButton", "Inner", "Label1", "Edit1"}) {
        EXPECT_EQ(Find("/p/Main.src", Name), nullptr) << Name;
        // Adding throws on a taken name, so each success proves the name was released. The hook
        // stays quiet here, as additions carry an empty old name.
        EXPECT_NE(H.DesignerAdd("TButton", Name), nullptr) << Name;
    }
}

// The deleted component's own container going inside one of its reports:
// the deletion ends without it, and the designer selects the form.
TEST_F(DesignerTest, TheContainerMayGoInsideADeletionReport) {
    ModA.OnRenamed = [&](TComponentHandle, const std::string& OldName, const std::string&) {
        // Label1 is already out of the tree when it is reported, so deleting Inner reports Inner
        // alone. The selection ends on Panel1, Inner's container.
        if (OldName == "Label1")
            Comp("Inner")->Delete();
    };
    H.DesignerSelect("Label1");
    H.DesignerDelete("Label1");
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Renamed(Label1, )", "Renamed(Inner, )"}));
    EXPECT_EQ(Find("/p/Main.src", "Inner"), nullptr);
    EXPECT_EQ(H.DesignerSelection(), "Panel1");
}

// A wide and deep subtree is reported whole, in the designer's order.
TEST_F(DesignerTest, DeletingALargeSubtreeReportsEveryComponentInPreOrder) {
    H.DesignerSelect("MainForm");
    H.DesignerAdd("TPanel", "Big");
    std::vector<std::string> Expected{"Renamed(Big, )"};
    for (int I = 0; I < 300; ++I) {
        // Each addition selects what it adds. Without this line Group1 would be created with
        // Group0B2 selected and land in Group0 instead of Big.
        H.DesignerSelect("Big");
        std::string Group = "Group" + std::to_string(I);
        H.DesignerAdd("TPanel", Group);
        // Built in creation order, parent before children, which is also pre-order because new
        // components are appended. The total is 1 + 300 * (1 + 3) = 1201 reports.
        Expected.push_back("Renamed(" + Group + ", )");
        for (int K = 0; K < 3; ++K) {
            H.DesignerSelect(Group);
            std::string Button = Group + "B" + std::to_string(K);
            H.DesignerAdd("TButton", Button);
            Expected.push_back("Renamed(" + Button + ", )");
        }
    }
    // Drops the reports of the additions, leaving only those of the deletion to compare.
    ModA.Events.clear();
    H.DesignerDelete("Big");
    EXPECT_EQ(ModA.Events, Expected);
    EXPECT_EQ(Find("/p/Main.src", "Group7B2"), nullptr);
    EXPECT_NE(H.DesignerAdd("TButton", "Group7B2"), nullptr);
}

TEST_F(DesignerTest, DeleteSelectsTheDeletedComponentsContainer) {
    // Label1 is deleted while something else is selected, yet the selection still moves to
    // Label1's container.
    H.DesignerSelect("Edit1");
    H.DesignerDelete("Label1");
    EXPECT_EQ(H.DesignerSelection(), "Inner");
    H.DesignerDelete("Open1");
    // Open1 sits under the menu item File1, but the selection goes to the form rather than to a
    // menu item.
    EXPECT_EQ(H.DesignerSelection(), "MainForm");
}

TEST_F(DesignerTest, TheFormItselfIsNotDeleted) {
    // The same refusal takes two shapes: the component interface answers false, the host's own
    // call throws.
    EXPECT_FALSE(Comp("MainForm")->Delete());
    EXPECT_THROW(H.DesignerDelete("MainForm"), std::runtime_error);
    EXPECT_TRUE(ModA.Events.empty());
}

TEST_F(DesignerTest, ForgetRemovesWithoutReporting) {
    // Taken while Inner exists, to show that an interface held across the removal answers null or
    // false instead of acting on a component that is gone.
    auto Stale = Comp("Inner");
    H.DesignerSelect("Label1");
    H.DesignerForget("Inner");
    EXPECT_TRUE(ModA.Events.empty());
    EXPECT_EQ(Find("/p/Main.src", "Label1"), nullptr);
    // Label1 was selected and went along with Inner, so the selection falls back to Inner's
    // container.
    EXPECT_EQ(H.DesignerSelection(), "Panel1");
    EXPECT_EQ(Stale->GetComponentHandle(), nullptr);
    EXPECT_FALSE(Stale->Select());
    EXPECT_FALSE(Stale->SetPropByName("Name", "X"));
}

TEST_F(DesignerTest, DeletedComponentsInterfaceAnswersNone) {
    auto Button = Comp("OkButton");
    EXPECT_TRUE(Button->Delete());
    std::string Value;
    EXPECT_EQ(Button->GetComponentType(), "");
    EXPECT_FALSE(Button->GetPropValueByName("Name", Value));
    EXPECT_FALSE(Button->Delete());
    EXPECT_FALSE(Button->IsTControl());
    // The second Delete answered false and must not report the component again.
    EXPECT_EQ(ModA.Events.size(), 1u);
}

// The selected component, and the one expected to become the parent of whatever is created next.
struct ParentCase {
    const char* Selected;
    const char* CreateParent;
};

TEST_F(DesignerTest, CreationParentFollowsTheSelection) {
    // A container is its own answer and a plain control gives the nearest container: Label1 gives
    // Inner, not Panel1. A non-visual component or a menu item gives the form.
    const ParentCase Cases[] = {
        {"MainForm", "MainForm"}, {"Panel1", "Panel1"},   {"OkButton", "Panel1"},
        {"Label1", "Inner"},      {"Timer1", "MainForm"}, {"Open1", "MainForm"},
    };
    for (const ParentCase& Case : Cases) {
        H.DesignerSelect(Case.Selected);
        TRef<TIComponentInterface> Parent(Form->GetCreateParent());
        // Stops the test on an empty reference, since Parent is dereferenced just below.
        ASSERT_TRUE(Parent) << Case.Selected;
        std::string Name;
        Parent->GetPropValueByName("Name", Name);
        EXPECT_EQ(Name, Case.CreateParent) << Case.Selected;
    }
}

TEST_F(DesignerTest, SelectAndFocusThroughTheInterface) {
    EXPECT_TRUE(Comp("Timer1")->Select());
    EXPECT_EQ(H.DesignerSelection(), "Timer1");
    // Focus moves the designer's selection as well, just as Select does.
    EXPECT_TRUE(Comp("Edit1")->Focus());
    EXPECT_EQ(H.DesignerSelection(), "Edit1");
}

TEST_F(DesignerTest, NotifierMayDeleteAnotherComponentInsideARenameReport) {
    // Deleting Edit1 calls the hook again with an empty new name, so the condition lets it run
    // only once. The rename still answers true, and its own report comes before that of the nested
    // deletion.
    ModA.OnRenamed = [&](TComponentHandle, const std::string&, const std::string& NewName) {
        if (NewName == "Renamed")
            Comp("Edit1")->Delete();
    };
    EXPECT_TRUE(H.DesignerRename("Timer1", "Renamed"));
    EXPECT_EQ(ModA.Events,
              (std::vector<std::string>{"Renamed(Timer1, Renamed)", "Renamed(Edit1, )"}));
}

} // namespace
} // namespace hosttest
