// The workbench's project file changed by another program while the project is
// open: the next write of it fails and leaves the other program's file as it
// is. The real workbench in script mode, its commands fed one at a time, the
// file changed between them.
#include "tests/common/scriptworkbench.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
// content is flushed and the file closed before the next command reaches the workbench. Binary
// mode keeps the bytes, and so the size, exactly as given.
void Write(const fs::path& File, const std::string& Content) {
    std::ofstream(File, std::ios::binary) << Content;
}

// The workbench reading its script from a pipe.
class Workbench : public testcommon::ScriptWorkbench {
public:
    explicit Workbench(const fs::path& Folder) : ScriptWorkbench(ARBOLYN_WORKBENCH, Folder) {}
};

// The starting content for both tests. "A.src" occurs in it once, so a search for that text lands
// on the unit's file name.
const std::string Project =
    "{\n  \"name\": \"Demo\",\n  \"units\": [\n    {\n      \"file\": \"A.src\"\n    }\n  ]\n}\n";
const std::string Theirs = "{\n  \"name\": \"Demo\",\n  \"theirs\": 1,\n  \"units\": [\n    {\n "
                           "     \"file\": \"A.src\"\n    },\n    {\n      \"file\": "
                           "\"Theirs.src\"\n    }\n  ]\n}\n";

struct Case {
    const char* What;
    // Runs after the project is opened and before Command.
    std::function<void(const fs::path&)> Change; // what the other program does
    std::string Command;                         // the host's write after it
    bool Refused;
};

class ProjectOnDiskTest : public testcommon::TempDirTest {
protected:
    ProjectOnDiskTest() : TempDirTest("projectondisk") {}
    // A fatal failure in the base SetUp returns only from that function, hence the check before
    // Dir is used. Demo.qpr itself is not created here: each test writes it before starting its
    // workbench.
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        File = Dir / "Demo.qpr";
        Write(Dir / "A.src", "unit A;\n");
        Write(Dir / "B.src", "unit B;\n");
    }
    fs::path File;
};

TEST_F(ProjectOnDiskTest, AnotherProgramsChangeIsNeverOverwritten) {
    const Case Cases[] = {
        {"a unit and a key added", [](const fs::path& F) { Write(F, Theirs); }, "add-unit B.src",
         true},
        {"a unit added, then a unit removed by the host",
         [](const fs::path& F) { Write(F, Theirs); }, "remove-unit A.src", true},
        {"the same size, other content",
         [](const fs::path& F) {
             // Turns "A.src" into "Z.src": the length stays the same, so a comparison of sizes
             // alone would miss this edit.
             std::string T = Project;
             T[T.find("A.src")] = 'Z';
             Write(F, T);
         },
         "add-unit B.src", true},
        {"only touched", [](const fs::path& F) { Write(F, testcommon::FileText(F)); },
         "add-unit B.src", false},
        {"nothing done", [](const fs::path&) {}, "remove-unit A.src", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // The previous case left the file changed, so each one starts again from Project, with a
        // workbench of its own.
        Write(File, Project);
        Workbench W(Dir);
        EXPECT_EQ(W.Run("open Demo.qpr\n"), "");
        C.Change(File);
        // Taken after the change, so in a refused case this is the other program's content, which
        // must survive byte for byte.
        const std::string Before = testcommon::FileText(File);
        std::string Printed;
        int Status = W.Finish(C.Command + "\n", Printed);
        if (C.Refused) {
            EXPECT_EQ(Status, 1);
            EXPECT_EQ(Printed, "error: " + File.string() + " changed on disk since it was read\n");
            EXPECT_EQ(testcommon::FileText(File), Before);
        } else {
            EXPECT_EQ(Status, 0) << Printed;
            // Exit status 0 is not enough: the command must also have altered the file.
            EXPECT_NE(testcommon::FileText(File), Before);
        }
    }
}

TEST_F(ProjectOnDiskTest, TheHostsOwnWritesAreNoChangeOnDisk) {
    Write(File, Project);
    Workbench W(Dir);
    // The second write succeeds only if the first one's result counts as the known state of the
    // file.
    EXPECT_EQ(W.Run("open Demo.qpr\nadd-unit B.src\nremove-unit A.src\n"), "");
    // The old text is read before Write truncates the file. One added newline is enough for the
    // next write to be refused.
    Write(File, testcommon::FileText(File) + "\n");
    std::string Printed;
    EXPECT_EQ(W.Finish("add-unit A.src\n", Printed), 1);
    EXPECT_EQ(Printed, "error: " + File.string() + " changed on disk since it was read\n");
    // The unit added by the workbench's earlier write is still there after the refusal.
    EXPECT_NE(testcommon::FileText(File).find("B.src"), std::string::npos);
}

} // namespace
