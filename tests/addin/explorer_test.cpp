// The explorer window on the host core: the tree built from the project, kept
// in step with the host and the designer, and the user's commands.
#include "tests/addin/addinfixture.h"
#include "tests/wm/xinput.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

namespace {

// Drives the explorer window by clicks, keys and menu commands, and by reports from a host that
// holds the Demo project, then compares the tree as text. In that text "[-]" is an open node,
// "[+]" a closed one with a button, "[ ]" one without, and "<" marks the selected node. The host's
// journal shows which calls an action caused, and faults are set up just before the action that
// should meet them. Entry(0) is the project and Entry(1) the Main unit; an entry's form counts as
// listed once its FormHandle is set.
const char* const MainListed = "[-] Demo\n"
                               "  [-] Main\n"
                               "    [-] MainForm\n"
                               "      [+] Panel1\n"
                               "        [+] GroupBox1\n"
                               "          [ ] OkButton\n"
                               "        [ ] Label1\n"
                               "      [ ] Edit1\n"
                               "      [ ] Timer1\n"
                               "  [ ] Util\n"
                               "  [+] Other\n"
                               "    [+] OtherForm\n";

// The exact text, with the unit's full file name; tests compare it whole to show both that the
// question came and which file it was about.
const std::string FileQuestion = "Confirm: File, /p/Main.src, is not open.  Open now?";

} // namespace

class ExplorerTest : public AddInTest {
protected:
    // Lists MainForm with its file already open in the host: nothing is asked.
    void ListMain() {
        // Has to come before the click: with the file closed, expanding the form node would ask
        // the question instead.
        H->OpenFile("/p/Main.src");
        ClickButton(Node({"Demo", "Main", "MainForm"}));
        // A failed ASSERT ends only this helper, so a test that calls it goes on with an unlisted
        // form.
        ASSERT_EQ(TreeText(), MainListed);
    }
};

TEST_F(ExplorerTest, WindowIsBuiltFromTheOpenProjectBeforeItShows) {
    Start();
    H->OpenProject(DemoProject());
    // Creates the window without showing it, which lets the test see that the tree is already
    // filled while the window is hidden.
    Application->CreateForm(Arbolyn);
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_FALSE(Arbolyn->Visible());
    EXPECT_EQ(TreeText(), DemoTree);
    // The command shows the same window without rebuilding it.
    TTreeNode* Root = Arbolyn->TreeView1->Items()->GetFirstNode();
    TArbolyn* Window = Arbolyn;
    H->Journal().Clear();
    OpenWindow();
    EXPECT_EQ(Arbolyn, Window);
    EXPECT_TRUE(Arbolyn->Visible());
    // The node's address is compared, since a rebuilt tree would show the same text.
    EXPECT_EQ(Arbolyn->TreeView1->Items()->GetFirstNode(), Root);
    EXPECT_TRUE(H->Journal().Calls().empty());
    // Nothing is opened in the host to build the tree.
    EXPECT_TRUE(H->OpenFiles().empty());
}

TEST_F(ExplorerTest, LayoutAndMenu) {
    StartWithDemo();
    EXPECT_EQ(Arbolyn->Caption(), "Arbolyn");
    EXPECT_EQ(Arbolyn->BorderStyle(), bsSizeToolWin);
    EXPECT_EQ(Arbolyn->Position(), poDesigned);
    EXPECT_EQ(Arbolyn->Left(), 193);
    EXPECT_EQ(Arbolyn->Top(), 108);
    // The size and the font follow the screen's scale while the position does not, so only these
    // go through Scale.
    EXPECT_EQ(Arbolyn->Width(), Arbolyn->Scale(232));
    EXPECT_EQ(Arbolyn->Height(), Arbolyn->Scale(301));
    EXPECT_EQ(Arbolyn->TreeView1->Indent(), 19);
    EXPECT_EQ(Arbolyn->Widget()->font().pixelSize(), Arbolyn->Scale(11));
    std::vector<std::string> Items;
    for (int I = 0; I < Arbolyn->PopupMenu1->Count(); ++I)
        Items.push_back(Arbolyn->PopupMenu1->Items(I)->Name() + ":" +
                        Arbolyn->PopupMenu1->Items(I)->Caption());
    // The caption "-" is how a VCL menu marks a separator, and "&" precedes the access key that
    // the focus test presses for Rename.
    EXPECT_EQ(Items, (std::vector<std::string>{"SelectItem:&Select", "EditItem:&Edit", "N1:-",
                                               "RenameItem:&Rename", "DeleteItem:&Delete"}));
}

TEST_F(ExplorerTest, WindowWithoutProjectIsEmptyAndClosingOnlyHides) {
    Start();
    OpenWindow();
    EXPECT_EQ(TreeText(), "");
    // With no project open the host is not even asked for units.
    EXPECT_EQ(H->Journal().Count("TIToolServices.EnumProjectUnits"), 0);
    // Closes the window as its close button would. The object has to survive, because it goes on
    // following the host while hidden.
    Arbolyn->Widget()->close();
    ProcessEvents();
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_FALSE(Arbolyn->Visible());
    // The hidden window follows the host.
    H->OpenProject(DemoProject());
    EXPECT_EQ(TreeText(), DemoTree);
}

TEST_F(ExplorerTest, FirstExpansionOfAnOpenFileListsTheWholeForm) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    // Cleared after the file was opened, so that the journal starts with the expansion.
    H->Journal().Clear();
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(TreeText(), MainListed);
    EXPECT_TRUE(Questions.empty());
    TModuleEntry* Main = Entry(1);
    EXPECT_NE(Main->ModuleInterface, nullptr);
    EXPECT_NE(Main->ModuleNotifier, nullptr);
    // The listed form is tied to the designer's own handle, by which later renames and deletions
    // are matched to this entry.
    EXPECT_EQ(Main->FormHandle, H->FindUnit("/p/Main.src")->Form->Handle());
    EXPECT_EQ(H->ModuleNotifiers("/p/Main.src").size(), 1u);
    // Collapsing and expanding again asks the host nothing.
    H->Journal().Clear();
    // The first click collapses and the second expands. The children are already there, so listing
    // again would cost calls and could double the nodes.
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_TRUE(H->Journal().Calls().empty());
    EXPECT_EQ(TreeText(), MainListed);
}

