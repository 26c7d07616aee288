/*
 * Drives the tree view by calls and by synthetic keys and mouse events, and compares what its
 * nodes answer with what the Qt tree widget under them holds. One base fixture supplies a new form
 * for each test and collects the errors that reach the application's handler; the expanding,
 * editing and subtree tests build on it. Handlers set by the tests record what they are asked, so
 * that order and number of calls can be compared. Nodes added during an update answer as a tree at
 * once but reach the widget only when the update ends or the event loop turns. The later tests
 * follow sibling links, depths and the index from data to nodes through many kinds of removal.
 */
#include "explorerform.h"
#include "tests/vcl/events.h"
#include "vcl/sysutils.h"

#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The members are public because the expansion paths are plain lambdas that get the fixture by
// reference. Tree, Nodes and W all come from Form and must not be used once it is freed.
class TreeTest : public ::testing::Test {
public:
    void SetUp() override {
        Form = new TExplorerForm(nullptr);
        Tree = Form->TreeView1;
        Nodes = Tree->Items();
        W = Tree->Widget();
        // Application outlives the test and this handler holds the fixture's address, so TearDown
        // has to take it off again.
        Application->OnException = [this](const std::string& M) { Errors.push_back(M); };
    }
    void TearDown() override {
        // The form goes first, while the handler is still in place, so an error raised during the
        // freeing would still find Errors alive.
        TComponent::Free(Form);
        Application->OnException = nullptr;
    }
    void ShowForm() {
        Form->Show();
        ProcessEvents();
    }
    // Finds the node's position in the node list and steps a widget iterator as many times. This
    // holds only while every node has reached the widget: with nodes waiting in an update, the two
    // orders differ. A node that is not in the list gives null.
    QTreeWidgetItem* ItemOf(TTreeNode* N) {
        // Nodes and items correspond in depth-first order.
        for (int I = 0; I < Nodes->Count(); ++I)
            if (Nodes->Item(I) == N) {
                QTreeWidgetItemIterator It(W);
                while (I-- > 0)
                    ++It;
                return *It;
            }
        return nullptr;
    }
    // Whether the node shows an expand button, as the view decides.
    bool ShowsButton(TTreeNode* N) { return W->model()->hasChildren(W->indexFromItem(ItemOf(N))); }
    // Found by object name, and null while no label is being edited, which the tests use as a
    // check in itself.
    QLineEdit* Editor() { return W->findChild<QLineEdit*>("LabelEditor"); }

    TExplorerForm* Form;
    TTreeView* Tree;
    TTreeNodes* Nodes;
    QTreeWidget* W;
    std::vector<std::string> Errors;
};

TEST_F(TreeTest, NodesKeepInsertionOrderLevelsParentsAndData) {
    // Only the addresses matter. They serve as node data and are compared as pointers.
    int Entry1 = 1, Entry2 = 2;
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    TTreeNode* Unit2 = Nodes->AddChildObject(Root, "Unit2", &Entry2);
    TTreeNode* Unit1 = Nodes->AddChildObject(Root, "Unit1", &Entry1);
    TTreeNode* Form1 = Nodes->AddChildObject(Unit1, "Form1", &Entry1);
    TTreeNode* Button = Nodes->AddChild(Form1, "Button1");
    // Add takes a sibling, not a parent: Unit3 becomes the last child of Root, after Unit1, rather
    // than standing right behind Unit2. With null it adds at the top level.
    TTreeNode* After = Nodes->Add(Unit2, "Unit3");
    TTreeNode* Second = Nodes->Add(nullptr, "Other");

    EXPECT_EQ(Nodes->Count(), 7);
    EXPECT_EQ(Nodes->GetFirstNode(), Root);
    // Item(I) counts depth first, so Form1 and Button1 under Unit1 come before Unit3, although
    // Unit3 is on a higher level.
    std::vector<TTreeNode*> DepthFirst = {Root, Unit2, Unit1, Form1, Button, After, Second};
    for (int I = 0; I < Nodes->Count(); ++I)
        EXPECT_EQ(Nodes->Item(I), DepthFirst[std::size_t(I)]) << I;
    // Seven nodes have the indexes 0 to 6, so 7 is the first one refused.
    EXPECT_THROW(Nodes->Item(7), std::out_of_range);
    EXPECT_EQ(Root->Count(), 3);
    EXPECT_EQ(Root->Item(0), Unit2);
    EXPECT_EQ(Root->Item(2), After);
    EXPECT_EQ(Root->getFirstChild(), Unit2);
    EXPECT_EQ(Unit2->GetNextSibling(), Unit1);
    EXPECT_EQ(After->GetNextSibling(), nullptr);
    EXPECT_EQ(Root->GetNextSibling(), Second);
    EXPECT_EQ(Button->getFirstChild(), nullptr);

    struct {
        TTreeNode* Node;
        int Level;
        TTreeNode* Parent;
        void* Data;
        const char* Text;
    } Cases[] = {{Root, 0, nullptr, nullptr, "Project1"},
                 {Unit2, 1, Root, &Entry2, "Unit2"},
                 {Form1, 2, Unit1, &Entry1, "Form1"},
                 {Button, 3, Form1, nullptr, "Button1"},
                 {Second, 0, nullptr, nullptr, "Other"}};
    for (auto& C : Cases) {
        EXPECT_EQ(C.Node->Level(), C.Level) << C.Text;
        EXPECT_EQ(C.Node->Parent(), C.Parent) << C.Text;
        EXPECT_EQ(C.Node->Data(), C.Data) << C.Text;
        EXPECT_EQ(C.Node->Text(), C.Text);
        EXPECT_EQ(C.Node->TreeView(), Tree);
    }
}

TEST_F(TreeTest, DefaultsAreTheLayoutsOwn) {
    EXPECT_TRUE(W->isHeaderHidden());
    EXPECT_EQ(W->columnCount(), 1);
    EXPECT_TRUE(W->rootIsDecorated());
    EXPECT_FALSE(W->isSortingEnabled());
    EXPECT_EQ(Tree->Indent(), 19);
    EXPECT_EQ(W->selectionMode(), QAbstractItemView::SingleSelection);
    QPalette P = W->palette();
    // With the highlight in the base colour, the selected row does not stand out while the window
    // is inactive.
    EXPECT_EQ(P.color(QPalette::Inactive, QPalette::Highlight),
              P.color(QPalette::Inactive, QPalette::Base));
    // Texts are never markup.
    TTreeNode* N = Nodes->AddChild(nullptr, "<img src=x>.src");
    // Both the node and its item return the characters as given, angle brackets included.
    EXPECT_EQ(N->Text(), "<img src=x>.src");
    EXPECT_EQ(W->topLevelItem(0)->text(0), "<img src=x>.src");
}

TEST_F(TreeTest, ExpandButtonFollowsChildrenAndTheFlag) {
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    TTreeNode* Leaf = Nodes->AddChild(Root, "Unit1");
    TTreeNode* FormNode = Nodes->AddChild(Leaf, "Form1");
    // The flag promises children that are not there yet, which gives a button while Count() is
    // still 0. The expanding handlers rely on this to fill a node on demand.
    FormNode->SetHasChildren(true);
    EXPECT_TRUE(ShowsButton(Root));
    EXPECT_TRUE(FormNode->HasChildren());
    EXPECT_TRUE(ShowsButton(FormNode));
    EXPECT_EQ(FormNode->Count(), 0);

    // A listing that found nothing: expanded, no children, flag cleared.
    FormNode->SetExpanded(true);
    // With no children left to show, clearing the flag is what removes the button, even though the
    // node was expanded.
    FormNode->SetHasChildren(false);
    EXPECT_FALSE(FormNode->HasChildren());
    EXPECT_FALSE(ShowsButton(FormNode));

    // A real child is enough for a button, without setting the flag again.
    TTreeNode* Button = Nodes->AddChild(FormNode, "Button1");
    EXPECT_TRUE(ShowsButton(FormNode));
    EXPECT_FALSE(ShowsButton(Button));
    EXPECT_FALSE(Button->HasChildren());
}

