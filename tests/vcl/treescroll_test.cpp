// The tree's horizontal scrolling: its one column reaches the widest visible
// label, so that nodes deeper than the window is wide can be scrolled to.
#include "explorerform.h"
#include "tests/vcl/events.h"
#include "vcl/treewidget.h"

#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Fixture that shows a fresh explorer form for each test and keeps shortcuts to its tree view and
// the Qt widget beneath it. Tests change nodes through Tree, let ProcessEvents run, then measure
// W.
class TreeScrollTest : public ::testing::Test {
public:
    void SetUp() override {
        Form = new TExplorerForm(nullptr);
        Tree = Form->TreeView1;
        W = Tree->Widget();
        // The form has to be shown and its events processed before a test starts, since the tests
        // compare the column with the viewport's laid out width.
        Form->Show();
        ProcessEvents();
    }
    void TearDown() override { TComponent::Free(Form); }

    // A chain of Depth nodes under a root, the last one named Last; returns them.
    std::vector<TTreeNode*> Chain(int Depth, const std::string& Last = "Deepest") {
        // The index in the returned vector equals the depth: Chain(16) gives 17 nodes, with Root
        // at 0, Level8 at 8 and Deepest at 16.
        std::vector<TTreeNode*> Made{Tree->Items()->AddChild(nullptr, "Root")};
        for (int I = 1; I <= Depth; ++I)
            Made.push_back(Tree->Items()->AddChild(
                Made.back(), I == Depth ? Last : "Level" + std::to_string(I)));
        return Made;
    }
    void ExpandAll(const std::vector<TTreeNode*>& Nodes) {
        for (TTreeNode* N : Nodes)
            N->SetExpanded(true);
        ProcessEvents();
    }
    // The item of a node, found by its text.
    QTreeWidgetItem* Item(const std::string& Text) {
        // The search is recursive and ignores expansion, so it also finds items under collapsed
        // parents. With equal texts the first match wins; without a match the result is null,
        // which LabelEnd must not be given.
        auto Found =
            W->findItems(QString::fromStdString(Text), Qt::MatchExactly | Qt::MatchRecursive);
        return Found.isEmpty() ? nullptr : Found.first();
    }
    // Where the label's text ends in the column, as the item delegate lays it out.
    int LabelEnd(QTreeWidgetItem* I) {
        // A top level item already counts as level 1, as its label stands one indentation in, past
        // the expand button. Deepest in Chain(16) is at level 17, so its label ends at 17
        // indentations plus its text width.
        int Level = 1;
        for (QTreeWidgetItem* P = I->parent(); P != nullptr; P = P->parent())
            ++Level;
        return Level * W->indentation() + W->fontMetrics().horizontalAdvance(I->text(0));
    }
    int Column() { return W->header()->sectionSize(0); }

    TExplorerForm* Form;
    TTreeView* Tree;
    QTreeWidget* W;
};

TEST_F(TreeScrollTest, ShallowTreesFillTheViewportWithoutScrolling) {
    ExpandAll(Chain(2));
    EXPECT_EQ(Column(), W->viewport()->width());
    EXPECT_EQ(W->horizontalScrollBar()->maximum(), 0);
}

TEST_F(TreeScrollTest, TheColumnReachesTheWidestVisibleLabel) {
    std::vector<TTreeNode*> Nodes = Chain(16);
    ProcessEvents();
    // Collapsed, the deep labels are not visible and take no room.
    EXPECT_EQ(Column(), W->viewport()->width());
    ExpandAll(Nodes);
    QTreeWidgetItem* Deepest = Item("Deepest");
    ASSERT_NE(Deepest, nullptr);
    EXPECT_GT(LabelEnd(Deepest), W->viewport()->width());
    EXPECT_GE(Column(), LabelEnd(Deepest));
    // The upper bound leaves 16 pixels for margins around the text, so a column that is merely
    // very wide fails too.
    EXPECT_LE(Column(), LabelEnd(Deepest) + 16);
    EXPECT_GT(W->horizontalScrollBar()->maximum(), 0);
    // A longer text widens it, a collapse gives the room back.
    Nodes.back()->SetText("DeepestOfAllTheNodesWithAVeryLongNameIndeed");
    ProcessEvents();
    EXPECT_GE(Column(), LabelEnd(Deepest));
    // Level8 itself stays visible while Level9 and what is below it disappear. The column must
    // therefore fall back between these two label ends.
    Nodes[8]->SetExpanded(false);
    ProcessEvents();
    EXPECT_GE(Column(), LabelEnd(Item("Level8")));
    EXPECT_LT(Column(), LabelEnd(Item("Level9")));
    Nodes[0]->SetExpanded(false);
    ProcessEvents();
    EXPECT_EQ(Column(), W->viewport()->width());
}

