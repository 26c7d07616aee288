// The project life cycle as the add-in's notifiers see it, with and without a
// desktop file beside the project.
#include "hostfixture.h"

#include "tests/common/tempfolder.h"
#include "vcl/inifiles.h"

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// A real folder for the project, removed at the end.
class ProjectLifeCycleTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test runs at the same time out of each other's
        // folders. Whatever is left from an earlier run under the same name is removed first.
        Dir = fs::temp_directory_path() /
              ("hostcore-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        ProjectFile = (Dir / "Demo.qpr").string();
        DesktopFile = (Dir / "Demo.qdk").string();
    }
    void TearDown() override {
        AddIn.Forget();
        ModA.Forget();
        ModB.Forget();
        // The host is destroyed while its folder still exists, ahead of the fixture's own members.
        H.reset();
        fs::remove_all(Dir);
    }
    // The units exist only in the project: no source files are written to the folder, so the
    // folder listings in the tests show the desktop file and what the test itself made. Only Main
    // has a form.
    Project MakeProject() {
        Project P(ProjectFile, "Demo");
        P.AddUnit((Dir / "Main.src").string(), "Main", "MainForm");
        P.AddUnit((Dir / "Util.src").string(), "Util");
        return P;
    }
    std::string Main() const { return (Dir / "Main.src").string(); }
    // The events, the save notification's file shown as STAGING when it is a
    // staging file beside the desktop file, which must be gone by now.
    std::vector<std::string> Events() const {
        std::vector<std::string> Result;
        // The staging file's name goes on after this prefix with a part that cannot be foretold,
        // so an event with it can't be compared literally. For Demo.qdk the event starts with "11
        // ", then the desktop file's path and ".staging", and becomes "11 STAGING".
        const std::string Save = "11 " + DesktopFile + ".staging";
        for (const std::string& E : AddIn.Events) {
            if (E.rfind(Save, 0) != 0) {
                Result.push_back(E);
                continue;
            }
            // The path starts after the three characters of "11 ". The file is looked for when
            // this method is called, so it must be called after the save is over, not from inside
            // a notification.
            EXPECT_FALSE(fs::exists(E.substr(3))) << "left behind: " << E;
            Result.push_back("11 STAGING");
        }
        return Result;
    }
    // Every file in the project's folder.
    std::vector<std::string> Entries() const { return testcommon::FolderNames(Dir); }
    std::string Read(const std::string& File) {
        // Read as binary, so that line ends are compared exactly as they stand on disk. A file
        // that cannot be opened gives an empty text.
        std::ifstream In(File, std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        return S.str();
    }

    fs::path Dir;
    std::string ProjectFile;
    std::string DesktopFile;
    RecordingAddInNotifier AddIn;
    RecordingModuleNotifier ModA;
    RecordingModuleNotifier ModB;
    // Held by pointer so that TearDown can end the host at a moment of its choosing.
    std::unique_ptr<Host> H = std::make_unique<Host>();
};

TEST_F(ProjectLifeCycleTest, OpeningWithoutADesktopFile) {
    // Attached before the project is opened, or the opening notifications would be missed.
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    // Event 10, the loading of the desktop, is missing because there is no desktop file to load.
    EXPECT_EQ(AddIn.Events, (std::vector<std::string>{"3 " + ProjectFile, "4 " + ProjectFile}));
    EXPECT_TRUE(H->HasProject());
    H->ToolServices()->RemoveNotifier(&AddIn);
}

TEST_F(ProjectLifeCycleTest, OpeningWithADesktopFileAlsoLoadsIt) {
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the project is opened.
    std::ofstream(DesktopFile) << "[Arbolyn]\r\nCreate=1\r\n";
    H->ToolServices()->AddNotifier(&AddIn);
    std::string ProjectNameAtOpened;
    // The name is asked for inside the notification, to show that the project is already current
    // when the add-ins hear of it.
    AddIn.OnNotification = [&](TFileNotification Code, const std::string&, bool&) {
        if (Code == fnProjectOpened)
            ProjectNameAtOpened = H->ToolServices()->GetProjectName();
    };
    H->OpenProject(MakeProject());
    EXPECT_EQ(AddIn.Events, (std::vector<std::string>{"3 " + ProjectFile, "4 " + ProjectFile,
                                                      "10 " + DesktopFile}));
    EXPECT_EQ(ProjectNameAtOpened, ProjectFile);
    H->ToolServices()->RemoveNotifier(&AddIn);
}

