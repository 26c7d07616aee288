// What desktop saves killed before their rename left beside the desktop file:
// removed at the next save, at the desktop's load and at the project's open,
// and nothing else is.
#include "hostfixture.h"

#include "tests/common/goneprocess.h"
#include "vcl/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// When the stale files go: at a save, at a load, or when the project opens.
enum class When { Save, Load, Open };

class StaleStagingTest : public testing::TestWithParam<When> {
protected:
    void SetUp() override {
        std::string Pattern = (fs::temp_directory_path() / "stalestaging-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
        ProjectFile = (Dir / "Demo.qpr").string();
    }
    void TearDown() override {
        H.reset();
        fs::remove_all(Dir);
    }
    // Every name in the folder.
    std::vector<std::string> Entries(const fs::path& Folder) const {
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Folder))
            Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }
    // The project is open before the stale files are made, unless its open
    // is what removes them.
    void Prepare() {
        if (GetParam() != When::Open)
            H->OpenProject(Project(ProjectFile, "Demo"));
    }
    void Act() {
        switch (GetParam()) {
        case When::Save:
            H->SaveDesktop();
            break;
        case When::Load:
            H->LoadDesktop();
            break;
        case When::Open:
            H->OpenProject(Project(ProjectFile, "Demo"));
            break;
        }
        EXPECT_TRUE(H->Errors().empty());
    }

    fs::path Dir;
    std::string ProjectFile;
    std::unique_ptr<Host> H = std::make_unique<Host>();
};

using testcommon::GoneProcess;

TEST_P(StaleStagingTest, OnlyThisDesktopsStagingFilesOfGoneProcessesGo) {
    const std::string Gone = GoneProcess(), Self = std::to_string(::getpid());
    const std::string Start = std::to_string(ProcessStartTime(::getpid()));
    ASSERT_NE(Start, "0");
    const std::string Old = "[Main Window]\r\nLeft=1\r\n";
    std::ofstream(Dir / "Demo.qdk", std::ios::binary) << Old;
    Prepare();
    const std::vector<std::pair<std::string, bool>> Files = {
        {"Demo.qdk.staging" + Gone + "-" + Start + "-0", false}, // its process gone
        {"Demo.qdk.staging" + Gone + "-" + Start + "-0.tmp" + Gone + "-" + Start + "-3",
         false},                                                // a write into it, killed too
        {"Demo.qdk.staging" + Self + "-1-2", false},            // the id reused by this process
        {"Demo.qdk.staging" + Self + "-" + Start + "-9", true}, // a save of this process
        {"Demo.qdk.staging" + Self + "-" + Start + "-9.tmp" + Gone + "-1-0",
         true}, // into a live process's staging file
        {"Demo.qdk.staging" + Gone + "-1-0.tmp" + Self + "-" + Start + "-1",
         true},                                         // its writer still at work
        {"Other.qdk.staging" + Gone + "-1-0", true},    // another desktop's
        {"XDemo.qdk.staging" + Gone + "-1-0", true},    // another desktop's, ours at its end
        {"Demo.qdk.staging" + Gone + "-1-0.bak", true}, // names no save makes
        {"Demo.qdk.staging" + Gone + "-1", true},
        {"Demo.qdk.staging" + Gone + "-1-0.tmp", true},
        {"Demo.qdk.staging-" + Gone + "-1-0", true},
        {"Demo.qdk.staging+" + Gone + "-1-0", true},
        {"Demo.qdk.staging0-1-0", true},
        {"Demo.qdk.staging99999999999999999999999-1-0", true},
        {"Demo.qdk.tmp" + Gone + "-1-0", false}, // a write into the desktop itself, killed
        {"Demo.qdk.tmp" + Self + "-" + Start + "-4", true}, // one of this process, still saving
    };
    std::vector<std::string> Kept = {"Demo.qdk"};
    for (const auto& [Name, Stays] : Files) {
        std::ofstream(Dir / Name) << "x";
        if (Stays)
            Kept.push_back(Name);
    }
    // Links and folders by stale names are no staging files: they, and what a
    // link points at, stay.
    const std::string Link = "Demo.qdk.staging" + Gone + "-" + Start + "-1";
    const std::string Folder = "Demo.qdk.staging" + Gone + "-" + Start + "-2";
    fs::create_symlink(Dir / ("Demo.qdk.staging" + Gone + "-1-0.bak"), Dir / Link);
    fs::create_directory(Dir / Folder);
    Kept.push_back(Link);
    Kept.push_back(Folder);
    std::sort(Kept.begin(), Kept.end());

    Act();
    EXPECT_EQ(Entries(Dir), Kept);
    if (GetParam() != When::Save) {
        std::ifstream In(Dir / "Demo.qdk", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), Old)
            << "a load only reads the desktop";
    }
}

// A desktop reached through a link is saved beside its target, and so is
// cleaned there; with no desktop yet, a first save's debris goes all the same.
TEST_P(StaleStagingTest, BesideALinksTargetAndBeforeAnyDesktop) {
    const std::string Stale = "Demo.qdk.staging" + GoneProcess() + "-1-0";
    fs::create_directory(Dir / "real");
    fs::create_symlink("real/Demo.qdk", Dir / "Demo.qdk");
    Prepare();
    std::ofstream(Dir / "real" / Stale) << "x";
    Act();
    EXPECT_EQ(Entries(Dir / "real"), GetParam() == When::Save ? std::vector<std::string>{"Demo.qdk"}
                                                              : std::vector<std::string>{});
    EXPECT_TRUE(fs::is_symlink(Dir / "Demo.qdk"));
}

std::string WhenName(const testing::TestParamInfo<When>& Info) {
    switch (Info.param) {
    case When::Save:
        return "Save";
    case When::Load:
        return "Load";
    case When::Open:
        break;
    }
    return "Open";
}

INSTANTIATE_TEST_SUITE_P(At, StaleStagingTest, testing::Values(When::Save, When::Load, When::Open),
                         WhenName);

} // namespace
} // namespace hosttest
