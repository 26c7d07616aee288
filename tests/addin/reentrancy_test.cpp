// A dialog runs the event loop, and a host call may report back or run it:
// whatever the add-in holds across one (an entry, a node, the notifier itself)
// may be gone afterwards. Each case changes the project at that moment, the
// way another command of the host would, and the add-in must stop quietly or
// go on with what it finds again.
#include "tests/addin/addinfixture.h"

#include <functional>

namespace {

struct WhileAsked {
    const char* Name;
    std::function<void(Host&)> Change;
    bool ProjectLeft; // the project is still open afterwards
};

void PrintTo(const WhileAsked& Case, std::ostream* Out) {
    *Out << Case.Name;
}

} // namespace

class ReentrancyTest : public AddInTest {
protected:
    // Answers Yes to the question, after Change ran while it was up.
    void AnswerYesAfter(std::function<void()> Change) {
        SetDialogAnswerer([this, Change](const std::string& Caption, const std::string& Message) {
            Questions.push_back(Caption + ": " + Message);
            if (Change)
                Change();
            return mrYes;
        });
    }

    // Runs Change once, as the add-in's first call of Operation begins.
    void OnFirstCall(const std::string& Operation, std::function<void()> Change) {
        H->Journal().OnCall = [this, Operation, Change, Done = false](const Call& C) mutable {
            if (Done || C.Operation != Operation)
                return;
            Done = true;
            Change();
        };
    }
};

class QuestionTest : public ReentrancyTest, public testing::WithParamInterface<WhileAsked> {};

TEST_P(QuestionTest, TheExpansionFindsItsEntryAgainAfterTheQuestion) {
    const WhileAsked& Case = GetParam();
    StartWithDemo();
    AnswerYesAfter([this, &Case] { Case.Change(*H); });
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(ErrorsShown.empty());
    if (!Case.ProjectLeft) {
        // Gone: nothing was opened for it.
        EXPECT_EQ(H->Journal().Count("TIToolServices.OpenFile"), 0);
        return;
    }
    // Still in the project, by the same file: opened and listed as asked.
    TTreeNode* Form = Node({"Demo", "Main", "MainForm"});
    ASSERT_NE(Form, nullptr) << TreeText();
    EXPECT_TRUE(H->IsFileOpen("/p/Main.src"));
    EXPECT_EQ(Form->Count(), 3) << TreeText();
}

