// Host errors met while the add-in tears down, builds its expert, opens the
// project or lists a form: each is reported where it belongs, and nothing of
// what the add-in had made is left behind.
#include "tests/addin/addinfixture.h"

namespace {

bool Contains(const std::vector<std::string>& Texts, const std::string& Text) {
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

// The project lives in memory: the desktop file cannot be written, which the
// host reports too.
long Reported(const Host& AHost, const std::string& Message) {
    return std::count(AHost.Errors().begin(), AHost.Errors().end(), Message);
}

} // namespace

class HostFaultTest : public AddInTest {
protected:
    // The window open on the demo project, MainForm listed.
    void StartListed() {
        StartWithDemo();
        Answers.push_back(mrYes);
        ClickButton(Node({"Demo", "Main", "MainForm"}));
        ASSERT_NE(Entry(1)->ModuleNotifier, nullptr);
    }

    // The entry of /p/Main.src is back to Not open and holds nothing.
    void ExpectMainNotOpen() {
        TModuleEntry* Main = Entry(1);
        EXPECT_EQ(Main->ModuleInterface, nullptr);
        EXPECT_EQ(Main->ModuleNotifier, nullptr);
        EXPECT_EQ(Main->FormHandle, nullptr);
        for (const std::string& Each : Held())
            EXPECT_EQ(Each.find("/p/Main.src"), std::string::npos) << Each;
    }