TEST_F(ProjectLifeCycleTest, ClosingWritesTheDesktopThenNotifiesThenDeletesModules) {
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    H->OpenFile(Main());
    {
        // These references end with the block. Only the notifiers stay attached to the modules
        // when the project is closed.
        TRef<TIModuleInterface> Unit(H->ToolServices()->GetModuleInterface(Main()));
        TRef<TIModuleInterface> Project(H->ToolServices()->GetModuleInterface(ProjectFile));
        Unit->AddNotifier(&ModA);
        Project->AddNotifier(&ModB);
    }
    // The three handlers share this list, since the separate event lists could not show the order
    // between the add-in, unit and project notifiers.
    std::vector<std::string> Order;
    bool DesktopWrittenBeforeSave = false;
    std::string Staging;
    AddIn.OnNotification = [&](TFileNotification Code, const std::string& FileName, bool&) {
        Order.push_back(std::to_string(Code) + " " + FileName);
        if (Code == fnprojectDesktopSave) {
            // The host's sections are in the file the add-ins are given.
            Staging = FileName;
            // Three things hold when the add-ins are asked: the host's sections can be read from
            // the file they are given, that file lies in the project's folder, and the desktop
            // file itself does not exist yet. The count is 1 because only Main was opened, not
            // Util.
            DesktopWrittenBeforeSave =
                TIniFile(FileName).ReadInteger("Modules", "Count", -1) == 1 &&
                fs::path(FileName).parent_path() == Dir && !fs::exists(DesktopFile);
        }
    };
    ModA.OnNotify = [&](TNotifyCode Code) { Order.push_back("unit " + std::to_string(Code)); };
    ModB.OnNotify = [&](TNotifyCode Code) { Order.push_back("project " + std::to_string(Code)); };
    AddIn.Events.clear();
    H->CloseProject();
    // The desktop is saved first, while the unit is still open and can be listed. The closing is
    // announced next, and then the modules are told, the unit before the project.
    EXPECT_EQ(Order, (std::vector<std::string>{"11 " + Staging, "5 " + ProjectFile, "unit 0",
                                               "project 0"}));
    EXPECT_TRUE(DesktopWrittenBeforeSave);
    // The staging file has become the desktop file, so nothing else is left in the folder.
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
    EXPECT_FALSE(H->HasProject());
    EXPECT_EQ(H->ToolServices()->GetProjectName(), "");
    EXPECT_FALSE(H->ToolServices()->IsFileOpen(ProjectFile));

    TIniFile Ini(DesktopFile);
    // The default of -1 tells a missing entry from a count of 0.
    EXPECT_EQ(Ini.ReadInteger("Modules", "Count", -1), 1);
    EXPECT_EQ(Ini.ReadString("Modules", "Module1", ""), Main());
    QRect Bounds = H->MainWindow()->geometry();
    EXPECT_EQ(Ini.ReadInteger("Main Window", "Width", -1), Bounds.width());
    EXPECT_EQ(Ini.ReadInteger("Main Window", "Height", -1), Bounds.height());
    H->ToolServices()->RemoveNotifier(&AddIn);
}

