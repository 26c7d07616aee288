// The workbench window's commands as a user meets them: refused renames say
// why, the project file shows in a tab, tabs come to the front and close,
// the menus' items work, the file dialog starts where the project is, page
// controls show one sheet, and the first start leaves room for tool windows.
#include "workbenchfixture.h"

#include "host/workbench/formview.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace wbtest {
namespace {

class WindowTest : public WorkbenchTest {
protected:
    QStringList TabTexts() {
        QStringList Texts;
        for (int I = 0; I < Tabs()->count(); ++I)
            Texts << Tabs()->tabText(I);
        return Texts;
    }
    // Types into the property line and presses Enter, as a person would.
    void TypeName(const QString& Text) {
        auto* Edit = W->findChild<QLineEdit*>("PropertyName");
        ASSERT_NE(Edit, nullptr);
        ASSERT_TRUE(Edit->isEnabled());
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_Backspace);
        QTest::keyClicks(Edit, Text);
        QTest::keyClick(Edit, Qt::Key_Return);
        Settle();
    }
};

struct Refusal {
    const char* Case;
    const char* NewName;
    const char* Message;
};

class RenameRefusalTest : public WindowTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RenameRefusalTest, SaysWhyInTheStatusBar) {
    Start();
    Activate();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    H.DesignerSelect("Timer1");
    Settle();
    TypeName(GetParam().NewName);
    EXPECT_EQ(Status(), GetParam().Message);
    EXPECT_EQ(H.DesignerSelection(), "Timer1");
    // The same refusal, asked for through the host interface as the explorer's label edit does.
    W->statusBar()->clearMessage();
    TRef<TIModuleInterface> Module(H.ToolServices()->GetModuleInterface(Path("Main.src")));
    TRef<TIFormInterface> Form(Module->GetFormInterface());
    TRef<TIComponentInterface> Timer(Form->GetComponentFromHandle(
        H.FindUnit(Path("Main.src"))->Form->FindByName("Timer1")->Handle()));
    ASSERT_TRUE(Timer);
    EXPECT_FALSE(Timer->SetPropByName("Name", GetParam().NewName));
    EXPECT_EQ(Status(), GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenameRefusalTest,
    testing::Values(
        Refusal{"TakenInAnotherCase", "button1",
                "Cannot rename Timer1 to 'button1': the name is taken by Button1 (TButton)"},
        Refusal{"NotAnIdentifier", "1st",
                "Cannot rename Timer1 to '1st': '1st' is not a valid identifier (a letter or _, "
                "then letters, digits or _)"},
        Refusal{"Empty", "", "Cannot rename Timer1 to '': a component name cannot be empty"}),
    [](const auto& Info) { return std::string(Info.param.Case); });

TEST_F(WindowTest, AnAcceptedRenameFollowsInTheTabAndTheProjectManager) {
    Start();
    Activate();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    Settle();
    EXPECT_EQ(H.DesignerSelection(), "MainForm");
    TypeName("Front");
    EXPECT_EQ(H.DesignerSelection(), "Front");
    EXPECT_EQ(CurrentTab(), "Front*"); // changed since it was read
    auto* List = W->findChild<QListWidget*>("ProjectList");
    ASSERT_NE(List, nullptr);
    ASSERT_GE(List->count(), 2);
    EXPECT_EQ(List->item(1)->text().trimmed(), "Main  (Front)");
}

// A renamed form, once saved, is the form the project names: the next start
// reads it without a word.
TEST_F(WindowTest, ASavedRenamedFormIsTheOneTheProjectNames) {
    Start();
    Activate();
    ASSERT_TRUE(W->Host().OpenFile(Path("Main.src")));
    Settle();
    TypeName("Front");
    Activate();
    QTest::keyClick(W.get(), Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_NE(ReadFile(Project).find(R"("form": "Front")"), std::string::npos) << ReadFile(Project);
    EXPECT_EQ(W->Host().FindUnit(Path("Main.src"))->FormName, "Front");
    Restart();
    EXPECT_TRUE(Asked.empty()) << Asked.front();
    EXPECT_EQ(W->Host().FindUnit(Path("Main.src"))->Form->Name, "Front");
}

// ShowSource on the project's module, as the explorer's Edit on the project
// node asks, and View > Project Source: the project file in a tab of its own.
TEST_F(WindowTest, TheProjectSourceShowsInATab) {
    Start();
    hostcore::Host& H = W->Host();
    {
        TRef<TIModuleInterface> Module(H.ToolServices()->GetModuleInterface(Project));
        ASSERT_TRUE(Module);
        EXPECT_TRUE(Module->ShowSource());
    }
    Settle();
    EXPECT_EQ(CurrentTab(), "Small.qpr");
    auto* Source = qobject_cast<QPlainTextEdit*>(Tabs()->currentWidget());
    ASSERT_NE(Source, nullptr);
    EXPECT_EQ(Source->toPlainText().toStdString(), ReadFile(Project));
    ASSERT_TRUE(H.OpenFile(Path("Tools.src")));
    Settle();
    EXPECT_EQ(CurrentTab(), "Tools.src");
    Choose("ViewProjectSourceItem");
    EXPECT_EQ(CurrentTab(), "Small.qpr");
    EXPECT_EQ(TabTexts().count("Small.qpr"), 1);
}

// A module the add-in opens comes to the front; closing a unit's tab closes
// the unit as close-file does, its other tab with it.
TEST_F(WindowTest, OpenedModulesComeToTheFrontAndTheirTabsClose) {
    Start();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.ToolServices()->OpenFile(Path("Main.src")));
    ASSERT_TRUE(H.ToolServices()->OpenFile(Path("Dialog.src")));
    Settle();
    EXPECT_EQ(TabTexts(), (QStringList{"Main.src", "MainForm", "Dialog.src", "DialogForm"}));
    EXPECT_EQ(CurrentTab(), "DialogForm");

    QTabBar* Bar = Tabs()->tabBar();
    QWidget* CloseButton = Bar->tabButton(1, QTabBar::RightSide);
    ASSERT_NE(CloseButton, nullptr);
    QTest::mouseClick(CloseButton, Qt::LeftButton);
    Settle();
    EXPECT_FALSE(H.IsFileOpen(Path("Main.src")));
    EXPECT_EQ(TabTexts(), (QStringList{"Dialog.src", "DialogForm"}));
    EXPECT_EQ(H.ActiveForm(), Path("Dialog.src"));
}

// Ctrl+O: the dialog opens in the project's folder.
TEST_F(WindowTest, OpenProjectStartsInTheProjectsFolder) {
    Start();
    std::string Shown;
    OnNextDialog([&](QWidget* Modal) {
        auto* Dialog = qobject_cast<QFileDialog*>(Modal);
        ASSERT_NE(Dialog, nullptr);
        Shown = Dialog->directory().absolutePath().toStdString();
        Dialog->reject();
    });
    Activate();
    PressKey(W.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Asked.empty(); }, 5000));
    Settle();
    EXPECT_EQ(Asked, std::vector<std::string>{"OpenProjectDialog"});
    EXPECT_EQ(Shown, fs::canonical(Folder).string());
    EXPECT_EQ(W->Host().CurrentProject()->FileName, Project);
}

