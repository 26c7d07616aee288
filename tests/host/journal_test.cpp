// What tests read of the host: the journal of the add-in's calls, injected
// faults and the reference ledger.
#include "hostfixture.h"

namespace hosttest {
namespace {

using JournalTest = HostTest;

// The expected lines below fix the journal's text form. Arguments stand in brackets, the answer
// follows the arrow, and values handed back through a reference come after the result. Host
// objects are numbered with a hash sign, the add-in's own with an at sign, each type counting from
// 1, which is why a module, a form and a component can all be number 1.
TEST_F(JournalTest, RecordsCallsInOrderWithArgumentsAndAnswers) {
    // The list is compared whole, so whatever was recorded before this point has to go first.
    H.Journal().Clear();
    Tools()->OpenFile("/p/Main.src");
    {
        auto Main = Module("/p/Main.src");
        Main->AddNotifier(&ModA);
        // A null answer is written as nil and uses up no object number.
        EXPECT_EQ(Module("/p/Nope.src").Get(), nullptr);
        TRef<TIFormInterface> Form(Main->GetFormInterface());
        TRef<TIComponentInterface> Root(Form->GetFormComponent());
        std::string Value;
        Root->GetPropValueByName("Name", Value);
        // A lookup that fails shows just false. The value is added only after true, as in the Name
        // line with "MainForm".
        Root->GetPropValueByName("Color", Value);
        // The argument is a quoted property text with its inner single quote doubled. The journal
        // escapes the double quotes and leaves the single ones as they are.
        Root->SetPropByName("Caption", "'it''s \"x\"'");
        Root->GetComponentHandle();
        Main->RemoveNotifier(&ModA);
        // The line break is written as an escape, so that one call stays one line in the journal.
        Tools()->RaiseException("bad\nthing");
    }
    EXPECT_EQ(H.Journal().Lines(),
              (std::vector<std::string>{
                  "TIToolServices.OpenFile(\"/p/Main.src\") -> true",
                  "TIToolServices.GetModuleInterface(\"/p/Main.src\") -> TIModuleInterface#1",
                  "TIModuleInterface.AddNotifier(TIModuleNotifier@1) -> true",
                  "TIToolServices.GetModuleInterface(\"/p/Nope.src\") -> nil",
                  "TIModuleInterface.GetFormInterface() -> TIFormInterface#1",
                  "TIFormInterface.GetFormComponent() -> TIComponentInterface#1",
                  "TIComponentInterface.GetPropValueByName(\"Name\") -> true, \"MainForm\"",
                  "TIComponentInterface.GetPropValueByName(\"Color\") -> false",
                  "TIComponentInterface.SetPropByName(\"Caption\", \"'it''s \\\"x\\\"'\") -> true",
                  "TIComponentInterface.GetComponentHandle() -> handle#1",
                  "TIModuleInterface.RemoveNotifier(TIModuleNotifier@1) -> true",
                  "TIToolServices.RaiseException(\"bad\\nthing\") -> void",
              }));
}

// The four recorded calls are GetMainMenu, the explicit AddRef and Release, and the Release made
// by TRef at the end of the block. TRef takes over the reference that GetMainMenu hands out
// without adding one, so the count runs 1, 2, 1, 0.
TEST_F(JournalTest, AddRefAndReleaseAreRecordedButFlagged) {
    H.Journal().Clear();
    {
        TRef<TIMainMenuIntf> Menu(Tools()->GetMainMenu());
        Menu->AddRef();
        Menu->Release();
    }
    // Calls leaves out the reference counting, so only GetMainMenu remains; All keeps everything.
    EXPECT_EQ(H.Journal().Calls().size(), 1u);
    EXPECT_EQ(H.Journal().All().size(), 4u);
    EXPECT_EQ(H.Journal().Count("TIMainMenuIntf.Release"), 2);
    EXPECT_EQ(H.Journal().Count("TIMainMenuIntf.AddRef"), 1);
    // This is the Release from the end of the block, and its answer is the number of references
    // left.
    const Call& Last = H.Journal().All().back();
    EXPECT_TRUE(Last.RefCounting);
    EXPECT_EQ(Last.Text(), "TIMainMenuIntf.Release() -> 0");
    EXPECT_EQ(Last.Object, "TIMainMenuIntf#1");
}

// An entry takes its place when the call begins, though its answer is known only when it returns.
// The rename calls the notifier before SetPropByName is done, yet SetPropByName comes first and
// already carries its answer here.
TEST_F(JournalTest, NestedCallsAreRecordedInTheOrderTheyBegan) {
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    Main->AddNotifier(&ModA);
    TRef<TIFormInterface> Form(Main->GetFormInterface());
    ModA.OnRenamed = [&](TComponentHandle Handle, const std::string&, const std::string&) {
        TRef<TIComponentInterface> Renamed(Form->GetComponentFromHandle(Handle));
    };
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    // Cleared only now, so that attaching the notifier and fetching the form and its root do not
    // count among the two lines.
    H.Journal().Clear();
    Root->SetPropByName("Name", "Form2");
    std::vector<std::string> Lines = H.Journal().Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], "TIComponentInterface.SetPropByName(\"Name\", \"Form2\") -> true");
    // Only the beginning is compared, as the handle's number is of no interest here.
    EXPECT_EQ(Lines[1].rfind("TIFormInterface.GetComponentFromHandle(handle#", 0), 0u) << Lines[1];
    // The handler refers to the local Form, so the notifier is detached while Form still exists.
    Main->RemoveNotifier(&ModA);
}

