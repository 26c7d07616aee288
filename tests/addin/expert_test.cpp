// The entry point, the expert and its add-in notifier, and the module list.
#include "tests/addin/addinfixture.h"
#include "tests/addin/failingalloc.h"

namespace {

std::vector<std::string> ListTexts() {
    std::vector<std::string> Texts;
    for (int I = 0; I < ArbolynExpert->ModuleList->Count(); ++I) {
        TModuleEntry* E = EntryAt(*ArbolynExpert->ModuleList, I);
        Texts.push_back(ArbolynExpert->ModuleList->Strings(I) + "|" + E->FileName + "|" +
                        E->UnitName + "|" + E->FormName);
    }
    return Texts;
}

} // namespace

class ExpertTest : public AddInTest {};

TEST_F(ExpertTest, EntryPointKeepsTheServicesAndRegistersTheExpert) {
    H = std::make_unique<Host>();
    H->SetTerminate(77);
    EXPECT_TRUE(H->InitAddIn(InitExpert));
    EXPECT_EQ(ToolServices, H->ToolServices());
    EXPECT_EQ(Application->Handle, TWindowHandle(H->MainWindow()->winId()));
    ASSERT_EQ(H->Registrations().size(), 1u);
    EXPECT_EQ(H->Registrations()[0].Expert, ArbolynExpert);
    EXPECT_EQ(H->Terminate(), 77);
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
    EXPECT_EQ(ArbolynExpert->ProjectModule, nullptr);
}

TEST_F(ExpertTest, FailedConstructionLeavesNoExpert) {
    H = std::make_unique<Host>();
    H->Faults().RaiseOnce("TIToolServices.GetMainMenu", "no menu today");
    EXPECT_TRUE(H->InitAddIn(InitExpert));
    EXPECT_EQ(ArbolynExpert, nullptr);
    EXPECT_EQ(H->Errors(), std::vector<std::string>{"no menu today"});
    EXPECT_TRUE(H->Registrations().empty());
}

TEST_F(ExpertTest, AbsentInsertItemAnswerKeepsNoMenuItem) {
    H = std::make_unique<Host>();
    H->Faults().NoneOnce("TIMenuItemIntf.InsertItem");
    H->InitAddIn(InitExpert);
    ASSERT_NE(ArbolynExpert, nullptr);
    EXPECT_EQ(ArbolynExpert->ViewArbolynItem, nullptr);
    EXPECT_TRUE(H->Errors().empty());
    EXPECT_EQ(H->AddInNotifiers().size(), 1u);
}

// Codes without an action make no call to the host, whether or not the window
// exists, and Cancel comes back as it went in.
TEST_F(ExpertTest, NotificationsWithoutActionDoNothing) {
    Start();
    H->OpenProject(DemoProject());
    for (bool WithWindow : {false, true}) {
        if (WithWindow)
            OpenWindow();
        const std::string Tree = WithWindow ? TreeText() : "";
        for (TFileNotification Code :
             {fnFileOpening, fnFileOpened, fnFileClosing, fnProjectOpening, fnProjectClosing,
              fnDefaultDesktopLoad, fnDefaultDesktopSave}) {
            for (bool Cancel : {false, true}) {
                H->Journal().Clear();
                bool Value = Cancel;
                ArbolynExpert->AddInNotifier->FileNotification(Code, "/p/Demo.qpr", Value);
                EXPECT_EQ(Value, Cancel) << Code;
                EXPECT_TRUE(H->Journal().All().empty()) << Code;
            }
        }
        if (WithWindow) {
            EXPECT_EQ(TreeText(), Tree);
        }
    }
}

TEST_F(ExpertTest, ProjectReportsBeforeTheWindowAreDropped) {
    Start();
    H->OpenProject(DemoProject());
    H->AddUnit("/p/Extra.src", "Extra");
    H->RemoveUnit("/p/Util.src");
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
    EXPECT_EQ(ArbolynExpert->ProjectModule, nullptr);
    EXPECT_EQ(H->Journal().Count("TIToolServices.EnumProjectUnits"), 0);
    for (const FileNotificationRecord& R : H->FileNotifications())
        EXPECT_FALSE(R.Cancel);
    // Creating the window is what loads the open project.
    OpenWindow();
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{
                               "Demo|/p/Demo.qpr|Demo|", "Main|/p/Main.src|Main|MainForm",
                               "Other|/p/Other.src|Other|OtherForm", "Extra|/p/Extra.src|Extra|"}));
}

