// The add-in's code linked into the test, started by the host core through its
// entry point, its window driven through the real widgets.
#pragma once

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "host/core/host.h"
#include "model/moduleentry.h"
#include "model/modulenotifier.h"
#include "tests/addin/treeinvariants.h"
#include "tests/vcl/events.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/menus.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace hostcore;

// /p/Demo.qpr: Main (a nested form), Util (no form), Other (a form without
// components), none of them open.
inline Project DemoProject() {
    Project P("/p/Demo.qpr", "Demo");
    P.AddUnit("/p/Main.src", "Main", "MainForm",
              C("MainForm: TForm", {},
                {C("Panel1: TPanel", {},
                   {C("GroupBox1: TGroupBox", {}, {C("OkButton: TButton")}), C("Label1: TLabel")}),
                 C("Edit1: TEdit"), C("Timer1: TTimer")}));
    P.AddUnit("/p/Util.src", "Util");
    P.AddUnit("/p/Other.src", "Other", "OtherForm", C("OtherForm: TForm"));
    return P;
}

// The demo project as the explorer first shows it: the project open, each
// form's node with its button, nothing listed.
inline const char* const DemoTree = "[-] Demo\n"
                                    "  [+] Main\n"
                                    "    [+] MainForm\n"
                                    "  [ ] Util\n"
                                    "  [+] Other\n"
                                    "    [+] OtherForm\n";

class AddInTest : public testing::Test {
protected:
    void SetUp() override {
        Application->OnException = [this](const std::string& Message) {
            ErrorsShown.push_back(Message);
        };
        SetDialogAnswerer([this](const std::string& Caption, const std::string& Message) {
            Questions.push_back(Caption + ": " + Message);
            if (Answers.empty())
                return mrNo;
            int Answer = Answers.front();
            Answers.pop_front();
            return Answer;
        });
    }

    void Start(HostOptions Options = {}) {
        H = std::make_unique<Host>(Options);
        H->InitAddIn(InitExpert);
    }

    // The host releases the expert, then the window layer's shutdown destroys
    // the window, as when the library is unloaded.
    void Stop() {
        if (!H)
            return;
        H->UnloadAddIns();
        Application->DestroyForms();
    }

    void TearDown() override {
        EXPECT_EQ(TreeInvariantFaults(), "");
        if (H) {
            Stop();
            EXPECT_EQ(H->Ledger().Outstanding(), 0) << H->Ledger().Describe();
            EXPECT_TRUE(H->Ledger().OverReleases().empty()) << H->Ledger().Describe();
            EXPECT_TRUE(H->NotifiersLeftRegistered().empty());
            H.reset();
        }
        EXPECT_EQ(Arbolyn, nullptr);
        ArbolynExpert = nullptr;
        ToolServices = nullptr;
        Application->OnException = nullptr;
        SetDialogAnswerer(nullptr);
    }

    // The menu command, as the user chooses it.
    TArbolyn* OpenWindow() {
        H->ClickMenuItem("ViewArbolynItem");
        return Arbolyn;
    }

    // Project open in the host, window open on it.
    void StartWithDemo() {
        Start();
        H->OpenProject(DemoProject());
        ASSERT_NE(OpenWindow(), nullptr);
        H->Journal().Clear();
    }

    QTreeWidget* Tree() const { return Arbolyn->TreeView1->Widget(); }

    // The tree as the workbench prints it: [+] collapsed with a button, [-]
    // expanded, [ ] no button; " <" on the selected node.
    static void Dump(TTreeNode* Node, std::string& Out) {
        for (; Node; Node = Node->GetNextSibling()) {
            Out += std::string(2 * Node->Level(), ' ');
            Out += !Node->HasChildren() ? "[ ] " : Node->Expanded() ? "[-] " : "[+] ";
            Out += Node->Text();
            if (Node->TreeView()->Selected() == Node)
                Out += " <";
            Out += "\n";
            Dump(Node->getFirstChild(), Out);
        }
    }
    // Read after the loop turns, as the nodes' expansion waits for it.
    std::string TreeText() const {
        ProcessEvents();
        std::string Out;
        Dump(Arbolyn->TreeView1->Items()->GetFirstNode(), Out);
        return Out;
    }

    // The node found by its texts from the root down, first match per level.
    TTreeNode* Node(const std::vector<std::string>& Path) const {
        TTreeNode* N = Arbolyn->TreeView1->Items()->GetFirstNode();
        TTreeNode* Found = nullptr;
        for (const std::string& Text : Path) {
            while (N && N->Text() != Text)
                N = N->GetNextSibling();
            if (!N)
                return nullptr;
            Found = N;
            N = N->getFirstChild();
        }
        return Found;
    }