// The tree repaints once, after the last component node is in.
TEST_F(ExplorerTest, ListingRunsInOneUpdateOfTheTree) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    // Holds, for every recorded host call of the listing, whether the tree was allowed to repaint
    // at that moment.
    std::vector<bool> UpdatesEnabled;
    H->Journal().OnCall = [&](const Call& C) {
        if (C.Operation == "GetChildren" || C.Operation == "GetPropValueByName")
            UpdatesEnabled.push_back(Tree()->updatesEnabled());
    };
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    // The hook refers to a local vector, so it has to be taken off before the test returns.
    H->Journal().OnCall = nullptr;
    // Compared with as many false values as were recorded. That would also hold for an empty list,
    // which is why the count is checked next.
    EXPECT_EQ(UpdatesEnabled, std::vector<bool>(UpdatesEnabled.size(), false));
    EXPECT_EQ(UpdatesEnabled.size(), 14u); // 7 listings, 7 names with the form's
    EXPECT_TRUE(Tree()->updatesEnabled());
}

TEST_F(ExplorerTest, ExpandingOtherNodesCallsNothing) {
    StartWithDemo();
    ListMain();
    H->Journal().Clear();
    // Only a form node's first expansion needs the host; project and component nodes already have
    // their children.
    for (auto Path : std::vector<std::vector<std::string>>{
             {"Demo"}, {"Demo", "Main", "MainForm", "Panel1"}, {"Demo"}})
        ClickButton(Node(Path));
    EXPECT_TRUE(H->Journal().Calls().empty());
}

TEST_F(ExplorerTest, QuestionForAFileNotOpen) {
    StartWithDemo();
    // No: the node opens empty and keeps its button; the question comes again.
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    // No answer was queued, and the question then counts as answered with No.
    EXPECT_EQ(Questions, std::vector<std::string>{FileQuestion});
    TTreeNode* Form = Node({"Demo", "Main", "MainForm"});
    EXPECT_EQ(Form->Count(), 0);
    // The button has to stay although there are no children, or the user could not try again.
    EXPECT_TRUE(Form->HasChildren());
    EXPECT_EQ(Entry(1)->ModuleInterface, nullptr);
    EXPECT_FALSE(H->IsFileOpen("/p/Main.src"));
    // The refused node is open but empty, so it has to be closed before another expansion can
    // happen. The count of two questions below shows that closing asks nothing.
    ClickButton(Form); // collapse
    Answers = {mrYes};
    ClickButton(Form);
    EXPECT_EQ(Questions.size(), 2u);
    EXPECT_TRUE(H->IsFileOpen("/p/Main.src"));
    EXPECT_EQ(TreeText(), MainListed);
}

TEST_F(ExplorerTest, QuestionTakesTheFileNameAsData) {
    Start();
    Project P("/p/Odd.qpr", "Odd");
    // The name holds a printf conversion, braces and markup. It has to come out unchanged, so it
    // must not be used as a format string or shown as rich text.
    P.AddUnit("/p/100%s {} <b>x</b>.src", "Odd", "OddForm");
    H->OpenProject(std::move(P));
    OpenWindow();
    ClickButton(Node({"Odd", "Odd", "OddForm"}));
    EXPECT_EQ(Questions, std::vector<std::string>{
                             "Confirm: File, /p/100%s {} <b>x</b>.src, is not open.  Open now?"});
}

TEST_F(ExplorerTest, HostRefusingToOpenLeavesTheNodeAsItWas) {
    StartWithDemo();
    // The user agrees but the host opens nothing. The entry then stays without a module, and the
    // node keeps its button for another try.
    H->Faults().NoneOnce("TIToolServices.OpenFile");
    Answers = {mrYes};
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(Entry(1)->ModuleInterface, nullptr);
    EXPECT_TRUE(Node({"Demo", "Main", "MainForm"})->HasChildren());
    EXPECT_TRUE(ErrorsShown.empty());
}

TEST_F(ExplorerTest, NoModuleInterfaceAttachesNothing) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    // The file is open, yet the host gives no module. With nothing to register on, no notifier may
    // be left behind in the host.
    H->Faults().NoneOnce("TIToolServices.GetModuleInterface");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(Entry(1)->ModuleInterface, nullptr);
    EXPECT_TRUE(H->ModuleNotifiers("/p/Main.src").empty());
    EXPECT_TRUE(ErrorsShown.empty());
}

TEST_F(ExplorerTest, FormWithoutComponentsLosesItsButton) {
    StartWithDemo();
    H->OpenFile("/p/Other.src");
    ClickButton(Node({"Demo", "Other", "OtherForm"}));
    // Before listing, the button only says that there may be components. Once the listing has
    // found none, it goes.
    EXPECT_FALSE(Node({"Demo", "Other", "OtherForm"})->HasChildren());
}

TEST_F(ExplorerTest, NoFormInterfaceListsNothingAndShowsNoError) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    H->Faults().NoneOnce("TIModuleInterface.GetFormInterface");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(Node({"Demo", "Main", "MainForm"})->Count(), 0);
    // Unlike a form that was listed and found empty, this one was not listed, so the button stays
    // and a later expansion can try again.
    EXPECT_TRUE(Node({"Demo", "Main", "MainForm"})->HasChildren());
    EXPECT_TRUE(ErrorsShown.empty());
}

TEST_F(ExplorerTest, ErrorWhileListingGoesToTheErrorDisplay) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    H->Faults().RaiseOnce("TIFormInterface.GetFormComponent", "designer gone");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_EQ(ErrorsShown, std::vector<std::string>{"designer gone"});
    // The module was attached before the listing failed and stays attached. FormHandle stays null,
    // so the form still counts as not listed.
    EXPECT_NE(Entry(1)->ModuleInterface, nullptr);
    EXPECT_EQ(Entry(1)->FormHandle, nullptr);
}

TEST_F(ExplorerTest, ErrorInOneChildEndsOnlyItsSubtree) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    // The first name asked for is the form's own.
    H->Faults().RaiseAt("TIComponentInterface.GetPropValueByName", 2, true, "no name");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_NE(Entry(1)->FormHandle, nullptr);
}