TEST_F(ExpertTest, ModuleListFollowsTheEnumerationWithoutDeduplicating) {
    Start();
    Project P("/p/Dup.qpr", "Dup");
    P.AddUnit("/p/A.src", "Same");
    P.AddUnit("/p/B.src", "Same", "FormB");
    P.AddUnit("/p/C.src", "");
    H->OpenProject(std::move(P));
    OpenWindow();
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"Dup|/p/Dup.qpr|Dup|", "Same|/p/A.src|Same|",
                                                     "Same|/p/B.src|Same|FormB", "|/p/C.src||"}));
    // Two reports of the same file make two entries.
    ArbolynExpert->AddedToProject("/p/A.src");
    ArbolynExpert->AddedToProject("/p/A.src");
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 6);
    EXPECT_NE(Entry(4), Entry(5));
}

TEST_F(ExpertTest, ProjectOfOnlyItsFileGivesOneItem) {
    Start();
    H->OpenProject(Project("/p/Empty.qpr", "Empty"));
    OpenWindow();
    EXPECT_EQ(ListTexts(), std::vector<std::string>{"Empty|/p/Empty.qpr|Empty|"});
    EXPECT_EQ(TreeText(), "[ ] Empty\n");
}

// An entry that cannot be made ends the enumeration; earlier entries stay and
// nothing is shown.
TEST_F(ExpertTest, ErrorInTheEnumerationEndsItQuietly) {
    Start();
    Project P("/p/Big.qpr", "Big");
    P.AddUnit("/p/A.src", "A");
    P.AddUnit("/p/B.src", std::string(FailingAllocation::Size, 'b'));
    P.AddUnit("/p/C.src", "C");
    H->OpenProject(std::move(P));
    {
        // The host's own copy of the name goes through; the add-in's does not.
        FailingAllocation Fail(1);
        ArbolynExpert->OpenProject("/p/Big.qpr");
    }
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"Big|/p/Big.qpr|Big|", "A|/p/A.src|A|"}));
    EXPECT_TRUE(H->Errors().empty());
    EXPECT_TRUE(ErrorsShown.empty());
}

TEST_F(ExpertTest, FreeingAnEntryOfAnOpenModuleUnregistersThenReleases) {
    StartWithDemo();
    TModuleEntry* Main = Entry(1);
    ASSERT_TRUE(Arbolyn->OpenModule(Main, false));
    ASSERT_EQ(H->ModuleNotifiers("/p/Main.src").size(), 1u);
    H->Journal().Clear();
    // The host drops the module from the project; the entry goes with it.
    ArbolynExpert->RemovedFromProject("/p/Main.src");
    // The notifier holds the module across its removal, which may call back;
    // the entry's reference goes last.
    std::vector<std::string> Names;
    for (const Call& Each : H->Journal().All())
        Names.push_back(Each.Name());
    EXPECT_EQ(Names, (std::vector<std::string>{
                         "TIModuleInterface.AddRef", "TIModuleInterface.RemoveNotifier",
                         "TIModuleInterface.Release", "TIModuleInterface.Release"}));
    EXPECT_TRUE(H->ModuleNotifiers("/p/Main.src").empty());
}

TEST_F(ExpertTest, FreeingAnEntryNeverOpenedCallsNothing) {
    StartWithDemo();
    ArbolynExpert->RemovedFromProject("/p/Main.src");
    EXPECT_TRUE(H->Journal().All().empty());
}

TEST_F(ExpertTest, TeardownWithoutWindowTouchesNoTree) {
    Start();
    H->OpenProject(DemoProject());
    // A desktop load without Create creates no window; the project is not
    // recorded, so the teardown has nothing but its own objects to give back.
    H->Journal().Clear();
    Stop();
    std::vector<std::string> Calls;
    for (const Call& C : H->Journal().Calls())
        Calls.push_back(C.Name());
    EXPECT_EQ(Calls, std::vector<std::string>{"TIToolServices.RemoveNotifier"});
}