// A save writes the file afresh: the host's sections, then what the add-ins
// write during the notification; the sections nobody writes are gone, so a
// tool window hidden at the save does not come back at the next load.
TEST_F(ProjectLifeCycleTest, DesktopIsWrittenAfreshWithWhatTheAddInsWrite) {
    // The old file has a comment, spaces around an equals sign and sections the host does not
    // write, all of which must be absent afterwards.
    std::ofstream(DesktopFile, std::ios::binary)
        << "; kept\r\n[Arbolyn]\r\nCreate = 1\r\n\r\n[Main Window]\r\nLeft=1\r\n[Other]\r\nA=1\r\n";
    // A mode chosen to be told apart from that of a newly made file, to see that the new file
    // takes over the old one's.
    fs::permissions(DesktopFile, fs::perms(0640));
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    H->OpenFile(Main());
    AddIn.OnNotification = [&](TFileNotification Code, const std::string& FileName, bool&) {
        // The add-in writes to the file named in the notification, not to the desktop file, and
        // its section lands after the host's own.
        if (Code == fnprojectDesktopSave)
            TIniFile(FileName).WriteInteger("Mine", "Value", 7);
    };
    H->SaveDesktop();
    // The size outside the maximized state is expected in the file. Where the window has no such
    // size yet, its present one is used.
    QRect Bounds = H->MainWindow()->normalGeometry();
    if (!Bounds.isValid())
        Bounds = H->MainWindow()->geometry();
    // The whole text is compared, so this also fixes the order of sections and keys and the line
    // ends.
    EXPECT_EQ(Read(DesktopFile), "[Main Window]\r\nLeft=" + std::to_string(Bounds.x()) +
                                     "\r\nTop=" + std::to_string(Bounds.y()) +
                                     "\r\nWidth=" + std::to_string(Bounds.width()) +
                                     "\r\nHeight=" + std::to_string(Bounds.height()) +
                                     "\r\nState=0\r\n[Modules]\r\nCount=1\r\nModule1=" + Main() +
                                     "\r\nActiveForm=" + Main() + "\r\n[Mine]\r\nValue=7\r\n");
    EXPECT_EQ(fs::status(DesktopFile).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Events().back(), "11 STAGING");
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
    H->ToolServices()->RemoveNotifier(&AddIn);
}

// A desktop reached through a symbolic link keeps the link: its target is replaced.
TEST_F(ProjectLifeCycleTest, DesktopBehindALinkKeepsTheLink) {
    fs::create_directory(Dir / "real");
    std::ofstream(Dir / "real" / "Demo.qdk", std::ios::binary) << "[Old]\r\nA=1\r\n";
    // The target is relative to the folder the link is in, so it leads to the Demo.qdk in the
    // folder "real".
    fs::create_symlink("real/Demo.qdk", DesktopFile);
    H->OpenProject(MakeProject());
    H->SaveDesktop();
    EXPECT_TRUE(fs::is_symlink(DesktopFile));
    std::string After = Read(DesktopFile);
    EXPECT_EQ(After.find("[Old]"), std::string::npos);
    EXPECT_NE(After.find("[Main Window]"), std::string::npos);
    // Both folders are listed, because a staging file could be left beside the link or beside its
    // target.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Demo.qdk", "real"}));
    std::vector<std::string> Real;
    for (const auto& E : fs::directory_iterator(Dir / "real"))
        Real.push_back(E.path().filename().string());
    EXPECT_EQ(Real, std::vector<std::string>{"Demo.qdk"});
    EXPECT_TRUE(H->Errors().empty());
}

// An add-in that fails during the save is reported; the save is still made
// and the staging file does not stay behind.
TEST_F(ProjectLifeCycleTest, AnAddInFailingDuringTheSaveLeavesNoStagingFile) {
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    AddIn.OnNotification = [&](TFileNotification Code, const std::string& FileName, bool&) {
        if (Code == fnprojectDesktopSave) {
            // Written before the exception, to show that what an add-in managed to write is kept
            // when it fails afterwards.
            TIniFile(FileName).WriteInteger("Mine", "Value", 7);
            throw std::runtime_error("add-in failed");
        }
    };
    H->SaveDesktop();
    EXPECT_EQ(H->Errors(), std::vector<std::string>{"add-in failed"});
    EXPECT_NE(Read(DesktopFile).find("[Mine]"), std::string::npos);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
    H->ToolServices()->RemoveNotifier(&AddIn);
}