TEST_F(ExplorerTest, DesignerChangesReachTheTree) {
    StartWithDemo();
    ListMain();
    // A rename changes only the node's text.
    H->DesignerRename("Label1", "Caption1");
    // A control goes under the creation parent's node, at the end.
    H->DesignerSelect("GroupBox1");
    H->DesignerAdd("TButton", "CancelButton");
    // A non-visual component goes under the form node.
    H->DesignerAdd("TTimer", "Timer2");
    // Renaming the form renames its node only.
    H->DesignerRename("MainForm", "MainWindow");
    // Panel1 and GroupBox1 are open now, as adding CancelButton brought its node into view.
    EXPECT_EQ(TreeText(), "[-] Demo\n"
                          "  [-] Main\n"
                          "    [-] MainWindow\n"
                          "      [-] Panel1\n"
                          "        [-] GroupBox1\n"
                          "          [ ] OkButton\n"
                          "          [ ] CancelButton\n"
                          "        [ ] Caption1\n"
                          "      [ ] Edit1\n"
                          "      [ ] Timer1\n"
                          "      [ ] Timer2\n"
                          "  [ ] Util\n"
                          "  [+] Other\n"
                          "    [+] OtherForm\n");
    // The entry keeps the name it was read with; only the node's text follows the designer.
    EXPECT_EQ(Entry(1)->FormName, "MainForm");
    // Deleting a container removes its whole subtree.
    H->DesignerDelete("Panel1");
    EXPECT_EQ(TreeText(), "[-] Demo\n"
                          "  [-] Main\n"
                          "    [-] MainWindow\n"
                          "      [ ] Edit1\n"
                          "      [ ] Timer1\n"
                          "      [ ] Timer2\n"
                          "  [ ] Util\n"
                          "  [+] Other\n"
                          "    [+] OtherForm\n");
}

TEST_F(ExplorerTest, ControlAddedToTheFormItselfGoesUnderTheFormNode) {
    StartWithDemo();
    ListMain();
    H->DesignerSelect("MainForm");
    H->DesignerAdd("TEdit", "Edit2");
    // Levels count from 0 at the project: Demo 0, Main 1, MainForm 2, so a direct child of the
    // form is at 3.
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Edit2"})->Level(), 3);
}

// The module open but its form not listed (the Edit command's state): a
// control added then lists the form, and its node is under its parent, shown.
TEST_F(ExplorerTest, AdditionBeforeListingListsTheFormWithTheControl) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    TModuleEntry* Main = Entry(1);
    // Attaches the module and its notifier but leaves the form unlisted, so the designer's report
    // arrives while no component nodes exist.
    ASSERT_TRUE(Arbolyn->OpenModule(Main, false));
    H->DesignerSelect("Panel1");
    H->DesignerAdd("TButton", "Button9");
    // Button9 must appear once, although the listing already finds it in the designer and the
    // report names it too. Panel1 opens to show it, while GroupBox1 stays closed.
    EXPECT_EQ(TreeText(), "[-] Demo\n"
                          "  [-] Main\n"
                          "    [-] MainForm\n"
                          "      [-] Panel1\n"
                          "        [+] GroupBox1\n"
                          "          [ ] OkButton\n"
                          "        [ ] Label1\n"
                          "        [ ] Button9\n"
                          "      [ ] Edit1\n"
                          "      [ ] Timer1\n"
                          "  [ ] Util\n"
                          "  [+] Other\n"
                          "    [+] OtherForm\n");
    EXPECT_NE(Entry(1)->FormHandle, nullptr);
}

// The Edit command opened the module without listing the form: a non-visual
// component added then shows at once, in the designer's place for it (last on
// the form), with one node only.
TEST_F(ExplorerTest, FormOpenedByEditIsListedOnExpansion) {
    StartWithDemo();
    // Clicking the label selects the node without expanding it, so the form is still unlisted when
    // Edit opens the module.
    ClickLabel(Node({"Demo", "Main", "MainForm"}));
    Choose(Arbolyn->EditItem);
    EXPECT_TRUE(Questions.empty());
    ASSERT_NE(Entry(1)->ModuleInterface, nullptr);
    EXPECT_EQ(Entry(1)->FormHandle, nullptr);
    // The report about the timer is what triggers the listing. Nothing was expanded by hand.
    H->DesignerAdd("TTimer", "Timer2");
    EXPECT_EQ(TreeText(), "[-] Demo\n"
                          "  [-] Main\n"
                          "    [-] MainForm <\n"
                          "      [+] Panel1\n"
                          "        [+] GroupBox1\n"
                          "          [ ] OkButton\n"
                          "        [ ] Label1\n"
                          "      [ ] Edit1\n"
                          "      [ ] Timer1\n"
                          "      [ ] Timer2\n"
                          "  [ ] Util\n"
                          "  [+] Other\n"
                          "    [+] OtherForm\n");
}

TEST_F(ExplorerTest, FormOpenedByEditListsOnFirstExpansion) {
    StartWithDemo();
    ClickLabel(Node({"Demo", "Main", "MainForm"}));
    Choose(Arbolyn->EditItem);
    // The module is attached already, so the expansion lists the form without asking.
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    EXPECT_TRUE(Questions.empty());
    EXPECT_NE(Entry(1)->FormHandle, nullptr);
    // Direct children only: Panel1, Edit1 and Timer1. The other three components sit deeper.
    EXPECT_EQ(Node({"Demo", "Main", "MainForm"})->Count(), 3);
}

TEST_F(ExplorerTest, HostClosingTheModuleEmptiesTheFormNode) {
    StartWithDemo();
    ListMain();
    // The host closes the file on its own, and the entry has to let go of the module, its notifier
    // and the form handle together. Component nodes left behind would stand for components that no
    // longer exist.
    H->CloseFile("/p/Main.src");
    TTreeNode* Form = Node({"Demo", "Main", "MainForm"});
    EXPECT_EQ(Form->Count(), 0);
    EXPECT_TRUE(Form->HasChildren());
    // Had the node stayed open, the next click on its button would collapse it and list nothing.
    EXPECT_FALSE(Form->Expanded());
    EXPECT_EQ(Entry(1)->ModuleInterface, nullptr);
    EXPECT_EQ(Entry(1)->ModuleNotifier, nullptr);
    EXPECT_EQ(Entry(1)->FormHandle, nullptr);
    // The module's reference went back to the host with the notifier.
    EXPECT_EQ(Held(), std::vector<std::string>{"TIModuleInterface#1 (/p/Demo.qpr)"});
    // Expanding again asks again and lists anew.
    Answers = {mrYes};
    ClickButton(Form);
    EXPECT_EQ(Questions, std::vector<std::string>{FileQuestion});
    EXPECT_EQ(TreeText(), MainListed);
}