// View > Units... and View > Forms... open what is chosen and show it.
TEST_F(WindowTest, UnitsAndFormsOpenTheChosenModule) {
    struct Case {
        const char* Item;
        QString Choice;
        const char* File;
        QString Tab;
    };
    const Case Cases[] = {{"ViewUnitsItem", "Tools", "Tools.src", "Tools.src"},
                          {"ViewFormsItem", "DialogForm", "Dialog.src", "DialogForm"}};
    Start();
    for (const Case& C : Cases) {
        QStringList Offered;
        OnNextDialog([&](QWidget* Modal) {
            auto* Dialog = qobject_cast<QInputDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            Offered = Dialog->comboBoxItems();
            Dialog->setTextValue(C.Choice);
            Dialog->accept();
        });
        Choose(C.Item);
        EXPECT_TRUE(QTest::qWaitFor([&] { return W->Host().IsFileOpen(Path(C.File)); }, 5000))
            << C.Item;
        Settle();
        EXPECT_EQ(CurrentTab(), C.Tab) << C.Item;
        EXPECT_TRUE(Offered.contains(C.Choice)) << C.Item;
    }
}

// View > Object Inspector shows the selected component's properties.
TEST_F(WindowTest, TheObjectInspectorListsTheSelection) {
    Start();
    auto* Dock = W->findChild<QDockWidget*>("ObjectInspector");
    ASSERT_NE(Dock, nullptr);
    EXPECT_FALSE(Dock->isVisible());
    Choose("ViewObjInspItem");
    EXPECT_TRUE(Dock->isVisible());
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    H.DesignerSelect("Timer1");
    Settle();
    auto* Table = Dock->findChild<QTableWidget*>("Properties");
    ASSERT_NE(Table, nullptr);
    QStringList Rows;
    for (int R = 0; R < Table->rowCount(); ++R)
        Rows << Table->item(R, 0)->text() + "=" +
                    qobject_cast<QLineEdit*>(Table->cellWidget(R, 1))->text();
    EXPECT_EQ(Rows, (QStringList{"Name=Timer1", "Type=TTimer", "Interval=500"}));
}