// A staging file that cannot be made (the link's target folder is gone): the
// save is reported, the add-ins are not asked to write into it, and nothing
// is left behind.
TEST_F(ProjectLifeCycleTest, ASaveThatCannotStartAsksNothingOfTheAddIns) {
    // The folder "gone" is never made, so the link leads nowhere and no file can be created beside
    // its target.
    fs::create_symlink("gone/Demo.qdk", DesktopFile);
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    AddIn.Events.clear();
    // The failed save does not stop the closing: event 5 still comes, without an event 11 before
    // it.
    H->CloseProject();
    ASSERT_EQ(H->Errors().size(), 1u);
    // The message names the desktop file as the project knows it, not the target of the link.
    EXPECT_EQ(H->Errors()[0], "cannot save " + DesktopFile + ": No such file or directory");
    EXPECT_EQ(Events(), std::vector<std::string>{"5 " + ProjectFile});
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
    // The link itself is examined, not its target, so this holds although the target does not
    // exist.
    EXPECT_TRUE(fs::is_symlink(DesktopFile));
    H->ToolServices()->RemoveNotifier(&AddIn);
}

// A read-only desktop file is not replaced, and the add-ins are not asked to
// write into a save that cannot be made.
TEST_F(ProjectLifeCycleTest, AReadOnlyDesktopIsLeftWhole) {
    // Permission bits do not hold root back, so the refusal tested here would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const std::string Old = "[Arbolyn]\r\nCreate=1\r\n";
    std::ofstream(DesktopFile, std::ios::binary) << Old;
    // The folder stays writable, so the file could still be replaced by renaming another over it.
    // The refusal has to come from the file's own mode.
    fs::permissions(DesktopFile, fs::perms(0444));
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    AddIn.Events.clear();
    H->SaveDesktop();
    // A save that cannot be written is reported in the host's errors and does not raise.
    ASSERT_EQ(H->Errors().size(), 1u);
    EXPECT_EQ(H->Errors()[0], "cannot save " + DesktopFile + ": Permission denied");
    EXPECT_TRUE(AddIn.Events.empty());
    EXPECT_EQ(Read(DesktopFile), Old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
    H->ToolServices()->RemoveNotifier(&AddIn);
}

TEST_F(ProjectLifeCycleTest, SaveAndLoadDesktopNotifyWhetherOrNotTheFileExists) {
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    AddIn.Events.clear();
    // An explicit load notifies the add-ins even with no file there, unlike opening a project, and
    // does not create the file.
    H->LoadDesktop();
    EXPECT_FALSE(fs::exists(DesktopFile));
    H->SaveDesktop();
    EXPECT_TRUE(fs::exists(DesktopFile));
    EXPECT_EQ(Events(), (std::vector<std::string>{"10 " + DesktopFile, "11 STAGING"}));
    H->ToolServices()->RemoveNotifier(&AddIn);
    H->CloseProject();
    // Without a project there is no desktop to name, so both calls raise instead of reporting.
    EXPECT_THROW(H->SaveDesktop(), std::runtime_error);
    EXPECT_THROW(H->LoadDesktop(), std::runtime_error);
}

TEST_F(ProjectLifeCycleTest, OpeningASecondProjectClosesTheFirstCompletely) {
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    H->OpenFile(Main());
    Project Second("/q/Other.qpr", "Other");
    // The first project is still open here, and its save and closing must be complete before the
    // second is announced.
    H->OpenProject(std::move(Second));
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"3 " + ProjectFile, "4 " + ProjectFile, "11 STAGING",
                                        "5 " + ProjectFile, "3 /q/Other.qpr", "4 /q/Other.qpr"}));
    EXPECT_FALSE(H->IsFileOpen(Main()));
    // The second project's path is only a name in this test; opening it needs no file there.
    EXPECT_EQ(H->ToolServices()->GetProjectName(), "/q/Other.qpr");
    H->ToolServices()->RemoveNotifier(&AddIn);
}