TEST_F(TreeTest, DeleteChildrenCollapsesAndClearsTheFlag) {
    TTreeNode* FormNode = Nodes->AddChild(nullptr, "Form1");
    FormNode->SetHasChildren(true);
    TTreeNode* Panel = Nodes->AddChild(FormNode, "Panel1");
    Nodes->AddChild(Panel, "Button1");
    FormNode->SetExpanded(true);
    ASSERT_EQ(Nodes->Count(), 3);
    // Takes the grandchild as well, so three nodes become one. The node is closed and its flag
    // cleared in the same call.
    FormNode->DeleteChildren();
    EXPECT_EQ(FormNode->Count(), 0);
    EXPECT_EQ(Nodes->Count(), 1);
    EXPECT_FALSE(FormNode->Expanded());
    EXPECT_FALSE(FormNode->HasChildren());
    EXPECT_FALSE(ShowsButton(FormNode));
    // The module closes again: the flag comes back, still collapsed.
    FormNode->SetHasChildren(true);
    // Setting the flag brings back the button but must not bring back the expansion from before
    // the children were deleted.
    EXPECT_TRUE(ShowsButton(FormNode));
    EXPECT_FALSE(FormNode->Expanded());
}

TEST_F(TreeTest, DeleteRemovesTheSubtreeAndALastChildLeavesNoButton) {
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    TTreeNode* A = Nodes->AddChild(Root, "A");
    Nodes->AddChild(A, "A1");
    Root->SetExpanded(true);
    // Deleting A takes A1 with it, leaving only Root. Root was expanded and its flag was not set,
    // so nothing keeps a button on it.
    A->Delete();
    EXPECT_EQ(Nodes->Count(), 1);
    EXPECT_EQ(Root->Count(), 0);
    EXPECT_FALSE(Root->HasChildren());
    EXPECT_FALSE(ShowsButton(Root));
    Nodes->Clear();
    EXPECT_EQ(Nodes->Count(), 0);
    EXPECT_EQ(Nodes->GetFirstNode(), nullptr);
}

TEST_F(TreeTest, BeginUpdateNestsAndStopsRepaints) {
    Nodes->BeginUpdate();
    Nodes->BeginUpdate();
    EXPECT_FALSE(W->updatesEnabled());
    for (int I = 0; I < 100; ++I)
        Nodes->AddChild(nullptr, "N" + std::to_string(I));
    Nodes->EndUpdate();
    // Updates are counted: two begins need two ends, and the first EndUpdate must not switch
    // painting back on.
    EXPECT_FALSE(W->updatesEnabled());
    Nodes->EndUpdate();
    EXPECT_TRUE(W->updatesEnabled());
    EXPECT_EQ(Nodes->Count(), 100);
}

// Nodes added one at a time in an update until the loop turns: in the tree's
// nodes at once, where they were put, and in the widget together once the
// loop turns, right after what was asked to follow; a selection cannot wait.
TEST_F(TreeTest, UpdateUntilIdleShowsTheNodesWhenTheLoopTurns) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
    Nodes->AddChild(Root, "First");
    Root->SetExpanded(true);
    ProcessEvents();
    int Then = 0;
    int ShownThen = -1;
    // The callback refers to locals of this test by reference, so it has to run before the test
    // returns, which the ProcessEvents call below brings about.
    Nodes->UpdateUntilIdle([&] {
        ++Then;
        // Notes how many children the widget shows at the moment of the call. It stays at 1, the
        // child called First, because the callback runs before the waiting nodes are handed over.
        ShownThen = W->topLevelItem(0)->childCount();
    });
    TTreeNode* Panel = Nodes->AddChild(Root, "Panel1");
    TTreeNode* Button = Nodes->AddChild(Panel, "Button1");
    // InsertObject puts the new node in front of the one given, so the order becomes First,
    // Label1, Panel1, even though Panel1 is itself still waiting.
    Nodes->InsertObject(Panel, "Label1", nullptr);
    // A second request before the loop turns joins the first. Both callbacks run on the same turn,
    // hence Then is 2 below.
    Nodes->UpdateUntilIdle([&] { ++Then; });
    EXPECT_EQ(Root->getFirstChild()->GetNextSibling()->Text(), "Label1");
    EXPECT_EQ(Root->getFirstChild()->GetNextSibling()->GetNextSibling(), Panel);
    EXPECT_EQ(Button->Parent(), Panel);
    EXPECT_FALSE(W->updatesEnabled());
    EXPECT_EQ(W->topLevelItem(0)->childCount(), 1) << "waits for the loop";
    ProcessEvents();
    EXPECT_EQ(Then, 2);
    EXPECT_EQ(ShownThen, 1) << "called before the nodes reach the widget";
    EXPECT_TRUE(W->updatesEnabled());
    ASSERT_EQ(W->topLevelItem(0)->childCount(), 3);
    EXPECT_EQ(W->topLevelItem(0)->child(1)->text(0), "Label1");
    EXPECT_EQ(W->topLevelItem(0)->child(2)->child(0)->text(0), "Button1");

    Nodes->UpdateUntilIdle([&] { ++Then; });
    TTreeNode* Edit = Nodes->AddChild(Root, "Edit1");
    // Selecting needs a widget item, so the waiting nodes are handed over at once and painting is
    // on again before the loop turns. The test asks of the callback only that it has run by the
    // end.
    Tree->SetSelected(Edit);
    EXPECT_EQ(Tree->Selected(), Edit);
    EXPECT_TRUE(W->updatesEnabled());
    ProcessEvents();
    EXPECT_EQ(Then, 3);
    EXPECT_EQ(Tree->Selected(), Edit);
}

// --- expansion ---------------------------------------------------------------

struct ExpandPath {
    const char* Name;
    // Opens the given node in one particular way. Several of the ways act on the selected item and
    // ignore the argument, so the node has to be selected first.
    std::function<void(TreeTest&, TTreeNode*)> Expand;
};

// Runs the same expansion test once for each way of opening a node.
class ExpandingTest : public TreeTest, public ::testing::WithParamInterface<ExpandPath> {};

// The button stands in the indentation left of the item's own rectangle, and half an indentation
// aims at its middle. With an indentation of 19, that is 9 pixels left of the item.
QPoint ButtonOf(QTreeWidget* W, QTreeWidgetItem* I) {
    QRect R = W->visualItemRect(I);
    return QPoint(R.left() - W->indentation() / 2, R.center().y());
}

TEST_P(ExpandingTest, AsksBeforeOpeningAndHonoursARefusal) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    Nodes->AddChild(Root, "Unit1");
    TTreeNode* FormNode = Nodes->AddChild(Root->getFirstChild(), "Form1");
    // Form1 starts with a button and no children, so the handler is what has to supply them.
    FormNode->SetHasChildren(true);
    Root->SetExpanded(true);
    Root->getFirstChild()->SetExpanded(true);
    ProcessEvents();

    std::vector<TTreeNode*> Asked;
    bool Allow = false;
    // The question comes before the node opens, with the answer preset to yes. A handler that
    // leaves AllowExpansion alone therefore lets the node open.
    Tree->OnExpanding = [&](TObject* Sender, TTreeNode* Node, bool& AllowExpansion) {
        EXPECT_EQ(Sender, Tree);
        EXPECT_TRUE(AllowExpansion);
        EXPECT_FALSE(Node->Expanded()) << "not open yet";
        Asked.push_back(Node);
        // Adds the child while the question is being answered, but only to an empty node. On the
        // MakeVisible path a probe child is already present, so Count() ends at 1 either way.
        if (Node == FormNode && Allow && Node->Count() == 0)
            Nodes->AddChild(Node, "Button1");
        AllowExpansion = Allow;
    };
    Tree->SetSelected(FormNode);
    GetParam().Expand(*this, FormNode);
    // One question for one attempt: a path that asked twice would fail here even though the node
    // stayed closed.
    EXPECT_EQ(Asked, std::vector<TTreeNode*>{FormNode});
    EXPECT_FALSE(FormNode->Expanded());
    EXPECT_EQ(FormNode->Count(), 0);

    Asked.clear();
    Allow = true;
    GetParam().Expand(*this, FormNode);
    EXPECT_EQ(Asked, std::vector<TTreeNode*>{FormNode});
    EXPECT_TRUE(FormNode->Expanded());
    ASSERT_EQ(FormNode->Count(), 1);
    // The child added in the handler shows at once.
    ProcessEvents();
    // A valid rectangle means the view has laid the child out, not merely stored it.
    EXPECT_TRUE(W->visualItemRect(ItemOf(FormNode->getFirstChild())).isValid());
    EXPECT_TRUE(Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExpandingTest,
    ::testing::Values(ExpandPath{"MouseOnButton",
                                 [](TreeTest& T, TTreeNode* N) {
                                     QTreeWidget* W = T.Form->TreeView1->Widget();
                                     QTreeWidgetItem* I = W->selectedItems().value(0);
                                     (void)N;
                                     // Must hit the button itself, outside the item's rectangle,
                                     // since a single click on the label only selects.
                                     Click(W->viewport(), ButtonOf(W, I));
                                 }},
                      ExpandPath{"DoubleClick",
                                 [](TreeTest& T, TTreeNode*) {
                                     QTreeWidget* W = T.Form->TreeView1->Widget();
                                     QTreeWidgetItem* I = W->selectedItems().value(0);
                                     // The double click goes to the label, where it opens the node
                                     // instead of editing the text.
                                     DoubleClick(W->viewport(), W->visualItemRect(I).center());
                                 }},
                      ExpandPath{"PlusKey",
                                 [](TreeTest& T, TTreeNode*) {
                                     SendKey(T.Form->TreeView1->Widget(), Qt::Key_Plus, "+");
                                 }},
                      ExpandPath{"RightKey",
                                 [](TreeTest& T, TTreeNode*) {
                                     SendKey(T.Form->TreeView1->Widget(), Qt::Key_Right);
                                 }},
                      ExpandPath{"AsteriskKey",
                                 [](TreeTest& T, TTreeNode*) {
                                     // This key goes on into the children too. Button1, which the
                                     // handler adds, is a leaf and raises no question, so Asked
                                     // still holds the one node.
                                     SendKey(T.Form->TreeView1->Widget(), Qt::Key_Asterisk, "*");
                                 }},
                      ExpandPath{"MakeVisible",
                                 [](TreeTest& T, TTreeNode* N) {
                                     // MakeVisible on a child opens the collapsed node above it.
                                     TTreeNode* Child = N->Count() > 0
                                                            ? N->getFirstChild()
                                                            : T.Nodes->AddChild(N, "Probe");
                                     // Opening is a side effect here: the child can be seen only
                                     // if the node above it opens, and that goes through
                                     // OnExpanding.
                                     Child->MakeVisible();
                                     // After a refusal the probe would stay in the closed node and
                                     // spoil the check that Count() is 0, so it is taken away.
                                     // After a yes it stays as the one expected child.
                                     if (Child->Text() == "Probe" && !N->Expanded())
                                         Child->Delete();
                                 }}),
    [](const ::testing::TestParamInfo<ExpandPath>& I) { return std::string(I.param.Name); });

