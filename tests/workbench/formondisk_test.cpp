// Forms and the project file changed by another program between the script's
// commands: `save-form` writes neither over the other program's edit, writes
// both files of a renamed form or neither. The real workbench in script
// mode, fed one command at a time, on a copy of the small project.
#include "tests/common/goneprocess.h"
#include "tests/common/scriptworkbench.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& File, const std::string& Content) {
    std::ofstream(File, std::ios::binary) << Content;
}

struct SaveCase {
    const char* Name;
    const char* Rename;                           // the designer's change
    std::function<void(const fs::path&)> Outside; // the other program's, in the folder
    const char* Refused;                          // the file named, or none: saved
};

void Append(const fs::path& File, const std::string& Text) {
    Write(File, testcommon::FileText(File) + Text);
}

const SaveCase SaveCases[] = {
    {"FormEdited", "Timer1 Clock", [](const fs::path& D) { Append(D / "Main.qfm", "\n"); },
     "Main.qfm"},
    {"FormEditedSameSize", "Timer1 Clock",
     [](const fs::path& D) {
         std::string T = testcommon::FileText(D / "Main.qfm");
         T[T.find("500")] = '6';
         Write(D / "Main.qfm", T);
     },
     "Main.qfm"},
    {"RenamedFormProjectEdited", "MainForm NewMain",
     [](const fs::path& D) { Append(D / "Small.qpr", "\n"); }, "Small.qpr"},
    {"RenamedFormBothEdited", "MainForm NewMain",
     [](const fs::path& D) {
         Append(D / "Small.qpr", "\n");
         Append(D / "Main.qfm", "\n");
     },
     "Main.qfm"},
    // A rename inside the form needs no project write: the project's edit is no matter.
    {"ComponentRenamedProjectEdited", "Timer1 Clock",
     [](const fs::path& D) { Append(D / "Small.qpr", "\n"); }, nullptr},
    {"OnlyTouched", "MainForm NewMain",
     [](const fs::path& D) {
         Write(D / "Main.qfm", testcommon::FileText(D / "Main.qfm"));
         Write(D / "Small.qpr", testcommon::FileText(D / "Small.qpr"));
     },
     nullptr},
};

class FormOnDiskTest : public testcommon::TempDirTest,
                       public testing::WithParamInterface<SaveCase> {
protected:
    FormOnDiskTest() : TempDirTest("formondisk") {}
    void SetUp() override {
        TempDirTest::SetUp();
        fs::copy(fs::path(ARBOLYN_SOURCE_DIR) / "tests/e2e/fixtures/small", Dir,
                 fs::copy_options::recursive);
    }
};

TEST_P(FormOnDiskTest, AnotherProgramsEditIsNeverWrittenOver) {
    const SaveCase& C = GetParam();
    testcommon::ScriptWorkbench W(ARBOLYN_WORKBENCH, Dir);
    EXPECT_EQ(W.Run(std::string("open Small.qpr\nopen-file Main.src\ndesigner rename ") + C.Rename +
                    "\n"),
              "");
    C.Outside(Dir);
    const std::string Form = testcommon::FileText(Dir / "Main.qfm");
    const std::string Project = testcommon::FileText(Dir / "Small.qpr");
    const std::string NewName = std::string(C.Rename).substr(std::string(C.Rename).find(' ') + 1);
    if (!C.Refused) {
        EXPECT_EQ(W.Run("save-form Main.src\n"), "");
        EXPECT_NE(testcommon::FileText(Dir / "Main.qfm").find(NewName + ": "), std::string::npos);
        std::string Printed;
        EXPECT_EQ(W.Finish("", Printed), 0) << Printed;
        return;
    }
    std::string Printed;
    EXPECT_EQ(W.Finish("save-form Main.src\n", Printed), 1);
    EXPECT_EQ(Printed,
              "error: " + (Dir / C.Refused).string() + " changed on disk since it was read\n");
    // Nothing written: both files are as the other program left them (the
    // end of the script saved only the desktop), and no temporary file stays.
    EXPECT_EQ(testcommon::FileText(Dir / "Main.qfm"), Form);
    EXPECT_EQ(testcommon::FileText(Dir / "Small.qpr"), Project);
    for (const std::string& Name : testcommon::FolderNames(Dir))
        EXPECT_EQ(Name.find(".tmp"), std::string::npos) << Name;
}

