// The tree follows the designer where it used to part from it: the form's own
// rename before the form is listed, components placed where the designer holds
// them (in menus, data sets, at any place among their siblings), a listing
// after a host fault, expand buttons, and a desktop left alone on opening.
#include "tests/addin/addinfixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

// Main's form with a menu, a data set and a panel of controls.
Project MenuProject() {
    Project P("/p/Menus.qpr", "Menus");
    P.AddUnit(
        "/p/Main.src", "Main", "MainForm",
        C("MainForm: TForm", {},
          {C("Panel1: TPanel", {}, {C("OkButton: TButton"), C("Label1: TLabel")}),
           C("MainMenu1: TMainMenu", {},
             {C("File1: TMenuItem", {}, {C("Open1: TMenuItem"), C("Exit1: TMenuItem")})}),
           C("Data1: TClientDataSet", {}, {C("Data1Id: TIntegerField")}), C("Timer1: TTimer")}));
    return P;
}

const char* const MenuListed = "[-] Menus\n"
                               "  [-] Main\n"
                               "    [-] MainForm\n"
                               "      [+] Panel1\n"
                               "        [ ] OkButton\n"
                               "        [ ] Label1\n"
                               "      [+] MainMenu1\n"
                               "        [+] File1\n"
                               "          [ ] Open1\n"
                               "          [ ] Exit1\n"
                               "      [+] Data1\n"
                               "        [ ] Data1Id\n"
                               "      [ ] Timer1\n";

} // namespace

class TreeSyncTest : public AddInTest {
protected:
    void StartWithMenus() {
        Start();
        H->OpenProject(MenuProject());
        ASSERT_NE(OpenWindow(), nullptr);
        H->OpenFile("/p/Main.src");
        ClickButton(Node({"Menus", "Main", "MainForm"}));
        ASSERT_EQ(TreeText(), MenuListed);
    }

    // The designer's component of the active form by name.
    Component* Designer(const std::string& Name) const {
        return H->ActiveFormUnit()->Form->FindByName(Name);
    }

    // While the add-in handles the addition of Name, the designer moves it
    // to Index among Holder's children, as a host that puts components back
    // where they were (an undo) does before it reports them.
    void PlaceDuringReport(const std::string& Name, const std::string& Holder, int Index) {
        H->Journal().OnCall = [this, Name, Holder, Index](const Call&) {
            Component* Added = Designer(Name);
            if (!Added || (Added->Parent() == Designer(Holder) && Added->IndexInParent() == Index))
                return;
            Designer(Holder)->Insert(Added->Parent()->Detach(Added), Index);
        };
    }
};

// --- The form's own rename

struct FormRename {
    const char* Name;
    const char* NewName;
    bool ByEdit; // the Edit command opened the module: its notifier hears the rename
};

class FormRenameTest : public TreeSyncTest, public testing::WithParamInterface<FormRename> {};

TEST_P(FormRenameTest, TheFormNodeTakesTheNewNameBeforeAndAfterListing) {
    const FormRename& Case = GetParam();
    StartWithDemo();
    ClickLabel(Node({"Demo", "Main", "MainForm"}));
    if (Case.ByEdit)
        Choose(Arbolyn->EditItem);
    else
        H->OpenFile("/p/Main.src");
    ASSERT_EQ(H->ActiveForm(), "/p/Main.src");
    ASSERT_TRUE(H->DesignerRename("MainForm", Case.NewName));
    if (Case.ByEdit) {
        // Heard before any listing, and not taken for an addition.
        EXPECT_NE(Node({"Demo", "Main", Case.NewName}), nullptr) << TreeText();
        EXPECT_EQ(Node({"Demo", "Main", Case.NewName})->Count(), 0);
    }
    ClickButton(Node({"Demo", "Main", Case.ByEdit ? Case.NewName : "MainForm"}));
    TTreeNode* Form = Node({"Demo", "Main", Case.NewName});
    ASSERT_NE(Form, nullptr) << TreeText();
    EXPECT_EQ(Form, Entry(1)->FormNode);
    EXPECT_EQ(Form->Count(), 3) << TreeText();
    // And once listed, the next rename is heard as well.
    ASSERT_TRUE(H->DesignerRename(Case.NewName, "MainForm"));
    EXPECT_EQ(Entry(1)->FormNode->Text(), "MainForm");
}