// Component > New Component... adds to the active form; Install... loads an
// add-in library at run time, and a library that is none is reported.
TEST_F(WindowTest, NewComponentAndInstallWork) {
    Start(false);
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    Settle();
    // One dialog: the type from the designer's classes, or typed; the name
    // proposed from it, the first free number, until one is typed.
    bool Answered = false;
    OnNextDialog([&](QWidget* Modal) {
        Answered = true;
        ASSERT_EQ(Modal->objectName(), "NewComponentDialog");
        EXPECT_EQ(Modal->windowTitle(), "New Component");
        EXPECT_GE(Modal->width(), Modal->fontMetrics().horizontalAdvance("New Component") + 150)
            << "too narrow for its title beside the window manager's buttons";
        auto* Type = Modal->findChild<QComboBox*>("Type");
        auto* Name = Modal->findChild<QLineEdit*>("Name");
        auto* Ok = Modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(Type && Name && Ok);
        EXPECT_TRUE(Type->isEditable());
        EXPECT_GE(Type->findText("TLabel"), 0);
        EXPECT_GE(Type->findText("TPopupMenu"), 0);
        EXPECT_LT(Type->findText("TForm"), 0);
        EXPECT_EQ(Type->currentText(), "TButton");
        EXPECT_EQ(Name->text(), "Button2") << "Button1 is on the form";
        Type->setCurrentIndex(Type->findText("TPanel"));
        EXPECT_EQ(Name->text(), "Panel2");
        Type->setCurrentText("TTimer");
        EXPECT_EQ(Name->text(), "Timer2");
        Type->setCurrentIndex(Type->findText("TLabel"));
        EXPECT_EQ(Name->text(), "Label1") << "the label of the form has no name";
        EXPECT_TRUE(Ok->isEnabled());
        Name->setFocus();
        Name->selectAll();
        QTest::keyClicks(Name, "edit1");
        EXPECT_FALSE(Ok->isEnabled());
        EXPECT_EQ(Modal->findChild<QLabel*>("Problem")->text(),
                  "The form has a component named edit1 already.");
        Name->selectAll();
        QTest::keyClicks(Name, "Note1");
        Type->setCurrentIndex(Type->findText("TLabel"));
        EXPECT_EQ(Name->text(), "Note1") << "a typed name stays";
        ASSERT_TRUE(Ok->isEnabled());
        Ok->click();
    });
    Choose("ComponentNewItem");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered; }, 5000));
    Settle();
    EXPECT_EQ(H.FindUnit(Path("Main.src"))->Form->FindByName("Note1")->Type, "TLabel");
    ASSERT_NE(H.FindUnit(Path("Main.src"))->Form->FindByName("Note1"), nullptr);
    EXPECT_EQ(H.DesignerSelection(), "Note1");

    EXPECT_EQ(H.FindMenuItem("ViewArbolynItem"), nullptr);
    const std::string AddIn = ARBOLYN_ADDIN_PATH;
    // A copy of the add-in is the same add-in, which does not start twice.
    const std::string Copy = Path("libarbolyn.so");
    fs::copy_file(AddIn, Copy);
    for (const std::string& Lib : {Path("Main.src"), AddIn, AddIn, Copy}) {
        // A library that cannot be loaded, or is loaded already, is reported.
        const bool Refused = Lib != AddIn || H.FindMenuItem("ViewArbolynItem") != nullptr;
        Asked.clear();
        OnNextDialog([&](QWidget* Modal) {
            auto* Dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            // Typed into the name field, as a user would: a selection made
            // from outside is not taken while that field has the focus, which
            // depends on when the dialog was activated.
            auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(Name, nullptr);
            Name->setText(QString::fromStdString(Lib));
            static_cast<QDialog*>(Dialog)->accept();
        });
        std::string Reported;
        if (Refused)
            OnNextDialog([&](QWidget* Box) {
                auto* Message = qobject_cast<QMessageBox*>(Box);
                ASSERT_NE(Message, nullptr);
                Reported = Message->text().toStdString();
                QTest::keyClick(Box, Qt::Key_Escape);
            });
        Choose("ComponentInstallItem");
        EXPECT_TRUE(QTest::qWaitFor([&] { return Asked.size() == (Refused ? 2u : 1u); }, 5000));
        Settle();
        EXPECT_EQ(Asked.front(), "InstallDialog");
        if (Lib == Copy) {
            EXPECT_EQ(Reported, "cannot start add-in " + Copy +
                                    ": an expert with the ID \"Corvane.Arbolyn\" is already "
                                    "loaded from " +
                                    AddIn);
            EXPECT_EQ(Status().find("Installed"), std::string::npos) << Status();
        } else if (Refused) {
            EXPECT_EQ(Reported.find("cannot load add-in " + Lib + ": "), 0u) << Reported;
        } else {
            EXPECT_EQ(Status(), "Installed " + AddIn);
        }
    }
    EXPECT_EQ(H.Registrations().size(), 1u);
    EXPECT_NE(H.FindMenuItem("ViewArbolynItem"), nullptr);
    QStringList View;
    for (QAction* Top : W->menuBar()->actions())
        if (Top->menu() != nullptr && Top->menu()->objectName() == "ViewMenu")
            for (QAction* A : Top->menu()->actions())
                View << A->text();
    EXPECT_EQ(View.count("Arbo&lyn"), 1) << View.join(", ").toStdString();
    Choose("ViewArbolynItem");
    ASSERT_NE(ExplorerWindow(), nullptr);
    EXPECT_TRUE(ExplorerWindow()->isVisible());
}

