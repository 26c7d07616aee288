// The workbench's project file changed by another program while the project is
// open: the next write of it fails and leaves the other program's file as it
// is. The real workbench in script mode, its commands fed one at a time, the
// file changed between them.
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The temporary stream closes at the end of the statement, so the whole content is in the file
// before the next command goes to the workbench.
void Write(const fs::path& File, const std::string& Content) {
    std::ofstream(File, std::ios::binary) << Content;
}

// The workbench reading its script from a pipe.
class Workbench {
public:
    explicit Workbench(const fs::path& Folder) {
        int In[2], Out[2];
        EXPECT_EQ(::pipe(In), 0);
        EXPECT_EQ(::pipe(Out), 0);
        // These actions run in the child in the order they are added. The child's copy of In[1]
        // has to be closed, or it would hold its own input open and never see the end of the
        // script.
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
        posix_spawn_file_actions_addclose(&Actions, In[1]);
        posix_spawn_file_actions_addclose(&Actions, Out[0]);
        // The child starts in the test's folder, so "Demo.qpr" and "B.src" in the commands can be
        // relative names.
        posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
        char* Argv[] = {const_cast<char*>(ARBOLYN_WORKBENCH),
                        const_cast<char*>("--no-default-addin"), const_cast<char*>("--script"),
                        const_cast<char*>("-"), nullptr};
        EXPECT_EQ(posix_spawn(&Pid, ARBOLYN_WORKBENCH, &Actions, nullptr, Argv, environ), 0);
        // The parent gives up the child's ends of both pipes. While it still held Out[1], reading
        // the output would never reach its end.
        posix_spawn_file_actions_destroy(&Actions);
        ::close(In[0]);
        ::close(Out[1]);
        Input = In[1];
        Output = ::fdopen(Out[0], "r");
    }
    // Ends a workbench that Finish has not waited for, as after a failed check. Finish sets Input
    // and Pid to -1, so nothing is closed or killed twice.
    ~Workbench() {
        if (Input >= 0)
            ::close(Input);
        if (Output)
            std::fclose(Output);
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    // Sends the commands, then waits until the workbench has run them.
    std::string Run(const std::string& Commands) {
        // The added "window" command serves as a marker: its "window:" line comes after the output
        // of Commands, so whatever is read before it belongs to them.
        Send(Commands + "window\n");
        std::string Printed;
        char Line[4096];
        while (std::fgets(Line, sizeof Line, Output)) {
            if (std::string(Line).rfind("window:", 0) == 0)
                return Printed;
            Printed += Line;
        }
        ADD_FAILURE() << "the workbench ended early:\n" << Printed;
        return Printed;
    }

    // Sends the last commands and the end of the script; answers the exit status.
    int Finish(const std::string& Commands, std::string& Printed) {
        Send(Commands);
        ::close(Input);
        Input = -1;
        char Line[4096];
        // Reads to the end of the output before waiting, since a child blocked on a full pipe
        // would never exit.
        while (std::fgets(Line, sizeof Line, Output))
            Printed += Line;
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        Pid = -1;
        // A workbench ended by a signal gives -1, which matches neither of the statuses the tests
        // expect, 0 and 1.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

private:
    void Send(const std::string& Text) {
        EXPECT_EQ(::write(Input, Text.data(), Text.size()), ssize_t(Text.size()));
    }

    pid_t Pid = -1;
    int Input = -1;
    FILE* Output = nullptr;
};

const std::string Project =
    "{\n  \"name\": \"Demo\",\n  \"units\": [\n    {\n      \"file\": \"A.src\"\n    }\n  ]\n}\n";
// A.src is still listed here, so "remove-unit A.src" names a unit that both versions have.
const std::string Theirs = "{\n  \"name\": \"Demo\",\n  \"theirs\": 1,\n  \"units\": [\n    {\n "
                           "     \"file\": \"A.src\"\n    },\n    {\n      \"file\": "
                           "\"Theirs.src\"\n    }\n  ]\n}\n";

struct Case {
    const char* What;
    std::function<void(const fs::path&)> Change; // what the other program does
    std::string Command;                         // the host's write after it
    // True when the content differs from what was read; rewriting the same bytes must not block
    // the host's write.
    bool Refused;
};

class ProjectOnDiskTest : public testcommon::TempDirTest {
protected:
    ProjectOnDiskTest() : TempDirTest("projectondisk") {}
    void SetUp() override {
        TempDirTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before Dir is used.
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
             // "A.src" becomes "Z.src": one letter for another, so the length stays the same and
             // comparing sizes would miss the change.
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
        Write(File, Project);
        Workbench W(Dir);
        // Run returns after the project has been opened, so the change below is sure to come after
        // the read.
        EXPECT_EQ(W.Run("open Demo.qpr\n"), "");
        C.Change(File);
        // Taken after the change, so a refused write is measured against the other program's
        // content and not against Project.
        const std::string Before = testcommon::FileText(File);
        std::string Printed;
        int Status = W.Finish(C.Command + "\n", Printed);
        if (C.Refused) {
            EXPECT_EQ(Status, 1);
            EXPECT_EQ(Printed, "error: " + File.string() + " changed on disk since it was read\n");
            EXPECT_EQ(testcommon::FileText(File), Before);
        } else {
            EXPECT_EQ(Status, 0) << Printed;
            // Exit status 0 alone would not show that the command wrote the file; its content must
            // differ too.
            EXPECT_NE(testcommon::FileText(File), Before);
        }
    }
}

TEST_F(ProjectOnDiskTest, TheHostsOwnWritesAreNoChangeOnDisk) {
    Write(File, Project);
    Workbench W(Dir);
    // Two writes in a row: the second would be refused if the workbench still compared the file
    // with what it read at open.
    EXPECT_EQ(W.Run("open Demo.qpr\nadd-unit B.src\nremove-unit A.src\n"), "");
    // One extra newline from outside is enough to have the next write refused.
    Write(File, testcommon::FileText(File) + "\n");
    std::string Printed;
    EXPECT_EQ(W.Finish("add-unit A.src\n", Printed), 1);
    EXPECT_EQ(Printed, "error: " + File.string() + " changed on disk since it was read\n");
    // Project does not list B.src, so finding it shows that the earlier add-unit reached the disk
    // and outlived the refusal.
    EXPECT_NE(testcommon::FileText(File).find("B.src"), std::string::npos);
}

} // namespace
