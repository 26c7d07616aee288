// Finding a component's node by its handle, through every way nodes go: the
// answer always agrees with a walk of the form's subtree in the widget's own
// order, and a handle not in the form finds nothing.
#include "tests/addin/addinfixture.h"

#include "model/modulenotifier.h"

#include <functional>

namespace {

// The first node in pre-order under Node (Node included) whose data is
// Handle, by the widget's own child lists.
TTreeNode* Walk(TTreeNode* Node, void* Handle) {
    if (Node->Data() == Handle)
        return Node;
    for (int I = 0; I < Node->Count(); ++I)
        if (TTreeNode* Found = Walk(Node->Item(I), Handle))
            return Found;
    return nullptr;
}

// Every node's sibling step, depth and place in the index, against the widget.
void ExpectConsistent(TTreeNode* Node, int Level) {
    ASSERT_EQ(Node->Level(), Level) << Node->Text();
    for (int I = 0; I < Node->Count(); ++I) {
        TTreeNode* Child = Node->Item(I);
        EXPECT_EQ(Child->Parent(), Node) << Child->Text();
        EXPECT_EQ(Child->GetNextSibling(), I + 1 < Node->Count() ? Node->Item(I + 1) : nullptr)
            << Child->Text();
        EXPECT_TRUE(Child->IsWithin(Node)) << Child->Text();
        if (Child->Data() != nullptr) {
            bool Indexed = false;
            for (TTreeNode* Each = Child->TreeView()->Items()->FindData(Child->Data()); Each;
                 Each = Each->NextWithData())
                Indexed = Indexed || Each == Child;
            EXPECT_TRUE(Indexed) << Child->Text();
        }
        ExpectConsistent(Child, Level + 1);
    }
}

} // namespace

class LookupTest : public AddInTest {
protected:
    void ListForm(const std::string& File, const std::string& Module, const std::string& Form) {
        H->OpenFile(File);
        ClickButton(Node({"Demo", Module, Form}));
    }
    TTreeNode* MainForm() const { return Node({"Demo", "Main", "MainForm"}); }
    Component* Comp(const std::string& Name) const {
        return H->FindUnit("/p/Main.src")->Form->FindByName(Name);
    }
    // Every handle the designer knows and every one the tree still holds.
    void ExpectLookupAgreesWithAWalk() {
        TTreeNode* Root = Arbolyn->TreeView1->Items()->GetFirstNode();
        ASSERT_NE(Root, nullptr);
        ExpectConsistent(Root, 0);
        TTreeNode* Form = MainForm();
        std::vector<void*> Handles;
        for (Component* Each : H->FindUnit("/p/Main.src")->Form->PreOrder())
            Handles.push_back(Each->Handle());
        for (void* Each : Gone)
            Handles.push_back(Each);
        for (void* Each : Handles)
            EXPECT_EQ(FindNode(Form, Each), Walk(Form, Each));
    }
    std::vector<void*> Gone;
};

