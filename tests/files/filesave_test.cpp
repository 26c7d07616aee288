// The one module that saves files: links, FIFOs and folders where a file
// should be, permission bits, two files saved together, a save staged in
// memory, and what killed saves left, on real files in a folder of their own.
#include "vcl/files.h"
#include "vcl/inifiles.h"

#include "tests/common/goneprocess.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileSaveTest : public testcommon::TempDirTest {
protected:
    FileSaveTest() : TempDirTest("filesave") {}
    std::string At(const std::string& Name) const { return (Dir / Name).string(); }
    static void Put(const std::string& File, const std::string& Content) {
        std::ofstream(File, std::ios::binary) << Content;
    }
    static mode_t Mode(const std::string& File) {
        struct stat St {};
        EXPECT_EQ(::stat(File.c_str(), &St), 0) << File;
        return St.st_mode & 07777;
    }
};

// Runs Body with the umask set to Mask, as a user's session has it.
template <typename F> void WithUmask(mode_t Mask, F Body) {
    mode_t Old = ::umask(Mask);
    Body();
    ::umask(Old);
}

// Every way to save a whole file: each must follow links, refuse what is no
// regular file and keep the permission bits.
enum class Way { Whole, Prepared, Staged, Ini };

void SaveBy(Way W, const std::string& File, const std::string& Content) {
    switch (W) {
    case Way::Whole:
        SaveWholeFile(File, Content);
        break;
    case Way::Prepared: {
        TPreparedSave Save(File, Content);
        Save.Commit();
        break;
    }
    case Way::Staged: {
        TStagedSave Save(File);
        ASSERT_TRUE(WithHeldFile(Save.FileName(), [&](std::string& Held) { Held = Content; }));
        Save.Commit();
        break;
    }
    case Way::Ini:
        try {
            TIniFile(File).WriteString("S", "K", Content);
        } catch (const EIniFileException& E) {
            // As the others raise it, for the same checks.
            const std::string What = E.what();
            const std::string Reason = What.substr(What.rfind(": ") + 2);
            if (Reason == "not a regular file")
                throw std::system_error(MakeErrorCode(TFileError::NotRegular));
            throw std::system_error(Reason == "Is a directory" ? EISDIR : EIO,
                                    std::generic_category());
        }
        break;
    }
}

// What the file holds before: for the ini accessor none, so that its write is the whole file.
std::string Old(Way W) {
    return W == Way::Ini ? "" : "old";
}

std::string Saved(Way W, const std::string& Content) {
    return W == Way::Ini ? "[S]\r\nK=" + Content + "\r\n" : Content;
}

class EveryWayTest : public FileSaveTest, public testing::WithParamInterface<Way> {};

TEST_P(EveryWayTest, AChainOfTwoLinksIsFollowedToTheFileItself) {
    fs::create_directories(Dir / "real" / "deep");
    Put(At("real/deep/Demo.qdk"), Old(GetParam()));
    fs::create_symlink("deep/Demo.qdk", Dir / "real" / "middle.qdk"); // relative to its folder
    fs::create_symlink(Dir / "real" / "middle.qdk", Dir / "Demo.qdk");
    SaveBy(GetParam(), At("Demo.qdk"), "new");
    EXPECT_TRUE(fs::is_symlink(Dir / "Demo.qdk"));
    EXPECT_TRUE(fs::is_symlink(Dir / "real" / "middle.qdk"));
    EXPECT_EQ(testcommon::FileText(Dir / "real" / "deep" / "Demo.qdk"), Saved(GetParam(), "new"));
    EXPECT_EQ(testcommon::FolderNames(Dir / "real" / "deep"), std::vector<std::string>{"Demo.qdk"});
    EXPECT_EQ(testcommon::FolderNames(Dir / "real"),
              (std::vector<std::string>{"deep", "middle.qdk"}));
}

TEST_P(EveryWayTest, ALinkToItselfIsRefused) {
    fs::create_symlink("Demo.qdk", Dir / "Demo.qdk");
    try {
        SaveBy(GetParam(), At("Demo.qdk"), "new");
        ADD_FAILURE() << "saved";
    } catch (const std::system_error&) {
    }
    EXPECT_TRUE(fs::is_symlink(Dir / "Demo.qdk"));
    EXPECT_EQ(testcommon::FolderNames(Dir), std::vector<std::string>{"Demo.qdk"});
}