TEST_F(TreeTest, AsteriskAsksOnceForEveryNodeThatOpensTopDown) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
    Root->SetHasChildren(true);
    std::vector<std::string> Asked;
    // Fills Form1 only when asked about it, so the nodes below it do not exist at the time of the
    // key press.
    Tree->OnExpanding = [&](TObject*, TTreeNode* Node, bool& AllowExpansion) {
        Asked.push_back(Node->Text());
        if (Node->Text() == "Form1") {
            TTreeNode* Panel = Nodes->AddChild(Node, "Panel1");
            Nodes->AddChild(Panel, "Button1");
            TTreeNode* Refused = Nodes->AddChild(Node, "Refused");
            Nodes->AddChild(Refused, "Hidden");
            Nodes->AddChild(Node, "Label1");
        }
        AllowExpansion = Node->Text() != "Refused";
    };
    Tree->SetSelected(Root);
    SendKey(W, Qt::Key_Asterisk, "*");
    // Panel1 and Refused are asked about although the first answer created them, so the walk reads
    // the children after the handler returns. The leaves Button1 and Label1 raise no question, and
    // a refusal closes only its own branch.
    EXPECT_EQ(Asked, (std::vector<std::string>{"Form1", "Panel1", "Refused"}));
    EXPECT_TRUE(Root->Expanded());
    EXPECT_TRUE(Root->getFirstChild()->Expanded());
    EXPECT_FALSE(Root->Item(1)->Expanded());
}

TEST_F(TreeTest, ProgrammaticExpansionAsksNothing) {
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    Nodes->AddChild(Root, "Unit1");
    int Asked = 0;
    // Counts the questions. Opening or closing from code must raise none, unlike MakeVisible,
    // which does ask.
    Tree->OnExpanding = [&](TObject*, TTreeNode*, bool&) { ++Asked; };
    Root->SetExpanded(true);
    EXPECT_TRUE(Root->Expanded());
    Root->SetExpanded(false);
    EXPECT_EQ(Asked, 0);
}

TEST_F(TreeTest, ALeafOpensNothingAndAsksNothing) {
    ShowForm();
    TTreeNode* Leaf = Nodes->AddChild(nullptr, "Unit1");
    int Asked = 0;
    // With neither children nor the flag there is nothing to open, so neither key may reach this
    // handler.
    Tree->OnExpanding = [&](TObject*, TTreeNode*, bool&) { ++Asked; };
    Tree->SetSelected(Leaf);
    SendKey(W, Qt::Key_Asterisk, "*");
    SendKey(W, Qt::Key_Plus, "+");
    EXPECT_EQ(Asked, 0);
    EXPECT_FALSE(Leaf->Expanded());
}

TEST_F(TreeTest, AnErrorInOnExpandingGoesToTheErrorDisplay) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
    Nodes->AddChild(Root, "Button1");
    // Thrown while Qt is delivering a key event. The exception has to be caught on the way and
    // passed to Application->OnException, which stores its text in Errors.
    Tree->OnExpanding = [&](TObject*, TTreeNode*, bool&) { throw Exception("designer gone"); };
    Tree->SetSelected(Root);
    SendKey(W, Qt::Key_Plus, "+");
    EXPECT_EQ(Errors, std::vector<std::string>{"designer gone"});
}

TEST_F(TreeTest, MakeVisibleOpensEveryCollapsedAncestorThroughOnExpanding) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    TTreeNode* Unit = Nodes->AddChild(Root, "Unit1");
    TTreeNode* FormNode = Nodes->AddChild(Unit, "Form1");
    TTreeNode* Button = Nodes->AddChild(FormNode, "Button1");
    // Root is open beforehand, so it is not among the nodes asked about. Unit1 and Form1 follow
    // from the top down, and Button1 itself is not opened.
    Root->SetExpanded(true);
    std::vector<std::string> Asked;
    Tree->OnExpanding = [&](TObject*, TTreeNode* N, bool&) { Asked.push_back(N->Text()); };
    Button->MakeVisible();
    EXPECT_EQ(Asked, (std::vector<std::string>{"Unit1", "Form1"}));
    EXPECT_TRUE(Unit->Expanded());
    EXPECT_TRUE(FormNode->Expanded());
}

// --- editing -------------------------------------------------------------------

class EditingTest : public TreeTest {
protected:
    // The base fixture has to be set up first, because it creates the form and the tree. Root is
    // expanded so that Button has a place on screen for its editor.
    void SetUp() override {
        TreeTest::SetUp();
        Root = Nodes->AddChild(nullptr, "Form1");
        Button = Nodes->AddChild(Root, "Button1");
        Root->SetExpanded(true);
        ShowForm();
        // Lets only nodes below the top level be edited: Root at level 0 is refused, Button at
        // level 1 allowed. Each question is recorded, whatever the answer.
        Tree->OnEditing = [this](TObject* Sender, TTreeNode* Node, bool& AllowEdit) {
            EXPECT_EQ(Sender, Tree);
            EXPECT_TRUE(AllowEdit);
            Gated.push_back(Node->Text());
            AllowEdit = Node->Level() >= 1;
        };
        // The text goes in as typed and comes out as the label to show: OkButton becomes
        // DesignerOkButton. The node still has its old text during the call.
        Tree->OnEdited = [this](TObject*, TTreeNode* Node, std::string& S) {
            Edited.push_back(Node->Text() + "->" + S);
            // The designer's name, not the typed one, becomes the label.
            S = "Designer" + S;
        };
    }
    // Replaces the editor's whole text at once, so an editor must already be open. A failed ASSERT
    // here leaves only this helper, not the test that called it.
    void Type(const QString& AText) {
        QLineEdit* E = Editor();
        ASSERT_NE(E, nullptr);
        E->setText(AText);
    }
    TTreeNode* Root;
    TTreeNode* Button;
    std::vector<std::string> Gated, Edited;
};

TEST_F(EditingTest, TheGateDecidesForF2AndEditText) {
    Tree->SetSelected(Root);
    SendKey(W, Qt::Key_F2);
    EXPECT_EQ(Gated, std::vector<std::string>{"Form1"});
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_EQ(Editor(), nullptr);
    // EditText passes the same gate as F2 and reports the refusal in its result. This adds the
    // second Form1 to Gated.
    EXPECT_FALSE(Root->EditText());
    EXPECT_FALSE(Tree->IsEditing());

    Tree->SetSelected(Button);
    SendKey(W, Qt::Key_F2);
    EXPECT_TRUE(Tree->IsEditing());
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "Button1");
    // Sent to the editor, which has the keyboard during an edit, and not to the tree.
    SendKey(Editor(), Qt::Key_Escape);
    ProcessEvents();
    EXPECT_FALSE(Tree->IsEditing());

    EXPECT_TRUE(Button->EditText());
    EXPECT_TRUE(Tree->IsEditing());
    // Two refused and two allowed attempts, one by key and one by call for each node, with one
    // question each.
    EXPECT_EQ(Gated, (std::vector<std::string>{"Form1", "Form1", "Button1", "Button1"}));
}