TEST_F(ExplorerTest, ModulesAddedAndRemoved) {
    StartWithDemo();
    ListMain();
    H->AddUnit("/p/New.src", "New", "NewForm");
    // Removal matches the file name without regard to letter case and takes
    // the whole subtree with it.
    ArbolynExpert->RemovedFromProject("/P/MAIN.SRC");
    EXPECT_EQ(TreeText(), "[-] Demo\n"
                          "  [ ] Util\n"
                          "  [+] Other\n"
                          "    [+] OtherForm\n"
                          "  [+] New\n"
                          "    [+] NewForm\n");
    // Main was listed and had a notifier in the host; dropping the entry has to unregister it.
    EXPECT_TRUE(H->ModuleNotifiers("/p/Main.src").empty());
    // A report no entry matches changes nothing.
    ArbolynExpert->RemovedFromProject("/p/Nothing.src");
    // Five entries after the addition, less Main: Demo, Util, Other and New.
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 4);
}

TEST_F(ExplorerTest, AdditionTheEnumerationDoesNotKnowGetsAnEmptyNode) {
    StartWithDemo();
    // The host's project has no such unit, so no unit name or form name can be found for it. The
    // entry is made all the same, and its node has an empty text and no form below.
    ArbolynExpert->AddedToProject("/p/Unknown.src");
    TTreeNode* Root = Node({"Demo"});
    TTreeNode* Last = Root->Item(Root->Count() - 1);
    EXPECT_EQ(Last->Text(), "");
    EXPECT_EQ(Last->Count(), 0);
}

TEST_F(ExplorerTest, SecondProjectTearsTheFirstDownCompletely) {
    StartWithDemo();
    ListMain();
    Project Second("/q/Second.qpr", "Second");
    Second.AddUnit("/q/One.src", "One", "OneForm");
    // Cleared here, so the positions compared below all belong to the change of project.
    H->Journal().Clear();
    H->OpenProject(std::move(Second));
    EXPECT_EQ(TreeText(), "[-] Second\n"
                          "  [+] One\n"
                          "    [+] OneForm\n");
    // Everything of the first project was given back before the second was read.
    const int Enumeration = H->Journal().LastIndexOf("TIToolServices.EnumProjectUnits");
    // The last removal has to come before the enumeration. Otherwise a notifier of the old project
    // could still report while the new tree is being built.
    EXPECT_LT(H->Journal().LastIndexOf("TIModuleInterface.RemoveNotifier"), Enumeration);
    // Only the new project's module may still be held; anything of Demo in this list would be a
    // reference that was not given back.
    EXPECT_EQ(Held(), std::vector<std::string>{"TIModuleInterface#3 (/q/Second.qpr)"});
}

TEST_F(ExplorerTest, HostDeletingTheProjectHidesThenEmptiesTheWindow) {
    StartWithDemo();
    ListMain();
    H->Journal().Clear();
    // The host closes its project, and the add-in has to clear the tree, the module list and the
    // project's module without being told anything else.
    H->CloseProject();
    EXPECT_FALSE(Arbolyn->Visible());
    EXPECT_EQ(TreeText(), "");
    EXPECT_EQ(ArbolynExpert->ModuleList->Count(), 0);
    EXPECT_EQ(ArbolynExpert->ProjectModule, nullptr);
    // The module's notifier is unregistered before the project's.
    auto Removals = H->Journal().Find("TIModuleInterface.RemoveNotifier");
    // One removal is for Main, which was listed, and one for the project module, which the last
    // check identifies as the first module handed out.
    ASSERT_EQ(Removals.size(), 2u);
    EXPECT_NE(Removals[0].Object, Removals[1].Object);
    EXPECT_EQ(Removals[1].Object, "TIModuleInterface#1");
    EXPECT_TRUE(Held().empty());
}

TEST_F(ExplorerTest, StatusBarNamesTheSelectedNode) {
    StartWithDemo();
    ListMain();
    // Project and unit nodes show their file, a form node the form file beside the unit, and a
    // component node its class.
    struct {
        std::vector<std::string> Path;
        std::string Status;
    } Cases[] = {
        {{"Demo"}, "/p/Demo.qpr"},
        {{"Demo", "Util"}, "/p/Util.src"},
        {{"Demo", "Main", "MainForm"}, "/p/Main.qfm"},
        {{"Demo", "Main", "MainForm", "Panel1", "GroupBox1"}, "TGroupBox"},
        {{"Demo", "Main", "MainForm", "Timer1"}, "TTimer"},
    };
    for (const auto& Case : Cases) {
        ClickLabel(Node(Case.Path));
        EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), Case.Status) << Case.Path.back();
    }
    // A component the designer no longer knows shows the empty text.
    H->DesignerForget("Edit1");
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "");
    // Nothing selected after the tree is emptied: the text stays.
    ClickLabel(Node({"Demo", "Util"}));
    // Empties the tree without going through the add-in. The selection disappears with it, and a
    // status bar that reacted to that would lose its text.
    Arbolyn->TreeView1->Items()->Clear();
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "/p/Util.src");
    // The entries kept the nodes just cleared: the add-in lets the project go
    // with them, touching none of those nodes.
    ArbolynExpert->CloseProject();
}