    // One case of a table over: the add-in unloaded with nothing left held or
    // registered, and the host and what the case recorded gone for the next.
    void EndCase() {
        Stop();
        EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
        EXPECT_TRUE(H->NotifiersLeftRegistered().empty());
        H.reset();
        ArbolynExpert = nullptr;
        ErrorsShown.clear();
        Questions.clear();
        Answers.clear();
    }
};

// A module notifier whose removal the host fails: the error reaches the host,
// and the entry goes back to Not open all the same.
TEST_F(HostFaultTest, FailedModuleNotifierRemovalIsReportedAndTheEntryClosed) {
    // The form node emptied, ready to list again.
    auto MainClosed = [this] {
        ExpectMainNotOpen();
        TTreeNode* MainForm = Node({"Demo", "Main", "MainForm"});
        ASSERT_NE(MainForm, nullptr);
        EXPECT_EQ(MainForm->Count(), 0);
        EXPECT_TRUE(MainForm->HasChildren());
    };
    struct Case {
        const char* Name;
        std::function<void(Host&)> Act;
        std::function<void()> Check;
    };
    const Case Cases[] = {
        {"the unit closed", [](Host& AHost) { AHost.CloseFile("/p/Main.src"); }, MainClosed},
        {"the unit removed", [](Host& AHost) { AHost.RemoveUnit("/p/Main.src"); },
         [this] {
             EXPECT_EQ(TreeText(), "[-] Demo\n  [ ] Util\n  [+] Other\n    [+] OtherForm\n");
             EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 3);
             for (const std::string& Each : Held())
                 EXPECT_EQ(Each.find("/p/Main.src"), std::string::npos) << Each;
         }},
        {"another project opened",
         [](Host& AHost) {
             Project P("/p/Second.qpr", "Second");
             P.AddUnit("/p/S.src", "S");
             AHost.OpenProject(std::move(P));
         },
         [this] {
             EXPECT_EQ(TreeText(), "[-] Second\n  [ ] S\n");
             EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 2);
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        StartListed();
        H->Faults().RaiseOnce("TIModuleInterface.RemoveNotifier", "cannot remove");
        C.Act(*H);
        EXPECT_EQ(Reported(*H, "cannot remove"), 1);
        EXPECT_EQ(H->Journal().Count("TIToolServices.RaiseException", "\"cannot remove\""), 1);
        C.Check();
        Stop();
        EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
        EXPECT_TRUE(H->Ledger().OverReleases().empty()) << H->Ledger().Describe();
        H.reset();
        ArbolynExpert = nullptr;
    }
}

// Every removal the host fails while the project goes: each error is
// reported, every other notifier is still removed, every reference given back.
TEST_F(HostFaultTest, FailedRemovalsWhileTheProjectClosesAreReported) {
    StartListed();
    H->Faults().RaiseAlways("TIModuleInterface.RemoveNotifier", "module says no");
    H->CloseProject();
    // The module notifier (inside its own ncModuleDeleted) and the project notifier.
    EXPECT_EQ(Reported(*H, "module says no"), 2);
    EXPECT_EQ(ArbolynExpert->ProjectModule, nullptr);
    EXPECT_EQ(ArbolynExpert->ProjectNotifier, nullptr);
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
    EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
    EXPECT_EQ(Held(), std::vector<std::string>{}) << H->Ledger().Describe();
    H->Faults().Clear();
    H->OpenProject(DemoProject());
    EXPECT_EQ(TreeText(), DemoTree);
}

// The host releasing the expert while its removals fail: no error leaves the
// destructor, each is reported, the rest of the teardown runs.
TEST_F(HostFaultTest, FailedRemovalsAtUnloadAreReportedAndTheTeardownGoesOn) {
    for (const char* Operation :
         {"TIToolServices.RemoveNotifier", "TIModuleInterface.RemoveNotifier"}) {
        SCOPED_TRACE(Operation);
        StartListed();
        H->Faults().RaiseAlways(Operation, "refused at unload");
        const bool AddInNotifierRefused = std::string(Operation) == "TIToolServices.RemoveNotifier";
        Stop();
        EXPECT_EQ(H->Errors().size(), AddInNotifierRefused ? 1u : 2u);
        for (const std::string& Error : H->Errors())
            EXPECT_EQ(Error, "refused at unload");
        EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
        EXPECT_TRUE(H->Ledger().OverReleases().empty()) << H->Ledger().Describe();
        // The host kept what it refused to remove, and told us; nothing else.
        const std::vector<std::string>& Left = H->NotifiersLeftRegistered();
        EXPECT_EQ(Left.size(), AddInNotifierRefused ? 1u : 2u);
        for (const std::string& Each : Left)
            EXPECT_EQ(Each.rfind(AddInNotifierRefused ? "TIAddInNotifier" : "TIModuleNotifier", 0),
                      0u)
                << Each;
        H.reset();
        ArbolynExpert = nullptr;
    }
}

// A construction that fails at its last step, with its clean-up failing too:
// no expert, no menu command, no handler, no reference, and the error reported.
TEST_F(HostFaultTest, FailedConstructionLeavesNothingOfTheExpert) {
    struct Case {
        const char* Name;
        std::vector<const char*> AlsoRaising;
        bool CommandStays; // the host refused to take it out of its menu
    };
    const Case Cases[] = {
        {"AddNotifier alone", {}, false},
        {"and the clean-up's removal", {"TIToolServices.RemoveNotifier"}, false},
        {"and the command's removal",
         {"TIToolServices.RemoveNotifier", "TIMenuItemIntf.DestroyMenuItem"},
         true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        H = std::make_unique<Host>();
        H->Faults().RaiseOnce("TIToolServices.AddNotifier", "cannot register");
        for (const char* Operation : C.AlsoRaising)
            H->Faults().RaiseOnce(Operation, "clean-up failed");
        EXPECT_TRUE(H->InitAddIn(InitExpert));
        EXPECT_EQ(ArbolynExpert, nullptr);
        EXPECT_EQ(H->Errors(), std::vector<std::string>{"cannot register"});
        EXPECT_TRUE(H->AddInNotifiers().empty());
        EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
        EXPECT_EQ(H->FindMenuItem("ViewArbolynItem") != nullptr, C.CommandStays);
        // A command the host kept does nothing: its expert is gone.
        EXPECT_EQ(H->ClickMenuItem("ViewArbolynItem"), C.CommandStays);
        EXPECT_EQ(Arbolyn, nullptr);
        EXPECT_EQ(H->Errors().size(), 1u);
        H.reset();
    }
}

// The project's module failing while the window loads the project: nothing of
// the project stays; opening it again shows it once, and a unit added then
// lands under it.
TEST_F(HostFaultTest, FailedProjectOpenLeavesNoEntryNodeOrReference) {
    const char* const Operations[] = {"TIToolServices.GetModuleInterface",
                                      "TIModuleInterface.AddNotifier",
                                      "TIToolServices.EnumProjectUnits"};
    for (const char* Operation : Operations) {
        SCOPED_TRACE(Operation);
        Start();
        H->OpenProject(DemoProject());
        H->Faults().RaiseOnce(Operation, "project unavailable");
        ASSERT_NE(OpenWindow(), nullptr);
        // The creation handler's error goes to the window layer's display.
        EXPECT_EQ(ErrorsShown, std::vector<std::string>{"project unavailable"});
        EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
        EXPECT_EQ(ArbolynExpert->ProjectModule, nullptr);
        EXPECT_EQ(ArbolynExpert->ProjectNotifier, nullptr);
        EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
        EXPECT_EQ(Held(), std::vector<std::string>{}) << H->Ledger().Describe();
        EXPECT_TRUE(H->ModuleNotifiers("/p/Demo.qpr").empty());

        H->OpenProject(DemoProject());
        EXPECT_EQ(TreeText(), DemoTree);
        H->AddUnit("/p/Added.src", "Added");
        EXPECT_EQ(TreeText(), std::string(DemoTree) + "  [ ] Added\n");
        EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 5);
        EndCase();
    }
}

// Opening the module for a listing fails: the error is shown, the entry keeps
// nothing, the node can be expanded again, and it lists the form once the host
// answers.
TEST_F(HostFaultTest, FailedModuleOpenWhileListingLeavesNothing) {
    struct Case {
        const char* Operation;
        bool Always;
    };
    for (const Case& C : {Case{"TIToolServices.GetModuleInterface", true},
                          Case{"TIModuleInterface.AddNotifier", false}}) {
        SCOPED_TRACE(C.Operation);
        StartWithDemo();
        if (C.Always)
            H->Faults().RaiseAlways(C.Operation, "module unavailable");
        else
            H->Faults().RaiseOnce(C.Operation, "module unavailable");
        Answers.push_back(mrYes);
        ClickButton(Node({"Demo", "Main", "MainForm"}));
        EXPECT_TRUE(Contains(ErrorsShown, "module unavailable"));
        ExpectMainNotOpen();
        EXPECT_TRUE(Node({"Demo", "Main", "MainForm"})->HasChildren());
        EXPECT_EQ(Node({"Demo", "Main", "MainForm"})->Count(), 0);
        EXPECT_TRUE(H->ModuleNotifiers("/p/Main.src").empty());

        H->Faults().Clear();
        ClickButton(Node({"Demo", "Main", "MainForm"})); // collapse
        ClickButton(Node({"Demo", "Main", "MainForm"}));
        EXPECT_NE(Node({"Demo", "Main", "MainForm", "Panel1", "GroupBox1", "OkButton"}), nullptr);
        EXPECT_EQ(H->ModuleNotifiers("/p/Main.src").size(), 1u);
        EndCase();
    }
}

// The old project's teardown failing while another is opened: the new one is
// shown all the same, and the error follows once it is in.
TEST_F(HostFaultTest, FailedCloseWhileOpeningComesAfterTheNewProject) {
    StartWithDemo();
    H->Faults().RaiseOnce("TIModuleInterface.RemoveNotifier", "old project stuck");
    try {
        ArbolynExpert->OpenProject("/p/Demo.qpr");
        ADD_FAILURE() << "the error was not passed on";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "old project stuck");
    }
    EXPECT_EQ(TreeText(), DemoTree);
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 4);
    EXPECT_NE(ArbolynExpert->ProjectModule, nullptr);
    EXPECT_EQ(Held(), std::vector<std::string>{"TIModuleInterface#1 (/p/Demo.qpr)"})
        << H->Ledger().Describe();
    // The host still holds the old notifier: when it deletes the project, that
    // one does nothing and the new one closes the project.
    EXPECT_EQ(H->ModuleNotifiers("/p/Demo.qpr").size(), 2u);
    H->CloseProject();
    EXPECT_EQ(ArbolynExpert->ProjectModule, nullptr);
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
    EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
}
