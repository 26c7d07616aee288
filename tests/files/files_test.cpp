// Whole-file saves killed part way: the file is always the old or the new one,
// and no temporary file stays behind past the next save.
#include "vcl/files.h"

#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

class SaveKillTest : public testcommon::TempDirTest {
protected:
    SaveKillTest() : TempDirTest("files") {}
    void SetUp() override {
        TempDirTest::SetUp();
        File = (Dir / "Demo.qdk").string();
    }

    // The names in the folder other than the file itself.
    std::vector<std::string> Others() const {
        std::vector<std::string> Names = testcommon::FolderNames(Dir);
        Names.erase(std::remove(Names.begin(), Names.end(), "Demo.qdk"), Names.end());
        return Names;
    }

    // Starts the saver on File; answers its id once its first save is done.
    pid_t StartSaver(std::size_t Size) {
        int Pipe[2];
        EXPECT_EQ(::pipe(Pipe), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
        posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
        std::string SizeText = std::to_string(Size);
        char* Argv[] = {const_cast<char*>(ARBOLYN_FILE_SAVER), File.data(), SizeText.data(),
                        nullptr};
        pid_t Pid = -1;
        EXPECT_EQ(posix_spawn(&Pid, ARBOLYN_FILE_SAVER, &Actions, nullptr, Argv, environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(Pipe[1]);
        char Line[16] = {};
        EXPECT_GT(::read(Pipe[0], Line, sizeof Line - 1), 0) << "the saver did not start";
        ::close(Pipe[0]);
        return Pid;
    }

    static void Kill(pid_t Pid) {
        ::kill(Pid, SIGKILL);
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
    }

    std::string File;
};

// Whole: one letter throughout, at the saver's size.
void ExpectWhole(const std::string& File, std::size_t Size) {
    std::string Content;
    ASSERT_TRUE(ReadWholeFile(File, Content));
    ASSERT_EQ(Content.size(), Size);
    EXPECT_TRUE(Content.find_first_not_of(Content[0]) == std::string::npos &&
                (Content[0] == 'A' || Content[0] == 'B'))
        << "a mix of two saves";
}

TEST_F(SaveKillTest, KilledSavesLeaveTheFileWholeAndNothingPastTheNextSave) {
    constexpr int Kills = 200;
    constexpr std::size_t Size = 256 * 1024;
    std::mt19937 Random(11);
    std::size_t MostLeft = 0, Left = 0;
    for (int K = 0; K < Kills; ++K) {
        pid_t Pid = StartSaver(Size);
        // The saver's first save removed what the last kill left.
        EXPECT_LE(Others().size(), 1u) << "after kill " << K;
        std::this_thread::sleep_for(std::chrono::microseconds(Random() % 3000));
        Kill(Pid);
        ExpectWhole(File, Size);
        Left += Others().size();
        MostLeft = std::max(MostLeft, Others().size());
    }
    std::printf("%d kills during saves; %zu left a temporary file, at most %zu at a time\n", Kills,
                Left, MostLeft);
    SaveWholeFile(File, std::string(Size, 'C'));
    EXPECT_EQ(Others(), std::vector<std::string>{});
}

// The start time of this process, as the saves name their temporary files.
std::string OwnStart() {
    std::ifstream In("/proc/self/stat");
    std::string Stat((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::istringstream Fields(Stat.substr(Stat.rfind(')') + 1));
    std::string Field;
    for (int I = 0; I < 20; ++I)
        Fields >> Field;
    return Field;
}

TEST_F(SaveKillTest, OnlyTheFilesOwnTemporariesOfGoneProcessesAreRemoved) {
    // A process that is gone: started and waited for.
    pid_t Gone = -1;
    char* Argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&Gone, "/bin/true", nullptr, nullptr, Argv, environ), 0);
    ::waitpid(Gone, nullptr, 0);
    const std::string Self = std::to_string(::getpid()), Start = OwnStart();
    const std::vector<std::pair<std::string, bool>> Files = {
        {"Demo.qdk.tmp" + std::to_string(Gone) + "-" + Start + "-0", false}, // process gone
        {"Demo.qdk.tmp" + Self + "-1-3", false},                 // the id reused by this process
        {"Demo.qdk.tmp" + Self + "-" + Start + "-7", true},      // this process's own, still saving
        {"Other.qdk.tmp" + std::to_string(Gone) + "-1-0", true}, // another file's
        {"Demo.qdk.tmp" + std::to_string(Gone) + "-1-0.keep", true}, // not a temporary name
        {"Demo.qdk.tmpx-1-0", true},
        {"Demo.qdk.bak", true},
    };
    std::vector<std::string> Kept;
    for (const auto& [Name, Stays] : Files) {
        std::ofstream(Dir / Name) << "x";
        if (Stays)
            Kept.push_back(Name);
    }
    // A link by a stale name is no temporary file of a save: it and its target stay.
    const std::string Link = "Demo.qdk.tmp" + std::to_string(Gone) + "-" + Start + "-1";
    fs::create_symlink(Dir / "Demo.qdk.bak", Dir / Link);
    Kept.push_back(Link);
    std::sort(Kept.begin(), Kept.end());
    SaveWholeFile(File, "new");
    EXPECT_EQ(Others(), Kept);
    std::string Content;
    ASSERT_TRUE(ReadWholeFile(File, Content));
    EXPECT_EQ(Content, "new");
}

} // namespace