TEST_F(EditingTest, EnterHandsTheTextToOnEditedAndTheLabelBecomesItsAnswer) {
    Tree->SetSelected(Button);
    ASSERT_TRUE(Button->EditText());
    Type("OkButton");
    SendKey(Editor(), Qt::Key_Return, "\r");
    ProcessEvents();
    // The left half is Node->Text() inside the handler, which shows that the label had not changed
    // by then.
    EXPECT_EQ(Edited, std::vector<std::string>{"Button1->OkButton"});
    EXPECT_EQ(Button->Text(), "DesignerOkButton");
    EXPECT_FALSE(Tree->IsEditing());
}

TEST_F(EditingTest, FocusLeavingTheEditorConfirmsAndItsKeysAreNotTheTrees) {
    std::vector<char> Keys;
    Tree->OnKeyPress = [&](TObject*, char& Key) { Keys.push_back(Key); };
    Tree->SetSelected(Button);
    ASSERT_TRUE(Button->EditText());
    // A character typed in the editor must not come out as a key press of the tree, so Keys stays
    // empty. The next line then replaces the text, the x included.
    SendKey(Editor(), Qt::Key_X, "x");
    Type("Typed");
    // Gives the editor the focus for certain, so that moving it to the tree below is a real loss
    // of focus, the event that confirms the edit.
    Editor()->setFocus();
    ProcessEvents();
    ASSERT_EQ(QApplication::focusWidget(), Editor());
    W->setFocus(); // the focus moves away from the editor
    ProcessEvents();
    EXPECT_TRUE(Keys.empty());
    EXPECT_EQ(Edited, std::vector<std::string>{"Button1->Typed"});
    EXPECT_EQ(Button->Text(), "DesignerTyped");
}

TEST_F(EditingTest, EscapeNeverReachesOnEdited) {
    Tree->SetSelected(Button);
    SendKey(W, Qt::Key_F2);
    Type("Other");
    SendKey(Editor(), Qt::Key_Escape);
    ProcessEvents();
    // A cancelled edit must not call the handler at all, not even with the old text.
    EXPECT_TRUE(Edited.empty());
    EXPECT_EQ(Button->Text(), "Button1");
    EXPECT_FALSE(Tree->IsEditing());
}

TEST_F(EditingTest, AHandlerMayDeleteTheEditedNode) {
    // The node is gone by the time the new text is assigned, so the tree must not write the answer
    // back through its old pointer.
    Tree->OnEdited = [this](TObject*, TTreeNode* Node, std::string& S) {
        Edited.push_back(S);
        Node->Delete();
        S = "gone";
    };
    Tree->SetSelected(Button);
    ASSERT_TRUE(Button->EditText());
    Type("Deleted");
    SendKey(Editor(), Qt::Key_Return, "\r");
    ProcessEvents();
    EXPECT_EQ(Edited, std::vector<std::string>{"Deleted"});
    EXPECT_EQ(Nodes->Count(), 1);
    EXPECT_EQ(Root->Count(), 0);
    EXPECT_FALSE(Tree->IsEditing());
}

TEST_F(EditingTest, AHandlerMayEmptyTheTree) {
    // Goes further than deleting the edited node: its parent and every other node vanish during
    // the edit. The edit here starts without a selection.
    Tree->OnEdited = [this](TObject*, TTreeNode*, std::string&) { Nodes->Clear(); };
    ASSERT_TRUE(Button->EditText());
    SendKey(Editor(), Qt::Key_Return, "\r");
    ProcessEvents();
    EXPECT_EQ(Nodes->Count(), 0);
}

TEST_F(EditingTest, AFailingOnEditedKeepsTheLabel) {
    // The text is changed before the throw. An answer from a handler that failed must not count,
    // so the label stays Button1 and not Half.
    Tree->OnEdited = [](TObject*, TTreeNode*, std::string& S) {
        S = "Half";
        throw Exception("rename refused");
    };
    ASSERT_TRUE(Button->EditText());
    Type("New");
    SendKey(Editor(), Qt::Key_Return, "\r");
    ProcessEvents();
    EXPECT_EQ(Errors, std::vector<std::string>{"rename refused"});
    EXPECT_EQ(Button->Text(), "Button1");
}

// --- keys, selection -------------------------------------------------------------

TEST_F(TreeTest, OnKeyPressSeesTypedCharactersAndMayDiscardThem) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "alpha");
    // The flag makes the asterisk matter: if the key got through, the tree would have a node to
    // open and would ask about it.
    Root->SetHasChildren(true);
    TTreeNode* Beta = Nodes->AddChild(nullptr, "beta");
    int Asked = 0;
    Tree->OnExpanding = [&](TObject*, TTreeNode*, bool&) { ++Asked; };
    std::vector<char> Keys;
    Tree->OnKeyPress = [&](TObject* Sender, char& Key) {
        EXPECT_EQ(Sender, Tree);
        Keys.push_back(Key);
        // Setting the character to zero discards the key before the tree acts on it.
        if (Key == '*' || Key == 'b')
            Key = '\0';
    };
    Tree->SetSelected(Root);
    SendKey(W, Qt::Key_Asterisk, "*");
    EXPECT_EQ(Asked, 0);
    EXPECT_FALSE(Root->Expanded());
    // A discarded letter does not reach the tree's keyboard search.
    SendKey(W, Qt::Key_B, "b");
    EXPECT_EQ(Tree->Selected(), Root);
    // The same letter without the discard now reaches the keyboard search and moves the selection
    // to beta, which shows that the handler was what stopped it before.
    Tree->OnKeyPress = [&](TObject*, char& Key) { Keys.push_back(Key); };
    SendKey(W, Qt::Key_B, "b");
    EXPECT_EQ(Tree->Selected(), Beta);
    // Keys without a character are not characters.
    SendKey(W, Qt::Key_Up);
    // Three characters for four keys: the arrow key has no text and does not reach the handler.
    EXPECT_EQ(Keys, (std::vector<char>{'*', 'b', 'b'}));
}

TEST_F(TreeTest, GainingFocusSelectsNothing) {
    Nodes->AddChild(nullptr, "Project1");
    Nodes->AddChild(nullptr, "Other");
    int Changes = 0;
    Tree->OnChange = [&](TObject*, TTreeNode*) { ++Changes; };
    ShowForm();
    // Qt's item views make the first item current when they gain the focus without one. The event
    // is sent directly as well as through setFocus, so the tree gets it whether or not the focus
    // really moves.
    QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(W, &In);
    W->setFocus(Qt::TabFocusReason);
    ProcessEvents();
    EXPECT_EQ(Tree->Selected(), nullptr);
    EXPECT_EQ(Changes, 0);
    // F2 with no selection edits nothing.
    int Gated = 0;
    // Editing in Qt starts from the current item, which need not be selected. The tree must go by
    // the selection instead, so the gate is not even asked.
    Tree->OnEditing = [&](TObject*, TTreeNode*, bool&) { ++Gated; };
    SendKey(W, Qt::Key_F2);
    EXPECT_EQ(Gated, 0);
}

TEST_F(TreeTest, OnChangeFollowsTheSelection) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    TTreeNode* A = Nodes->AddChild(Root, "A");
    TTreeNode* B = Nodes->AddChild(Root, "B");
    Root->SetExpanded(true);
    ProcessEvents();
    std::vector<TTreeNode*> Changes;
    Tree->OnChange = [&](TObject* Sender, TTreeNode* Node) {
        EXPECT_EQ(Sender, Tree);
        // The new selection must already be in force when the handler runs, so that a handler
        // reading Selected() and one reading Node agree.
        EXPECT_EQ(Tree->Selected(), Node);
        Changes.push_back(Node);
    };
    Tree->SetSelected(A);
    // Selecting the selected node again is no change and adds no entry.
    Tree->SetSelected(A);
    EXPECT_EQ(Changes, std::vector<TTreeNode*>{A});
    EXPECT_TRUE(A->Selected());
    Click(W->viewport(), W->visualItemRect(ItemOf(B)).center());
    EXPECT_EQ(Changes, (std::vector<TTreeNode*>{A, B}));
    EXPECT_EQ(Tree->Selected(), B);

    // Deleting the selected node moves the selection on, and says so.
    B->Delete();
    // The third report comes from the deletion. Which node Qt moves to is left open, as long as
    // the report and Selected() name the same one and there is one.
    ASSERT_EQ(Changes.size(), 3u);
    EXPECT_EQ(Changes[2], Tree->Selected());
    EXPECT_NE(Changes[2], nullptr);
    Changes.clear();
    Nodes->Clear();
    // Clearing the tree gives a single report with null, not one for each node the selection might
    // have passed through.
    EXPECT_EQ(Changes, std::vector<TTreeNode*>{nullptr});
    EXPECT_EQ(Tree->Selected(), nullptr);
}