// Each way a node goes, with the lookup checked after it.
TEST_F(LookupTest, LookupStaysTrueThroughEveryDeletion) {
    struct Case {
        const char* What;
        std::function<void()> Act;
    };
    const Case Cases[] = {
        {"a container deleted with its subtree (Delete)",
         [this] {
             for (const char* Name : {"Panel1", "GroupBox1", "OkButton", "Label1"})
                 Gone.push_back(Comp(Name)->Handle());
             H->DesignerDelete("Panel1");
             EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Panel1"}), nullptr);
         }},
        {"the last child of a node deleted",
         [this] {
             Gone.push_back(Comp("OkButton")->Handle());
             H->DesignerDelete("OkButton");
             EXPECT_FALSE(Node({"Demo", "Main", "MainForm", "Panel1", "GroupBox1"})->HasChildren());
         }},
        {"the host closing the module (DeleteChildren)",
         [this] {
             for (Component* Each : H->FindUnit("/p/Main.src")->Form->PreOrder())
                 Gone.push_back(Each->Handle());
             H->CloseFile("/p/Main.src");
             EXPECT_EQ(MainForm()->Count(), 0);
             // Listed again: the new nodes are found, the old ones gone.
             ListForm("/p/Main.src", "Main", "MainForm");
             Gone.clear();
         }},
        {"the project closed and opened again (Clear)",
         [this] {
             H->CloseProject();
             EXPECT_EQ(Arbolyn->TreeView1->Items()->Count(), 0);
             H->OpenProject(DemoProject());
             OpenWindow();
             ListForm("/p/Main.src", "Main", "MainForm");
         }},
        {"a component deleted inside the rename of another",
         [this] {
             Gone.push_back(Comp("Timer1")->Handle());
             H->Events.OnComponentRenamed = [this](const std::string&, TComponentHandle,
                                                   const std::string&, const std::string& New) {
                 if (New == "Edit9")
                     H->DesignerDelete("Timer1");
             };
             ClickLabel(Node({"Demo", "Main", "MainForm", "Edit1"}));
             ASSERT_TRUE(EditLabel("Edit9"));
             H->Events.OnComponentRenamed = nullptr;
             EXPECT_NE(Node({"Demo", "Main", "MainForm", "Edit9"}), nullptr);
             EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Timer1"}), nullptr);
         }},
        {"the renamed component's own container deleted inside its rename",
         [this] {
             for (const char* Name : {"Panel1", "GroupBox1", "OkButton", "Label1"})
                 Gone.push_back(Comp(Name)->Handle());
             H->Events.OnComponentRenamed = [this](const std::string&, TComponentHandle,
                                                   const std::string&, const std::string& New) {
                 if (New == "Label9")
                     H->DesignerDelete("Panel1");
             };
             H->DesignerRename("Label1", "Label9");
             H->Events.OnComponentRenamed = nullptr;
             EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Panel1"}), nullptr);
         }},
        {"nodes added during a batched update, then the form emptied before it ends",
         [this] {
             for (Component* Each : H->FindUnit("/p/Main.src")->Form->PreOrder())
                 Gone.push_back(Each->Handle());
             TTreeNodes* Items = Arbolyn->TreeView1->Items();
             {
                 TTreeUpdate Update(Items);
                 TTreeNode* Top = Items->AddChild(nullptr, "Pending");
                 Items->AddChildObject(Top, "PendingChild", Comp("Edit1")->Handle());
                 MainForm()->DeleteChildren();
                 EXPECT_EQ(FindNode(Top, Comp("Edit1")->Handle()), Top->getFirstChild());
                 Top->Delete();
             }
             EXPECT_EQ(Items->FindData(Comp("Edit1")->Handle()), nullptr);
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        StartWithDemo();
        ListForm("/p/Main.src", "Main", "MainForm");
        Gone.clear();
        C.Act();
        ExpectLookupAgreesWithAWalk();
        for (void* Each : Gone)
            EXPECT_EQ(FindNode(MainForm(), Each), nullptr);
        // Reports go on working on what is left.
        H->DesignerSelect("MainForm");
        H->DesignerAdd("TTimer", "Timer7");
        H->DesignerRename("Timer7", "Timer8");
        EXPECT_NE(Node({"Demo", "Main", "MainForm", "Timer8"}), nullptr);
        ExpectLookupAgreesWithAWalk();
        Stop();
        H.reset();
        Gone.clear();
    }
}

// The window destroyed with a listed form: its nodes go with the index, and a
// window made again starts from nothing.
TEST_F(LookupTest, WindowDestroyedWithAListedForm) {
    StartWithDemo();
    ListForm("/p/Main.src", "Main", "MainForm");
    void* Edit1 = Comp("Edit1")->Handle();
    Stop();
    EXPECT_EQ(Arbolyn, nullptr);
    H.reset();
    StartWithDemo();
    EXPECT_EQ(Arbolyn->TreeView1->Items()->FindData(Edit1), nullptr);
    ExpectLookupAgreesWithAWalk();
}

// A handle whose node went, reported again as a new component (the designer
// may give a freed handle to the next one): it gets a fresh node, and later
// reports find that one.
TEST_F(LookupTest, HandleReusedAfterItsComponentWasDeleted) {
    StartWithDemo();
    ListForm("/p/Main.src", "Main", "MainForm");
    TModuleNotifier* Notifier = Entry(1)->ModuleNotifier;
    void* Edit1 = Comp("Edit1")->Handle();
    Notifier->ComponentRenamed(Edit1, "Edit1", "");
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
    EXPECT_EQ(FindNode(MainForm(), Edit1), nullptr);
    H->DesignerSelect("MainForm");
    Notifier->ComponentRenamed(Edit1, "", "Edit5");
    TTreeNode* Fresh = Node({"Demo", "Main", "MainForm", "Edit5"});
    ASSERT_NE(Fresh, nullptr);
    EXPECT_EQ(Fresh->Parent(), MainForm());
    EXPECT_EQ(FindNode(MainForm(), Edit1), Fresh);
    Notifier->ComponentRenamed(Edit1, "Edit5", "Edit6");
    EXPECT_EQ(Fresh->Text(), "Edit6");
    ExpectLookupAgreesWithAWalk();
}

// A handle on a node of another form is not in this form: nothing is found,
// nothing renamed, nothing added.
TEST_F(LookupTest, HandleOfAnotherFormFindsNothing) {
    StartWithDemo();
    ListForm("/p/Main.src", "Main", "MainForm");
    ListForm("/p/Other.src", "Other", "OtherForm");
    TTreeNode* Other = Node({"Demo", "Other", "OtherForm"});
    void* Edit1 = Comp("Edit1")->Handle();
    EXPECT_EQ(FindNode(Other, Edit1), nullptr);
    Entry(3)->ModuleNotifier->ComponentRenamed(Edit1, "Edit1", "Stolen");
    EXPECT_EQ(Other->Count(), 0);
    EXPECT_NE(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
    EXPECT_EQ(Node({"Demo", "Main", "MainForm", "Stolen"}), nullptr);
}

// Two nodes of one handle in a form: the first in the designer's order is the
// one a report changes, as a walk would find it.
TEST_F(LookupTest, FirstMatchInPreOrderWins) {
    StartWithDemo();
    ListForm("/p/Main.src", "Main", "MainForm");
    void* Edit1 = Comp("Edit1")->Handle();
    TTreeNode* Panel = Node({"Demo", "Main", "MainForm", "Panel1"});
    TTreeNode* Earlier = Arbolyn->TreeView1->Items()->AddChildObject(Panel, "Twin", Edit1);
    EXPECT_EQ(FindNode(MainForm(), Edit1), Earlier);
    EXPECT_EQ(FindNode(Node({"Demo", "Main", "MainForm", "Edit1"}), Edit1),
              Node({"Demo", "Main", "MainForm", "Edit1"}));
    Entry(1)->ModuleNotifier->ComponentRenamed(Edit1, "Edit1", "Edit2");
    EXPECT_EQ(Earlier->Text(), "Edit2");
    EXPECT_NE(Node({"Demo", "Main", "MainForm", "Edit1"}), nullptr);
    Earlier->Delete();
    EXPECT_EQ(FindNode(MainForm(), Edit1), Node({"Demo", "Main", "MainForm", "Edit1"}));
}