TEST_F(ExplorerTest, FormFileNameReplacesOnlyARealExtension) {
    Start();
    Project P("/p/Odd.qpr", "Odd");
    // The dot belongs to a folder, so nothing is replaced and ".qfm" is added. The units below
    // repeat this with backslashes and with a bare drive prefix; only "main.src" has an extension
    // to replace.
    P.AddUnit("/p/Lib.v2/Tools", "Tools", "ToolsForm");
    P.AddUnit("C:\\a.b\\c", "C", "CForm");
    P.AddUnit("C:\\work\\main.src", "M", "MForm");
    P.AddUnit("D:name", "D", "DForm");
    H->OpenProject(std::move(P));
    OpenWindow();
    struct {
        const char* Unit;
        const char* Form;
        const char* Status;
    } Cases[] = {{"Tools", "ToolsForm", "/p/Lib.v2/Tools.qfm"},
                 {"C", "CForm", "C:\\a.b\\c.qfm"},
                 {"M", "MForm", "C:\\work\\main.qfm"},
                 {"D", "DForm", "D:name.qfm"}};
    for (const auto& Case : Cases) {
        ClickLabel(Node({"Odd", Case.Unit, Case.Form}));
        EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), Case.Status);
    }
}

TEST_F(ExplorerTest, StarIsDiscardedAboveTheComponents) {
    StartWithDemo();
    ListMain();
    // Closed first, so that a '*' which did reach the tree would visibly open it again.
    ClickButton(Node({"Demo", "Main", "MainForm"})); // collapse
    // In a tree view '*' opens the whole subtree. From these nodes that would reach forms not yet
    // listed, and a question could follow for every closed file, so the key has to be swallowed
    // here.
    for (auto Path : std::vector<std::vector<std::string>>{
             {"Demo", "Main"}, {"Demo", "Main", "MainForm"}, {"Demo"}}) {
        ClickLabel(Node(Path));
        TypeChar('*');
    }
    EXPECT_FALSE(Node({"Demo", "Main", "MainForm"})->Expanded());
    EXPECT_FALSE(Node({"Demo", "Other", "OtherForm"})->Expanded());
    EXPECT_TRUE(Questions.empty());
    // On a component node it reaches the tree, which expands the subtree.
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ClickLabel(Node({"Demo", "Main", "MainForm", "Panel1"}));
    // Below the form node the components are already listed, so opening the subtree needs no host.
    TypeChar('*');
    EXPECT_TRUE(Node({"Demo", "Main", "MainForm", "Panel1", "GroupBox1"})->Expanded());
}

// Listed says whether the form has to be listed before the menu is checked; Menu is the expected
// state of the four commands as one text.
struct MenuCase {
    std::vector<std::string> Path;
    bool Listed;
    const char* Menu;
};

TEST_F(ExplorerTest, ContextMenuOffersWhatTheNodeAllows) {
    StartWithDemo();
    H->OpenFile("/p/Main.src");
    const MenuCase Cases[] = {
        {{"Demo"}, false, "SelectItem=off EditItem=on RenameItem=off DeleteItem=off"},
        {{"Demo", "Main"}, false, "SelectItem=off EditItem=on RenameItem=off DeleteItem=off"},
        {{"Demo", "Main", "MainForm"},
         false,
         "SelectItem=off EditItem=on RenameItem=off DeleteItem=off"},
        {{"Demo", "Main", "MainForm"},
         true,
         "SelectItem=on EditItem=on RenameItem=on DeleteItem=off"},
        {{"Demo", "Main", "MainForm", "Panel1"},
         true,
         "SelectItem=on EditItem=on RenameItem=on DeleteItem=on"},
    };
    // The order of the rows counts: once the form is listed it stays listed, so the rows that need
    // it unlisted come first. MainForm appears in both states.
    for (const MenuCase& Case : Cases) {
        // The count keeps the button from being clicked a second time, which would close the form
        // again.
        if (Case.Listed && Node({"Demo", "Main", "MainForm"})->Count() == 0)
            ClickButton(Node({"Demo", "Main", "MainForm"}));
        ClickLabel(Node(Case.Path));
        EXPECT_EQ(Popup(), Case.Menu) << Case.Path.back();
    }
    H->DesignerForget("Panel1");
    ClickLabel(Node({"Demo", "Main", "MainForm", "Panel1"}));
    // For a component that cannot be looked up only Edit stays enabled, and choosing it must not
    // select anything in the designer.
    EXPECT_EQ(Popup(), "SelectItem=off EditItem=on RenameItem=off DeleteItem=off");
    // The stale node's Edit does nothing.
    H->Journal().Clear();
    Choose(Arbolyn->EditItem);
    for (const Call& C : H->Journal().Calls())
        EXPECT_NE(C.Operation, "Select");
    // With no node selected there is nothing to act on, so Edit is off as well.
    Arbolyn->TreeView1->SetSelected(nullptr);
    EXPECT_EQ(Popup(), "SelectItem=off EditItem=off RenameItem=off DeleteItem=off");
}

TEST_F(ExplorerTest, EditCommandPerNodeKind) {
    StartWithDemo();
    // Project node: its source.
    ClickLabel(Node({"Demo"}));
    Choose(Arbolyn->EditItem);
    EXPECT_EQ(H->Journal().Count("TIModuleInterface.ShowSource"), 1);
    // Module node: opened without a question, source shown.
    ClickLabel(Node({"Demo", "Util"}));
    Choose(Arbolyn->EditItem);
    EXPECT_TRUE(H->IsFileOpen("/p/Util.src"));
    // The journal was not cleared since the project's source was shown, so the count of 2 includes
    // that call.
    EXPECT_EQ(H->Journal().Count("TIModuleInterface.ShowSource"), 2);
    // Form node not listed: opened without a question, form shown.
    ClickLabel(Node({"Demo", "Other", "OtherForm"}));
    Choose(Arbolyn->EditItem);
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(H->Journal().Count("TIModuleInterface.ShowForm"), 1);
    // Listed form node: the form selected and focused, not shown.
    H->OpenFile("/p/Main.src");
    ClickButton(Node({"Demo", "Main", "MainForm"}));
    ClickLabel(Node({"Demo", "Main", "MainForm"}));
    // The form was already shown once above; without clearing, the zero expected for ShowForm
    // would not hold.
    H->Journal().Clear();
    Choose(Arbolyn->EditItem);
    EXPECT_EQ(H->Journal().Count("TIComponentInterface.Select"), 1);
    EXPECT_EQ(H->Journal().Count("TIComponentInterface.Focus"), 1);
    EXPECT_EQ(H->Journal().Count("TIModuleInterface.ShowForm"), 0);
    EXPECT_EQ(H->DesignerSelection(), "MainForm");
    // Component node: selected and focused.
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    Choose(Arbolyn->EditItem);
    EXPECT_EQ(H->DesignerSelection(), "Edit1");
}