// Positions in the journal can be compared to prove an order between calls on different objects,
// picking each call by the identity of the notifier it was given.
TEST_F(JournalTest, OrderOfRemovalsIsExpressibleByNotifierIdentity) {
    auto Project = Module("/p/Demo.qpr");
    Tools()->AddNotifier(&AddIn);
    Project->AddNotifier(&ModA);
    // The identities are read while the notifiers are attached, since these lists name the
    // attached ones.
    std::string AddInId = H.AddInNotifiers()[0];
    std::string ProjectId = H.ModuleNotifiers("/p/Demo.qpr")[0];
    EXPECT_EQ(AddInId, "TIAddInNotifier@1");
    EXPECT_EQ(ProjectId, "TIModuleNotifier@1");
    H.Journal().Clear();
    Tools()->RemoveNotifier(&AddIn);
    Project->RemoveNotifier(&ModA);
    int First = H.Journal().IndexOf("TIToolServices.RemoveNotifier", AddInId);
    int Second = H.Journal().IndexOf("TIModuleInterface.RemoveNotifier", ProjectId);
    ASSERT_GE(First, 0);
    EXPECT_LT(First, Second);
    // The last matching call is also the first one, so there was a single removal from the module.
    EXPECT_EQ(H.Journal().LastIndexOf("TIModuleInterface.RemoveNotifier"), Second);
    // The position is -1 when nothing matches. AddNotifier was called, but before the journal was
    // cleared.
    EXPECT_EQ(H.Journal().IndexOf("TIToolServices.AddNotifier"), -1);
    EXPECT_EQ(H.Journal().Count("TIModuleInterface.RemoveNotifier", ProjectId), 1);
}

// Calls made while recording is off are not caught up later: of the two OpenFile calls only the
// second is counted.
TEST_F(JournalTest, RecordingCanBeTurnedOff) {
    H.Journal().Clear();
    H.Journal().SetRecording(false);
    Tools()->OpenFile("/p/Main.src");
    EXPECT_TRUE(H.Journal().All().empty());
    H.Journal().SetRecording(true);
    Tools()->OpenFile("/p/Main.src");
    EXPECT_EQ(H.Journal().Count("TIToolServices.OpenFile"), 1);
}

// Opening through Tools is journalled, while the same operation called on the host directly stands
// for the user's action and leaves no entry, reference counting included.
TEST_F(JournalTest, HostsOwnOperationsAreNotRecorded) {
    H.Journal().Clear();
    H.OpenFile("/p/Main.src");
    H.DesignerRename("Edit1", "Edit2");
    H.DesignerAdd("TButton", "B2");
    H.CloseFile("/p/Main.src");
    EXPECT_TRUE(H.Journal().All().empty());
}