TEST_P(EveryWayTest, AFifoIsRefusedAtOnceAndAFolderKeepsItsReason) {
    ASSERT_EQ(::mkfifo(At("Demo.qdk").c_str(), 0644), 0);
    fs::create_directory(Dir / "Folder.qdk");
    // Nobody opens the FIFO's other end: a save that opened it would wait forever.
    auto Reason = [&](const std::string& File) {
        auto Done = std::async(std::launch::async, [&] {
            try {
                SaveBy(GetParam(), File, "new");
            } catch (const std::system_error& E) {
                return E.code().message();
            }
            return std::string("saved");
        });
        if (Done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the save go on, so that the test can end: open the other end.
            int Fd = ::open(At("Demo.qdk").c_str(), O_RDWR | O_NONBLOCK);
            ADD_FAILURE() << "the save waited on " << File;
            Done.wait();
            ::close(Fd);
        }
        return Done.get();
    };
    EXPECT_EQ(Reason(At("Demo.qdk")), "not a regular file");
    EXPECT_EQ(Reason(At("Folder.qdk")), "Is a directory");
    struct stat St {};
    ASSERT_EQ(::lstat(At("Demo.qdk").c_str(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));
    EXPECT_TRUE(fs::is_directory(Dir / "Folder.qdk"));
    EXPECT_EQ(testcommon::FolderNames(Dir), (std::vector<std::string>{"Demo.qdk", "Folder.qdk"}));
}

TEST_P(EveryWayTest, AReplacedFileKeepsItsBitsUnderTheUsualUmask) {
    WithUmask(022, [&] {
        for (mode_t Bits : {mode_t(0664), mode_t(0600), mode_t(0640), mode_t(0666)}) {
            SCOPED_TRACE(Bits);
            Put(At("Demo.qdk"), Old(GetParam()));
            ASSERT_EQ(::chmod(At("Demo.qdk").c_str(), Bits), 0);
            SaveBy(GetParam(), At("Demo.qdk"), "new");
            EXPECT_EQ(Mode(At("Demo.qdk")), Bits);
            EXPECT_EQ(testcommon::FileText(Dir / "Demo.qdk"), Saved(GetParam(), "new"));
        }
        // A new file is made as the user makes any.
        SaveBy(GetParam(), At("New.qdk"), "new");
        EXPECT_EQ(Mode(At("New.qdk")), mode_t(0644));
    });
}

std::string WayName(const testing::TestParamInfo<Way>& Info) {
    const char* Names[] = {"Whole", "Prepared", "Staged", "Ini"};
    return Names[int(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Saves, EveryWayTest,
                         testing::Values(Way::Whole, Way::Prepared, Way::Staged, Way::Ini),
                         WayName);

TEST_F(FileSaveTest, AFifoIsNotReadEither) {
    ASSERT_EQ(::mkfifo(At("Demo.qdk").c_str(), 0644), 0);
    std::string Content;
    try {
        ReadWholeFile(At("Demo.qdk"), Content);
        ADD_FAILURE() << "read";
    } catch (const std::system_error& E) {
        EXPECT_EQ(E.code().message(), "not a regular file");
    }
    try {
        TIniFile(At("Demo.qdk")).ReadString("S", "K", "");
        ADD_FAILURE() << "read";
    } catch (const EIniFileException& E) {
        EXPECT_EQ(std::string(E.what()), "cannot read " + At("Demo.qdk") + ": not a regular file");
    }
}

TEST_F(FileSaveTest, TwoFilesMadeReadyAreBothWrittenOrNeither) {
    Put(At("A.qfm"), "old A");
    Put(At("B.qpr"), "old B");
    {
        // The second cannot be made ready: the first is dropped, nothing changes.
        std::optional<TPreparedSave> First, Second;
        First.emplace(At("A.qfm"), "new A");
        ASSERT_EQ(::mkfifo(At("C.qpr").c_str(), 0644), 0);
        EXPECT_THROW(Second.emplace(At("C.qpr"), "new C"), std::system_error);
    }
    EXPECT_EQ(testcommon::FileText(Dir / "A.qfm"), "old A");
    EXPECT_EQ(testcommon::FolderNames(Dir), (std::vector<std::string>{"A.qfm", "B.qpr", "C.qpr"}));
    {
        TPreparedSave First(At("A.qfm"), "new A"), Second(At("B.qpr"), "new B");
        // Ready, not yet in place.
        EXPECT_EQ(testcommon::FileText(Dir / "A.qfm"), "old A");
        First.Commit();
        Second.Commit();
    }
    EXPECT_EQ(testcommon::FileText(Dir / "A.qfm"), "new A");
    EXPECT_EQ(testcommon::FileText(Dir / "B.qpr"), "new B");
    EXPECT_EQ(testcommon::FolderNames(Dir), (std::vector<std::string>{"A.qfm", "B.qpr", "C.qpr"}));
}

TEST_F(FileSaveTest, AStagedSaveHoldsEveryWriterInMemoryAndWritesOnce) {
    const std::string Desktop = At("Demo.qdk");
    Put(Desktop, "[Old]\r\nK=1\r\n");
    {
        TStagedSave Save(Desktop);
        const std::string Staging = Save.FileName();
        ASSERT_EQ(Staging.rfind(Desktop + ".staging", 0), 0u) << Staging;
        // Two accessors on the same name, as the host and an add-in have them.
        TIniFile Host(Staging);
        Host.WriteInteger("Main Window", "Left", 10);
        {
            TIniFile AddIn(Staging);
            EXPECT_EQ(AddIn.ReadInteger("Main Window", "Left", 0), 10);
            AddIn.WriteBool("Arbolyn", "Create", true);
        }
        Host.WriteInteger("Main Window", "Top", 20);
        EXPECT_TRUE(Host.ReadBool("Arbolyn", "Create", false));
        // Meanwhile the disk holds nothing new: an empty staging file, the old desktop.
        EXPECT_EQ(testcommon::FileText(Staging), "");
        EXPECT_EQ(testcommon::FileText(Desktop), "[Old]\r\nK=1\r\n");
        Save.Commit();
    }
    EXPECT_EQ(testcommon::FileText(Desktop),
              "[Main Window]\r\nLeft=10\r\nTop=20\r\n[Arbolyn]\r\nCreate=1\r\n");
    EXPECT_EQ(testcommon::FolderNames(Dir), std::vector<std::string>{"Demo.qdk"});
    // Once committed, the name is no longer held.
    EXPECT_FALSE(WithHeldFile(Desktop, [](std::string&) {}));
}

// A writer that does not go through the held content (another program's ini
// code in an add-in) writes the staging file itself: its text is kept after
// what the held content has.
TEST_F(FileSaveTest, AStagedSaveKeepsWhatAWriterPutInTheFileItself) {
    {
        TStagedSave Save(At("Demo.qdk"));
        TIniFile(Save.FileName()).WriteInteger("Main Window", "Left", 1);
        SaveWholeFile(Save.FileName(), "[Theirs]\nK=2\n");
        Save.Commit();
    }
    EXPECT_EQ(testcommon::FileText(Dir / "Demo.qdk"), "[Main Window]\r\nLeft=1\r\n[Theirs]\nK=2\n");
    EXPECT_EQ(testcommon::FolderNames(Dir), std::vector<std::string>{"Demo.qdk"});
}

TEST_F(FileSaveTest, AStagedSaveNeverCommittedLeavesTheOldFile) {
    Put(At("Demo.qdk"), "old");
    {
        TStagedSave Save(At("Demo.qdk"));
        WithHeldFile(Save.FileName(), [](std::string& Held) { Held = "new"; });
    }
    EXPECT_EQ(testcommon::FileText(Dir / "Demo.qdk"), "old");
    EXPECT_EQ(testcommon::FolderNames(Dir), std::vector<std::string>{"Demo.qdk"});
}

TEST_F(FileSaveTest, WhatKilledSavesLeftGoesForEachFileAskedForWithOneListingAFolder) {
    fs::create_directory(Dir / "forms");
    const std::string Gone = testcommon::GoneProcess();
    const std::string Self =
        std::to_string(::getpid()) + "-" + std::to_string(ProcessStartTime(::getpid())) + "-5";
    const std::vector<std::pair<std::string, bool>> Files = {
        {"Demo.qpr.tmp" + Gone + "-1-0", false},
        {"forms/Main.qfm.tmp" + Gone + "-1-0", false}, // a form's, in another folder
        {"Demo.qdk.staging" + Gone + "-1-0", false},
        {"Demo.qdk.staging" + Gone + "-1-0.tmp" + Gone + "-1-1", false},
        {"forms/Main.qfm.tmp" + Self, true},           // a save still running
        {"forms/Other.qfm.tmp" + Gone + "-1-0", true}, // no file asked for
        {"Demo.qpr.tmp" + Gone + "-1-0x", true},       // no name a save makes
    };
    for (const auto& [Name, Stays] : Files)
        Put(At(Name), "x");
    RemoveStaleFiles({At("Demo.qpr"), At("Demo.qdk"), At("forms/Main.qfm")});
    for (const auto& [Name, Stays] : Files)
        EXPECT_EQ(fs::exists(Dir / Name), Stays) << Name;
}

TEST_F(FileSaveTest, TheSnapshotSeesAnotherProgramsChange) {
    Put(At("A.qfm"), "mine");
    const TFileSnapshot Mine = TFileSnapshot::Of("mine");
    EXPECT_FALSE(ChangedSince(At("A.qfm"), Mine));
    Put(At("A.qfm"), "them"); // the same size
    EXPECT_TRUE(ChangedSince(At("A.qfm"), Mine));
    Put(At("A.qfm"), "theirs");
    EXPECT_TRUE(ChangedSince(At("A.qfm"), Mine));
    // Gone holds nothing a write would lose; appeared where there was none is a change.
    EXPECT_FALSE(ChangedSince(At("B.qfm"), Mine));
    EXPECT_TRUE(ChangedSince(At("A.qfm"), TFileSnapshot{}));
}

} // namespace