    QTreeWidgetItem* ItemOf(TTreeNode* ANode) const {
        std::vector<int> Indexes;
        for (TTreeNode* N = ANode; N; N = N->Parent()) {
            int Index = 0;
            TTreeNode* First = N->Parent() ? N->Parent()->getFirstChild()
                                           : Arbolyn->TreeView1->Items()->GetFirstNode();
            for (TTreeNode* S = First; S != N; S = S->GetNextSibling())
                ++Index;
            Indexes.insert(Indexes.begin(), Index);
        }
        QTreeWidgetItem* Item = Tree()->topLevelItem(Indexes[0]);
        for (std::size_t I = 1; I < Indexes.size(); ++I)
            Item = Item->child(Indexes[I]);
        return Item;
    }

    // Expands the collapsed ancestors, as the user would to reach the node.
    void Reveal(TTreeNode* ANode) {
        if (TTreeNode* Parent = ANode->Parent(); Parent && !Parent->Expanded()) {
            Reveal(Parent);
            ClickButton(Parent);
        }
    }
    // A click on the node's label: selects it.  A selected node is not clicked
    // again, which would start editing its label.
    void ClickLabel(TTreeNode* ANode) {
        if (Arbolyn->TreeView1->Selected() == ANode)
            return;
        Reveal(ANode);
        QRect R = Tree()->visualItemRect(ItemOf(ANode));
        Click(Tree()->viewport(), R.center());
        ProcessEvents();
    }
    // A click on the node's expand button: opens or closes it.
    void ClickButton(TTreeNode* ANode) {
        Reveal(ANode);
        QRect R = Tree()->visualItemRect(ItemOf(ANode));
        Click(Tree()->viewport(), QPoint(R.left() - Tree()->indentation() / 2, R.center().y()));
        ProcessEvents();
    }
    void TypeChar(char Key) {
        SendKey(Tree(), Key, QString(QChar(Key)));
        ProcessEvents();
    }

    // Opens the context menu on the selected node and answers the enabled
    // state of Select, Edit, Rename and Delete.
    std::string Popup() {
        QMenu* Menu = Arbolyn->PopupMenu1->Menu();
        QRect R = Tree()->viewport()->rect();
        SendContextMenu(Tree()->viewport(), R.center());
        ProcessEvents();
        std::string Out;
        for (QAction* A : Menu->actions())
            if (!A->isSeparator())
                Out += A->objectName().toStdString() + (A->isEnabled() ? "=on " : "=off ");
        Menu->hide();
        ProcessEvents();
        if (!Out.empty())
            Out.pop_back();
        return Out;
    }
    // Opens the context menu and chooses the item, as a click on it would.
    void Choose(TMenuItem* Item) {
        Popup();
        QMenu* Menu = Arbolyn->PopupMenu1->Menu();
        SendContextMenu(Tree()->viewport(), Tree()->viewport()->rect().center());
        ProcessEvents();
        ASSERT_TRUE(Item->Action()->isEnabled());
        Item->Action()->trigger();
        Menu->hide();
        ProcessEvents();
    }

    // Starts editing the selected node's label with F2 and types Text in place
    // of the label, then Enter (Commit) or Escape.  False when the gate refused.
    bool EditLabel(const std::string& Text, bool Commit = true) {
        SendKey(Tree(), Qt::Key_F2);
        ProcessEvents();
        auto* Editor = Tree()->findChild<QWidget*>("LabelEditor");
        if (!Editor || !Editor->isVisible())
            return false;
        return FinishEdit(Editor, Text, Commit);
    }
    bool FinishEdit(QWidget* Editor, const std::string& Text, bool Commit) {
        Editor->setProperty("text", QString::fromStdString(Text));
        SendKey(Editor, Commit ? Qt::Key_Return : Qt::Key_Escape);
        ProcessEvents();
        return true;
    }

    // What the add-in holds from the host besides its menu item.
    std::vector<std::string> Held() const {
        std::vector<std::string> Objects;
        for (const Holding& Each : H->Ledger().Holdings())
            if (Each.Object.find("ViewArbolynItem") == std::string::npos)
                Objects.push_back(Each.Object);
        return Objects;
    }

    TModuleEntry* Entry(int Index) const { return EntryAt(*ArbolynExpert->ModuleList, Index); }

    std::unique_ptr<Host> H;
    std::vector<std::string> ErrorsShown;
    std::vector<std::string> Questions;
    std::deque<int> Answers;
};