TEST_F(ExplorerTest, SelectAndDeleteCommands) {
    StartWithDemo();
    ListMain();
    ClickLabel(Node({"Demo", "Main", "MainForm", "Panel1", "Label1"}));
    H->Journal().Clear();
    Choose(Arbolyn->SelectItem);
    EXPECT_EQ(H->DesignerSelection(), "Label1");
    // This is where Select differs from Edit, which also gives the component the focus.
    EXPECT_EQ(H->Journal().Count("TIComponentInterface.Focus"), 0);
    // Delete asks nothing; the node goes when the designer reports it.
    ClickLabel(Node({"Demo", "Main", "MainForm", "Panel1"}));
    Choose(Arbolyn->DeleteItem);
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Panel1"}), nullptr);
    // OkButton sits in GroupBox1 inside Panel1, so its absence shows that the designer deleted the
    // whole container.
    EXPECT_EQ(H->FindUnit("/p/Main.src")->Form->FindByName("OkButton"), nullptr);
}

// A right click as the mouse gives it on X (the press, then the menu request
// at the same place); answers the enabled items of the menu it opened.
std::string RightClickAt(QTreeWidget* Tree, TPopupMenu* PopupMenu, const QPoint& At) {
    QWidget* Viewport = Tree->viewport();
    SendMouse(Viewport, QEvent::MouseButtonPress, At, Qt::RightButton);
    SendContextMenu(Viewport, At);
    SendMouse(Viewport, QEvent::MouseButtonRelease, At, Qt::RightButton);
    ProcessEvents();
    std::string Out;
    for (QAction* A : PopupMenu->Menu()->actions())
        if (!A->isSeparator() && A->isEnabled())
            Out += (Out.empty() ? "" : " ") + A->objectName().toStdString();
    return PopupMenu->Menu()->isVisible() ? Out : "no menu";
}

TEST_F(ExplorerTest, RightClickSelectsTheNodeTheMenuThenActsOn) {
    StartWithDemo();
    // Made taller so that the listed rows fit and some empty space remains below them for the last
    // part.
    Arbolyn->SetBounds(Arbolyn->Left(), Arbolyn->Top(), 300, 500);
    ProcessEvents();
    QMenu* Menu = Arbolyn->PopupMenu1->Menu();
    // Computed anew on every use, because listing the form moves the rows below it.
    auto On = [&](const std::vector<std::string>& Path) {
        return Tree()->visualItemRect(ItemOf(Node(Path))).center();
    };
    // A fresh window: the first right click already has a node to act on.
    EXPECT_EQ(RightClickAt(Tree(), Arbolyn->PopupMenu1, On({"Demo", "Util"})), "EditItem");
    // An open popup would take the next mouse events, so it is hidden after every check.
    Menu->hide();
    EXPECT_EQ(Arbolyn->TreeView1->Selected(), Node({"Demo", "Util"}));
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "/p/Util.src");

    Arbolyn->TreeView1->SetSelected(nullptr);
    ListMain();
    ClickLabel(Node({"Demo", "Main", "MainForm", "Timer1"}));
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "TTimer");
    // Right click on another component, Delete: that one goes, and only it.
    EXPECT_EQ(RightClickAt(Tree(), Arbolyn->PopupMenu1, On({"Demo", "Main", "MainForm", "Edit1"})),
              "SelectItem EditItem RenameItem DeleteItem");
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "TEdit");
    Arbolyn->DeleteItem->Action()->trigger();
    Menu->hide();
    ProcessEvents();
    Component* Form = H->FindUnit("/p/Main.src")->Form.get();
    EXPECT_EQ(Form->FindByName("Edit1"), nullptr);
    EXPECT_NE(Form->FindByName("Timer1"), nullptr);
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
    ASSERT_NE(Node({"Demo", "Main", "MainForm", "Timer1"}), nullptr);

    // On empty space the selection stays: the menu acts on the selected node.
    ClickLabel(Node({"Demo", "Main", "MainForm", "Timer1"}));
    const QPoint Below(10, Tree()->viewport()->height() - 4);
    // Makes sure the point really lies under the last row; otherwise the checks below would test a
    // click on a node.
    ASSERT_EQ(Tree()->itemAt(Below), nullptr);
    EXPECT_EQ(RightClickAt(Tree(), Arbolyn->PopupMenu1, Below),
              "SelectItem EditItem RenameItem DeleteItem");
    Menu->hide();
    EXPECT_EQ(Arbolyn->TreeView1->Selected(), Node({"Demo", "Main", "MainForm", "Timer1"}));
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "TTimer");
    // A click on a node that is already selected can start its label editor, which must not happen
    // from a right click beside it.
    EXPECT_FALSE(Arbolyn->TreeView1->IsEditing());
}

