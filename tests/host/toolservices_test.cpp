// The tool services as an add-in sees them: project enumeration, open files,
// module interfaces and the main window.
#include "hostfixture.h"

#include <QWidget>

namespace hosttest {
namespace {

// Gathers what one enumeration reports; its address travels through the host as the untyped Param.
// StopAfter is the item count at which Collect answers false. The default of -1 can never equal a
// count, so such an enumeration runs to its end.
struct Enumeration {
    std::vector<std::string> Items;
    int StopAfter = -1;
};

// Joins the three names with bars, so a unit without a form shows as a trailing bar:
// "/p/Util.src|Util|". Param must point to an Enumeration, since the cast cannot check it.
bool Collect(void* Param, const std::string& FileName, const std::string& UnitName,
             const std::string& FormName) {
    auto& E = *static_cast<Enumeration*>(Param);
    E.Items.push_back(FileName + "|" + UnitName + "|" + FormName);
    // The item is stored before the count is compared. With StopAfter 2 the second call stores its
    // item and then answers false, which leaves exactly two items.
    return int(E.Items.size()) != E.StopAfter;
}

using ToolServicesTest = HostTest;

TEST_F(ToolServicesTest, EnumeratesProjectFileFirstThenUnitsInOrder) {
    Enumeration E;
    EXPECT_TRUE(Tools()->EnumProjectUnits(Collect, &E));
    EXPECT_EQ(E.Items,
              (std::vector<std::string>{"/p/Demo.qpr|Demo|", "/p/Main.src|Main|MainForm",
                                        "/p/Util.src|Util|", "/p/Other.src|Other|OtherForm"}));
}

TEST_F(ToolServicesTest, EnumerationStopsWhenTheCallbackAnswersFalse) {
    // First, middle and last item. The fixture's project reports four, so 4 covers a callback that
    // answers false when nothing is left to report.
    for (int StopAfter : {1, 2, 4}) {
        Enumeration E;
        E.StopAfter = StopAfter;
        Tools()->EnumProjectUnits(Collect, &E);
        EXPECT_EQ(int(E.Items.size()), StopAfter);
    }
}

TEST_F(ToolServicesTest, EnumerationSeesAddedUnitsAtTheEnd) {
    H.AddUnit("/p/New.src", "New", "NewForm");
    Enumeration E;
    Tools()->EnumProjectUnits(Collect, &E);
    // Four items from the fixture's project plus the new one. The check is fatal because back() on
    // an empty vector is undefined.
    ASSERT_EQ(E.Items.size(), 5u);
    EXPECT_EQ(E.Items.back(), "/p/New.src|New|NewForm");
}

// Uses a host of its own, since the fixture's host already has a project open. The empty item list
// shows that the callback was not called at all.
TEST(ToolServicesNoProjectTest, AnswersNoneWithoutAProject) {
    Host H;
    Enumeration E;
    EXPECT_FALSE(H.ToolServices()->EnumProjectUnits(Collect, &E));
    EXPECT_TRUE(E.Items.empty());
    EXPECT_EQ(H.ToolServices()->GetProjectName(), "");
    EXPECT_EQ(H.ToolServices()->GetModuleInterface("/p/Demo.qpr"), nullptr);
    EXPECT_FALSE(H.ToolServices()->OpenFile("/p/Main.src"));
}

TEST_F(ToolServicesTest, ProjectNameIsTheProjectFileAndItsModuleIsOpen) {
    EXPECT_EQ(Tools()->GetProjectName(), "/p/Demo.qpr");
    EXPECT_TRUE(Tools()->IsFileOpen("/p/Demo.qpr"));
    // The project file needs no OpenFile call: its module is there as soon as the project is open,
    // whereas a unit's module appears only after the unit was opened.
    auto Project = Module("/p/Demo.qpr");
    ASSERT_TRUE(Project);
    EXPECT_EQ(Project->GetFormInterface(), nullptr);
    // TRef takes over the reference that the getter hands out and gives it back at the end of the
    // test. A raw pointer would leave it outstanding in the ledger.
    TRef<TIEditorInterface> Editor(Project->GetEditorInterface());
    ASSERT_TRUE(Editor);
    EXPECT_EQ(Editor->FileName(), "/p/Demo.qpr");
}

TEST_F(ToolServicesTest, OpenFileOpensAUnitWithItsFormSelected) {
    EXPECT_FALSE(Tools()->IsFileOpen("/p/Main.src"));
    // Belonging to the project is not enough; a unit that was not opened yet has no module to hand
    // out.
    EXPECT_EQ(Module("/p/Main.src").Get(), nullptr);
    EXPECT_TRUE(Tools()->OpenFile("/p/Main.src"));
    EXPECT_TRUE(Tools()->IsFileOpen("/p/Main.src"));
    EXPECT_EQ(H.ActiveForm(), "/p/Main.src");
    EXPECT_EQ(H.DesignerSelection(), "MainForm");
    EXPECT_TRUE(Module("/p/Main.src"));
}

TEST_F(ToolServicesTest, FileNamesCompareExactly) {
    EXPECT_FALSE(Tools()->OpenFile("/p/main.src"));
    EXPECT_FALSE(Tools()->OpenFile("/p/./Main.src"));
    EXPECT_FALSE(Tools()->OpenFile("/p/Missing.src"));
    // Main.src is really open from here on, so the two checks below fail on the spelling of the
    // name alone and not because nothing is open.
    Tools()->OpenFile("/p/Main.src");
    EXPECT_FALSE(Tools()->IsFileOpen("/P/Main.src"));
    EXPECT_EQ(Module("/p/MAIN.src").Get(), nullptr);
}

TEST_F(ToolServicesTest, EachGetModuleInterfaceIsANewReference) {
    Tools()->OpenFile("/p/Main.src");
    // Taken after OpenFile, so that references the opening itself may have caused do not count
    // towards the difference.
    int Before = H.Ledger().Outstanding();
    {
        // Two requests for one module count as two references. Both go at the closing brace, which
        // must come before the final count is compared.
        auto A = Module("/p/Main.src");
        auto B = Module("/p/Main.src");
        EXPECT_EQ(H.Ledger().Outstanding(), Before + 2);
    }
    EXPECT_EQ(H.Ledger().Outstanding(), Before);
    EXPECT_TRUE(H.Ledger().OverReleases().empty());
}

TEST_F(ToolServicesTest, ActiveFormIsTheOneOpenedShownOrSelectedInLast) {
    Tools()->OpenFile("/p/Main.src");
    Tools()->OpenFile("/p/Other.src");
    EXPECT_EQ(H.ActiveForm(), "/p/Other.src");
    // Opening a file that is already open still brings its form to the front.
    Tools()->OpenFile("/p/Main.src");
    EXPECT_EQ(H.ActiveForm(), "/p/Main.src");
    {
        auto Other = Module("/p/Other.src");
        EXPECT_TRUE(Other->ShowForm());
        EXPECT_EQ(H.ActiveForm(), "/p/Other.src");
    }
    {
        // The interfaces live in a block of their own, so that they are released before CloseFile
        // takes their module away.
        auto Main = Module("/p/Main.src");
        TRef<TIFormInterface> Form(Main->GetFormInterface());
        TRef<TIComponentInterface> Panel(
            Form->GetComponentFromHandle(Find("/p/Main.src", "Panel1")->Handle()));
        // Other.src was shown last, yet selecting a component in Main.src is enough to make
        // Main.src the active form.
        EXPECT_TRUE(Panel->Select());
        EXPECT_EQ(H.ActiveForm(), "/p/Main.src");
        EXPECT_EQ(H.DesignerSelection(), "Panel1");
    }
    H.CloseFile("/p/Main.src");
    // With the active form closed, the one that was active before it takes over.
    EXPECT_EQ(H.ActiveForm(), "/p/Other.src");
}

TEST_F(ToolServicesTest, UnitWithoutFormHasNoFormInterface) {
    Tools()->OpenFile("/p/Util.src");
    // A file is open, but it has no form, so the active form is empty and not the name of the
    // unit.
    EXPECT_EQ(H.ActiveForm(), "");
    auto Util = Module("/p/Util.src");
    EXPECT_EQ(Util->GetFormInterface(), nullptr);
    EXPECT_FALSE(Util->ShowForm());
    EXPECT_TRUE(Util->ShowSource());
}

TEST(MainWindowTest, ParentHandleIsTheMainWindowsNativeHandle) {
    // Declared before the host and therefore destroyed after it; the host must not outlive a
    // window it was given.
    QWidget Window;
    Host H(HostOptions{&Window});
    EXPECT_EQ(H.MainWindow(), &Window);
    // Asking for winId makes Qt create the native window if there is none yet, so the handle is
    // valid although the window was never shown.
    EXPECT_EQ(H.ToolServices()->GetParentHandle(), TWindowHandle(Window.winId()));

    // A host that was given no window makes one itself and keeps it hidden, so an add-in still
    // gets a parent handle.
    Host Plain;
    ASSERT_NE(Plain.MainWindow(), nullptr);
    EXPECT_FALSE(Plain.MainWindow()->isVisible());
    EXPECT_EQ(Plain.ToolServices()->GetParentHandle(), TWindowHandle(Plain.MainWindow()->winId()));
}

TEST_F(ToolServicesTest, ComponentInterfacesAnswerTheModel) {
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    TRef<TIFormInterface> Form(Main->GetFormInterface());
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    EXPECT_EQ(Root->GetComponentType(), "TMainForm");
    EXPECT_TRUE(Root->IsTControl());
    EXPECT_EQ(Root->GetComponentHandle(), Find("/p/Main.src", "MainForm")->Handle());
    // A marker that shows whether a call wrote to Value. The lookups below also use "name" and
    // "WIDTH": property names are found whatever their case.
    std::string Value = "unchanged";
    EXPECT_TRUE(Root->GetPropValueByName("name", Value));
    EXPECT_EQ(Value, "MainForm");
    EXPECT_TRUE(Root->GetPropValueByName("WIDTH", Value));
    EXPECT_EQ(Value, "400");
    // Set again because the reads above have overwritten it. A property that is not there must
    // answer false and leave the caller's string alone.
    Value = "unchanged";
    EXPECT_FALSE(Root->GetPropValueByName("Color", Value));
    EXPECT_EQ(Value, "unchanged");
    // Color did not exist a moment ago, so setting adds the property. The result is checked in the
    // model itself and not through the interface that wrote it.
    EXPECT_TRUE(Root->SetPropByName("Color", "clRed"));
    EXPECT_EQ(Find("/p/Main.src", "MainForm")->FindProperty("Color")->Value, "clRed");
    EXPECT_FALSE(Root->SetPropByName("", "x"));
    // A handle from another form is not this form's.
    Tools()->OpenFile("/p/Other.src");
    // The component exists and its form is open, so only the owning form can be the reason for the
    // null answer.
    EXPECT_EQ(Form->GetComponentFromHandle(Find("/p/Other.src", "OtherForm")->Handle()), nullptr);
    EXPECT_EQ(Form->GetComponentFromHandle(nullptr), nullptr);
}

TEST_F(ToolServicesTest, GetChildrenNestsInFileOrder) {
    Tools()->OpenFile("/p/Main.src");
    // Counted before any interface is fetched. The block below must give back the module, form and
    // root references as well as one for each child handed to the callback.
    int Before = H.Ledger().Outstanding();
    {
        auto Main = Module("/p/Main.src");
        TRef<TIFormInterface> Form(Main->GetFormInterface());
        TRef<TIComponentInterface> Root(Form->GetFormComponent());
        Listing L;
        EXPECT_TRUE(Root->GetChildren(&L, ListChild));
        // Two blanks stand for one level. A component's own children come before its next sibling:
        // Label1 follows Inner, and Timer1 comes only after everything inside Panel1.
        EXPECT_EQ(L.Lines, (std::vector<std::string>{"Panel1", "  OkButton", "  Inner",
                                                     "    Label1", "Timer1", "MainMenu1", "  File1",
                                                     "    Open1", "Edit1"}));
    }
    EXPECT_EQ(H.Ledger().Outstanding(), Before) << H.Ledger().Describe();
}

// The callback owns the reference it is handed, so it must free it even when it does nothing else
// with the component.
bool StopAtFirst(void* Param, TIComponentInterface* Component) {
    Free(Component);
    ++*static_cast<int*>(Param);
    return false;
}

TEST_F(ToolServicesTest, GetChildrenStopsWhenTheCallbackAnswersFalse) {
    Tools()->OpenFile("/p/Main.src");
    auto Main = Module("/p/Main.src");
    TRef<TIFormInterface> Form(Main->GetFormInterface());
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    int Calls = 0;
    Root->GetChildren(&Calls, StopAtFirst);
    // The root has more than one direct child, so a count above 1 would mean that the false answer
    // was ignored.
    EXPECT_EQ(Calls, 1);
}

// A callback that deletes components meanwhile: a child not reached yet that
// went is skipped, the others still come; an object kept answers for its own
// component while it is there, whatever else goes, and none once it is gone.
struct DeletingAhead {
    // Not owned; the host must outlive the enumeration.
    Host* H;
    std::vector<std::string> Seen;
    TRef<TIComponentInterface> Kept;
};

// On reaching Panel1 it deletes a later sibling, MainMenu1, and a child of Panel1 itself,
// OkButton. It keeps answering true, so whatever is missing from Seen is missing because of the
// deletions.
bool DeleteAhead(void* Param, TIComponentInterface* Component) {
    auto& D = *static_cast<DeletingAhead*>(Param);
    TRef<TIComponentInterface> Child(Component);
    std::string Name;
    Child->GetPropValueByName("Name", Name);
    D.Seen.push_back(Name);
    if (Name == "Panel1") {
        D.H->DesignerDelete("MainMenu1");
        D.H->DesignerDelete("OkButton");
        // Child would release its reference when the callback returns. Moving it out keeps the
        // object alive beyond the call.
        D.Kept = std::move(Child);
    }
    return true;
}

TEST_F(ToolServicesTest, GetChildrenSkipsWhatTheCallbackDeletesAndObjectsFollowTheirComponent) {
    Tools()->OpenFile("/p/Main.src");
    int Before = H.Ledger().Outstanding();
    {
        auto Main = Module("/p/Main.src");
        TRef<TIFormInterface> Form(Main->GetFormInterface());
        TRef<TIComponentInterface> Root(Form->GetFormComponent());
        // Lives inside the block so that Kept is released before the ledger is compared at the
        // end.
        DeletingAhead D{&H, {}, {}};
        EXPECT_TRUE(Root->GetChildren(&D, DeleteAhead));
        // Direct children only. MainMenu1 stood between Timer1 and Edit1 and is passed over
        // without ending the enumeration.
        EXPECT_EQ(D.Seen, (std::vector<std::string>{"Panel1", "Timer1", "Edit1"}));
        ASSERT_TRUE(D.Kept);
        // Taken while Panel1 exists, because the same handle is tried again after the deletion.
        const TComponentHandle Panel = Find("/p/Main.src", "Panel1")->Handle();
        std::string Value;
        EXPECT_TRUE(D.Kept->GetPropValueByName("Name", Value));
        EXPECT_EQ(Value, "Panel1");
        EXPECT_EQ(D.Kept->GetComponentHandle(), Panel);
        Listing L;
        EXPECT_TRUE(D.Kept->GetChildren(&L, ListChild));
        // OkButton is gone and Inner remains. The indentation starts anew at the component asked,
        // so Inner has none here.
        EXPECT_EQ(L.Lines, (std::vector<std::string>{"Inner", "  Label1"}));
        // The same component gives the same object back.
        TRef<TIComponentInterface> Again(Form->GetComponentFromHandle(Panel));
        EXPECT_EQ(Again.Get(), D.Kept.Get());
        // Kept still holds its reference, so the object stays valid memory while its component
        // disappears. Every question below must then answer false or null.
        H.DesignerDelete("Panel1");
        EXPECT_FALSE(D.Kept->GetPropValueByName("Name", Value));
        EXPECT_EQ(D.Kept->GetComponentHandle(), nullptr);
        EXPECT_FALSE(D.Kept->GetChildren(&L, ListChild));
        EXPECT_EQ(Form->GetComponentFromHandle(Panel), nullptr);
    }
    EXPECT_EQ(H.Ledger().Outstanding(), Before) << H.Ledger().Describe();
}

} // namespace
} // namespace hosttest