TEST_F(TreeTest, RightClickSelectsTheNodeUnderTheMouseBeforeTheMenuOpens) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Project1");
    TTreeNode* A = Nodes->AddChild(Root, "A");
    TTreeNode* B = Nodes->AddChild(Root, "B");
    Nodes->AddChild(B, "B1");
    Root->SetExpanded(true);
    ProcessEvents();
    // Selection changes, popups and expansions go into one list, because the test is about their
    // order.
    std::vector<std::string> Events;
    Tree->OnChange = [&](TObject*, TTreeNode* Node) {
        Events.push_back("change:" + (Node ? Node->Text() : std::string("none")));
    };
    Form->PopupMenu1->OnPopup = [&](TObject*) {
        TTreeNode* Node = Tree->Selected();
        Events.push_back("popup:" + (Node ? Node->Text() : std::string("none")));
    };
    bool EditAsked = false;
    Tree->OnEditing = [&](TObject*, TTreeNode*, bool&) { EditAsked = true; };
    Tree->OnExpanding = [&](TObject*, TTreeNode*, bool&) { Events.push_back("expanding"); };
    Tree->SetSelected(A);
    // Drops the change caused by selecting A, which only sets the starting point.
    Events.clear();
    Tree->RightClickSelect = true;
    QWidget* Viewport = W->viewport();
    QMenu* Menu = Form->PopupMenu1->Menu();
    // The mouse's order on X: the press, the menu request, the release.
    auto RightClick = [&](const QPoint& At) {
        // The menu request comes while the button is still down, so the selection has to move on
        // the press. Waiting for the release would open the menu for the old node.
        SendMouse(Viewport, QEvent::MouseButtonPress, At, Qt::RightButton);
        SendContextMenu(Viewport, At);
        SendMouse(Viewport, QEvent::MouseButtonRelease, At, Qt::RightButton);
        ProcessEvents();
        EXPECT_TRUE(Menu->isVisible());
        // Closed again so that the next click meets the tree and not an open menu.
        Menu->hide();
    };
    const QRect OnB = W->visualItemRect(ItemOf(B));
    // The rows depend on each other. The first moves the selection from A to B, so the next three
    // report a popup only, and the last one goes back to A.
    struct {
        const char* What;
        QPoint At;
        std::vector<std::string> Expected;
        TTreeNode* SelectedAfter;
    } Cases[] = {
        {"an unselected node", OnB.center(), {"change:B", "popup:B"}, B},
        {"the selected node again", OnB.center(), {"popup:B"}, B},
        // On its expand button: selected, not opened.
        {"the button of a node",
         QPoint(OnB.left() - W->indentation() / 2, OnB.center().y()),
         {"popup:B"},
         B},
        {"empty space", QPoint(5, Viewport->height() - 3), {"popup:B"}, B},
        {"another node", W->visualItemRect(ItemOf(A)).center(), {"change:A", "popup:A"}, A},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        // Emptied for each row, so that Expected lists only what one click caused.
        Events.clear();
        RightClick(C.At);
        EXPECT_EQ(Events, C.Expected);
        EXPECT_EQ(Tree->Selected(), C.SelectedAfter);
    }
    EXPECT_FALSE(B->Expanded());
    EXPECT_FALSE(EditAsked) << "a right click never edits a label";
    EXPECT_FALSE(Tree->IsEditing());

    // Without RightClickSelect (the tree's default) the selection stays.
    Tree->RightClickSelect = false;
    // The last row left A selected. The click lands on B, yet the popup must still find A.
    Events.clear();
    RightClick(OnB.center());
    EXPECT_EQ(Events, std::vector<std::string>{"popup:A"});
}

TEST_F(TreeTest, DeletingTheOnlySelectedNodeReportsNoSelection) {
    TTreeNode* Only = Nodes->AddChild(nullptr, "Project1");
    std::vector<TTreeNode*> Changes;
    Tree->OnChange = [&](TObject*, TTreeNode* Node) { Changes.push_back(Node); };
    Tree->SetSelected(Only);
    Only->Delete();
    // The deleted node appears only as a pointer value to compare and is not followed. With no
    // other node to move to, the second report is null.
    EXPECT_EQ(Changes, (std::vector<TTreeNode*>{Only, nullptr}));
    EXPECT_EQ(Tree->Selected(), nullptr);
}

TEST_F(TreeTest, AnErrorInOnChangeGoesToTheErrorDisplay) {
    TTreeNode* Only = Nodes->AddChild(nullptr, "Project1");
    Tree->OnChange = [&](TObject*, TTreeNode*) { throw Exception("no editor"); };
    Tree->SetSelected(Only);
    EXPECT_EQ(Errors, std::vector<std::string>{"no editor"});
    // The selection stands although the handler threw: the error is reported but undoes nothing.
    EXPECT_EQ(Tree->Selected(), Only);
}

} // namespace

// Top-level nodes added during an update reach the widget in one batch at its
// end, as they were built; meanwhile the nodes already answer as a tree.
TEST_F(TreeTest, TopLevelNodesAddedInAnUpdateArriveWhole) {
    ShowForm();
    Nodes->AddChild(nullptr, "Before");
    TTreeNode* Root;
    {
        // The update lasts as long as this object, so the closing brace is what sends the nodes to
        // the widget.
        TTreeUpdate Update(Nodes);
        Root = Nodes->AddChild(nullptr, "Project1");
        TTreeNode* Unit1 = Nodes->AddChild(Root, "Unit1");
        TTreeNode* Form1 = Nodes->AddChild(Unit1, "Form1");
        // Set on a node without a widget item yet, so the flag has to be kept and applied on
        // arrival, as the button check after the block confirms.
        Form1->SetHasChildren(true);
        TTreeNode* Gone = Nodes->AddChild(nullptr, "Gone");
        // Expansion is remembered in the same way: the node answers as open now and its item is
        // opened when it arrives.
        Root->SetExpanded(true);
        EXPECT_TRUE(Root->Expanded());
        EXPECT_EQ(Form1->Level(), 2);
        EXPECT_EQ(Form1->Parent(), Unit1);
        EXPECT_EQ(Nodes->GetFirstNode()->GetNextSibling(), Root);
        EXPECT_EQ(Root->GetNextSibling(), Gone);
        // A waiting node can go before the widget has seen it, and the sibling link of the node
        // before it has to end there.
        Gone->Delete();
        EXPECT_EQ(Root->GetNextSibling(), nullptr);
        // Only Before is in the widget. Project1 is still held back with all that hangs under it.
        EXPECT_EQ(W->topLevelItemCount(), 1);
    }
    ASSERT_EQ(W->topLevelItemCount(), 2);
    QTreeWidgetItem* Item = W->topLevelItem(1);
    EXPECT_EQ(Item->text(0), "Project1");
    EXPECT_TRUE(Item->isExpanded());
    EXPECT_EQ(Item->child(0)->child(0)->text(0), "Form1");
    EXPECT_TRUE(ShowsButton(Root->getFirstChild()->getFirstChild()));
    // Before, Project1, Unit1 and Form1, with Gone left out.
    EXPECT_EQ(Nodes->Count(), 4);
}

TEST_F(TreeTest, ClearInAnUpdateDropsPendingNodes) {
    {
        TTreeUpdate Update(Nodes);
        Nodes->AddChild(Nodes->AddChild(nullptr, "Project1"), "Unit1");
        // Has to drop the waiting nodes as well as the shown ones. Otherwise the end of the update
        // would put them into an empty tree.
        Nodes->Clear();
        EXPECT_EQ(Nodes->GetFirstNode(), nullptr);
    }
    EXPECT_EQ(W->topLevelItemCount(), 0);
    EXPECT_EQ(Nodes->Count(), 0);
}