// The question answered with Enter in the real dialog, then the next keys:
// they reach the tree.  Under a window manager with real keys and clicks (the
// window manager picks the window that gets the focus when the dialog goes),
// elsewhere with Qt's key events sent where the focus is.
TEST_F(ExplorerTest, FocusComesBackToTheTreeAfterTheQuestion) {
    const bool UnderX = XInputAvailable();
    // A second top-level window of the application, which could wrongly get the focus when the
    // dialog closes.
    QWidget Main;
    Main.setWindowTitle("Workbench");
    Main.resize(640, 480);
    Main.show();
    Start({&Main});
    H->OpenProject(DemoProject());
    ASSERT_NE(OpenWindow(), nullptr);
    if (UnderX) {
        ASSERT_TRUE(WaitUntil([&] { return !XFrame(Arbolyn->Widget()).isNull(); }));
        Settle(SettleTime);
    }
    TTreeNode* FormNode = Node({"Demo", "Main", "MainForm"});
    Reveal(FormNode);
    const QPoint OnForm = Tree()->visualItemRect(ItemOf(FormNode)).center();
    // Under X the key goes to whichever window really has the focus. Elsewhere it is sent to Qt's
    // focus widget and is dropped if there is none, so that lost focus shows up as a failed wait.
    auto Key = [&](const QString& XName, int QtKey, const QString& Text = QString()) {
        if (UnderX) {
            XKey(XName);
        } else if (QWidget* Focus = QApplication::focusWidget()) {
            SendKey(Focus, QtKey, Text);
        }
    };
    if (UnderX)
        XClick(Tree()->viewport(), OnForm);
    else
        ClickLabel(FormNode);
    ASSERT_TRUE(WaitUntil([&] { return Arbolyn->TreeView1->Selected() == FormNode; }));
    ASSERT_EQ(QApplication::focusWidget(), Tree());

    // The real dialog: Enter answers Yes.
    SetDialogAnswerer(nullptr);
    bool Asked = false;
    // Tries again every 20 ms until the dialog is up and active, since Return pressed earlier
    // would go elsewhere. It is a std::function so that it can pass itself to the timer.
    std::function<void()> Answer = [&] {
        QWidget* Box = QApplication::activeModalWidget();
        if (Box == nullptr || !Box->isActiveWindow()) {
            QTimer::singleShot(20, Answer);
            return;
        }
        Asked = true;
        if (UnderX)
            XKey("Return");
        else
            SendKey(Box, Qt::Key_Return);
    };
    // Has to be armed before the key is sent: the dialog is modal and runs its own event loop, so
    // off X the call below does not return until it is answered.
    QTimer::singleShot(0, Answer);
    // Right opens the closed form node, which brings up the question for the file that is not
    // open.
    Key("Right", Qt::Key_Right);
    ASSERT_TRUE(WaitUntil([&] { return FormNode->Count() > 0; }));
    EXPECT_TRUE(Asked);
    EXPECT_TRUE(H->IsFileOpen("/p/Main.src"));
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == Arbolyn->Widget(); }, 3000));
    // It is not enough that the window is active again; the tree inside it has to have the focus
    // for F2 to work.
    EXPECT_EQ(QApplication::focusWidget(), Tree());
    if (UnderX)
        Settle(300);

    // F2 and a name go to the tree: the form is renamed.
    Key("F2", Qt::Key_F2);
    ASSERT_TRUE(WaitUntil([&] { return Arbolyn->TreeView1->IsEditing(); }, 3000));
    if (UnderX) {
        Xdo({"type", "--delay", "30", "OrdersForm"});
    } else {
        // Off X the text is put straight into the editor, and Return then commits it just as with
        // typed keys.
        auto* Editor = Tree()->findChild<QLineEdit*>("LabelEditor");
        ASSERT_NE(Editor, nullptr);
        Editor->setText("OrdersForm");
    }
    Key("Return", Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return FormNode->Text() == "OrdersForm"; }, 3000));
    EXPECT_EQ(H->FindUnit("/p/Main.src")->Form->Name, "OrdersForm");

    // The menu's Rename on a component, then its name.
    TTreeNode* Timer = Node({"Demo", "Main", "OrdersForm", "Timer1"});
    const QPoint OnTimer = Tree()->visualItemRect(ItemOf(Timer)).center();
    if (UnderX) {
        XClick(Tree()->viewport(), OnTimer, 3);
        ASSERT_TRUE(WaitUntil([&] { return Arbolyn->PopupMenu1->Menu()->isVisible(); }));
        // The access key of "&Rename" in the open menu.
        XKey("r");
    } else {
        SendMouse(Tree()->viewport(), QEvent::MouseButtonPress, OnTimer, Qt::RightButton);
        SendContextMenu(Tree()->viewport(), OnTimer);
        SendMouse(Tree()->viewport(), QEvent::MouseButtonRelease, OnTimer, Qt::RightButton);
        ProcessEvents();
        QMenu* Menu = Arbolyn->PopupMenu1->Menu();
        ASSERT_TRUE(Menu->isVisible());
        // Off X the item is made active and confirmed with Return, so the command still comes from
        // the menu and the menu closes as it would for a user.
        Menu->setActiveAction(Arbolyn->RenameItem->Action());
        SendKey(Menu, Qt::Key_Return);
    }
    ASSERT_TRUE(WaitUntil([&] { return Arbolyn->TreeView1->IsEditing(); }, 3000));
    // Allows time for the focus changes of the closing menu. An editor that closes when it loses
    // the focus could vanish just here, which the check below would catch.
    if (UnderX)
        Settle(300);
    else
        ProcessEvents();
    ASSERT_TRUE(Arbolyn->TreeView1->IsEditing()) << "the editor stays open";
    if (UnderX) {
        Xdo({"type", "--delay", "30", "Ticker"});
    } else {
        auto* Editor = Tree()->findChild<QLineEdit*>("LabelEditor");
        ASSERT_NE(Editor, nullptr);
        Editor->setText("Ticker");
    }
    Key("Return", Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return Timer->Text() == "Ticker"; }, 3000));
    // The window is hidden and the add-in stopped here, not in the fixture's teardown, because
    // Main is a local that the host was started with and is destroyed when the test returns.
    Arbolyn->Hide();
    Stop();
}

