// Every save of the real workbench is on disk before the command is done: the
// new content flushed before it is renamed into place, and its folder flushed
// after the rename. The workbench runs with a probe preloaded that records its
// flushes and renames; after each command the record must show both, for the
// file now in place.
#include "tests/common/scriptworkbench.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string Id(const fs::path& Path) {
    struct stat St {};
    EXPECT_EQ(::stat(Path.c_str(), &St), 0) << Path;
    return std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}

class DurabilityTest : public testcommon::TempDirTest {
protected:
    DurabilityTest() : TempDirTest("durability") {}
    void SetUp() override {
#ifndef ARBOLYN_WORKBENCH
        GTEST_SKIP() << "built without the workbench";
#endif
        TempDirTest::SetUp();
        Project = Dir / "project";
        fs::copy(fs::path(ARBOLYN_SOURCE_DIR) / "tests/e2e/fixtures/small", Project,
                 fs::copy_options::recursive);
        Log = Dir / "sync.log";
    }

    // What the record says of the last save of File: empty when it was
    // flushed before its rename and its folder after, else what is missing.
    std::string Missing(const fs::path& File) const {
        std::vector<std::string> Lines;
        std::istringstream In(testcommon::FileText(Log));
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line);
        const std::string Suffix = " " + File.string();
        std::size_t Renamed = Lines.size();
        for (std::size_t I = 0; I < Lines.size(); ++I)
            if (Lines[I].rfind("rename ", 0) == 0 && Lines[I].size() > Suffix.size() &&
                Lines[I].compare(Lines[I].size() - Suffix.size(), Suffix.size(), Suffix) == 0)
                Renamed = I;
        if (Renamed == Lines.size())
            return "no rename into " + File.string();
        const std::string Moved = Lines[Renamed].substr(7, Lines[Renamed].find(' ', 7) - 7);
        if (Moved != Id(File))
            return "the file in place is not the one renamed";
        bool DataFirst = false, FolderAfter = false;
        for (std::size_t I = 0; I < Renamed; ++I)
            DataFirst = DataFirst || Lines[I] == "fsync " + Moved;
        for (std::size_t I = Renamed + 1; I < Lines.size(); ++I)
            FolderAfter = FolderAfter || Lines[I] == "fsyncdir " + Id(File.parent_path());
        if (!DataFirst)
            return "its content was not flushed before the rename";
        if (!FolderAfter)
            return "its folder was not flushed after the rename";
        return "";
    }

    // The lines of the record from line From on.
    std::vector<std::string> Since(std::size_t From) const {
        std::vector<std::string> Lines;
        std::istringstream In(testcommon::FileText(Log));
        std::size_t N = 0;
        for (std::string Line; std::getline(In, Line); ++N)
            if (N >= From)
                Lines.push_back(Line);
        return Lines;
    }
    std::size_t Recorded() const {
        return Since(0).size();
    }

    fs::path Project, Log;
};

// However many values the host and the add-in write, the desktop save writes
// its staging file once and lists the project's folder once.
TEST_F(DurabilityTest, ADesktopSaveWritesItsStagingFileOnceAndListsTheFolderOnce) {
    testcommon::ScriptWorkbench W(ARBOLYN_WORKBENCH, Project,
                                  {"--no-default-addin", "--addin", ARBOLYN_ADDIN_PATH},
                                  {"LD_PRELOAD=" ARBOLYN_SYNCPROBE, "SYNCPROBE_LOG=" + Log.string(),
                                   "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(W.Run("open Small.qpr\nopen-file Main.src\nopen-file Dialog.src\n"
                    "menu ViewArbolynItem\n"),
              "");
    for (int Save = 0; Save < 3; ++Save) {
        SCOPED_TRACE("save " + std::to_string(Save));
        const std::size_t From = Recorded();
        ASSERT_EQ(W.Run("save-desktop\n"), "");
        const std::string Desktop = Id(Project / "Small.qdk");
        int Writes = 0, Listings = 0, Renames = 0;
        for (const std::string& Line : Since(From)) {
            Writes += Line == "write " + Desktop;
            Listings += Line == "list " + Id(Project);
            Renames += Line.rfind("rename ", 0) == 0;
        }
        EXPECT_EQ(Writes, 1);
        EXPECT_EQ(Listings, 1);
        EXPECT_EQ(Renames, 1);
        const std::string Saved = testcommon::FileText(Project / "Small.qdk");
        EXPECT_NE(Saved.find("[Modules]"), std::string::npos) << Saved;
        EXPECT_NE(Saved.find("[Arbolyn]\r\nCreate=1\r\nVisible=1\r\n"), std::string::npos) << Saved;
    }
    std::string Printed;
    EXPECT_EQ(W.Finish("", Printed), 0) << Printed;
}

TEST_F(DurabilityTest, EverySaveIsFlushedBeforeTheCommandIsDone) {
    testcommon::ScriptWorkbench W(
        ARBOLYN_WORKBENCH, Project, {"--no-default-addin", "--addin", ARBOLYN_ADDIN_PATH},
        {"LD_PRELOAD=" ARBOLYN_SYNCPROBE, "SYNCPROBE_LOG=" + Log.string(),
         // The probe comes before the sanitizers' runtime where they are built in.
         "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(W.Run("open Small.qpr\nopen-file Main.src\nmenu ViewArbolynItem\n"), "");

    // A renamed form: the form and the project file, beside each other, their
    // folder listed once for what killed saves left.
    EXPECT_EQ(W.Run("designer rename MainForm NewMain\n"), "");
    const std::size_t From = Recorded();
    EXPECT_EQ(W.Run("save-form Main.src\n"), "");
    ASSERT_FALSE(testcommon::FileText(Log).empty()) << "the probe records nothing";
    const std::vector<std::string> Lines = Since(From);
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "list " + Id(Project)), 1);
    EXPECT_EQ(Missing(Project / "Main.qfm"), "");
    EXPECT_EQ(Missing(Project / "Small.qpr"), "");
    // The project file alone.
    EXPECT_EQ(W.Run("add-unit Other.src\n"), "");
    EXPECT_EQ(Missing(Project / "Small.qpr"), "");
    // The desktop, with the add-in's section in it.
    EXPECT_EQ(W.Run("save-desktop\n"), "");
    EXPECT_EQ(Missing(Project / "Small.qdk"), "");
    EXPECT_NE(testcommon::FileText(Project / "Small.qdk").find("[Arbolyn]"), std::string::npos);
    std::string Printed;
    EXPECT_EQ(W.Finish("", Printed), 0) << Printed;
}

} // namespace
