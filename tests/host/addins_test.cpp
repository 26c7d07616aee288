// Loading add-ins: the entry point, registration, reported errors and unloading.
#include "hostfixture.h"
#include "testexpert.h"
#include "tests/common/tempfolder.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace hosttest {
namespace {

// The expert that the in-test entry point registers. Its destructor writes through a pointer to
// the test's flag, which is how a test learns that the host has released it. The flag must
// therefore outlive the host holding the expert.
class TestExpert : public PlainExpert {
public:
    explicit TestExpert(bool* ADestroyed)
        : PlainExpert("Test", "Test.Expert"), FDestroyed(ADestroyed) {}
    ~TestExpert() override { *FDestroyed = true; }

private:
    bool* FDestroyed;
};

// What the in-test entry point does, set by each test.
struct EntryScript {
    // Set by the expert's destructor, not by the entry point.
    bool Destroyed = false;
    // Belongs to the host once registered. After unloading it dangles, so tests compare the
    // address only while the add-in is still registered.
    TestExpert* Expert = nullptr;
    bool RegisterAnswer = false;
    TIToolServices* Tools = nullptr;
    bool Throw = false;
    bool LeaveNotifier = false;
    bool InsertItem = false;
    // Terminate as it came in, copied before the entry point overwrites it.
    std::int32_t TerminateSeen = 0;
    // Lives here rather than in the expert, so its events can still be read after the add-in is
    // unloaded.
    RecordingAddInNotifier Notifier;
};
// The entry point's signature has no room for test data, so the script reaches it through this
// pointer. It must be set before InitAddIn runs, because the entry point dereferences it
// unchecked.
EntryScript* Script = nullptr;

bool TestInitExpert(TIToolServices* ToolServices, TExpertRegisterProc RegisterProc,
                    std::int32_t& Terminate) {
    Script->Tools = ToolServices;
    Script->TerminateSeen = Terminate;
    // Throws before a notifier, menu item or expert exists, so this case covers only the reporting
    // of the error.
    if (Script->Throw)
        throw std::runtime_error("cannot start");
    if (Script->LeaveNotifier)
        ToolServices->AddNotifier(&Script->Notifier);
    if (Script->InsertItem) {
        // These references end with the block, yet the unloading test still finds TestItem
        // afterwards: the menu keeps the item without them.
        TRef<TIMainMenuIntf> Menu(ToolServices->GetMainMenu());
        TRef<TIMenuItemIntf> View(Menu->FindMenuItem("ViewMenu"));
        TRef<TIMenuItemIntf> Item(
            View->InsertItem(0, "T", "TestItem", "", 0, 0, 0, 6, [](TIMenuItemIntf*) {}));
    }
    Script->Expert = new TestExpert(&Script->Destroyed);
    Script->RegisterAnswer = RegisterProc(Script->Expert);
    // Differs from the 7 a test puts in, so the incoming and outgoing values can't be mistaken for
    // each other.
    Terminate = 42;
    // Answers true even when RegisterProc answered false, so a refused registration still counts
    // as a successful start.
    return true;
}

class AddInTest : public testing::Test {
protected:
    // A Host local to a test body is destroyed before TearDown and before S, so the expert's last
    // write to S.Destroyed lands in a live object.
    void SetUp() override { Script = &S; }
    void TearDown() override { Script = nullptr; }
    EntryScript S;
};

TEST_F(AddInTest, EntryPointGetsTheToolServicesAndTheHostOwnsTheExpert) {
    for (bool Answer : {true, false}) {
        // Declared before the Host, so it is destroyed after it and the expert's flag stays valid
        // throughout the round.
        EntryScript Fresh;
        Script = &Fresh;
        // Hides the fixture's own S, so the expectations below read this round's script.
        EntryScript& S = Fresh;
        Host H;
        H.SetRegisterAnswer(Answer);
        H.SetTerminate(7);
        EXPECT_TRUE(H.InitAddIn(TestInitExpert));
        EXPECT_EQ(S.Tools, H.ToolServices());
        EXPECT_EQ(S.TerminateSeen, 7);
        EXPECT_EQ(H.Terminate(), 42);
        EXPECT_EQ(S.RegisterAnswer, Answer);
        ASSERT_EQ(H.Registrations().size(), 1u);
        EXPECT_EQ(H.Registrations()[0].Expert, S.Expert);
        EXPECT_EQ(H.Registrations()[0].Identity, "TIExpert@1");
        EXPECT_EQ(H.Registrations()[0].Answer, Answer);
        EXPECT_FALSE(S.Destroyed);
        H.UnloadAddIns();
        EXPECT_TRUE(S.Destroyed) << "the host releases the expert whatever it answered";
        EXPECT_TRUE(H.Registrations().empty());
    }
}

TEST_F(AddInTest, HostDestructorUnloadsWhatIsLeft) {
    {
        // Nothing unloads explicitly here: the end of the block destroys the Host, and that alone
        // must release the expert.
        Host H;
        H.InitAddIn(TestInitExpert);
    }
    EXPECT_TRUE(S.Destroyed);
}

TEST_F(AddInTest, AnErrorOutOfTheEntryPointIsReported) {
    S.Throw = true;
    Host H;
    std::vector<std::string> Shown;
    H.Events.OnError = [&](const std::string& Message) { Shown.push_back(Message); };
    // InitAddIn catches the exception and answers false, while LoadAddIn, tested further down,
    // throws to its caller.
    EXPECT_FALSE(H.InitAddIn(TestInitExpert));
    EXPECT_EQ(H.Errors(), (std::vector<std::string>{"cannot start"}));
    EXPECT_EQ(Shown, H.Errors());
}

TEST_F(AddInTest, RaiseExceptionIsRecordedAndReturns) {
    Host H;
    std::vector<std::string> Shown;
    H.Events.OnError = [&](const std::string& Message) { Shown.push_back(Message); };
    // Despite its name, the call returns normally, otherwise the second one would not be reached.
    // Each message goes both to Errors and to OnError, in call order.
    H.ToolServices()->RaiseException("first");
    H.ToolServices()->RaiseException("second");
    EXPECT_EQ(H.Errors(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Shown, H.Errors());
    H.ClearErrors();
    EXPECT_TRUE(H.Errors().empty());
}

TEST_F(AddInTest, UnloadingDropsWhatTheAddInLeftBehind) {
    S.LeaveNotifier = true;
    S.InsertItem = true;
    Host H;
    H.InitAddIn(TestInitExpert);
    // Proves the item was really inserted, so that its absence after unloading means something.
    ASSERT_NE(H.FindMenuItem("TestItem"), nullptr);
    H.UnloadAddIns();
    // The record of what the add-in failed to remove stays readable after unloading, while the
    // live list checked next is already empty.
    EXPECT_EQ(H.NotifiersLeftRegistered(), (std::vector<std::string>{"TIAddInNotifier@1"}));
    EXPECT_TRUE(H.AddInNotifiers().empty());
    EXPECT_EQ(H.FindMenuItem("TestItem"), nullptr);
    // An item the add-in did not insert must survive the clean-up.
    EXPECT_NE(H.FindMenuItem("ViewPrjMgrItem"), nullptr);
    // Nothing reaches the dropped notifier any more.
    H.OpenProject(DemoProject());
    EXPECT_TRUE(S.Notifier.Events.empty());
}

TEST(AddInLoadTest, MissingLibraryRaisesWithThePathAndTheReason) {
    Host H;
    const std::string Path = "/nonexistent/libnothing.so";
    try {
        H.LoadAddIn(Path);
        ADD_FAILURE() << "loaded a missing library";
    } catch (const std::runtime_error& E) {
        std::string Message = E.what();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "begins with" test.
        EXPECT_EQ(Message.rfind("cannot load add-in " + Path + ": ", 0), 0u) << Message;
        // Only a fragment is compared, since the rest of the reason is the system's own wording.
        EXPECT_NE(Message.find("No such file"), std::string::npos) << Message;
    }
    EXPECT_TRUE(H.Registrations().empty());
}

TEST(AddInLoadTest, LibraryWithoutTheEntryPointRaisesAndIsNotKept) {
    Dl_info Info{};
    // The C library is loaded in every process and has no INITEXPERT0016.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlopen), &Info), 0);
    std::string Path = Info.dli_fname;
    Host H;
    try {
        H.LoadAddIn(Path);
        ADD_FAILURE() << "loaded a library without the entry point";
    } catch (const std::runtime_error& E) {
        std::string Message = E.what();
        EXPECT_EQ(Message.rfind("cannot load add-in " + Path + ": ", 0), 0u) << Message;
        EXPECT_NE(Message.find("INITEXPERT0016"), std::string::npos) << Message;
    }
    // Unloading after a refused load must cope with there being no add-in to unload.
    H.UnloadAddIns();
}

// The tests' own add-in library (testaddin/testaddin.cpp), its start chosen
// through the environment, in a folder where a copy of it can go.
class TestLibraryTest : public testcommon::TempDirTest {
protected:
    TestLibraryTest() : testcommon::TempDirTest("addins") {}
    // Environment variables belong to the whole process, so leaving them set would affect later
    // tests run in it.
    void TearDown() override {
        unsetenv("ARBOLYN_TEST_ADDIN");
        unsetenv("ARBOLYN_TEST_ADDIN_ID");
        testcommon::TempDirTest::TearDown();
    }
    // Call before LoadAddIn, as the library picks its behaviour from these variables when it
    // starts. The final 1 makes setenv replace a value left by an earlier call in the same test.
    static void Start(const char* Mode, const char* Id = "Test.AddIn") {
        setenv("ARBOLYN_TEST_ADDIN", Mode, 1);
        setenv("ARBOLYN_TEST_ADDIN_ID", Id, 1);
    }
    static bool IsLoaded(const std::string& Path) {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, and never
        // loads it. A handle obtained this way adds a reference, so it must be closed again, or
        // the probe itself would keep the library loaded.
        void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (Library != nullptr)
            dlclose(Library);
        return Library != nullptr;
    }
    // Finding an item by name can't reveal duplicates, so this counts them: each comparison adds 0
    // or 1.
    static int ItemsNamed(const Host& H, const std::string& Name) {
        int Count = 0;
        for (const auto& Item : H.FindMenuItem("ViewMenu")->Items())
            Count += Item->Name == Name;
        return Count;
    }
    void ExpectRefused(Host& H, const std::string& Path, const std::string& Reason) {
        try {
            H.LoadAddIn(Path);
            ADD_FAILURE() << "started " << Path;
        } catch (const std::runtime_error& E) {
            // Compares the whole message. "Cannot start" marks a library that was opened but
            // refused, as opposed to the "cannot load" of the tests above.
            EXPECT_EQ(std::string(E.what()), "cannot start add-in " + Path + ": " + Reason);
        }
    }

    const std::string Library = TEST_ADDIN_PATH;
};

struct FailedStart {
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* Mode;
    const char* Reason;
};

class FailedStartTest : public TestLibraryTest, public testing::WithParamInterface<FailedStart> {};

// A library that does not start is reported with why, and nothing of it is
// kept: no expert, no menu item, no notifier; the library is closed, and
// loads again once it starts.
TEST_P(FailedStartTest, IsReportedAndLeavesNothingOfTheLibrary) {
    Start(GetParam().Mode);
    Host H;
    std::vector<std::string> Shown;
    H.Events.OnError = [&](const std::string& Message) { Shown.push_back(Message); };
    ExpectRefused(H, Library, GetParam().Reason);
    // The exception is the only report; OnError must stay silent. Shown.front() is evaluated only
    // when the expectation fails, that is, when Shown has an element.
    EXPECT_TRUE(Shown.empty()) << "reported twice: " << Shown.front();
    EXPECT_TRUE(H.Registrations().empty());
    EXPECT_TRUE(H.AddInNotifiers().empty());
    // Expected for all three modes, so the library has registered its notifier before each kind of
    // failure.
    EXPECT_EQ(H.NotifiersLeftRegistered(), (std::vector<std::string>{"TIAddInNotifier@1"}));
    EXPECT_EQ(H.FindMenuItem("TestAddInItem"), nullptr);
    EXPECT_NE(H.FindMenuItem("ViewPrjMgrItem"), nullptr);
    EXPECT_FALSE(IsLoaded(Library));
    // Nothing reaches what the library left.
    H.OpenProject(DemoProject());

    Start("ok");
    EXPECT_TRUE(H.LoadAddIn(Library));
    ASSERT_EQ(H.Registrations().size(), 1u);
    EXPECT_EQ(H.Registrations()[0].Library, Library);
    // An item surviving from the failed start would make this 2.
    EXPECT_EQ(ItemsNamed(H, "TestAddInItem"), 1);
    H.UnloadAddIns();
    EXPECT_FALSE(IsLoaded(Library));
}

INSTANTIATE_TEST_SUITE_P(Starts, FailedStartTest,
                         testing::Values(FailedStart{"false", "its entry point answered false"},
                                         FailedStart{"none", "it registered no expert"},
                                         FailedStart{"throw", "the test add-in fails to start"}),
                         [](const auto& Info) { return std::string(Info.param.Mode); });

// A copy of a loaded add-in at another path is another library to the
// loader, but the same add-in: its expert has the loaded one's ID string.
TEST_F(TestLibraryTest, ACopyOfALoadedAddInIsRefusedNamingBothLibraries) {
    const std::string Copy = (Dir / "libcopy.so").string();
    std::filesystem::copy_file(Library, Copy);
    Start("ok");
    Host H;
    ASSERT_TRUE(H.LoadAddIn(Library));
    // The default ID was set by Start for both loads, so the copy's expert clashes with the first
    // one's.
    ExpectRefused(H, Copy,
                  "an expert with the ID \"Test.AddIn\" is already loaded from " + Library);
    ASSERT_EQ(H.Registrations().size(), 1u);
    EXPECT_EQ(H.Registrations()[0].Library, Library);
    EXPECT_EQ(ItemsNamed(H, "TestAddInItem"), 1);
    EXPECT_EQ(H.AddInNotifiers().size(), 1u);
    EXPECT_FALSE(IsLoaded(Copy));
    // Refusing the copy must not close the library already running.
    EXPECT_TRUE(IsLoaded(Library));
    // With an ID of its own, it is another add-in.
    Start("ok", "Test.Other");
    EXPECT_TRUE(H.LoadAddIn(Copy));
    EXPECT_EQ(H.Registrations().size(), 2u);
    // Only expert IDs have to differ: both add-ins insert an item with the same name and both
    // items stay.
    EXPECT_EQ(ItemsNamed(H, "TestAddInItem"), 2);
    H.UnloadAddIns();
    EXPECT_FALSE(IsLoaded(Copy));
    EXPECT_FALSE(IsLoaded(Library));
}

} // namespace
} // namespace hosttest