namespace {

// Every node's sibling step and depth against the widget's own lists, and each
// node with data found through the index; the pending top-level nodes follow
// the widget's.
void ExpectStepsAndIndexAgree(TTreeView* Tree, const std::vector<TTreeNode*>& Top) {
    // Calls itself for each child with the level one higher, so the expected depth is counted on
    // the way down and not taken from the nodes.
    std::function<void(TTreeNode*, int)> Check = [&](TTreeNode* Node, int Level) {
        EXPECT_EQ(Node->Level(), Level) << Node->Text();
        if (Node->Data() != nullptr) {
            bool Found = false;
            // FindData gives one node for a datum and NextWithData leads through the others that
            // share it. The node has to turn up somewhere on that chain, at no fixed place.
            for (TTreeNode* Each = Tree->Items()->FindData(Node->Data()); Each;
                 Each = Each->NextWithData())
                Found = Found || Each == Node;
            EXPECT_TRUE(Found) << Node->Text();
        }
        EXPECT_EQ(Node->getFirstChild(), Node->Count() > 0 ? Node->Item(0) : nullptr);
        for (int I = 0; I < Node->Count(); ++I) {
            TTreeNode* Child = Node->Item(I);
            // The last child must answer null, so a link left pointing at a deleted neighbour
            // would show here.
            EXPECT_EQ(Child->GetNextSibling(), I + 1 < Node->Count() ? Node->Item(I + 1) : nullptr)
                << Child->Text();
            EXPECT_TRUE(Child->IsWithin(Node));
            EXPECT_FALSE(Node->IsWithin(Child));
            Check(Child, Level + 1);
        }
    };
    // Top has to be the complete list of top-level nodes in order, because the first and last
    // links are compared with its ends.
    EXPECT_EQ(Tree->Items()->GetFirstNode(), Top.empty() ? nullptr : Top.front());
    for (std::size_t I = 0; I < Top.size(); ++I) {
        EXPECT_EQ(Top[I]->GetNextSibling(), I + 1 < Top.size() ? Top[I + 1] : nullptr);
        Check(Top[I], 0);
    }
}

} // namespace

// Children added during an update under nodes the widget shows wait and
// arrive at its end, after the children already there; meanwhile the nodes
// answer as a tree, and deleting them, their parent or its children, or the
// whole tree leaves nothing behind.
TEST_F(TreeTest, ChildrenAddedUnderShownNodesInAnUpdateArriveWhole) {
    ShowForm();
    // The values stay unset since only the addresses are used, one for each node that carries
    // data.
    int Data[8];
    TTreeNode* Root = Nodes->AddChildObject(nullptr, "Form1", &Data[0]);
    TTreeNode* Old = Nodes->AddChildObject(Root, "Old", &Data[1]);
    TTreeNode* Other = Nodes->AddChild(nullptr, "Other");
    TTreeNode* Emptied = Nodes->AddChild(nullptr, "Emptied");
    TTreeNode* Outer = Nodes->AddChild(nullptr, "Outer");
    TTreeNode* Inner = Nodes->AddChild(Outer, "Inner");
    Nodes->AddChild(Emptied, "Shown");
    Root->SetExpanded(true);
    TTreeNode *A, *D;
    {
        TTreeUpdate Update(Nodes);
        A = Nodes->AddChildObject(Root, "A", &Data[2]);
        TTreeNode* Grand = Nodes->AddChildObject(A, "Grand", &Data[3]);
        TTreeNode* B = Nodes->AddChildObject(Root, "B", &Data[4]);
        A->SetExpanded(true);
        // Counts both kinds of children: Old, which the widget shows, and A and B, which are
        // waiting.
        EXPECT_EQ(Root->Count(), 3);
        EXPECT_EQ(Root->Item(1), A);
        // The link goes from a shown node to a waiting one, across the border between the two
        // kinds.
        EXPECT_EQ(Old->GetNextSibling(), A);
        EXPECT_EQ(A->Parent(), Root);
        EXPECT_EQ(Grand->Parent(), A);
        EXPECT_EQ(Grand->Level(), 2);
        EXPECT_TRUE(Grand->IsWithin(Root));
        EXPECT_TRUE(A->Expanded());
        EXPECT_EQ(Nodes->FindData(&Data[3]), Grand);
        // The widget still has Old alone, while the nodes already answer three.
        EXPECT_EQ(W->topLevelItem(0)->childCount(), 1);
        ExpectStepsAndIndexAgree(Tree, {Root, Other, Emptied, Outer});

        B->Delete(); // a waiting child, the last
        EXPECT_EQ(Root->Count(), 2);
        EXPECT_EQ(A->GetNextSibling(), nullptr);
        EXPECT_EQ(Nodes->FindData(&Data[4]), nullptr);
        // B was the last child, so the end of the list has to step back to A. Otherwise D would be
        // linked behind a deleted node.
        D = Nodes->AddChildObject(Root, "D", &Data[5]);
        EXPECT_EQ(A->GetNextSibling(), D);

        // A parent deleted, one emptied beside a shown child, and one going
        // with the node above it, each with children waiting.
        Nodes->AddChildObject(Other, "Waits", &Data[6]);
        // The waiting child has no item that the widget could delete along with the parent's, so
        // the nodes have to take it out of the index themselves.
        Other->Delete();
        Nodes->AddChildObject(Emptied, "Waits too", &Data[7]);
        EXPECT_EQ(Emptied->Count(), 2);
        Emptied->DeleteChildren();
        EXPECT_EQ(Emptied->Count(), 0);
        EXPECT_FALSE(Emptied->HasChildren());
        // Data[6] is free again after Other went and is used a second time. The check below
        // therefore covers both nodes that carried it.
        Nodes->AddChildObject(Inner, "Waits below", &Data[6]);
        Outer->Delete();
        EXPECT_EQ(Nodes->FindData(&Data[6]), nullptr);
        EXPECT_EQ(Nodes->FindData(&Data[7]), nullptr);
        // Left are Root, Old, A, Grand, D and Emptied.
        EXPECT_EQ(Nodes->Count(), 6);
    }
    QTreeWidgetItem* Item = W->topLevelItem(0);
    ASSERT_EQ(Item->childCount(), 3);
    EXPECT_EQ(Item->child(1)->text(0), "A");
    EXPECT_EQ(Item->child(2)->text(0), "D");
    EXPECT_EQ(Item->child(1)->child(0)->text(0), "Grand");
    EXPECT_TRUE(Item->child(1)->isExpanded());
    EXPECT_EQ(Emptied->Count(), 0);
    ExpectStepsAndIndexAgree(Tree, {Root, Emptied});

    {
        TTreeUpdate Update(Nodes);
        // D has been in the widget since the last update, so this child waits under a shown node
        // when the whole tree is cleared.
        Nodes->AddChildObject(D, "Pending", &Data[6]);
        Nodes->Clear();
        EXPECT_EQ(Nodes->Count(), 0);
    }
    EXPECT_EQ(W->topLevelItemCount(), 0);
    EXPECT_EQ(Nodes->FindData(&Data[6]), nullptr);
}

