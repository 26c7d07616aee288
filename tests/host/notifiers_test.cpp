// Notifier registries: removal from inside a notification, double registration,
// and modules that go away while the add-in still holds their interfaces.
#include "hostfixture.h"

namespace hosttest {
namespace {

using NotifierTest = HostTest;

// A second add of the same pointer still answers true but leaves one entry. That is why AddUnit is
// heard once, as "6 /p/New.src", and why the first removal empties the registry and the second
// finds nothing.
TEST_F(NotifierTest, RegisteringTwiceRegistersOnceAndRemovingTwiceAnswersFalse) {
    EXPECT_TRUE(Tools()->AddNotifier(&AddIn));
    EXPECT_TRUE(Tools()->AddNotifier(&AddIn));
    EXPECT_EQ(H.AddInNotifiers().size(), 1u);
    H.AddUnit("/p/New.src");
    EXPECT_EQ(AddIn.Events, (std::vector<std::string>{"6 /p/New.src"}));
    EXPECT_TRUE(Tools()->RemoveNotifier(&AddIn));
    EXPECT_FALSE(Tools()->RemoveNotifier(&AddIn));
    EXPECT_FALSE(Tools()->AddNotifier(nullptr));
    EXPECT_FALSE(Tools()->RemoveNotifier(nullptr));

    auto Project = Module("/p/Demo.qpr");
    // Removing before any add must answer false too. A module's registry then follows the same
    // once-only rule as the add-in registry above.
    EXPECT_FALSE(Project->RemoveNotifier(&ModA));
    EXPECT_TRUE(Project->AddNotifier(&ModA));
    EXPECT_TRUE(Project->AddNotifier(&ModA));
    EXPECT_EQ(H.ModuleNotifiers("/p/Demo.qpr").size(), 1u);
    EXPECT_TRUE(Project->RemoveNotifier(&ModA));
    EXPECT_FALSE(Project->RemoveNotifier(&ModA));
}

TEST_F(NotifierTest, HostKeepsNoCountedReferenceToANotifier) {
    // A notifier made on the heap dies at its one Release: the host must not hold it.
    auto* Notifier = new RecordingAddInNotifier;
    Tools()->AddNotifier(Notifier);
    Tools()->RemoveNotifier(Notifier);
    // An answer of 0 shows that the creator's reference was the only one left after the add and
    // the remove. A reference kept by the host would give 1 here. The object is gone after this
    // call, so Notifier must not be used again.
    EXPECT_EQ(Notifier->Release(), 0);
}

// The registry shrinks while it is being walked. AddIn is called first and removes itself and
// Second, so the walk must neither call Second, which is no longer registered, nor skip Third
// because the entries moved up.
TEST_F(NotifierTest, AddInNotifierMayRemoveItselfAndAnotherInsideANotification) {
    RecordingAddInNotifier Second;
    RecordingAddInNotifier Third;
    Tools()->AddNotifier(&AddIn);
    Tools()->AddNotifier(&Second);
    Tools()->AddNotifier(&Third);
    AddIn.OnNotification = [&](TFileNotification, const std::string&, bool&) {
        Tools()->RemoveNotifier(&AddIn);
        Tools()->RemoveNotifier(&Second);
    };
    H.AddUnit("/p/New.src");
    EXPECT_EQ(AddIn.Events.size(), 1u);
    EXPECT_TRUE(Second.Events.empty());
    EXPECT_EQ(Third.Events.size(), 1u);
    // A second event tells a lasting removal from one that only held during the walk: AddIn stays
    // at 1 while Third goes from 1 to 2.
    H.RemoveUnit("/p/New.src");
    EXPECT_EQ(AddIn.Events.size(), 1u);
    EXPECT_EQ(Third.Events.size(), 2u);
    // Third is a local and the host holds no count on it, so it has to leave the registry before
    // its storage ends.
    Tools()->RemoveNotifier(&Third);
}

TEST_F(NotifierTest, NotifierAddedInsideANotificationWaitsForTheNextOne) {
    RecordingAddInNotifier Late;
    Tools()->AddNotifier(&AddIn);
    AddIn.OnNotification = [&](TFileNotification, const std::string&, bool&) {
        // This runs at both events. During the first, Late joins but is not called; during the
        // second, Late is already registered, so adding it again changes nothing and it hears code
        // 7 exactly once.
        Tools()->AddNotifier(&Late);
    };
    H.AddUnit("/p/New.src");
    EXPECT_TRUE(Late.Events.empty());
    H.RemoveUnit("/p/New.src");
    EXPECT_EQ(Late.Events, (std::vector<std::string>{"7 /p/New.src"}));
    Tools()->RemoveNotifier(&Late);
}

TEST_F(NotifierTest, CancelIsPassedFalseAndWhatComesBackIsRecorded) {
    Tools()->AddNotifier(&AddIn);
    std::vector<bool> Seen;
    AddIn.OnNotification = [&](TFileNotification, const std::string&, bool& Cancel) {
        // The incoming value is stored before it is overwritten, so Seen holds what the host
        // passed and the record checked below holds what the notifier sent back.
        Seen.push_back(Cancel);
        Cancel = true;
    };
    H.AddUnit("/p/New.src");
    EXPECT_EQ(Seen, std::vector<bool>{false});
    // This is an ASSERT because the lines below index element 0, which an empty list does not
    // have.
    ASSERT_EQ(H.FileNotifications().size(), 1u);
    EXPECT_EQ(H.FileNotifications()[0].Code, fnAddedToProject);
    EXPECT_TRUE(H.FileNotifications()[0].Cancel);
    EXPECT_EQ(H.FileNotifications()[0].Notifier, H.AddInNotifiers()[0]);
    // The host vetoes nothing on it.
    EXPECT_NE(H.FindUnit("/p/New.src"), nullptr);
}

TEST_F(NotifierTest, ModuleNotifiersBelongToTheModuleWhicheverInterfaceRegisteredThem) {
    Tools()->OpenFile("/p/Main.src");
    {
        auto First = Module("/p/Main.src");
        // First is released at the end of this block, with ModA still registered. The rename must
        // reach ModA all the same, and an interface fetched afterwards must be able to remove it.
        First->AddNotifier(&ModA);
    }
    H.DesignerRename("Edit1", "Edit2");
    EXPECT_EQ(ModA.Events.size(), 1u);
    auto Second = Module("/p/Main.src");
    EXPECT_TRUE(Second->RemoveNotifier(&ModA));
}

// Every interface is fetched before the close and held past it, so the objects outlive the module
// they speak for. Each call on them must then answer null, false or an empty string instead of
// reaching into the closed unit.
TEST_F(NotifierTest, ClosingAUnitSendsModuleDeletedAndLeavesItsInterfacesStale) {
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    Main->AddNotifier(&ModA);
    TRef<TIFormInterface> Form(Main->GetFormInterface());
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    TRef<TIEditorInterface> Editor(Main->GetEditorInterface());
    // The handle is saved while the unit is open because Root answers null afterwards. It serves
    // twice: as a lookup that must fail on the stale form, and for comparison with the reopened
    // form.
    TComponentHandle Handle = Root->GetComponentHandle();

    EXPECT_TRUE(H.CloseFile("/p/Main.src"));
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Notify(0)"}));
    EXPECT_FALSE(Tools()->IsFileOpen("/p/Main.src"));
    EXPECT_EQ(Module("/p/Main.src").Get(), nullptr);

    EXPECT_EQ(Main->GetFormInterface(), nullptr);
    EXPECT_EQ(Main->GetEditorInterface(), nullptr);
    EXPECT_FALSE(Main->ShowSource());
    EXPECT_FALSE(Main->ShowForm());
    EXPECT_FALSE(Main->AddNotifier(&ModB));
    // The test never removed ModA itself, so false here means that the close already dropped the
    // registration.
    EXPECT_FALSE(Main->RemoveNotifier(&ModA));
    EXPECT_EQ(Editor->FileName(), "");
    EXPECT_EQ(Form->GetFormComponent(), nullptr);
    EXPECT_EQ(Form->GetComponentFromHandle(Handle), nullptr);
    EXPECT_EQ(Form->GetCreateParent(), nullptr);
    EXPECT_EQ(Root->GetComponentHandle(), nullptr);
    EXPECT_FALSE(Root->Select());
    EXPECT_FALSE(Root->Focus());

    // Reopening makes a new module; the old interfaces stay stale.
    Tools()->OpenFile("/p/Main.src");
    EXPECT_EQ(Main->GetFormInterface(), nullptr);
    EXPECT_TRUE(Module("/p/Main.src"));
    EXPECT_EQ(Root->GetComponentHandle(), nullptr);
    {
        // The new opening hands out its own object for the same component.
        TRef<TIFormInterface> NewForm(Module("/p/Main.src")->GetFormInterface());
        TRef<TIComponentInterface> NewRoot(NewForm->GetFormComponent());
        // Root is still held, so its address cannot have been reused, and the comparison really
        // tells two objects apart. The component handle is nevertheless the same in both openings.
        EXPECT_NE(NewRoot.Get(), Root.Get());
        EXPECT_EQ(NewRoot->GetComponentHandle(), Handle);
    }
    // Registrations do not carry over to the new opening: ModA still has just the event from the
    // close.
    EXPECT_EQ(ModA.Events.size(), 1u);
    EXPECT_FALSE(H.CloseFile("/p/Util.src"));
}

TEST_F(NotifierTest, NotifierMayRemoveItselfAndReleaseTheModuleInsideModuleDeleted) {
    Tools()->OpenFile("/p/Main.src");
    // The count is taken after the file is opened but before the interface is fetched, so equality
    // at the end means that the one reference held in Kept was given back.
    int Before = H.Ledger().Outstanding();
    TIModuleInterface* Kept = Tools()->GetModuleInterface("/p/Main.src");
    Kept->AddNotifier(&ModA);
    Kept->AddNotifier(&ModB);
    bool RemovedInside = false;
    ModA.OnNotify = [&](TNotifyCode Code) {
        if (Code != ncModuleDeleted)
            return;
        // Both removals go through Kept, so they must come before the release. The exchange sets
        // Kept to null before Free runs, which leaves no pointer to a released interface. ModB is
        // removed before its turn and hears nothing.
        RemovedInside = Kept->RemoveNotifier(&ModA);
        Kept->RemoveNotifier(&ModB);
        Free(std::exchange(Kept, nullptr));
    };
    H.CloseFile("/p/Main.src");
    EXPECT_TRUE(RemovedInside);
    EXPECT_EQ(ModA.Events.size(), 1u);
    EXPECT_TRUE(ModB.Events.empty());
    EXPECT_EQ(H.Ledger().Outstanding(), Before);
    EXPECT_TRUE(H.Ledger().OverReleases().empty());
}

TEST_F(NotifierTest, AnErrorOutOfANotifierIsReportedAndTheOthersStillHearIt) {
    RecordingAddInNotifier Second;
    Tools()->AddNotifier(&AddIn);
    Tools()->AddNotifier(&Second);
    // The exception must stop at the host: its text goes into Errors(), Second is still called,
    // and the unit stays added.
    AddIn.OnNotification = [](TFileNotification, const std::string&, bool&) {
        throw std::runtime_error("desktop unreadable");
    };
    H.AddUnit("/p/New.src");
    EXPECT_EQ(H.Errors(), (std::vector<std::string>{"desktop unreadable"}));
    EXPECT_EQ(Second.Events, (std::vector<std::string>{"6 /p/New.src"}));
    EXPECT_NE(H.FindUnit("/p/New.src"), nullptr);
    Tools()->RemoveNotifier(&Second);
}

TEST_F(NotifierTest, ProjectNotifierMayLeaveAndReleaseTheProjectModuleInsideItsDeletion) {
    int Before = H.Ledger().Outstanding();
    TIModuleInterface* Project = Tools()->GetModuleInterface("/p/Demo.qpr");
    Project->AddNotifier(&ModA);
    // Project is null once this has run, so the lambda can serve only one call. The check for
    // exactly one "Notify(0)" below covers that.
    ModA.OnNotify = [&](TNotifyCode) {
        Project->RemoveNotifier(&ModA);
        Free(std::exchange(Project, nullptr));
    };
    H.CloseProject();
    EXPECT_EQ(ModA.Events, (std::vector<std::string>{"Notify(0)"}));
    EXPECT_EQ(H.Ledger().Outstanding(), Before);
    EXPECT_TRUE(H.ModuleNotifiers("/p/Demo.qpr").empty());
}

// Both callbacks write into one list, which makes the order between two separate registries
// visible. The module's deletion comes first, then code 7.
TEST_F(NotifierTest, RemoveUnitClosesItFirstThenReportsTheRemoval) {
    Tools()->AddNotifier(&AddIn);
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    Main->AddNotifier(&ModA);
    std::vector<std::string> Order;
    ModA.OnNotify = [&](TNotifyCode) { Order.push_back("module deleted"); };
    AddIn.OnNotification = [&](TFileNotification Code, const std::string&, bool&) {
        Order.push_back("notification " + std::to_string(Code));
    };
    H.RemoveUnit("/p/Main.src");
    EXPECT_EQ(Order, (std::vector<std::string>{"module deleted", "notification 7"}));
    EXPECT_EQ(H.FindUnit("/p/Main.src"), nullptr);
    EXPECT_EQ(Main->GetFormInterface(), nullptr);
    // The first call took the unit out of the project, so a repeat throws instead of passing
    // silently.
    EXPECT_THROW(H.RemoveUnit("/p/Main.src"), std::runtime_error);
}

} // namespace
} // namespace hosttest