// A page control shows its tabs and one sheet; a click on a tab shows that
// sheet, and only the shown sheet's controls can be clicked.
TEST_F(WindowTest, APageControlShowsOneSheetAtATime) {
    WriteFile(Path("Pages.src"), "unit Pages;");
    WriteFile(Path("Pages.qfm"), "object PagesForm: TForm\n"
                                 "  Width = 300\n  Height = 200\n"
                                 "  object Pages1: TPageControl\n"
                                 "    Left = 0\n    Top = 0\n    Width = 280\n    Height = 180\n"
                                 "    ActivePage = Second\n"
                                 "    object First: TTabSheet\n      Caption = 'One'\n"
                                 "      object OneButton: TButton\n"
                                 "        Left = 10\n        Top = 10\n"
                                 "        Width = 60\n        Height = 25\n      end\n"
                                 "    end\n"
                                 "    object Second: TTabSheet\n      Caption = 'Two'\n"
                                 "      object TwoButton: TButton\n"
                                 "        Left = 100\n        Top = 60\n"
                                 "        Width = 60\n        Height = 25\n      end\n"
                                 "    end\n"
                                 "  end\n"
                                 "end\n");
    WriteFile(
        Project,
        R"({"name": "Small", "units": [{"file": "Pages.src", "unit": "Pages", "form": "PagesForm"}]})");
    Start();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Pages.src")));
    Settle();
    auto* Scroll = qobject_cast<QScrollArea*>(Tabs()->currentWidget());
    ASSERT_NE(Scroll, nullptr);
    auto* View = qobject_cast<workbench::FormView*>(Scroll->widget());
    ASSERT_NE(View, nullptr);
    // The form at (8, 8), the page control at its origin, the sheets under 22 pixels of tabs.
    const QPoint Sheet(8 + 2, 8 + 22);
    auto ClickAt = [&](QPoint P) {
        QTest::mouseClick(View, Qt::LeftButton, Qt::NoModifier, P);
        Settle();
        return H.DesignerSelection();
    };
    // The ActivePage sheet shows first: its button is there, the other's is not.
    EXPECT_EQ(ClickAt(Sheet + QPoint(110, 70)), "TwoButton");
    EXPECT_EQ(ClickAt(Sheet + QPoint(20, 15)), "Second");
    // The first tab, at the page control's top left.
    EXPECT_EQ(ClickAt(QPoint(8 + 6, 8 + 8)), "First");
    EXPECT_EQ(ClickAt(Sheet + QPoint(20, 15)), "OneButton");
    EXPECT_EQ(ClickAt(Sheet + QPoint(110, 70)), "First");
}