// Sibling steps, depths and the data index stay true however nodes go: one
// deleted in the middle, first or last, children emptied, nodes pending in an
// update deleted before it ends, the whole tree cleared.
TEST_F(TreeTest, SiblingStepsAndTheDataIndexFollowEveryRemoval) {
    int Data[12];
    std::vector<TTreeNode*> Top;
    Top.push_back(Nodes->AddChildObject(nullptr, "A", &Data[0]));
    std::vector<TTreeNode*> Kids;
    // K1 to K5 take Data[1] to Data[5], so Kids[2] is K3 with Data[3].
    for (int I = 1; I <= 5; ++I)
        Kids.push_back(Nodes->AddChildObject(Top[0], "K" + std::to_string(I), &Data[I]));
    // A deep chain, for the climbs.
    TTreeNode* Deep = Kids[2];
    for (int I = 0; I < 40; ++I)
        Deep = Nodes->AddChild(Deep, "D" + std::to_string(I));
    // Kids[2] is at level 1 and forty nodes follow one below the other, so the deepest is at level
    // 41.
    EXPECT_EQ(Deep->Level(), 41);
    EXPECT_TRUE(Deep->IsWithin(Top[0]));
    EXPECT_TRUE(Deep->IsWithin(Kids[2]));
    EXPECT_FALSE(Deep->IsWithin(Kids[1]));
    // Two nodes with one datum.
    TTreeNode* Twin = Nodes->AddChildObject(Kids[0], "Twin", &Data[3]);
    // Twin shares Data[3] with K3 but hangs under K1, so the index has to give two nodes from
    // different branches for that datum.
    ExpectStepsAndIndexAgree(Tree, Top);

    Kids[1]->Delete(); // the middle
    // Twin goes along with K1. From then on Data[3] must lead to K3 alone, with no next node on
    // the chain.
    Kids[0]->Delete(); // the first, with the twin under it
    Kids[4]->Delete(); // the last
    (void)Twin;
    EXPECT_EQ(Nodes->FindData(&Data[1]), nullptr);
    EXPECT_EQ(Nodes->FindData(&Data[5]), nullptr);
    EXPECT_EQ(Nodes->FindData(&Data[3]), Kids[2]);
    EXPECT_EQ(Kids[2]->NextWithData(), nullptr);
    // K1 and K2 are gone, so Item(0) is K3. Giving it new data has to take it off the chain of
    // Data[3] and put it on that of Data[9].
    Top[0]->Item(0)->SetData(&Data[9]);
    EXPECT_EQ(Nodes->FindData(&Data[3]), nullptr);
    EXPECT_EQ(Nodes->FindData(&Data[9]), Kids[2]);
    ExpectStepsAndIndexAgree(Tree, Top);

    // Removes the forty-node chain below K3 in one call, while K3 stays with its own data.
    Kids[2]->DeleteChildren();
    ExpectStepsAndIndexAgree(Tree, Top);

    {
        TTreeUpdate Update(Nodes);
        // P6 to P9 wait at the top level behind A. P9 gets Data[9], which K3 already has, so a
        // shown node and a waiting one share a datum.
        for (int I = 6; I <= 9; ++I)
            Top.push_back(Nodes->AddChildObject(nullptr, "P" + std::to_string(I), &Data[I]));
        Nodes->AddChildObject(Top[2], "Under", &Data[10]);
        Top[2]->Delete(); // pending, in the middle
        Top.erase(Top.begin() + 2);
        EXPECT_EQ(Nodes->FindData(&Data[10]), nullptr);
        // With P7 out of the list, Top[1] is P6 and Top[2] is P8, which must now be neighbours.
        EXPECT_EQ(Top[1]->GetNextSibling(), Top[2]);
    }
    ExpectStepsAndIndexAgree(Tree, Top);

    {
        TTreeUpdate Update(Nodes);
        Nodes->AddChildObject(nullptr, "Pending", &Data[11]);
        Nodes->Clear();
    }
    EXPECT_EQ(Nodes->Count(), 0);
    for (int& Each : Data)
        EXPECT_EQ(Nodes->FindData(&Each), nullptr);
    // The tree is whole again after a Clear.
    Top = {Nodes->AddChildObject(nullptr, "New", &Data[0])};
    // Builds on an emptied tree, where links or index entries kept from before the Clear would
    // come to light.
    Nodes->AddChildObject(Top[0], "Child", &Data[1]);
    ExpectStepsAndIndexAgree(Tree, Top);
}

// Making a node visible scrolls to it once the event loop turns, however many
// nodes asked meanwhile; a node closed before then is not opened again.
TEST_F(TreeTest, MakeVisibleScrollsWhenTheEventLoopTurns) {
    ShowForm();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
    std::vector<TTreeNode*> Added;
    for (int I = 0; I < 300; ++I)
        Added.push_back(Nodes->AddChild(Root, "Button" + std::to_string(I)));
    Root->SetExpanded(true);
    ProcessEvents();
    // Three hundred requests before one turn of the loop. The last one counts, so the view ends at
    // the last button and the first is out of sight.
    for (TTreeNode* Each : Added)
        Each->MakeVisible();
    ProcessEvents();
    QRect Shown = W->viewport()->rect();
    EXPECT_TRUE(Shown.intersects(W->visualItemRect(ItemOf(Added.back()))));
    EXPECT_FALSE(Shown.intersects(W->visualItemRect(ItemOf(Added.front()))));

    TTreeNode* Inner = Nodes->AddChild(Added.front(), "Inner");
    Inner->MakeVisible();
    // Opening happens at once, in the call itself. Only the scrolling waits for the loop.
    EXPECT_TRUE(Added.front()->Expanded());
    // Qt's scrollTo opens the closed parents of its target, so the delayed scroll has to notice
    // that the node was closed meanwhile.
    Added.front()->SetExpanded(false);
    ProcessEvents();
    EXPECT_FALSE(Added.front()->Expanded());
}

// Many nodes with neighbouring data (addresses side by side, or small numbers
// as the designer's handles are), deleted in an order unlike the one they came
// in: each is found until it goes, and none after.
TEST_F(TreeTest, DataIndexHoldsThroughManyDeletions) {
    // Supplies 3000 addresses side by side. The integers themselves are not read.
    std::vector<int> Storage(3000);
    for (bool Numbers : {false, true}) {
        SCOPED_TRACE(Numbers ? "small numbers" : "neighbouring addresses");
        // The small numbers start at 1, because 0 would be a null pointer, which stands for a node
        // without data.
        std::vector<void*> Data;
        for (std::size_t I = 0; I < Storage.size(); ++I)
            Data.push_back(Numbers ? reinterpret_cast<void*>(std::uintptr_t(I + 1)) : &Storage[I]);
        // The second round starts from an empty tree, so no data from the first can be found.
        Nodes->Clear();
        TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
        std::vector<TTreeNode*> Made;
        for (void* Each : Data)
            Made.push_back(Nodes->AddChildObject(Root, "N", Each));
        std::vector<bool> Gone(Data.size(), false);
        // Deletes each seventh, then each third, then each second node, skipping those already
        // gone. Of 3000, the 857 whose index divides by none of the three remain.
        for (std::size_t Step : {7u, 3u, 2u}) {
            for (std::size_t I = 0; I < Data.size(); I += Step)
                if (!Gone[I]) {
                    Made[I]->Delete();
                    Gone[I] = true;
                }
            // Looks up all data after each round, since a removal could damage the entry of a
            // neighbour as well as its own. Gone is asked first, so a deleted node's pointer is
            // not expected.
            for (std::size_t I = 0; I < Data.size(); ++I)
                ASSERT_EQ(Nodes->FindData(Data[I]), Gone[I] ? nullptr : Made[I]) << I;
        }
        // What is left is still in order.
        TTreeNode* Expected = nullptr;
        // Goes backwards so that Expected is the next survivor at each step. It begins as null for
        // the last node and ends as the first child.
        for (std::size_t I = Data.size(); I-- > 0;)
            if (!Gone[I]) {
                EXPECT_EQ(Made[I]->GetNextSibling(), Expected);
                Expected = Made[I];
            }
        EXPECT_EQ(Root->getFirstChild(), Expected);
    }
}

namespace {

// A subtree going beside one that stays, every node's datum shared with
// others on both sides; what is deleted and how.
struct GoingCase {
    // Also used as the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    const char* Name;
    bool Children;   // DeleteChildren of the going part's top, else its Delete
    int Going;       // nodes below the going part's top
    int TopChildren; // of them, the top's own children
    int Staying;     // nodes in the part that stays
};

// Data and Next run through the whole test: both parts draw from one ring of data, which is how
// nodes that go and nodes that stay come to share.
class SubtreeGoingTest : public TreeTest, public ::testing::WithParamInterface<GoingCase> {
public:
    // Count nodes under Parent: TopChildren of them its own, the rest spread
    // below those. Each takes the next datum in turn.
    void Grow(TTreeNode* Parent, int Count, int TopChildren, std::vector<TTreeNode*>& Made) {
        // With Count 12 and TopChildren 3, three nodes go directly under Parent and the other nine
        // are dealt out in turn, three to each. A Count below TopChildren, such as 4 against 10,
        // gives four direct children and nothing below them. TopChildren must be at least 1 when
        // there are nodes to spread.
        std::vector<TTreeNode*> Tops;
        for (int I = 0; I < TopChildren && I < Count; ++I)
            Tops.push_back(Add(Parent, Made));
        for (int I = TopChildren; I < Count; ++I)
            Add(Tops[std::size_t(I) % Tops.size()], Made);
    }
    TTreeNode* Add(TTreeNode* Parent, std::vector<TTreeNode*>& Made) {
        // Wraps round after the last datum, so in a part of 3000 nodes each of the 97 data belongs
        // to about 31 of them.
        void* Datum = &Data[Next++ % Data.size()];
        Made.push_back(Nodes->AddChildObject(Parent, "N" + std::to_string(Next), Datum));
        return Made.back();
    }
    // The nodes the index gives for each datum are exactly the expected ones.
    void ExpectIndexHolds(const std::vector<TTreeNode*>& Alive) {
        // Sets, because the order along a chain is not fixed. Each node in Alive has to carry
        // data, or it would be filed under null and not be compared.
        std::map<void*, std::set<TTreeNode*>> Expected;
        for (TTreeNode* Each : Alive)
            Expected[Each->Data()].insert(Each);
        for (int& Each : Data) {
            std::set<TTreeNode*> Found;
            // A node met twice fails the insert and ends the walk, so a chain that runs in a
            // circle stops the check instead of hanging it.
            for (TTreeNode* N = Nodes->FindData(&Each); N; N = N->NextWithData())
                ASSERT_TRUE(Found.insert(N).second) << "a node twice in a chain";
            // A datum that no living node has gets an empty set here, so the index must find
            // nothing for it.
            EXPECT_EQ(Found, Expected[&Each]);
        }
    }

