// The add-in library loaded from its build through the host core, as a host
// loads it: its one export, its start-up, its menu command and its teardown.
#include "host/core/host.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace hostcore;

namespace {

const char* const AddInPath = ARBOLYN_ADDIN_PATH;

Project DemoProject() {
    Project P("/p/Demo.qpr", "Demo");
    P.AddUnit("/p/Main.src", "Main", "MainForm",
              C("MainForm: TForm", {}, {C("Panel1: TPanel", {}, {C("OkButton: TButton")})}));
    P.AddUnit("/p/Util.src", "Util");
    return P;
}

// Finds the add-in's window by its object name, as the test has no pointer to it. Hidden windows
// are found too, so null means that the window does not exist, not merely that it is closed.
QWidget* ExplorerWindow() {
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W->objectName() == "Arbolyn")
            return W;
    return nullptr;
}

// Every test ends with the add-in unloaded and checks that the add-in gave
// back every reference it obtained, and none twice.
class LoadedAddIn : public testing::Test {
protected:
    void Load(HostOptions Options = {}) {
        H = std::make_unique<Host>(Options);
        H->LoadAddIn(AddInPath);
    }
    void Unload() { H->UnloadAddIns(); }
    void TearDown() override {
        if (!H)
            return;
        Unload();
        EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
        EXPECT_TRUE(H->Ledger().OverReleases().empty()) << H->Ledger().Describe();
        EXPECT_TRUE(H->NotifiersLeftRegistered().empty());
        EXPECT_EQ(ExplorerWindow(), nullptr) << "the window outlived the library";
        EXPECT_EQ(dlopen(AddInPath, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library is still loaded after the host closed it";
    }
    TIExpert* Expert() const { return H->Registrations().at(0).Expert; }
    // What a refused load raises; a load that goes through fails the test.
    std::string Refusal(const std::string& Path) {
        try {
            H->LoadAddIn(Path);
        } catch (const std::runtime_error& E) {
            return E.what();
        }
        ADD_FAILURE() << "loaded " << Path;
        return {};
    }

    std::unique_ptr<Host> H;
};

} // namespace

// Only global symbols can be bound from outside; a sanitizer build also lists
// some local type names in the dynamic table.
TEST(Library, ExportsOnlyTheEntryPoint) {
    // Lists the dynamic table without imports and without local symbols. The path is quoted for
    // the shell because it may contain blanks.
    std::string Command = std::string("nm -D --defined-only --extern-only '") + AddInPath + "'";
    // A stream from popen has to be closed with pclose, which also waits for the command to end.
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
    ASSERT_TRUE(Pipe);
    std::vector<std::string> Symbols;
    char Line[4096];
    while (fgets(Line, sizeof Line, Pipe.get())) {
        std::string S(Line);
        // A line reads "address type name", so the name is what follows the last blank; the line
        // feed that fgets keeps is removed next.
        S = S.substr(S.find_last_of(' ') + 1);
        S.pop_back();
        Symbols.push_back(S);
    }
    EXPECT_EQ(Symbols, std::vector<std::string>{"INITEXPERT0016"});
}

// Loading runs nothing of the add-in's own: no window, no object of Qt's.
TEST(Library, LoadingAloneDoesNothing) {
    // Counted before and after, because the test program may have widgets and application children
    // of its own.
    const qsizetype Widgets = QApplication::allWidgets().size();
    const qsizetype Children = QCoreApplication::instance()->children().size();
    // RTLD_NOW resolves all functions at once, so a missing one fails here and not later at its
    // first call.
    void* Library = dlopen(AddInPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << dlerror();
    EXPECT_EQ(QApplication::allWidgets().size(), Widgets);
    EXPECT_EQ(QCoreApplication::instance()->children().size(), Children);
    EXPECT_EQ(dlclose(Library), 0);
    EXPECT_EQ(dlopen(AddInPath, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(LoadedAddIn, RegistersOneExpertWithItsIdentity) {
    Load();
    ASSERT_EQ(H->Registrations().size(), 1u);
    EXPECT_TRUE(H->Errors().empty());
    EXPECT_EQ(Expert()->GetName(), "Arbolyn");
    EXPECT_EQ(Expert()->GetIDString(), "Corvane.Arbolyn");
    EXPECT_EQ(Expert()->GetStyle(), esAddIn);
    EXPECT_EQ(H->AddInNotifiers().size(), 1u);
}

TEST_F(LoadedAddIn, InsertsTheCommandAfterTheProjectManager) {
    Load();
    MenuItem* ProjectManager = H->FindMenuItem("ViewPrjMgrItem");
    MenuItem* Command = H->FindMenuItem("ViewArbolynItem");
    ASSERT_TRUE(ProjectManager && Command);
    EXPECT_EQ(ProjectManager->Index(), 3);
    EXPECT_EQ(Command->Parent(), ProjectManager->Parent());
    // Right behind the Project Manager's 3, in the same menu.
    EXPECT_EQ(Command->Index(), 4);
    EXPECT_EQ(Command->Caption, "Arbo&lyn");
    // Bits 1 and 2, which stand for enabled and visible.
    EXPECT_EQ(Command->Flags, 6u);
    EXPECT_EQ(Command->ShortCut, 0);
    EXPECT_EQ(Command->Hint, "");
    EXPECT_EQ(Command->Context, 0);
    EXPECT_EQ(Command->GroupIndex, 0);
}

TEST_F(LoadedAddIn, TerminateIsLeftAsTheHostPutIt) {
    H = std::make_unique<Host>();
    // Set before loading, so that a start-up which replaced the value would show in the check at
    // the end.
    H->SetTerminate(0x5A5A);
    EXPECT_TRUE(H->LoadAddIn(AddInPath));
    EXPECT_EQ(H->Terminate(), 0x5A5A);
}

TEST_F(LoadedAddIn, EntryPointDoesNotLookAtTheOpenProject) {
    H = std::make_unique<Host>();
    // The project is open before the library comes in, so the entry point could ask about it. The
    // journal shows that it did not.
    H->OpenProject(DemoProject());
    H->LoadAddIn(AddInPath);
    for (const char* Operation :
         {"TIToolServices.GetProjectName", "TIToolServices.EnumProjectUnits",
          "TIToolServices.GetModuleInterface"})
        EXPECT_EQ(H->Journal().Count(Operation), 0) << Operation;
    EXPECT_EQ(ExplorerWindow(), nullptr);
}

struct MenuLess {
    const char* Case;
    HostOptions Options;
};

// Takes its parameter through the second base and still inherits the teardown checks of
// LoadedAddIn, so these hosts are tested for leftover references as well.
class HostWithoutMenu : public LoadedAddIn, public testing::WithParamInterface<MenuLess> {};

// A missing menu is no error for the add-in: it leaves out its command, and the expert and its
// notifier work on.
TEST_P(HostWithoutMenu, NoCommandNoErrorButTheNotifier) {
    Load(GetParam().Options);
    EXPECT_EQ(H->FindMenuItem("ViewArbolynItem"), nullptr);
    EXPECT_TRUE(H->Errors().empty());
    EXPECT_EQ(H->Registrations().size(), 1u);
    EXPECT_EQ(H->AddInNotifiers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Menus, HostWithoutMenu,
                         testing::Values(MenuLess{"NoProjectManagerItem", {nullptr, true, false}},
                                         MenuLess{"NoMainMenu", {nullptr, false, true}}),
                         [](const auto& Info) { return std::string(Info.param.Case); });

// Without the menu command, the desktop still brings the window up.
TEST_F(LoadedAddIn, DesktopLoadCreatesTheWindowWithoutAMenuCommand) {
    Load({nullptr, true, false});
    QTemporaryDir Dir;
    // The desktop file has the project's base name and lies beside it. The temporary stream closes
    // at the end of this statement, so the content is complete before OpenProject.
    std::ofstream(Dir.filePath("Demo.qdk").toStdString(), std::ios::binary)
        << "[Main Window]\r\nLeft=0\r\n[Arbolyn]\r\nCreate=1\r\nVisible=1\r\n";
    Project P(Dir.filePath("Demo.qpr").toStdString(), "Demo");
    P.AddUnit(Dir.filePath("Main.src").toStdString(), "Main", "MainForm");
    H->OpenProject(std::move(P));
    QWidget* Window = ExplorerWindow();
    ASSERT_NE(Window, nullptr);
    EXPECT_TRUE(Window->isVisible());
    auto* Tree = Window->findChild<QTreeWidget*>("TreeView1");
    ASSERT_NE(Tree, nullptr);
    ASSERT_EQ(Tree->topLevelItemCount(), 1);
    EXPECT_EQ(Tree->topLevelItem(0)->text(0), "Demo");
    EXPECT_TRUE(H->Errors().empty());
    // Closed here because Dir goes at the end of the test body, before TearDown, and the project's
    // files should still be there while it closes.
    H->CloseProject();
    EXPECT_TRUE(H->Errors().empty());
}

TEST_F(LoadedAddIn, RegisterProcAnsweringFalseKeepsTheExpert) {
    H = std::make_unique<Host>();
    H->SetRegisterAnswer(false);
    EXPECT_TRUE(H->LoadAddIn(AddInPath));
    ASSERT_EQ(H->Registrations().size(), 1u);
    // The host notes the refusal, yet the load succeeds and the expert keeps its menu command and
    // notifier.
    EXPECT_FALSE(H->Registrations()[0].Answer);
    EXPECT_NE(H->FindMenuItem("ViewArbolynItem"), nullptr);
    EXPECT_EQ(H->AddInNotifiers().size(), 1u);
    EXPECT_TRUE(H->Errors().empty());
}

class FailingStart : public LoadedAddIn, public testing::WithParamInterface<const char*> {};

// A host failure while the expert is built reaches the host with exactly its
// message; the expert is not registered and nothing it obtained is kept. The
// host then says that the add-in did not start, and closes it.
TEST_P(FailingStart, ReportsTheErrorAndKeepsNothing) {
    H = std::make_unique<Host>();
    H->Faults().RaiseOnce(GetParam(), "the host failed here");
    EXPECT_EQ(Refusal(AddInPath),
              std::string("cannot start add-in ") + AddInPath + ": it registered no expert");
    EXPECT_EQ(dlopen(AddInPath, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(H->FindMenuItem("ViewArbolynItem"), nullptr);
    EXPECT_EQ(H->Errors(), std::vector<std::string>{"the host failed here"});
    EXPECT_EQ(H->Journal().Count("TIToolServices.RaiseException", "\"the host failed here\""), 1);
    EXPECT_TRUE(H->Registrations().empty());
    EXPECT_TRUE(H->AddInNotifiers().empty());
    EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
}

INSTANTIATE_TEST_SUITE_P(Operations, FailingStart,
                         testing::Values("TIToolServices.GetParentHandle",
                                         "TIToolServices.GetMainMenu",
                                         "TIMainMenuIntf.GetMenuItems",
                                         "TIMainMenuIntf.FindMenuItem", "TIMenuItemIntf.GetParent",
                                         "TIMenuItemIntf.GetIndex", "TIMenuItemIntf.InsertItem",
                                         "TIToolServices.AddNotifier"),
                         [](const auto& Info) {
                             // Test names may not contain a dot, so "TIMenuItemIntf.GetIndex"
                             // becomes "TIMenuItemIntf_GetIndex".
                             std::string Name = Info.param;
                             return Name.replace(Name.find('.'), 1, "_");
                         });

TEST_F(LoadedAddIn, TheCommandOpensTheWindowAboveTheHost) {
    Load();
    H->OpenProject(DemoProject());
    ASSERT_TRUE(H->ClickMenuItem("ViewArbolynItem"));
    QWidget* Window = ExplorerWindow();
    ASSERT_NE(Window, nullptr);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle(), "Arbolyn");
    // The host's main window is the owner of the add-in's windows.
    ASSERT_TRUE(Window->windowHandle());
    EXPECT_EQ(Window->windowHandle()->transientParent(), H->MainWindow()->windowHandle());
    EXPECT_TRUE(H->Errors().empty());
}

TEST_F(LoadedAddIn, TeardownRemovesTheAddInNotifierBeforeTheProjectNotifier) {
    Load();
    H->OpenProject(DemoProject());
    H->ClickMenuItem("ViewArbolynItem");
    // Emptied after the set-up, so the positions below refer to calls made during teardown alone.
    H->Journal().Clear();
    Unload();
    const int AddIn = H->Journal().IndexOf("TIToolServices.RemoveNotifier");
    const int Project = H->Journal().IndexOf("TIModuleInterface.RemoveNotifier");
    // A call that is not in the journal must fail here; a negative position for the first one
    // would otherwise pass as coming earlier.
    ASSERT_GE(AddIn, 0);
    ASSERT_GE(Project, 0);
    EXPECT_LT(AddIn, Project);
    // Teardown does not ask the host to destroy the menu item.
    EXPECT_EQ(H->Journal().Count("TIMenuItemIntf.DestroyMenuItem"), 0);
}

TEST_F(LoadedAddIn, TeardownWithoutAProjectOnlyGivesBackWhatItHolds) {
    Load();
    // Forgets the calls made at start-up, so that the list below is complete for the teardown.
    H->Journal().Clear();
    Unload();
    std::vector<std::string> Calls;
    for (const Call& C : H->Journal().Calls())
        Calls.push_back(C.Name());
    // With no project open there is no project notifier to remove, so this single call is all the
    // journal may hold.
    EXPECT_EQ(Calls, std::vector<std::string>{"TIToolServices.RemoveNotifier"});
}

TEST_F(LoadedAddIn, StringsCrossTheBoundaryBothWays) {
    Load();
    // Long enough to live on the heap: made by the host, kept by the add-in.
    const std::string Folder = "/projects/" + std::string(300, 'x');
    Project P(Folder + "/Demo.qpr", "Demo" + std::string(200, 'd'));
    P.AddUnit(Folder + "/Main.src", "Main" + std::string(200, 'm'), "MainForm");
    H->OpenProject(std::move(P));
    H->ClickMenuItem("ViewArbolynItem");
    // Made by the add-in, freed by the host.
    std::string Name = Expert()->GetName();
    EXPECT_EQ(Name, "Arbolyn");
    H->CloseProject();
}

// A second entry would register a second expert over the first one's state:
// the host refuses, and the library still unloads with the host.
TEST_F(LoadedAddIn, TheSameLibraryTwiceIsRefused) {
    Load();
    EXPECT_EQ(Refusal(AddInPath),
              std::string("cannot load add-in ") + AddInPath + ": it is already loaded");
    EXPECT_EQ(H->Registrations().size(), 1u);
    EXPECT_TRUE(H->Errors().empty());
}

// A copy of the add-in at another path is the same add-in: its expert has
// the loaded one's ID, so the host refuses it, naming both libraries, and
// the View menu keeps one command, which still opens the one window.
TEST_F(LoadedAddIn, ACopyAtAnotherPathIsRefused) {
    Load();
    H->OpenProject(DemoProject());
    ASSERT_TRUE(H->ClickMenuItem("ViewArbolynItem"));
    QTemporaryDir Dir;
    const std::string Copy = Dir.filePath("libarbolyn.so").toStdString();
    ASSERT_TRUE(QFile::copy(AddInPath, QString::fromStdString(Copy)));
    EXPECT_EQ(Refusal(Copy),
              "cannot start add-in " + Copy +
                  ": an expert with the ID \"Corvane.Arbolyn\" is already loaded from " +
                  AddInPath);
    EXPECT_EQ(dlopen(Copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(H->Registrations().size(), 1u);
    EXPECT_EQ(H->AddInNotifiers().size(), 1u);
    int Commands = 0;
    for (const auto& Item : H->FindMenuItem("ViewMenu")->Items())
        Commands += Item->Caption == "Arbo&lyn";
    EXPECT_EQ(Commands, 1);
    EXPECT_TRUE(H->Errors().empty());
    // The loaded add-in goes on as before: its window follows the project.
    int Windows = 0;
    for (QWidget* W : QApplication::topLevelWidgets())
        Windows += W->objectName() == "Arbolyn";
    EXPECT_EQ(Windows, 1);
    H->AddUnit("/p/Extra.src", "Extra", "");
    auto* Tree = ExplorerWindow()->findChild<QTreeWidget*>("TreeView1");
    ASSERT_NE(Tree, nullptr);
    ASSERT_EQ(Tree->topLevelItemCount(), 1);
    EXPECT_EQ(Tree->topLevelItem(0)->childCount(), 3);
    for (const std::string& E : H->Errors())
        ADD_FAILURE() << E;
}