// The keyboard's menu key in the explorer's tree opens the context menu on
// the selected node (the platform turns the key into a context-menu request),
// and so does Shift+F10 (the window layer does), on every platform.
TEST_F(WindowTest, TheMenuKeyAndShiftF10OpenTheTreesContextMenu) {
    Start();
    Choose("ViewArbolynItem");
    QWidget* Explorer = ExplorerWindow();
    ASSERT_NE(Explorer, nullptr);
    auto* Tree = Explorer->findChild<QTreeWidget*>("TreeView1");
    ASSERT_NE(Tree, nullptr);
    for (int Try = 0; Try < 50 && QApplication::activeWindow() != Explorer; ++Try) {
        Explorer->activateWindow();
        QTest::qWait(20);
    }
    Tree->setFocus();
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      Tree->visualItemRect(Tree->topLevelItem(0)).center());
    Settle();
    ASSERT_TRUE(Tree->topLevelItem(0)->isSelected());
    struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    } Keys[] = {{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& K : Keys) {
        SCOPED_TRACE(K.Key);
        if (K.Key == Qt::Key_Menu && !OnXcb())
            continue; // the menu key becomes a context-menu request on X only
        PressKey(Explorer, K.Key, K.Modifiers);
        QMenu* Shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* Each : QApplication::topLevelWidgets())
                    if (auto* M = qobject_cast<QMenu*>(Each); M && M->isVisible())
                        Shown = M;
                return Shown != nullptr;
            },
            3000));
        ASSERT_NE(Shown, nullptr);
        QStringList Items;
        for (QAction* A : Shown->actions())
            if (!A->isSeparator())
                Items << A->text();
        EXPECT_EQ(Items, (QStringList{"&Select", "&Edit", "&Rename", "&Delete"}));
        Shown->close();
        Settle();
    }
}

// Shift+F10 in the Project Manager asks its list for a context menu as the
// menu key does: from the keyboard, at the current unit.
TEST_F(WindowTest, ShiftF10AsksTheProjectManagerForItsContextMenu) {
    Start();
    Activate();
    auto* List = W->findChild<QListWidget*>("ProjectList");
    ASSERT_NE(List, nullptr);
    ASSERT_GT(List->count(), 1);
    List->setCurrentRow(1);
    List->setFocus();
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), List);
    struct TRequests : QObject {
        std::vector<QPoint> At;
        bool eventFilter(QObject*, QEvent* E) override {
            if (E->type() == QEvent::ContextMenu &&
                static_cast<QContextMenuEvent*>(E)->reason() == QContextMenuEvent::Keyboard)
                At.push_back(static_cast<QContextMenuEvent*>(E)->pos());
            return false;
        }
    } Requests;
    List->installEventFilter(&Requests);
    PressKey(W.get(), Qt::Key_F10, Qt::ShiftModifier);
    Settle();
    const QPoint OnUnit = List->visualItemRect(List->item(1)).center();
    EXPECT_EQ(Requests.At, std::vector<QPoint>{OnUnit});
    if (OnXcb()) {
        PressKey(W.get(), Qt::Key_Menu);
        Settle();
        EXPECT_EQ(Requests.At, (std::vector<QPoint>{OnUnit, OnUnit})) << "not as the menu key";
    }
    List->removeEventFilter(&Requests);
}

// The first start (no desktop file): the window fits the screen and the
// add-in's designed place, (193, 108), lies over the form area, not over the
// menus or the Project Manager.
TEST_F(WindowTest, TheFirstStartFitsTheScreenAndLeavesToolWindowsOverTheForm) {
    Start();
    ASSERT_FALSE(fs::exists(Desktop));
    Settle();
    QRect Screen = W->screen()->availableGeometry();
    QRect Frame = W->frameGeometry();
    EXPECT_TRUE(Screen.contains(Frame))
        << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x" << Frame.height();
    const QPoint Designed(193, 108);
    QRect Form(Tabs()->mapToGlobal(QPoint(0, 0)), Tabs()->size());
    EXPECT_TRUE(Form.contains(Designed)) << Form.x() << "," << Form.y();
    for (QWidget* Part : {static_cast<QWidget*>(W->menuBar()),
                          static_cast<QWidget*>(W->findChild<QDockWidget*>("ProjectManager"))}) {
        QRect R(Part->mapToGlobal(QPoint(0, 0)), Part->size());
        EXPECT_FALSE(R.contains(Designed)) << Part->objectName().toStdString();
    }
    Choose("ViewArbolynItem");
    ASSERT_NE(ExplorerWindow(), nullptr);
    EXPECT_TRUE(Form.contains(ExplorerWindow()->frameGeometry().topLeft()));
}

} // namespace
} // namespace wbtest
