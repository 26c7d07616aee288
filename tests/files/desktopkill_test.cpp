// Desktop saves of the real workbench, with the built add-in and its window
// open, killed part way: the desktop is always the old one or the new one,
// byte for byte, the host's sections and the add-in's together, and what a
// killed save left beside it goes at the next save.
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The two states the saves alternate between. Each differs from the other in
// the host's sections (the open unit) and in the add-in's (its window shown,
// so that it writes its section, or closed, so that it writes none).
const std::string FirstMain = "open-file Main.src\n"
                              "menu ViewArbolynItem\n";
const std::string ToMain = "close-file Dialog.src\n" + FirstMain;
const std::string ToDialog = "close-file Main.src\n"
                             "close-window\n"
                             "open-file Dialog.src\n";

class DesktopKillTest : public testing::Test {
protected:
    void SetUp() override {
#ifndef ARBOLYN_WORKBENCH
        GTEST_SKIP() << "built without the workbench";
#endif
        std::string Pattern = (fs::temp_directory_path() / "desktopkill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
        fs::copy(fs::path(ARBOLYN_SOURCE_DIR) / "tests/e2e/fixtures/small", Dir,
                 fs::copy_options::recursive);
        for (const auto& E : fs::directory_iterator(Dir))
            Project.insert(E.path().filename().string());
        Desktop = Dir / "Small.qdk";
    }
    void TearDown() override {
        if (!Dir.empty())
            fs::remove_all(Dir);
    }

    // Writes the script; answers its name.
    std::string Script(const std::string& Name, const std::string& Commands) {
        std::ofstream(Dir / Name, std::ios::binary) << Commands;
        Project.insert(Name);
        return Name;
    }

    // Starts the workbench in the folder on the script; Output reads what it prints.
    pid_t Start(const std::string& ScriptName, FILE*& Output) {
        int Out[2];
        EXPECT_EQ(::pipe(Out), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
        posix_spawn_file_actions_addclose(&Actions, Out[0]);
        posix_spawn_file_actions_addchdir_np(&Actions, Dir.c_str());
#ifdef ARBOLYN_WORKBENCH
        const char* Program = ARBOLYN_WORKBENCH;
#else
        const char* Program = "workbench";
#endif
        const std::string AddIn = ARBOLYN_ADDIN_PATH;
        char* Argv[] = {const_cast<char*>(Program),
                        const_cast<char*>("--no-default-addin"),
                        const_cast<char*>("--addin"),
                        const_cast<char*>(AddIn.c_str()),
                        const_cast<char*>("--script"),
                        const_cast<char*>(ScriptName.c_str()),
                        nullptr};
        pid_t Pid = -1;
        EXPECT_EQ(posix_spawn(&Pid, Program, &Actions, nullptr, Argv, environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(Out[1]);
        Output = ::fdopen(Out[0], "r");
        return Pid;
    }

    // Runs the script to its end, its last desktop save the close at its end.
    void RunToEnd(const std::string& ScriptName) {
        FILE* Output = nullptr;
        pid_t Pid = Start(ScriptName, Output);
        std::string Printed;
        char Line[4096];
        while (std::fgets(Line, sizeof Line, Output))
            Printed += Line;
        std::fclose(Output);
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Printed;
        EXPECT_EQ(Printed, "") << ScriptName;
    }

    // The names in the folder that are neither the project's nor the desktop.
    std::vector<std::string> Left() const {
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Dir)) {
            const std::string Name = E.path().filename().string();
            if (Name != Desktop.filename() && !Project.count(Name))
                Names.push_back(Name);
        }
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    fs::path Dir, Desktop;
    std::set<std::string> Project;
};

TEST_F(DesktopKillTest, AKilledSaveLeavesTheOldDesktopOrTheNewAndNothingPastTheNextSave) {
    // Each state's desktop, as a save that is not killed writes it, and the
    // same again from the other state's desktop.
    const std::string SaveMain =
        Script("main.txt", "open Small.qpr\n" + FirstMain + "save-desktop\n");
    const std::string SaveDialog =
        Script("dialog.txt", "open Small.qpr\n" + FirstMain + ToDialog + "save-desktop\n");
    RunToEnd(SaveMain);
    const std::string Main = testcommon::FileText(Desktop);
    RunToEnd(SaveDialog);
    const std::string Dialog = testcommon::FileText(Desktop);
    RunToEnd(SaveMain);
    ASSERT_EQ(testcommon::FileText(Desktop), Main);
    ASSERT_NE(Main.find("Module1=" + (Dir / "Main.src").string()), std::string::npos) << Main;
    ASSERT_NE(Main.find("[Arbolyn]\r\nCreate=1\r\nVisible=1\r\n"), std::string::npos) << Main;
    ASSERT_NE(Dialog.find("Module1=" + (Dir / "Dialog.src").string()), std::string::npos) << Dialog;
    ASSERT_EQ(Dialog.find("[Arbolyn]"), std::string::npos) << Dialog;
    ASSERT_EQ(Left(), std::vector<std::string>{});

    // Saves one after the other, long past any kill; "saved" once the first
    // is done. They alternate, so that the old desktop and the new one of
    // any save are these two.
    std::string Commands = "open Small.qpr\n" + FirstMain + "save-desktop\necho saved\n";
    for (int I = 0; I < 1000; ++I)
        Commands += ToDialog + "save-desktop\n" + ToMain + "save-desktop\n";
    const std::string Saving = Script("saving.txt", Commands);

    constexpr int Kills = 150;
    std::mt19937 Random(7);
    int Done = 0, InSave = 0, OldOrNew[2] = {0, 0};
    std::size_t FilesLeft = 0;
    std::vector<std::string> LastLeft;
    for (int K = 0; K < Kills; ++K) {
        SCOPED_TRACE("kill " + std::to_string(K));
        FILE* Output = nullptr;
        const pid_t Pid = Start(Saving, Output);
        char Line[4096] = {};
        const bool Saved = std::fgets(Line, sizeof Line, Output) != nullptr;
        EXPECT_STREQ(Line, "saved\n") << "the workbench did not get through its first save";
        // Its open and first save removed what the last kill left; its own
        // may be there by now.
        for (const std::string& Name : LastLeft)
            EXPECT_FALSE(fs::exists(Dir / Name)) << "still there: " << Name;
        if (Saved)
            std::this_thread::sleep_for(std::chrono::microseconds(Random() % 25000));
        ::kill(Pid, SIGKILL);
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        std::fclose(Output);
        EXPECT_TRUE(WIFSIGNALED(Status)) << "the workbench ended before the kill";

        const std::string Now = testcommon::FileText(Desktop);
        EXPECT_TRUE(Now == Main || Now == Dialog) << "a mix of two saves:\n" << Now;
        ++OldOrNew[Now == Main ? 0 : 1];
        LastLeft = Left();
        // Only the killed save's own staging file, and a write's into it.
        const std::string Own = "Small.qdk.staging" + std::to_string(Pid) + "-";
        for (const std::string& Name : LastLeft)
            EXPECT_EQ(Name.rfind(Own, 0), 0u) << "left behind: " << Name;
        InSave += !LastLeft.empty();
        FilesLeft += LastLeft.size();
        ++Done;
        if (HasFailure())
            break;
    }
    std::printf("%d kills: %d inside a save left its staging file (%zu files in all); the "
                "desktop was the one with the window %d times, without it %d times\n",
                Done, InSave, FilesLeft, OldOrNew[0], OldOrNew[1]);

    // One more save, not killed: nothing is left beside the desktop.
    RunToEnd(SaveMain);
    EXPECT_EQ(testcommon::FileText(Desktop), Main);
    EXPECT_EQ(Left(), std::vector<std::string>{});
}

} // namespace