TEST_F(JournalTest, RaiseFaultOnceActsOnTheNextCallOnly) {
    H.Faults().RaiseOnce("TIToolServices.GetMainMenu", "menu broken");
    try {
        TRef<TIMainMenuIntf> Menu(Tools()->GetMainMenu());
        // Reached only if the fault did not act, as the raised error skips this line.
        ADD_FAILURE() << "no error raised";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "menu broken");
    }
    TRef<TIMainMenuIntf> Menu(Tools()->GetMainMenu());
    EXPECT_TRUE(Menu);
    EXPECT_EQ(H.Faults().Triggered("TIToolServices.GetMainMenu"), 1);
    // A call that faults is journalled too, with the raised message as its answer. It is the first
    // match; the call that went through comes after it.
    EXPECT_EQ(H.Journal().Find("TIToolServices.GetMainMenu")[0].Answer, "raise \"menu broken\"");
}

TEST_F(JournalTest, FaultsAlwaysActUntilCleared) {
    // An operation answering none and one that raises are armed side by side, to show that faults
    // are kept by operation name.
    H.Faults().NoneAlways("TIToolServices.OpenFile");
    H.Faults().RaiseAlways("TIToolServices.IsFileOpen", "no");
    for (int I = 0; I < 3; ++I) {
        EXPECT_FALSE(Tools()->OpenFile("/p/Main.src"));
        EXPECT_THROW(Tools()->IsFileOpen("/p/Main.src"), std::runtime_error);
    }
    // Asked of the host directly, which the fault on the interface does not touch. The file is not
    // open because the fault takes the place of the call instead of only changing its answer.
    EXPECT_FALSE(H.IsFileOpen("/p/Main.src"));
    // Clearing by name leaves the other operation's fault armed; clearing without a name removes
    // them all.
    H.Faults().Clear("TIToolServices.OpenFile");
    EXPECT_TRUE(Tools()->OpenFile("/p/Main.src"));
    EXPECT_THROW(Tools()->IsFileOpen("/p/Main.src"), std::runtime_error);
    H.Faults().Clear();
    EXPECT_TRUE(Tools()->IsFileOpen("/p/Main.src"));
}

// A fault aimed at a later occurrence lets the calls before it through; while
// suspended, calls neither fault nor count.
TEST_F(JournalTest, FaultsActFromTheGivenOccurrence) {
    struct Case {
        bool Once;
        std::vector<bool> Faulted; // per call, the third one suspended
    };
    // With the fault set at occurrence 2, call 0 is the first occurrence and passes, and call 1 is
    // the second and faults. Call 2 is suspended and not counted, which makes call 3 the third
    // occurrence: it passes when the fault acts once and faults when it goes on acting.
    for (const Case& C : {Case{true, {false, true, false, false, false}},
                          Case{false, {false, true, false, true, true}}}) {
        H.Faults().NoneAt("TIToolServices.OpenFile", 2, C.Once);
        for (std::size_t I = 0; I < C.Faulted.size(); ++I) {
            H.Faults().SetSuspended(I == 2);
            // Opening a file that is already open answers true, so a false answer can only come
            // from the fault.
            EXPECT_EQ(!Tools()->OpenFile("/p/Main.src"), C.Faulted[I]) << C.Once << " " << I;
        }
        H.Faults().SetSuspended(false);
        H.Faults().Clear();
    }
    H.Faults().RaiseAt("TIToolServices.IsFileOpen", 3, true, "third");
    EXPECT_NO_THROW(Tools()->IsFileOpen("/p/Main.src"));
    EXPECT_NO_THROW(Tools()->IsFileOpen("/p/Main.src"));
    EXPECT_THROW(Tools()->IsFileOpen("/p/Main.src"), std::runtime_error);
    EXPECT_NO_THROW(Tools()->IsFileOpen("/p/Main.src"));
    // Counts the times the fault acted, not the four calls that were made.
    EXPECT_EQ(H.Faults().Triggered("TIToolServices.IsFileOpen"), 1);
}