    std::vector<int> Data = std::vector<int>(97);
    std::size_t Next = 0;
};

} // namespace

// However large either part, the index names exactly the nodes that stay,
// those sharing a datum with the nodes gone included; sibling steps and
// depths stay true, and nodes added afterwards are found.
TEST_P(SubtreeGoingTest, TheIndexKeepsExactlyTheNodesThatStay) {
    const GoingCase& Case = GetParam();
    TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
    std::vector<TTreeNode*> Alive{};
    // Takes Data[0], the same datum Top gets below, so Top shares its entry with a node outside
    // its own subtree.
    TTreeNode* Before = Add(Root, Alive);
    std::vector<TTreeNode*> Gone;
    TTreeNode* Top = Nodes->AddChildObject(Root, "Top", &Data[0]);
    Grow(Top, Case.Going, Case.TopChildren, Gone);
    // Added after Top, which places the part that goes between two nodes that stay.
    TTreeNode* Keep = Add(Root, Alive);
    Grow(Keep, Case.Staying, 10, Alive);
    Root->SetExpanded(true);
    Top->SetExpanded(true);
    ShowForm();

    if (Case.Children) {
        // DeleteChildren leaves Top itself, with its data, so it counts among the living from here
        // on.
        Alive.push_back(Top);
        Top->DeleteChildren();
        EXPECT_EQ(Top->Count(), 0);
        EXPECT_FALSE(Top->HasChildren());
    } else {
        Top->Delete();
        EXPECT_EQ(Before->GetNextSibling(), Keep);
    }
    // The one extra node is Root, which has no data and is not in Alive.
    EXPECT_EQ(Nodes->Count(), int(Alive.size()) + 1);
    ExpectStepsAndIndexAgree(Tree, {Root});
    ExpectIndexHolds(Alive);

    // The index takes new nodes as before.
    Add(Keep, Alive);
    // Top can take a new child only if it is still there. After Delete, the new node goes under
    // Root instead.
    Add(Case.Children ? Top : Root, Alive);
    ExpectIndexHolds(Alive);
    ExpectStepsAndIndexAgree(Tree, {Root});
}

// The sizes set a large part going against few nodes staying, the reverse, and both large, with
// the going nodes under few or many direct children, so that no one way of removal suits every
// row.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SubtreeGoingTest,
    ::testing::Values(GoingCase{"SmallGoingBigStaying", false, 12, 3, 3000},
                      GoingCase{"BigGoingFewStaying", false, 3000, 3, 4},
                      GoingCase{"BothBig", false, 3000, 300, 3000},
                      GoingCase{"FewChildrenBigGoingFewStaying", true, 3000, 1, 4},
                      GoingCase{"ManyChildrenBigGoingFewStaying", true, 3000, 300, 4},
                      GoingCase{"FewChildrenBothBig", true, 3000, 8, 3000},
                      GoingCase{"ManyChildrenSmallGoing", true, 40, 20, 3000}),
    [](const ::testing::TestParamInfo<GoingCase>& Info) { return std::string(Info.param.Name); });

// Emptying a node whose children hold the current item moves the selection
// where Qt's removal puts it; a selection handler that then deletes most of
// the tree leaves the index true.
TEST_F(TreeTest, AHandlerDeletingNodesWhileASubtreeGoesLeavesTheIndexTrue) {
    std::vector<int> Data(50);
    TTreeNode* Root = Nodes->AddChild(nullptr, "Form1");
    TTreeNode* Top = Nodes->AddChildObject(Root, "Top", &Data[0]);
    TTreeNode* Keep = Nodes->AddChildObject(Root, "Keep", &Data[1]);
    std::vector<TTreeNode*> Under;
    // Each of these gets 500 children below. Their data run through all 50, so the nodes under Top
    // and those under Keep share every datum.
    for (int I = 0; I < 4; ++I)
        Under.push_back(Nodes->AddChildObject(Top, "U" + std::to_string(I), &Data[2 + I]));
    for (int I = 0; I < 2000; ++I)
        Nodes->AddChildObject(Under[std::size_t(I) % 4], "D", &Data[std::size_t(I) % 50]);
    for (int I = 0; I < 2000; ++I)
        Nodes->AddChildObject(Keep, "K", &Data[std::size_t(I) % 50]);
    Root->SetExpanded(true);
    Top->SetExpanded(true);
    ShowForm();
    // The selection sits inside the part about to go, so removing it makes Qt move the selection
    // and calls the handler in the middle of the removal.
    Tree->SetSelected(Under[2]);
    std::vector<TTreeNode*> Changes;
    Tree->OnChange = [&](TObject*, TTreeNode* Node) {
        Changes.push_back(Node);
        // Runs while Top is being emptied and takes 2000 more nodes out of the same index. Setting
        // Keep to null makes later reports leave it alone.
        if (Keep != nullptr) {
            Keep->DeleteChildren();
            Keep = nullptr;
        }
    };
    Top->DeleteChildren();
    ASSERT_FALSE(Changes.empty());
    EXPECT_EQ(Changes.back(), Top);
    EXPECT_EQ(Tree->Selected(), Top);
    // Root, Top and Keep are all that is left.
    EXPECT_EQ(Nodes->Count(), 3);
    for (int& Each : Data) {
        TTreeNode* Found = Nodes->FindData(&Each);
        // Only Top and Keep still have data, one node each. The other nodes that shared Data[0] or
        // Data[1] are gone, so neither chain may go on.
        const bool Stays = &Each == &Data[0] || &Each == &Data[1];
        EXPECT_EQ(Found != nullptr, Stays);
        if (Found != nullptr) {
            EXPECT_EQ(Found->NextWithData(), nullptr);
        }
    }
}

// Nodes waiting in an update to be expanded once shown may go with a subtree
// before they arrive: the update's end expands only those that stay.
TEST_F(TreeTest, PendingExpansionsGoWithTheirSubtree) {
    int Data[4];
    {
        TTreeUpdate Update(Nodes);
        TTreeNode* Top = Nodes->AddChildObject(nullptr, "Top", &Data[0]);
        TTreeNode* Stays = Nodes->AddChildObject(Top, "Stays", &Data[1]);
        TTreeNode* Goes = Nodes->AddChildObject(Top, "Goes", &Data[2]);
        TTreeNode* Inner = Nodes->AddChildObject(Goes, "Inner", &Data[3]);
        // A leaf under each node to be opened gives the expansion something to show.
        Nodes->AddChild(Inner, "Leaf");
        Nodes->AddChild(Stays, "Leaf");
        Top->SetExpanded(true);
        Stays->SetExpanded(true);
        // Opened before its parent Goes, so two waiting expansions, one below the other, leave
        // with the same subtree.
        Inner->SetExpanded(true);
        Goes->SetExpanded(true);
        // The end of the update must not touch the expansions noted for Goes and Inner, whose
        // nodes no longer exist.
        Goes->Delete();
        EXPECT_EQ(Nodes->FindData(&Data[3]), nullptr);
    }
    TTreeNode* Top = Nodes->GetFirstNode();
    ASSERT_NE(Top, nullptr);
    EXPECT_TRUE(Top->Expanded());
    EXPECT_TRUE(Top->getFirstChild()->Expanded());
    EXPECT_EQ(Top->Count(), 1);
    // Top, Stays and the leaf below it.
    EXPECT_EQ(Nodes->Count(), 3);
    {
        TTreeUpdate Update(Nodes);
        TTreeNode* Other = Nodes->AddChildObject(nullptr, "Other", &Data[2]);
        TTreeNode* Child = Nodes->AddChild(Other, "Child");
        Nodes->AddChild(Child, "Leaf");
        Child->SetExpanded(true);
        // Here the parent stays and only its children go, so the expansion waiting for Child has
        // to be dropped by this path too.
        Other->DeleteChildren();
    }
    // Other is the one node added to the three from before.
    EXPECT_EQ(Nodes->Count(), 4);
    EXPECT_EQ(Nodes->FindData(&Data[2])->Text(), "Other");
}