INSTANTIATE_TEST_SUITE_P(Saves, FormOnDiskTest, testing::ValuesIn(SaveCases),
                         [](const testing::TestParamInfo<SaveCase>& Info) {
                             return std::string(Info.param.Name);
                         });

class ScriptSaveTest : public FormOnDiskTest {};

// Only the open unit's form, and a saved one is no change on disk for the next save.
TEST_F(ScriptSaveTest, SaveFormSavesAnOpenUnitsFormAndItsOwnWriteIsNoChange) {
    {
        testcommon::ScriptWorkbench Closed(ARBOLYN_WORKBENCH, Dir);
        std::string Printed;
        EXPECT_EQ(Closed.Finish("open Small.qpr\nsave-form Main.src\n", Printed), 1);
        EXPECT_EQ(Printed, "error: not open: " + (Dir / "Main.src").string() + "\n");
    }
    testcommon::ScriptWorkbench W(ARBOLYN_WORKBENCH, Dir);
    EXPECT_EQ(W.Run("open Small.qpr\nopen-file Main.src\ndesigner rename MainForm First\n"
                    "save-form Main.src\ndesigner rename First Second\nsave-form Main.src\n"),
              "");
    EXPECT_NE(testcommon::FileText(Dir / "Main.qfm").find("object Second: TMainForm"),
              std::string::npos);
    EXPECT_NE(testcommon::FileText(Dir / "Small.qpr").find("\"Second\""), std::string::npos);
    std::string Printed;
    EXPECT_EQ(W.Finish("", Printed), 0) << Printed;
}

// What saves killed before their rename left beside the project's files
// goes when the project opens: the project file's, a form's, the desktop's.
TEST_F(ScriptSaveTest, KilledSavesLeftoversGoWhenTheProjectOpens) {
    const std::string Mark = testcommon::GoneProcess() + "-1-0";
    const std::vector<std::pair<std::string, bool>> Files = {
        {"Small.qpr.tmp" + Mark, false}, {"Main.qfm.tmp" + Mark, false},
        {"Data.qfm.tmp" + Mark, false},  {"Small.qdk.staging" + Mark, false},
        {"Main.src.tmp" + Mark, true}, // no file the workbench writes
        {"Notes.txt.tmp" + Mark, true},
    };
    for (const auto& [Name, Stays] : Files)
        Write(Dir / Name, "x");
    testcommon::ScriptWorkbench W(ARBOLYN_WORKBENCH, Dir);
    EXPECT_EQ(W.Run("open Small.qpr\n"), "");
    for (const auto& [Name, Stays] : Files)
        EXPECT_EQ(fs::exists(Dir / Name), Stays) << Name;
    std::string Printed;
    EXPECT_EQ(W.Finish("", Printed), 0) << Printed;
}

// A FIFO named like the desktop file does not stop the workbench: the open,
// the saves and the end of the script go on, each saying what is wrong.
TEST_F(ScriptSaveTest, AFifoForTheDesktopNeverBlocks) {
    ASSERT_EQ(::mkfifo((Dir / "Small.qdk").c_str(), 0644), 0);
    testcommon::ScriptWorkbench W(ARBOLYN_WORKBENCH, Dir, {});
    const std::string Desktop = (Dir / "Small.qdk").string();
    EXPECT_EQ(W.Run("open Small.qpr\nmenu ViewArbolynItem\nsave-desktop\n"),
              "file error: " + Desktop + ": cannot read: not a regular file\n" +
                  "host error: cannot read " + Desktop + ": not a regular file\n" +
                  "host error: cannot save " + Desktop + ": not a regular file\n");
    std::string Printed;
    EXPECT_EQ(W.Finish("", Printed), 0) << Printed;
    struct stat St {};
    ASSERT_EQ(::lstat(Desktop.c_str(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));
}

} // namespace