TEST_F(JournalTest, NoneFaultAnswersNoneOfEachKind) {
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    TRef<TIFormInterface> Form(Main->GetFormInterface());
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    // Armed after the module, form and root are in hand, since fetching the module would otherwise
    // use up its fault. Each operation is then called once below.
    for (const char* Op :
         {"TIToolServices.GetModuleInterface", "TIToolServices.GetProjectName",
          "TIToolServices.GetParentHandle", "TIComponentInterface.SetPropByName",
          "TIComponentInterface.GetComponentHandle", "TIToolServices.RaiseException"})
        H.Faults().NoneOnce(Op);
    EXPECT_EQ(Tools()->GetModuleInterface("/p/Main.src"), nullptr);
    EXPECT_EQ(Tools()->GetProjectName(), "");
    EXPECT_EQ(Tools()->GetParentHandle(), 0u);
    EXPECT_FALSE(Root->SetPropByName("Name", "Other"));
    // The rename was not carried out: false here means that nothing happened to the component.
    EXPECT_EQ(Find("/p/Main.src", "MainForm")->Name, "MainForm");
    EXPECT_EQ(Root->GetComponentHandle(), nullptr);
    Tools()->RaiseException("dropped");
    EXPECT_TRUE(H.Errors().empty());
}

TEST_F(JournalTest, LedgerCountsWhatTheAddInHolds) {
    EXPECT_EQ(H.Ledger().Outstanding(), 0);
    Tools()->OpenFile("/p/Main.src");
    // Plain pointers are used so that the test itself decides when each reference is given back.
    TIModuleInterface* Main = Tools()->GetModuleInterface("/p/Main.src");
    TIFormInterface* Form = Main->GetFormInterface();
    EXPECT_EQ(H.Ledger().Outstanding(), 2);
    Form->AddRef();
    // Holdings come in the order the objects were handed out, with one entry per object however
    // many references it has.
    std::vector<Holding> Held = H.Ledger().Holdings();
    ASSERT_EQ(Held.size(), 2u);
    EXPECT_EQ(Held[0].Object, "TIModuleInterface#1 (/p/Main.src)");
    EXPECT_EQ(Held[0].Count, 1);
    EXPECT_EQ(Held[1].Object, "TIFormInterface#1 (/p/Main.src)");
    EXPECT_EQ(Held[1].Count, 2);
    // Release answers what is left, so the form goes from 2 to 1 to 0.
    EXPECT_EQ(Form->Release(), 1);
    EXPECT_EQ(Form->Release(), 0);
    EXPECT_EQ(Main->Release(), 0);
    EXPECT_EQ(H.Ledger().Outstanding(), 0);
    EXPECT_TRUE(H.Ledger().OverReleases().empty());
}

TEST_F(JournalTest, OverReleaseIsRecordedNotFreedTwice) {
    Tools()->OpenFile("/p/Main.src");
    TIModuleInterface* Main = Tools()->GetModuleInterface("/p/Main.src");
    Main->Release();
    // A release too many answers 0 again and is noted in the ledger; the outstanding count stays
    // at 0 and does not go negative.
    EXPECT_EQ(Main->Release(), 0);
    // Still a live object: calling it after the over-release does not crash.
    EXPECT_TRUE(Main->ShowSource());
    EXPECT_EQ(H.Ledger().OverReleases(),
              (std::vector<std::string>{"released twice: TIModuleInterface#1 (/p/Main.src)"}));
    EXPECT_EQ(H.Ledger().Outstanding(), 0);
    EXPECT_NE(H.Ledger().Describe().find("released twice"), std::string::npos);
}

// The ledger describes a component as it was when handed out: renaming it
// since, or the journal being off, changes nothing in what it reports.
TEST_F(JournalTest, LedgerNamesAComponentAsItWasWhenHandedOut) {
    H.Journal().SetRecording(false);
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    TRef<TIFormInterface> Form(Main->GetFormInterface());
    TIComponentInterface* Root = Form->GetFormComponent();
    ASSERT_NE(Root, nullptr);
    ASSERT_TRUE(Root->SetPropByName("Name", "Renamed"));
    std::vector<Holding> Held = H.Ledger().Holdings();
    // The module, the form and the root are held, in that order, so the root is the third entry.
    ASSERT_EQ(Held.size(), 3u);
    EXPECT_EQ(Held[2].Object, "TIComponentInterface#1 (MainForm: TMainForm in /p/Main.src)");
    EXPECT_EQ(Root->Release(), 0);
    // One release too many on purpose, to see that the over-release text also uses the name from
    // before the rename.
    EXPECT_EQ(Root->Release(), 0);
    EXPECT_EQ(H.Ledger().OverReleases(),
              (std::vector<std::string>{
                  "released twice: TIComponentInterface#1 (MainForm: TMainForm in /p/Main.src)"}));
    H.Ledger().ClearOverReleases();
}

