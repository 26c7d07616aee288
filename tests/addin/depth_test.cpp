// Forms nested far deeper than anyone draws them by hand, as the designer
// builds them by adding each component into the last: listed on expansion,
// followed as they grow, and torn down, all on the thread's default stack.
#include "tests/addin/addinfixture.h"

#include <sys/resource.h>

namespace {

// The main thread's stack grows up to the soft limit: held at the usual
// 8 MiB while a test runs, whatever the shell that started it allows.
class DefaultStack {
public:
    DefaultStack() {
        getrlimit(RLIMIT_STACK, &FSaved);
        rlimit Limit = FSaved;
        if (Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur > Default)
            Limit.rlim_cur = Default;
        setrlimit(RLIMIT_STACK, &Limit);
    }
    ~DefaultStack() { setrlimit(RLIMIT_STACK, &FSaved); }
    DefaultStack(const DefaultStack&) = delete;
    DefaultStack& operator=(const DefaultStack&) = delete;

private:
    static constexpr rlim_t Default = 8 * 1024 * 1024;
    rlimit FSaved{};
};

class DepthTest : public AddInTest {
protected:
    void SetUp() override {
        AddInTest::SetUp();
        Start();
        // The journal would hold a kilobyte a call for every level.
        H->Journal().SetRecording(false);
        Project P("/p/Deep.qpr", "Deep");
        P.AddUnit("/p/Main.src", "Main", "MainForm", C("MainForm: TForm"));
        H->OpenProject(std::move(P));
        ASSERT_TRUE(H->OpenFile("/p/Main.src"));
        ASSERT_NE(OpenWindow(), nullptr);
    }

    TTreeNode* FormNode() { return Node({"Deep", "Main", "MainForm"}); }

    // Each panel added into the one before, from the form down.
    void AddChain(int From, int To) {
        for (int I = From; I < To; ++I)
            ASSERT_NE(H->DesignerAdd("TPanel", "Panel" + std::to_string(I)), nullptr);
    }

    // The chain below the form node, level by level: its length, and where the
    // nodes first part from Panel0, Panel1, ... one child each (-1: nowhere).
    std::pair<int, int> Chain() {
        int Length = 0, Parted = -1;
        for (TTreeNode* N = FormNode()->getFirstChild(); N; N = N->getFirstChild(), ++Length)
            if (Parted < 0 && (N->Text() != "Panel" + std::to_string(Length) || N->Count() > 1 ||
                               N->Level() != Length + 3))
                Parted = Length;
        return {Length, Parted};
    }

    DefaultStack Stack;
};

TEST_F(DepthTest, AFormNestedFortyThousandDeepIsListedOnExpansion) {
    constexpr int Depth = 40000;
    H->DesignerSelect("MainForm");
    AddChain(0, Depth);
    ClickButton(FormNode());
    EXPECT_TRUE(ErrorsShown.empty());
    EXPECT_EQ(Chain(), std::make_pair(Depth, -1));
    // The deepest panel is a leaf, and the deepest nodes resolve.
    TTreeNode* Last = FormNode();
    while (TTreeNode* Child = Last->getFirstChild())
        Last = Child;
    EXPECT_FALSE(Last->HasChildren());
    EXPECT_EQ(GetModuleEntry(Last), Entry(1));
    TRef<TIComponentInterface> Component(GetNodeComponent(Last));
    ASSERT_TRUE(Component);
    EXPECT_EQ(GetComponentName(Component.Get()), "Panel" + std::to_string(Depth - 1));
}

TEST_F(DepthTest, ComponentsAddedEachIntoTheLastFollowTheDesigner) {
    ClickButton(FormNode());
    H->DesignerSelect("MainForm");
    AddChain(0, 3000);
    ProcessEvents();
    EXPECT_EQ(Chain(), std::make_pair(3000, -1));
    // The newest node is in view, with its expand button's place.
    TTreeNode* Last = FormNode();
    while (TTreeNode* Child = Last->getFirstChild())
        Last = Child;
    QRect R = Tree()->visualItemRect(ItemOf(Last));
    EXPECT_TRUE(Tree()->viewport()->rect().contains(R.topLeft() - QPoint(Tree()->indentation(), 0)))
        << R.left() << "," << R.top();
    EXPECT_LE(R.bottom(), Tree()->viewport()->rect().bottom());
    // A sibling at depth goes after the chain's own child, not under it.
    H->DesignerSelect("Panel1499");
    AddChain(3000, 3001);
    ProcessEvents();
    TTreeNode* Holder = FormNode();
    for (int I = 0; I < 1500; ++I)
        Holder = Holder->getFirstChild();
    ASSERT_EQ(Holder->Text(), "Panel1499");
    ASSERT_EQ(Holder->Count(), 2);
    EXPECT_EQ(Holder->Item(1)->Text(), "Panel3000");
}

} // namespace