TEST_F(ExplorerTest, DeleteTheDesignerRefusesLeavesTheNode) {
    StartWithDemo();
    ListMain();
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    // The designer declines, so no deletion is reported. The command must not remove the node by
    // itself.
    H->Faults().NoneOnce("TIComponentInterface.Delete");
    Choose(Arbolyn->DeleteItem);
    EXPECT_NE(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
}

TEST_F(ExplorerTest, InlineRename) {
    StartWithDemo();
    ListMain();
    // The gate: project, module and unlisted form nodes cannot be edited.
    for (auto Path : std::vector<std::vector<std::string>>{
             {"Demo"}, {"Demo", "Util"}, {"Demo", "Other", "OtherForm"}}) {
        ClickLabel(Node(Path));
        // EditLabel answers whether an editor opened, not whether the name was accepted; the
        // refused names below therefore still give true.
        EXPECT_FALSE(EditLabel("Whatever")) << Path.back();
    }
    // The rows build on each other: Edit1 becomes NameEdit in the first, and the later ones start
    // from that label and have to leave it as it is.
    struct {
        const char* Old;
        const char* Typed;
        bool Commit;
        const char* Label;
    } Cases[] = {
        {"Edit1", "NameEdit", true, "NameEdit"},  // accepted
        {"NameEdit", "9bad", true, "NameEdit"},   // refused: not an identifier
        {"NameEdit", "Timer1", true, "NameEdit"}, // refused: taken
        {"NameEdit", "Other", false, "NameEdit"}, // abandoned
        {"NameEdit", "NameEdit", true, "NameEdit"},
    };
    for (const auto& Case : Cases) {
        ClickLabel(Node({"Demo", "Main", "MainForm", Case.Old}));
        ASSERT_TRUE(EditLabel(Case.Typed, Case.Commit)) << Case.Typed;
        EXPECT_NE(Node({"Demo", "Main", "MainForm", Case.Label}), nullptr) << Case.Typed;
    }
    // The designer's own component has to carry the name as well, not just the label.
    EXPECT_NE(H->FindUnit("/p/Main.src")->Form->FindByName("NameEdit"), nullptr);
    // The form node renames the form; its label follows the designer.
    ClickLabel(Node({"Demo", "Main", "MainForm"}));
    ASSERT_TRUE(EditLabel("MainWindow"));
    EXPECT_NE(Node({"Demo", "Main", "MainWindow"}), nullptr);
    EXPECT_EQ(H->FindUnit("/p/Main.src")->Form->Name, "MainWindow");
}

TEST_F(ExplorerTest, RenameCommandStartsTheLabelEditor) {
    StartWithDemo();
    ListMain();
    ClickLabel(Node({"Demo", "Main", "MainForm", "Timer1"}));
    Choose(Arbolyn->RenameItem);
    // Looked up by object name, as the editor is a widget inside the tree.
    auto* Editor = Tree()->findChild<QWidget*>("LabelEditor");
    ASSERT_TRUE(Editor && Editor->isVisible());
    // '*' typed into the label is text, not a command.
    FinishEdit(Editor, "Clock", true);
    EXPECT_NE(Node({"Demo", "Main", "MainForm", "Clock"}), nullptr);
}

TEST_F(ExplorerTest, RenameThatRaisesKeepsTheLabel) {
    StartWithDemo();
    ListMain();
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    // The designer raises instead of refusing. The message goes to the error display, and the
    // label returns to the name the component still has.
    H->Faults().RaiseOnce("TIComponentInterface.SetPropByName", "read-only form");
    ASSERT_TRUE(EditLabel("Other"));
    EXPECT_EQ(ErrorsShown, std::vector<std::string>{"read-only form"});
    EXPECT_NE(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
}

TEST_F(ExplorerTest, ScreenshotOfAListedForm) {
    StartWithDemo();
    ListMain();
    ClickButton(Node({"Demo", "Main", "MainForm", "Panel1", "GroupBox1"}));
    ClickLabel(Node({"Demo", "Main", "MainForm", "Panel1", "GroupBox1"}));
    // Lets pending layout and paint work finish before the window is grabbed.
    ProcessEvents();
    QDir().mkpath(ARBOLYN_BINARY_DIR "/screenshots");
    QImage Image = Arbolyn->Widget()->grab().toImage();
    // Nothing is compared with a stored picture; the test only requires that the window can be
    // drawn and saved.
    EXPECT_FALSE(Image.isNull());
    EXPECT_TRUE(Image.save(ARBOLYN_BINARY_DIR "/screenshots/explorer.png"));
}

// The form node stands for its entry: a report that the form itself went
// leaves it in place.
TEST_F(ExplorerTest, DeletionReportForTheFormItselfIsIgnored) {
    StartWithDemo();
    ListMain();
    TModuleEntry* Main = Entry(1);
    // An empty new name is how the designer reports a deletion. The report goes straight to the
    // notifier here with the form's own handle.
    Main->ModuleNotifier->ComponentRenamed(Main->FormHandle, "MainForm", "");
    EXPECT_EQ(TreeText(), MainListed);
    // The entry must still point at the node in the tree, since later work on the form goes
    // through this pointer.
    EXPECT_EQ(Main->FormNode, Node({"Demo", "Main", "MainForm"}));
}

TEST_F(ExplorerTest, DesignerDeletingDuringARenameLeavesNoStaleNode) {
    StartWithDemo();
    ListMain();
    // Runs inside the rename: the designer takes the name Edit9 and the component is deleted
    // before the label editor has finished. The node being edited is then gone, and finishing the
    // edit must not touch it.
    H->Events.OnComponentRenamed = [this](const std::string&, TComponentHandle, const std::string&,
                                          const std::string& NewName) {
        // The deletion is itself reported with an empty new name; without this test the hook would
        // answer that report with another deletion.
        if (!NewName.empty())
            H->DesignerDelete(NewName);
    };
    ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
    ASSERT_TRUE(EditLabel("Edit9"));
    // The hook captures the fixture and would otherwise still be in place for whatever the
    // teardown reports.
    H->Events.OnComponentRenamed = nullptr;
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Edit9"}), nullptr);
    EXPECT_TRUE(ErrorsShown.empty());
}

TEST_F(ExplorerTest, ProjectNodeWithoutAnEditorShowsTheProjectFile) {
    StartWithDemo();
    // Selects another node first, so that the click on Demo is a change of selection and the
    // status text has to be worked out again.
    ClickLabel(Node({"Demo", "Util"}));
    H->Faults().NoneOnce("TIModuleInterface.GetEditorInterface");
    ClickLabel(Node({"Demo"}));
    // Without an editor the name comes from the project itself, so the text is the same as in the
    // ordinary case.
    EXPECT_EQ(Arbolyn->StatusBar1->SimpleText(), "/p/Demo.qpr");
}

TEST_F(ExplorerTest, AdditionFindsItsItemWhateverTheLetterCase) {
    StartWithDemo();
    H->AddUnit("/p/New.src", "New", "NewForm");
    // Adds a second entry for the same unit, this time in other letters. The last node must still
    // have the unit's name and form; a comparison that minded letter case would leave it empty,
    // like the unknown file above.
    ArbolynExpert->AddedToProject("/P/NEW.SRC");
    TTreeNode* Root = Node({"Demo"});
    TTreeNode* Last = Root->Item(Root->Count() - 1);
    EXPECT_EQ(Last->Text(), "New");
    EXPECT_EQ(Last->getFirstChild()->Text(), "NewForm");
}