// The same holds once the component has gone, and once another opening of
// its file has made an object of its own for it and renamed it.
TEST_F(JournalTest, LedgerNamesAComponentAsItWasAfterItGoesOrIsTakenOver) {
    H.Journal().SetRecording(false);
    std::vector<TIComponentInterface*> Kept; // the form's children, held
    // A lambda without captures can be passed as a plain function pointer, so the vector travels
    // in Param. The child is not released here: its reference now belongs to the test.
    auto Keep = [](void* Param, TIComponentInterface* Child) {
        static_cast<std::vector<TIComponentInterface*>*>(Param)->push_back(Child);
        return true;
    };
    Tools()->OpenFile("/p/Main.src");
    {
        auto Main = Module("/p/Main.src");
        TRef<TIFormInterface> Form(Main->GetFormInterface());
        TRef<TIComponentInterface> Root(Form->GetFormComponent());
        ASSERT_TRUE(Root->GetChildren(&Kept, Keep));
    }
    ASSERT_EQ(Kept.size(), 4u); // Panel1, Timer1, MainMenu1, Edit1
    // Panel1 goes by deletion, the other three by the closing of the file, which covers both ways
    // a component can end.
    H.DesignerDelete("Panel1");
    ASSERT_TRUE(H.CloseFile("/p/Main.src"));
    ASSERT_TRUE(Tools()->OpenFile("/p/Main.src"));
    {
        auto Main = Module("/p/Main.src");
        TRef<TIFormInterface> Form(Main->GetFormInterface());
        TRef<TIComponentInterface> Root(Form->GetFormComponent());
        Listing L;
        // Listing the children makes interface objects for the components of the second opening,
        // so that the renames below meet components which have objects of both openings.
        ASSERT_TRUE(Root->GetChildren(&L, ListChild));
        ASSERT_FALSE(L.Lines.empty());
    }
    ASSERT_TRUE(H.DesignerRename("Timer1", "Clock1"));
    ASSERT_TRUE(H.DesignerRename("Edit1", "NameEdit"));

    std::vector<std::string> Held;
    for (const Holding& Each : H.Ledger().Holdings())
        if (Each.Object.rfind("TIComponentInterface", 0) == 0)
            Held.push_back(Each.Object);
    // The root took number 1 in the first opening, so its children have 2 to 5. Objects made for
    // the second opening are not listed, as their references have been given back.
    EXPECT_EQ(Held, (std::vector<std::string>{
                        "TIComponentInterface#2 (Panel1: TPanel in /p/Main.src)",
                        "TIComponentInterface#3 (Timer1: TTimer in /p/Main.src)",
                        "TIComponentInterface#4 (MainMenu1: TMainMenu in /p/Main.src)",
                        "TIComponentInterface#5 (Edit1: TEdit in /p/Main.src)"}));
    // The interfaces can still be released after their components are gone, and each was held
    // exactly once.
    for (TIComponentInterface* Each : Kept)
        EXPECT_EQ(Each->Release(), 0);
    EXPECT_EQ(H.Ledger().Outstanding(), 0);
}

// The add-in is lent the tool services without a counted reference, so using them must not look
// like a leak.
TEST_F(JournalTest, ToolServicesAreNotCountedAsHeld) {
    EXPECT_EQ(H.Ledger().Outstanding(), 0);
    Tools()->GetProjectName();
    EXPECT_EQ(H.Ledger().Outstanding(), 0);
    EXPECT_TRUE(H.Ledger().Holdings().empty());
}

} // namespace
} // namespace hosttest