TEST_F(TreeScrollTest, TheWidthShrinksWhenTheWidestLabelGoesOrIsRenamed) {
    std::vector<TTreeNode*> Nodes = Chain(16);
    // Side sits at depth 11 with a short text, well left of Deepest at depth 16, so it never
    // decides the width.
    TTreeNode* Side = Tree->Items()->AddChild(Nodes[10], "Side");
    ExpandAll(Nodes);
    const int Full = Column();
    EXPECT_GE(Full, LabelEnd(Item("Deepest")));
    // Another label going changes nothing.
    Side->Delete();
    ProcessEvents();
    EXPECT_EQ(Column(), Full);
    // The widest gone, then the next renamed shorter: the next widest decides.
    Nodes[16]->Delete();
    ProcessEvents();
    EXPECT_LT(Column(), Full);
    EXPECT_GE(Column(), LabelEnd(Item("Level15")));
    EXPECT_LT(Column(), LabelEnd(Item("Level15")) + W->indentation());
    // The renamed node ends at 16 indentations plus one letter, Level14 at 15 indentations plus
    // its whole text. Either may be the wider, depending on font and indentation, so the upper
    // bound grants one extra indentation.
    Nodes[15]->SetText("L");
    ProcessEvents();
    EXPECT_GE(Column(), LabelEnd(Item("Level14")));
    EXPECT_LT(Column(), LabelEnd(Item("Level14")) + W->indentation());
}

TEST_F(TreeScrollTest, ADeepNodeMadeVisibleIsScrolledToSideways) {
    std::vector<TTreeNode*> Nodes = Chain(16);
    ProcessEvents();
    // Nothing has expanded the chain here, so this call has to open the ancestors as well as
    // scroll.
    Nodes.back()->MakeVisible();
    ProcessEvents();
    QTreeWidgetItem* Deepest = Item("Deepest");
    QRect R = W->visualItemRect(Deepest);
    // The label and its expand button's place are in view.
    EXPECT_TRUE(W->viewport()->rect().contains(R.topLeft() - QPoint(W->indentation(), 0)))
        << R.left();
    // The rectangle is in viewport coordinates, so a point just inside its corner can be hit
    // tested directly.
    EXPECT_EQ(W->itemAt(R.topLeft() + QPoint(2, 2)), Deepest);
    EXPECT_GT(W->horizontalScrollBar()->value(), 0);
    // Back at the root, the tree scrolls back to its left edge.
    Nodes.front()->MakeVisible();
    ProcessEvents();
    EXPECT_EQ(W->horizontalScrollBar()->value(), 0);
}

TEST_F(TreeScrollTest, NodesBuiltAndRemovedInBulkKeepTheWidthExact) {
    TTreeNode* Root = Tree->Items()->AddChild(nullptr, "Root");
    Tree->Items()->BeginUpdate();
    TTreeNode* Parent = Root;
    for (int I = 1; I <= 20; ++I)
        Parent = Tree->Items()->AddChild(Parent, "Node" + std::to_string(I));
    Tree->Items()->EndUpdate();
    // Each node has at most one child, so following the first child visits the whole chain from
    // Root to Node20.
    for (TTreeNode* N = Root; N != nullptr; N = N->getFirstChild())
        N->SetExpanded(true);
    ProcessEvents();
    EXPECT_GE(Column(), LabelEnd(Item("Node20")));
    Root->DeleteChildren();
    ProcessEvents();
    EXPECT_EQ(Column(), W->viewport()->width());
    EXPECT_EQ(W->horizontalScrollBar()->maximum(), 0);
}

// The branch lines a paint draws: where, and what each stands for.
class BranchRecorder : public QProxyStyle {
public:
    // QProxyStyle takes ownership of its base style, so each recorder creates one of its own.
    // Naming the style keeps both trees on the same drawing code.
    BranchRecorder() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}
    using Branch = std::tuple<int, int, int>; // left, top, structural state
    void drawPrimitive(PrimitiveElement E, const QStyleOption* O, QPainter* P,
                       const QWidget* W) const override {
        // Just the flags that describe the tree's structure are kept. Others, such as focus or
        // hover, may differ between the two widgets without changing which lines belong there.
        if (E == PE_IndicatorBranch)
            Drawn.push_back(
                {O->rect.left(), O->rect.top(),
                 int(O->state & (State_Item | State_Sibling | State_Children | State_Open))});
        QProxyStyle::drawPrimitive(E, O, P, W);
    }
    // Mutable because drawPrimitive is const in QStyle.
    mutable std::vector<Branch> Drawn;
};