TEST_F(ProjectLifeCycleTest, InMemoryProjectClosesWithoutWritingADesktop) {
    // No error is reported for this project's unwritten desktop, unlike the link whose target
    // folder is gone.
    H->OpenProject(DemoProject());
    H->CloseProject();
    EXPECT_TRUE(H->Errors().empty());
    EXPECT_FALSE(fs::exists("/p/Demo.qdk"));
}

TEST_F(ProjectLifeCycleTest, AFailedDesktopWriteIsReportedAndClosingGoesOn) {
    // A file cannot take the place of a folder, so this makes the save fail without depending on
    // permissions or on the user running the test.
    fs::create_directory(DesktopFile); // a folder where the file should be
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    AddIn.Events.clear();
    H->CloseProject();
    ASSERT_FALSE(H->Errors().empty());
    EXPECT_EQ(H->Errors()[0], "cannot save " + DesktopFile + ": Is a directory");
    // Refused before anything is staged: the add-ins are not asked to write.
    EXPECT_EQ(Events(), (std::vector<std::string>{"5 " + ProjectFile}));
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
    EXPECT_TRUE(fs::is_directory(DesktopFile));
    // The project is gone despite the failed save, so a desktop that cannot be written does not
    // keep it open.
    EXPECT_FALSE(H->HasProject());
    H->ToolServices()->RemoveNotifier(&AddIn);
}

TEST_F(ProjectLifeCycleTest, AddUnitNotifiesAndRefusesAFileAlreadyInTheProject) {
    H->ToolServices()->AddNotifier(&AddIn);
    H->OpenProject(MakeProject());
    // Only event 6 of the added unit should remain to be counted below.
    AddIn.Events.clear();
    std::string New = (Dir / "New.src").string();
    H->AddUnit(New, "New", "NewForm");
    EXPECT_EQ(AddIn.Events, (std::vector<std::string>{"6 " + New}));
    try {
        H->AddUnit(Main(), "Main");
        ADD_FAILURE() << "a duplicate was accepted";
    } catch (const std::runtime_error& E) {
        EXPECT_EQ(std::string(E.what()), "already in the project: " + Main());
    }
    // The project file itself counts as a file in the project and is refused like a unit.
    EXPECT_THROW(H->AddUnit(ProjectFile), std::runtime_error);
    // Neither refused call notified the add-ins: the one event is that of New.src, and the project
    // has its two first units and the new one.
    EXPECT_EQ(AddIn.Events.size(), 1u);
    EXPECT_EQ(H->CurrentProject()->Units.size(), 3u);
    H->ToolServices()->RemoveNotifier(&AddIn);
}

TEST_F(ProjectLifeCycleTest, ChangesWithoutAProjectRaise) {
    EXPECT_THROW(H->AddUnit("/p/A.src"), std::runtime_error);
    EXPECT_THROW(H->RemoveUnit("/p/A.src"), std::runtime_error);
    // Closing is the exception: with no project open it does nothing and raises nothing.
    H->CloseProject(); // nothing to close
    EXPECT_THROW(H->DesignerSelect("X"), std::runtime_error);
}

TEST_F(ProjectLifeCycleTest, HostEventsFollowTheLifeCycle) {
    std::vector<std::string> Seen;
    // These callbacks belong to the host itself, so no add-in notifier has to be attached to
    // receive them.
    H->Events.OnProjectOpened = [&](const std::string& F) { Seen.push_back("opened " + F); };
    H->Events.OnProjectClosed = [&](const std::string& F) { Seen.push_back("closed " + F); };
    H->Events.OnUnitOpened = [&](const std::string& F) { Seen.push_back("unit opened " + F); };
    H->Events.OnUnitClosed = [&](const std::string& F) { Seen.push_back("unit closed " + F); };
    H->OpenProject(MakeProject());
    H->OpenFile(Main());
    // Closed inside the test, while Seen, which the callbacks write to, still exists. The unit is
    // reported closed before the project, the reverse of the opening.
    H->CloseProject();
    EXPECT_EQ(Seen, (std::vector<std::string>{"opened " + ProjectFile, "unit opened " + Main(),
                                              "unit closed " + Main(), "closed " + ProjectFile}));
}

} // namespace
} // namespace hosttest