INSTANTIATE_TEST_SUITE_P(Renames, FormRenameTest,
                         testing::Values(FormRename{"EditNewName", "Renamed1", true},
                                         FormRename{"EditCaseOnly", "MAINFORM", true},
                                         FormRename{"HostNewName", "Renamed1", false},
                                         FormRename{"HostCaseOnly", "mainform", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Where an addition goes

struct Addition {
    const char* Name;
    const char* Select; // the designer's selection before the addition
    const char* Type;   // what is added, named New1
    const char* Holder; // where the designer moves it during the report, if anywhere
    int Index;          // at which place among the holder's children
};

void PrintTo(const Addition& Case, std::ostream* Out) {
    *Out << Case.Name;
}
void PrintTo(const FormRename& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class AdditionTest : public TreeSyncTest, public testing::WithParamInterface<Addition> {};

TEST_P(AdditionTest, TheNodeGoesWhereTheDesignerHoldsIt) {
    const Addition& Case = GetParam();
    StartWithMenus();
    H->DesignerSelect(Case.Select);
    if (Case.Holder[0])
        PlaceDuringReport("New1", Case.Holder, Case.Index);
    H->Journal().Clear();
    ASSERT_NE(H->DesignerAdd(Case.Type, "New1"), nullptr);
    H->Journal().OnCall = nullptr;
    // The designer's own nesting and order, as a listing would show it.
    Component* Added = Designer("New1");
    Component* Parent = Added->Parent();
    TTreeNode* NewNode = FindNode(Entry(1)->FormNode, Added->Handle());
    ASSERT_NE(NewNode, nullptr) << TreeText();
    TTreeNode* ParentNode = NewNode->Parent();
    EXPECT_EQ(ParentNode->Text(), Parent->Name) << TreeText();
    std::vector<std::string> Nodes, Components;
    for (TTreeNode* Each = ParentNode->getFirstChild(); Each; Each = Each->GetNextSibling())
        Nodes.push_back(Each->Text());
    for (const auto& Each : Parent->Children)
        Components.push_back(Each->Name);
    EXPECT_EQ(Nodes, Components);
    // Opened once the loop turns, as the rest of a run of additions is.
    ProcessEvents();
    EXPECT_TRUE(ParentNode->Expanded());
    // Never a walk of the form's controls: for a component that is not a
    // control, the panel's children are not asked for.
    if (!Added->Control)
        for (const char* Control : {"OkButton", "Label1"}) {
            const std::string Label = H->Journal().HandleLabel(Designer(Control)->Handle());
            for (const Call& Each : H->Journal().Calls())
                EXPECT_NE(Each.Answer, Label) << Control << " was asked for: " << Each.Text();
        }
}

INSTANTIATE_TEST_SUITE_P(
    Places, AdditionTest,
    testing::Values(Addition{"MenuItemIntoMenuItem", "File1", "TMenuItem", "", 0},
                    Addition{"MenuItemIntoMenu", "MainMenu1", "TMenuItem", "", 0},
                    Addition{"TimerOnTheForm", "Open1", "TTimer", "", 0},
                    Addition{"FieldIntoDataSetFirst", "MainForm", "TIntegerField", "Data1", 0},
                    Addition{"FieldIntoDataSetLast", "MainForm", "TIntegerField", "Data1", 1},
                    Addition{"MenuItemBetweenItems", "File1", "TMenuItem", "File1", 1},
                    Addition{"TimerFirstOnTheForm", "MainForm", "TTimer", "MainForm", 0},
                    Addition{"ControlFirstInPanel", "Panel1", "TButton", "Panel1", 0},
                    Addition{"ControlBetweenControls", "OkButton", "TButton", "Panel1", 1},
                    Addition{"ControlLastInPanel", "Label1", "TButton", "", 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- Behaviours held by tests

// One fault on the form's handle fails that listing; the next one shows every
// node once, none left over from the first.
TEST_F(TreeSyncTest, AListingAfterAFaultOnTheFormsHandleShowsEveryNodeOnce) {
    Start();
    H->OpenProject(MenuProject());
    OpenWindow();
    H->OpenFile("/p/Main.src");
    H->Faults().RaiseOnce("TIComponentInterface.GetComponentHandle", "no handle");
    ClickButton(Node({"Menus", "Main", "MainForm"}));
    EXPECT_EQ(ErrorsShown, std::vector<std::string>{"no handle"});
    EXPECT_EQ(Entry(1)->FormHandle, nullptr);
    TTreeNode* Form = Node({"Menus", "Main", "MainForm"});
    if (Form->Expanded())
        ClickButton(Form);
    ClickButton(Form);
    EXPECT_EQ(TreeText(), MenuListed);
}

TEST_F(TreeSyncTest, ANodeWhoseLastChildGoesLosesItsButton) {
    StartWithMenus();
    H->DesignerDelete("Data1Id");
    H->DesignerDelete("Open1");
    H->DesignerDelete("Exit1");
    EXPECT_EQ(TreeText(), "[-] Menus\n"
                          "  [-] Main\n"
                          "    [-] MainForm\n"
                          "      [+] Panel1\n"
                          "        [ ] OkButton\n"
                          "        [ ] Label1\n"
                          "      [+] MainMenu1\n"
                          "        [ ] File1\n"
                          "      [ ] Data1\n"
                          "      [ ] Timer1\n");
    // And a new child brings it back.
    H->DesignerSelect("File1");
    H->DesignerAdd("TMenuItem", "Save1");
    EXPECT_EQ(Node({"Menus", "Main", "MainForm", "MainMenu1", "File1"})->Count(), 1);
    EXPECT_TRUE(Node({"Menus", "Main", "MainForm", "MainMenu1", "File1"})->HasChildren());
}

// An undone deletion puts a subtree back one report at a time: each node is
// in the tree, under its parent and in the designer's order, when its report
// returns; the nodes open, and reach the widget, once the loop turns.
TEST_F(TreeSyncTest, AnUndoneDeletionIsInTheTreeAtOnceAndOpenAfterTheLoopTurns) {
    StartWithMenus();
    H->DesignerDelete("MainMenu1");
    ProcessEvents();
    std::vector<std::string> Seen;
    H->Journal().OnCall = [&](const Call& C) {
        // The next report's first question: what the last one left is in place.
        if (C.Interface != "TIFormInterface" || C.Operation != "GetComponentFromHandle")
            return;
        Component* Put = Designer("MainMenu1");
        TTreeNode* Menu = Put ? FindNode(Entry(1)->FormNode, Put->Handle()) : nullptr;
        if (!Menu)
            return;
        std::string Order = Menu->Parent()->Text() + ":";
        for (TTreeNode* Each = Menu->Parent()->getFirstChild(); Each; Each = Each->GetNextSibling())
            Order += " " + Each->Text();
        Seen.push_back(Order);
    };
    ASSERT_TRUE(H->DesignerUndo());
    H->Journal().OnCall = nullptr;
    EXPECT_FALSE(Seen.empty());
    for (const std::string& Each : Seen)
        EXPECT_EQ(Each, "MainForm: Panel1 MainMenu1 Data1 Timer1");
    TTreeNode* File = FindNode(Entry(1)->FormNode, Designer("File1")->Handle());
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(File->Parent()->Text(), "MainMenu1");
    EXPECT_EQ(File->getFirstChild()->Text(), "Open1");
    EXPECT_EQ(File->getFirstChild()->GetNextSibling()->Text(), "Exit1");
    EXPECT_EQ(TreeText(), "[-] Menus\n"
                          "  [-] Main\n"
                          "    [-] MainForm\n"
                          "      [+] Panel1\n"
                          "        [ ] OkButton\n"
                          "        [ ] Label1\n"
                          "      [-] MainMenu1\n"
                          "        [-] File1\n"
                          "          [ ] Open1\n"
                          "          [ ] Exit1\n"
                          "      [+] Data1\n"
                          "        [ ] Data1Id\n"
                          "      [ ] Timer1\n");
    QTreeWidgetItem* FormItem = Tree()->topLevelItem(0)->child(0)->child(0);
    ASSERT_EQ(FormItem->childCount(), 4);
    EXPECT_EQ(FormItem->child(1)->child(0)->child(1)->text(0), "Exit1");
}

TEST_F(TreeSyncTest, OpeningAProjectWhoseWindowComesUpVisibleLeavesTheDesktopFile) {
    QTemporaryDir Dir;
    const std::string Desktop = Dir.filePath("Demo.qdk").toStdString();
    const std::string Text = "[Main Window]\r\nLeft=5\r\n; kept\r\n[Arbolyn]\r\nCreate=1\r\n"
                             "Visible=1\r\nState=0\r\nLeft=40\r\nTop=50\r\nWidth=300\r\n"
                             "Height=400\r\n";
    std::ofstream(Desktop, std::ios::binary) << Text;
    Start();
    Project P(Dir.filePath("Demo.qpr").toStdString(), "Demo");
    P.AddUnit(Dir.filePath("Main.src").toStdString(), "Main", "MainForm");
    H->OpenProject(std::move(P));
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_TRUE(Arbolyn->Visible());
    ProcessEvents();
    std::ifstream In(Desktop, std::ios::binary);
    std::stringstream Read;
    Read << In.rdbuf();
    EXPECT_EQ(Read.str(), Text);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"Demo.qdk"});
}