TEST_F(TreeScrollTest, DeepRowsDrawTheBranchLinesInViewAsQtDoes) {
    // A chain 60 deep with a sibling at every fifth level, open to the end,
    // beside a bare Qt tree of the same shape, size, column and scroll.
    QTreeWidget Bare;
    Bare.setColumnCount(1);
    Bare.setHeaderHidden(true);
    Bare.setUniformRowHeights(true);
    Bare.setIndentation(W->indentation());
    // A stretched last section would follow the viewport's width instead of keeping the size set
    // further down.
    Bare.header()->setStretchLastSection(false);
    // Scrolling by pixels makes equal scroll bar values mean equal shifts in both trees.
    Bare.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Bare.setIconSize(QSize(0, 0));
    Bare.setFrameShape(W->frameShape());
    Bare.resize(W->size());
    TTreeNode* Node = Tree->Items()->AddChild(nullptr, "Root");
    // This local hides the fixture's Item method for the rest of the test.
    auto* Item = new QTreeWidgetItem(&Bare, QStringList{QStringLiteral("Root")});
    for (int I = 1; I <= 60; ++I) {
        Node->SetExpanded(true);
        TTreeNode* Next = Tree->Items()->AddChild(Node, "L" + std::to_string(I));
        auto* NextItem = new QTreeWidgetItem(Item, QStringList{QStringLiteral("L%1").arg(I)});
        Item->setExpanded(true);
        // S5 follows L5 under L4, so a vertical line must run past all rows below L5 until S5. At
        // the bottom the rows read L60, S60, S55 and so on up to S5.
        if (I % 5 == 0) {
            Tree->Items()->AddChild(Node, "S" + std::to_string(I));
            new QTreeWidgetItem(Item, QStringList{QStringLiteral("S%1").arg(I)});
        }
        Node = Next;
        Item = NextItem;
    }
    Bare.show();
    Node->MakeVisible();
    ProcessEvents();
    // The column is copied after the events have run, when the own tree has settled its width.
    Bare.header()->resizeSection(0, Column());
    Bare.scrollToItem(Item);
    ProcessEvents();
    Bare.verticalScrollBar()->setValue(W->verticalScrollBar()->value());
    // The smaller maximum is reachable in both trees, so neither scroll bar clamps the value.
    const int Far =
        std::min(W->horizontalScrollBar()->maximum(), Bare.horizontalScrollBar()->maximum());
    for (int Shift : {Far, Far / 2}) {
        W->horizontalScrollBar()->setValue(Shift);
        Bare.horizontalScrollBar()->setValue(Shift);
        ProcessEvents();
        ASSERT_EQ(W->horizontalScrollBar()->value(), Bare.horizontalScrollBar()->value());
        auto Own = new BranchRecorder, Qt = new BranchRecorder;
        // setStyle does not take ownership, so the widget is made the parent that deletes the
        // recorder.
        Own->setParent(W);
        Qt->setParent(&Bare);
        W->setStyle(Own);
        Bare.setStyle(Qt);
        ProcessEvents();
        // The style change may already have caused painting. Clearing here leaves the records of
        // the one full paint that grab makes.
        Own->Drawn.clear();
        Qt->Drawn.clear();
        W->viewport()->grab();
        Bare.viewport()->grab();
        const QRect Visible = W->viewport()->rect();
        // A branch cell is one indentation wide. With an indentation of 20, a cell at left -30
        // ends before the viewport and is dropped, while one at -5 reaches into it and counts.
        auto InView = [&](const BranchRecorder::Branch& B) {
            return QRect(std::get<0>(B), std::get<1>(B), W->indentation(), 1).intersects(Visible);
        };
        // Sets ignore drawing order and repeats. Got is not filtered by InView, so a line the own
        // tree draws out of view breaks the equality.
        std::set<BranchRecorder::Branch> Wanted, Got(Own->Drawn.begin(), Own->Drawn.end());
        for (const auto& B : Qt->Drawn)
            if (InView(B))
                Wanted.insert(B);
        // Without this, two trees that draw nothing would compare as equal.
        ASSERT_FALSE(Wanted.empty());
        EXPECT_EQ(Got, Wanted) << "scrolled by " << Shift;
        // Qt's own rows draw far outside the viewport; the deep rows here do not.
        EXPECT_LT(Own->Drawn.size(), Qt->Drawn.size() / 2);
    }
}