INSTANTIATE_TEST_SUITE_P(
    WhileTheQuestionIsUp, QuestionTest,
    testing::Values(
        WhileAsked{"ProjectClosed", [](Host& H) { H.CloseProject(); }, false},
        WhileAsked{"UnitRemoved", [](Host& H) { H.RemoveUnit("/p/Main.src"); }, false},
        WhileAsked{"ProjectReopened",
                   [](Host& H) {
                       H.CloseProject();
                       H.OpenProject(DemoProject());
                   },
                   true},
        WhileAsked{"OtherUnitRemoved", [](Host& H) { H.RemoveUnit("/p/Other.src"); }, true},
        WhileAsked{"FileOpenedInTheHost", [](Host& H) { H.OpenFile("/p/Main.src"); }, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The question comes twice when the user expands the same node again while
// it is up: the inner answer opens and lists, the outer one finds it done.
TEST_F(ReentrancyTest, ASecondExpansionWhileAskedListsOnce) {
    StartWithDemo();
    int Depth = 0;
    SetDialogAnswerer([&](const std::string&, const std::string&) {
        if (++Depth == 1) {
            TTreeNode* Form = Node({"Demo", "Main", "MainForm"});
            if (Form->Expanded())
                ClickButton(Form);
            ClickButton(Form);
        }
        return mrYes;
    });
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(Depth, 2);
    EXPECT_EQ(Node({"Demo", "Main", "MainForm"})->Count(), 3) << TreeText();
    EXPECT_EQ(H->ModuleNotifiers("/p/Main.src").size(), 1u);
}

// Opening the file reports back to the host's program, which closes the
// project meanwhile: the Edit command shows nothing and touches nothing.
TEST_F(ReentrancyTest, EditStopsWhenTheProjectClosesWhileTheFileOpens) {
    StartWithDemo();
    ClickLabel(Node({"Demo", "Main"}));
    H->Events.OnUnitOpened = [this](const std::string&) { H->CloseProject(); };
    Choose(Arbolyn->EditItem);
    H->Events.OnUnitOpened = nullptr;
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_EQ(H->Journal().Count("TIModuleInterface.ShowSource"), 0);
    EXPECT_EQ(H->Journal().Count("TIToolServices.GetModuleInterface"), 0);
}

TEST_F(ReentrancyTest, EditOnAFormStopsWhenItsUnitGoesWhileAskedForItsComponent) {
    StartWithDemo();
    ClickLabel(Node({"Demo", "Main", "MainForm"}));
    OnFirstCall("IsFileOpen", [this] { H->RemoveUnit("/p/Main.src"); });
    Choose(Arbolyn->EditItem);
    H->Journal().OnCall = nullptr;
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_EQ(H->Journal().Count("TIModuleInterface.ShowForm"), 0);
    EXPECT_EQ(Node({"Demo", "Main"}), nullptr);
}

// The error display runs the event loop too.
TEST_F(ReentrancyTest, TheProjectClosedWhileAnErrorIsShownLeavesNothingHeld) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    Application->OnException = [this](const std::string& Message) {
        ErrorsShown.push_back(Message);
        H->CloseProject();
    };
    H->Faults().RaiseOnce("TIFormInterface.GetFormComponent", "designer gone");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(ErrorsShown, std::vector<std::string>{"designer gone"});
    EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
}

// The module closes while its notifier asks the designer where an addition
// went: the report ends there, and the notifier is given back once it has.
TEST_F(ReentrancyTest, TheModuleClosedDuringAnAdditionReportEndsTheReport) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    OnFirstCall("GetChildren", [this] { H->CloseFile("/p/Main.src"); });
    H->DesignerSelect("MainForm");
    H->DesignerAdd("TTimer", "Timer9");
    H->Journal().OnCall = nullptr;
    EXPECT_EQ(Entry(1)->ModuleNotifier, nullptr);
    EXPECT_EQ(Node({"Demo", "Main", "MainForm"})->Count(), 0);
    EXPECT_TRUE(H->ModuleNotifiers("/p/Main.src").empty());
}

// A rename whose report closes the project: the label edit ends quietly.
TEST_F(ReentrancyTest, TheProjectClosedDuringARenameEndsTheLabelEdit) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    OnFirstCall("SetPropByName", [this] { H->CloseProject(); });
    EditLabel("Edit2");
    H->Journal().OnCall = nullptr;
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
}

// The context menu asks the designer for the selected node's component: the
// node may go meanwhile, the menu still opens.
TEST_F(ReentrancyTest, TheNodeGoneWhileTheMenuAsksForItsComponent) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ClickLabel(Node({"Demo", "Main", "MainForm", "Panel1", "GroupBox1"}));
    OnFirstCall("GetComponentFromHandle", [this] { H->DesignerDelete("Panel1"); });
    EXPECT_EQ(Popup(), "SelectItem=off EditItem=on RenameItem=off DeleteItem=off");
    H->Journal().OnCall = nullptr;
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Panel1"}), nullptr);
}

// The project closes while the notifier of a closing module asks the host
// to remove it: the entry goes meanwhile, and the notifier touches neither it
// nor the module afterwards, and is given back once.
TEST_F(ReentrancyTest, TheProjectClosedWhileAClosedModulesNodesGo) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    bool Asked = false;
    H->Journal().OnCall = [&](const Call& C) {
        if (Asked || C.RefCounting)
            return;
        Asked = true;
        H->CloseProject();
    };
    H->CloseFile("/p/Main.src");
    H->Journal().OnCall = nullptr;
    EXPECT_TRUE(Asked);
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
}

// The project closes while the add-in asks the host for a new unit's names:
// the unit gets no entry in a list that no project owns any more.
TEST_F(ReentrancyTest, TheProjectClosedWhileAnAddedUnitIsLookedUp) {
    StartWithDemo();
    OnFirstCall("EnumProjectUnits", [this] { H->CloseProject(); });
    H->AddUnit("/p/New.src", "New", "NewForm");
    H->Journal().OnCall = nullptr;
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
    // The next project is shown from its own first entry.
    H->OpenProject(DemoProject());
    EXPECT_EQ(TreeText(), DemoTree);
}
