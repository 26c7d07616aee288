// The workbench's designer as a user meets it: the active form is the one in
// front, and its commands act on it; changes are undone and redone from the
// Edit menu and its keys; changed forms are marked on their tabs and offered
// for saving when their tab closes; the Object Inspector sets values; Focus
// leaves the keyboard in the form view.
#include "workbenchfixture.h"

#include "host/workbench/explorerdriver.h"
#include "host/workbench/formview.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace wbtest {
namespace {

class DesignerWindowTest : public WorkbenchTest {
protected:
    int TabIndex(const QString& Text) {
        for (int I = 0; I < Tabs()->count(); ++I)
            if (Tabs()->tabText(I) == Text)
                return I;
        return -1;
    }
    // A click on the tab, as a person brings a form to the front.
    void ClickTab(const QString& Text) {
        int I = TabIndex(Text);
        ASSERT_GE(I, 0) << Text.toStdString();
        QTabBar* Bar = Tabs()->tabBar();
        QTest::mouseClick(Bar, Qt::LeftButton, Qt::NoModifier, Bar->tabRect(I).center());
        Settle();
    }
    void ClickClose(const QString& Text) {
        int I = TabIndex(Text);
        ASSERT_GE(I, 0) << Text.toStdString();
        QWidget* Button = Tabs()->tabBar()->tabButton(I, QTabBar::RightSide);
        ASSERT_NE(Button, nullptr);
        QTest::mouseClick(Button, Qt::LeftButton);
        Settle();
    }
    QString NameLine() { return W->findChild<QLineEdit*>("PropertyName")->text(); }
    hostcore::Component* Find(const std::string& Unit, const std::string& Name) {
        hostcore::Unit* U = W->Host().FindUnit(Path(Unit));
        return U && U->Form ? U->Form->FindByName(Name) : nullptr;
    }
    // The component's interface, as the explorer holds it.
    TRef<TIComponentInterface> Component(const std::string& Unit, const std::string& Name) {
        TRef<TIModuleInterface> Module(W->Host().ToolServices()->GetModuleInterface(Path(Unit)));
        TRef<TIFormInterface> Form(Module->GetFormInterface());
        return TRef<TIComponentInterface>(Form->GetComponentFromHandle(Find(Unit, Name)->Handle()));
    }
    // Types into the field and presses Enter, as a person would.
    void TypeInto(QLineEdit* Field, const QString& Text) {
        ASSERT_NE(Field, nullptr);
        Field->setFocus();
        Field->selectAll();
        QTest::keyClick(Field, Qt::Key_Backspace);
        QTest::keyClicks(Field, Text);
        QTest::keyClick(Field, Qt::Key_Return);
        Settle();
    }
    QLineEdit* InspectorField(const QString& Property) {
        return W->findChild<QDockWidget*>("ObjectInspector")
            ->findChild<QLineEdit*>("Value." + Property);
    }
    void OpenForms(std::initializer_list<const char*> Units) {
        for (const char* Unit : Units)
            ASSERT_TRUE(W->Host().OpenFile(Path(Unit)));
        Settle();
    }
    // The answer to the changed-forms question, with its text kept.
    void Answer(QMessageBox::StandardButton Button, std::string* Text = nullptr) {
        OnNextDialog([Button, Text](QWidget* Modal) {
            auto* Box = qobject_cast<QMessageBox*>(Modal);
            ASSERT_NE(Box, nullptr);
            EXPECT_EQ(Box->objectName(), "SaveChanges");
            if (Text != nullptr)
                *Text = Box->text().toStdString();
            Box->button(Button)->click();
        });
    }
};

// Selecting in a form behind another brings its tab to the front, and the
// Component menu and the Name line act on it; a click on a tab makes that
// form the target; closing it gives the target back to the one before.
TEST_F(DesignerWindowTest, CommandsActOnTheFormInFront) {
    Start();
    Activate();
    OpenForms({"Main.src", "Dialog.src", "Data.src"});
    ClickTab("MainForm");
    ASSERT_EQ(W->Host().ActiveForm(), Path("Main.src"));
    // The explorer's Select on a component of the hidden DataModule.
    EXPECT_TRUE(Component("Data.src", "Timer1")->Select());
    Settle();
    EXPECT_EQ(CurrentTab(), "DataModule");
    EXPECT_EQ(NameLine(), "Timer1");
    Choose("ComponentDeleteItem");
    EXPECT_EQ(Find("Data.src", "Timer1"), nullptr);
    EXPECT_NE(Find("Main.src", "Timer1"), nullptr);
    EXPECT_EQ(CurrentTab(), "DataModule*");

    ClickTab("DialogForm");
    EXPECT_EQ(W->Host().ActiveForm(), Path("Dialog.src"));
    ClickTab("MainForm");
    EXPECT_EQ(W->Host().ActiveForm(), Path("Main.src"));
    W->Host().DesignerSelect("Timer1");
    Settle();
    Choose("ComponentDeleteItem");
    EXPECT_EQ(Find("Main.src", "Timer1"), nullptr);
    // Closed, the front form gives way to the one active before it (not
    // the one opened last).
    Answer(QMessageBox::No);
    ClickClose("MainForm*");
    EXPECT_FALSE(W->Host().IsFileOpen(Path("Main.src")));
    EXPECT_EQ(W->Host().ActiveForm(), Path("Dialog.src"));
    EXPECT_EQ(CurrentTab(), "DialogForm");
}

// Edit > Undo and Redo, and their keys, go back and forth through the active
// form's changes; the tab's mark follows the form's state.
TEST_F(DesignerWindowTest, UndoAndRedoFromTheMenuAndTheKeys) {
    Start();
    Activate();
    OpenForms({"Main.src"});
    hostcore::Host& H = W->Host();
    H.DesignerDelete("Panel1");
    H.DesignerRename("Timer1", "Clock");
    Settle();
    EXPECT_EQ(CurrentTab(), "MainForm*");
    Choose("EditUndoItem");
    EXPECT_NE(Find("Main.src", "Timer1"), nullptr);
    Activate();
    PressKey(W.get(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_NE(Find("Main.src", "Button1"), nullptr);
    EXPECT_EQ(CurrentTab(), "MainForm");
    PressKey(W.get(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Status(), "Nothing to undo");
    PressKey(W.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_EQ(Find("Main.src", "Panel1"), nullptr);
    EXPECT_EQ(CurrentTab(), "MainForm*");
    Choose("EditRedoItem");
    EXPECT_NE(Find("Main.src", "Clock"), nullptr);
    Choose("EditRedoItem");
    EXPECT_EQ(Status(), "Nothing to redo");
    // Saved: no mark; undone past the save: marked again.
    PressKey(W.get(), Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(CurrentTab(), "MainForm");
    Choose("EditUndoItem");
    EXPECT_EQ(CurrentTab(), "MainForm*");
}

// Closing a changed form's tab asks as Exit does: Cancel keeps it open, No
// closes it with its changes taken back, Yes saves it first.
TEST_F(DesignerWindowTest, ClosingAChangedFormsTabAsks) {
    Start();
    Activate();
    OpenForms({"Main.src"});
    const std::string Before = ReadFile(Path("Main.qfm"));
    W->Host().DesignerDelete("Edit1");
    Settle();
    std::string Question;
    Answer(QMessageBox::Cancel, &Question);
    ClickClose("MainForm*");
    EXPECT_NE(Question.find("MainForm (Main.qfm)"), std::string::npos) << Question;
    EXPECT_TRUE(W->Host().IsFileOpen(Path("Main.src")));
    Answer(QMessageBox::No);
    ClickClose("MainForm*");
    EXPECT_FALSE(W->Host().IsFileOpen(Path("Main.src")));
    EXPECT_NE(Find("Main.src", "Edit1"), nullptr);
    EXPECT_FALSE(W->Host().FormChanged(Path("Main.src")));
    EXPECT_EQ(ReadFile(Path("Main.qfm")), Before);

    OpenForms({"Main.src"});
    W->Host().DesignerDelete("Edit1");
    Settle();
    Answer(QMessageBox::Yes);
    ClickClose("Main.src"); // the unit's other tab closes it too
    EXPECT_FALSE(W->Host().IsFileOpen(Path("Main.src")));
    EXPECT_EQ(ReadFile(Path("Main.qfm")).find("Edit1"), std::string::npos);
    // Unchanged: closes without a word.
    OpenForms({"Main.src"});
    ClickClose("MainForm");
    EXPECT_FALSE(W->Host().IsFileOpen(Path("Main.src")));
    EXPECT_EQ(Asked.size(), 3u);
}

// The Object Inspector's fields set values as the form file holds them; a
// refused one says why in the status bar; each set is undone with Ctrl+Z.
TEST_F(DesignerWindowTest, TheObjectInspectorSetsValues) {
    Start();
    Activate();
    Choose("ViewObjInspItem");
    OpenForms({"Main.src"});
    W->Host().DesignerSelect("Timer1");
    Settle();
    TypeInto(InspectorField("Interval"), "1000");
    EXPECT_EQ(Find("Main.src", "Timer1")->FindProperty("Interval")->Value, "1000");
    EXPECT_EQ(CurrentTab(), "MainForm*");
    TypeInto(InspectorField("Interval"), "'open");
    EXPECT_EQ(Status(), "Cannot set Timer1.Interval to 'open: unterminated string");
    EXPECT_EQ(InspectorField("Interval")->text(), "1000");
    TypeInto(InspectorField("Name"), "Edit1");
    EXPECT_EQ(Status(), "Cannot rename Timer1 to 'Edit1': the name is taken by Edit1 (TEdit)");
    TypeInto(InspectorField("Name"), "Clock");
    EXPECT_EQ(NameLine(), "Clock");
    EXPECT_TRUE(InspectorField("Type")->isReadOnly());
    Activate();
    W->findChild<QTabWidget*>("Tabs")->currentWidget()->setFocus();
    PressKey(W.get(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(NameLine(), "Timer1");
    PressKey(W.get(), Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_NE(ReadFile(Path("Main.qfm")).find("Interval = 1000"), std::string::npos);
}

// A form's name is refused when another form has it or it is its type's.
TEST_F(DesignerWindowTest, AFormNameTakenInTheProjectIsRefused) {
    Start();
    Activate();
    OpenForms({"Main.src"});
    TypeInto(W->findChild<QLineEdit*>("PropertyName"), "DialogForm");
    EXPECT_EQ(Status(), "Cannot rename MainForm to 'DialogForm': the name is taken by the form "
                        "of Dialog");
    TypeInto(W->findChild<QLineEdit*>("PropertyName"), "TMainForm");
    EXPECT_EQ(Status(),
              "Cannot rename MainForm to 'TMainForm': 'TMainForm' is the form's own type name");
    EXPECT_EQ(CurrentTab(), "MainForm");
}

// Focus, as the explorer's Edit asks it, selects the component and leaves
// the keyboard in the form view, out of the explorer's window.
TEST_F(DesignerWindowTest, FocusGivesTheKeyboardToTheFormView) {
    Start();
    OpenForms({"Main.src", "Dialog.src"});
    ASSERT_NE(ActivateExplorer(), nullptr);
    EXPECT_TRUE(Component("Main.src", "Edit1")->Focus());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<workbench::FormView*>(QApplication::focusWidget()) != nullptr; },
        3000));
    auto* View = qobject_cast<workbench::FormView*>(QApplication::focusWidget());
    ASSERT_NE(View, nullptr);
    EXPECT_EQ(View->Unit()->FileName, Path("Main.src"));
    EXPECT_EQ(QApplication::activeWindow(), W.get());
    EXPECT_EQ(W->Host().DesignerSelection(), "Edit1");
    EXPECT_EQ(CurrentTab(), "MainForm");
    // The keyboard is the main window's now: its keys act on the form.
    W->Host().DesignerDelete("Edit1");
    PressKey(W.get(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_NE(Find("Main.src", "Edit1"), nullptr);
}

// The explorer's Edit on a component node, chosen from its context menu with
// the explorer's window active: the keyboard ends in the form view, so the
// next key goes to the form, not to the tree.
TEST_F(DesignerWindowTest, EditInTheExplorerLeavesTheKeyboardInTheFormView) {
    Start();
    OpenForms({"Main.src", "Dialog.src"});
    ASSERT_NE(ActivateExplorer(), nullptr);
    workbench::ExplorerDriver Driver;
    Driver.Expand("Small/Main");
    Driver.Expand("Small/Main/MainForm");
    Driver.Expand("Small/Main/MainForm/Panel1");
    Driver.Select("Small/Main/MainForm/Panel1/GroupBox1");
    Settle();
    Driver.Choose("Edit");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<workbench::FormView*>(QApplication::focusWidget()) != nullptr; },
        3000));
    EXPECT_EQ(W->Host().DesignerSelection(), "GroupBox1");
    EXPECT_EQ(W->Host().ActiveForm(), Path("Main.src"));
    EXPECT_EQ(CurrentTab(), "MainForm");
    EXPECT_EQ(QApplication::activeWindow(), W.get());
}

} // namespace
} // namespace wbtest