// Whatever the order of changes, the column reaches exactly the widest label
// a walk of the visible nodes finds, and the tree knows which nodes are shown.
class TreeWidthSequenceTest : public TreeScrollTest, public ::testing::WithParamInterface<int> {
protected:
    // The item's own expansion does not matter, just that of its ancestors; a top level item is
    // shown in any case.
    bool Climb(QTreeWidgetItem* I) {
        for (QTreeWidgetItem* P = I->parent(); P != nullptr; P = P->parent())
            if (!P->isExpanded())
                return false;
        return true;
    }
    // The assertion in the loop leaves this function alone, so the caller has to check
    // HasFatalFailure. The iterator also visits items under collapsed parents, which tests both
    // answers of IsShown.
    void ExpectExact(const std::string& Step) {
        auto* Widget = static_cast<TTreeWidget*>(W);
        EXPECT_EQ(Column(), std::max(W->viewport()->width(), Widget->LabelsWidth())) << Step;
        for (QTreeWidgetItemIterator It(W); *It != nullptr; ++It)
            ASSERT_EQ(Widget->IsShown(*It), Climb(*It))
                << Step << ": " << (*It)->text(0).toStdString();
    }
};

TEST_P(TreeWidthSequenceTest, TheColumnFollowsEveryChange) {
    std::mt19937 Random{unsigned(GetParam())};
    // Gives 0 to N - 1; N must be above zero, which is why Any tests for an empty list first.
    auto Pick = [&](int N) { return int(Random() % unsigned(N)); };
    // One letter repeated 1 to 24 times, so widths vary strongly. Labels can repeat, hence nodes
    // are tracked by pointer and not by text.
    auto Label = [&] { return std::string(std::size_t(1 + Pick(24)), char('a' + Pick(26))); };
    std::vector<TTreeNode*> Nodes;
    auto Any = [&]() -> TTreeNode* {
        return Nodes.empty() ? nullptr : Nodes[std::size_t(Pick(int(Nodes.size())))];
    };
    // Drops a node's descendants, and the node too if Self is set, from Nodes. It must run before
    // the deletion, because IsWithin is called on the nodes that are about to go.
    auto Forget = [&](TTreeNode* Gone, bool Self) {
        std::erase_if(Nodes,
                      [&](TTreeNode* N) { return N->IsWithin(Gone) && (Self || N != Gone); });
    };
    for (int Step = 0; Step < 400; ++Step) {
        std::string What;
        TTreeNode* Node = Any();
        switch (Pick(10)) {
        case 0:
        case 1:
        case 2: {
            // Children under a node (or at the top), now and then several in one update.
            const int Count = Pick(4) == 0 ? 1 + Pick(6) : 1;
            TTreeUpdate Update(Tree->Items());
            // A null parent adds at the top level. It is forced while there are fewer than four
            // nodes, which also covers the empty tree, where Node is null.
            TTreeNode* Parent = Nodes.size() < 4 || Pick(8) == 0 ? nullptr : Node;
            // Each new node goes under the one added before it or under Node, by a coin toss, so
            // one update can build both chains and siblings.
            for (int I = 0; I < Count; ++I)
                Nodes.push_back(Parent = Tree->Items()->AddChild(Pick(2) ? Parent : Node, Label()));
            What = "add";
            break;
        }
        case 3:
        case 4:
            if (Node) {
                Node->SetExpanded(!Node->Expanded());
                What = "expand or collapse " + Node->Text();
            }
            break;
        case 5:
            if (Node) {
                Node->SetText(Label());
                What = "rename";
            }
            break;
        case 6:
            if (Node && Nodes.size() > 8) {
                // The text is read while the node still exists.
                What = "delete " + Node->Text();
                Forget(Node, true);
                Node->Delete();
            }
            break;
        case 7:
            if (Node && Pick(3) == 0) {
                What = "delete the children of " + Node->Text();
                Forget(Node, false);
                Node->DeleteChildren();
            }
            break;
        case 8:
            if (Node) {
                Node->MakeVisible();
                What = "make visible " + Node->Text();
            }
            break;
        case 9:
            if (Pick(10) == 0) {
                // Indentations from 8 to 27 move each label's end without any node changing.
                Tree->SetIndent(8 + Pick(20));
                What = "indent";
            }
            break;
        }
        ProcessEvents();
        // The check also runs when a step did nothing; What is then empty.
        ExpectExact("seed " + std::to_string(GetParam()) + ", step " + std::to_string(Step) + ": " +
                    What);
        // Stops at the first node whose shown state is wrong, instead of repeating the failure for
        // the remaining steps.
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TreeWidthSequenceTest, ::testing::Values(1, 2, 3, 4, 5));

} // namespace
