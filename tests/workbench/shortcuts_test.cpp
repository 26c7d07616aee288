// The main window's shortcuts while a tool window is active: the explorer
// (the add-in's tool window, owned by the main window) or one of the
// workbench's; a key that a widget of the tool window claims stays its own.
#include "workbenchfixture.h"

#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace wbtest {
namespace {

class ShortcutTest : public WorkbenchTest {
protected:
    // As a click on it would: keys go to the window from now on.
    void ActivateTool(QWidget* Tool) {
        for (int Try = 0; Try < 50 && QApplication::activeWindow() != Tool; ++Try) {
            Tool->raise();
            Tool->activateWindow();
            QTest::qWait(20);
        }
        ASSERT_EQ(QApplication::activeWindow(), Tool);
    }
    // A command of the main window's own with the key, counting its triggers.
    QAction* Probe(QKeySequence Key) {
        auto* A = new QAction("Probe", W.get());
        A->setShortcut(Key);
        W->addAction(A);
        QObject::connect(A, &QAction::triggered, [this] { ++Triggered; });
        return A;
    }
    // A key pressed at the active window as the platform delivers it: on X
    // through the X server, elsewhere as the platform's own key event.
    static void Press(QWidget* Window, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
        if (OnXcb())
            PressKey(Window, Key, Modifiers);
        else
            QTest::keyClick(Window->windowHandle(), Key, Modifiers);
    }
    int Triggered = 0;
};

TEST_F(ShortcutTest, SaveAndExitWorkWhileTheExplorerIsActive) {
    Start();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    ASSERT_TRUE(H.DesignerRename("Edit1", "NameEdit"));
    Choose("ViewArbolynItem");
    QWidget* Explorer = ExplorerWindow();
    ASSERT_NE(Explorer, nullptr);
    ASSERT_EQ(Explorer->windowType(), Qt::Tool);
    ASSERT_EQ(Explorer->parentWidget(), nullptr);
    ASSERT_EQ(Explorer->windowHandle()->transientParent(), W->windowHandle());
    ActivateTool(Explorer);
    auto* Tree = Explorer->findChild<QTreeWidget*>("TreeView1");
    ASSERT_NE(Tree, nullptr);
    Tree->setFocus();

    Press(Explorer, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadFile(Path("Main.qfm")).find("NameEdit") != std::string::npos; }, 5000))
        << "Ctrl+S did not save the form";
    EXPECT_EQ(W->statusBar()->currentMessage().toStdString(), "Saved " + Path("Main.qfm"));
    // The key went to the command alone: the tree did not search for an "s".
    EXPECT_EQ(QApplication::activeWindow(), Explorer);

    // Edit > Undo's key takes the rename back.
    Press(Explorer, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return H.FindUnit(Path("Main.src"))->Form->FindByName("Edit1") != nullptr; }, 3000))
        << "Ctrl+Z did not undo the rename";

    Probe(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    Press(Explorer, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Triggered == 1; }, 3000))
        << "an action of the window itself, not of its menus";

    // Changed again by the undo: Exit asks first.
    OnNextDialog([](QWidget* Box) { QTest::keyClick(Box, Qt::Key_N); });
    Press(Explorer, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Closed; }, 5000)) << "Ctrl+Q did not exit";
    EXPECT_FALSE(H.HasProject());
}

// A tool window of the workbench's own, with a line editor in it: the keys
// the editor takes (Ctrl+Z, its undo) stay its own, the others reach the
// main window; a window the main window does not own gets none of them.
TEST_F(ShortcutTest, AKeyTheToolWindowClaimsStaysItsOwn) {
    Start(false);
    Probe(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Probe(QKeySequence(Qt::CTRL | Qt::Key_K));
    for (bool Owned : {true, false}) {
        SCOPED_TRACE(Owned ? "owned by the main window" : "a window of its own");
        Triggered = 0;
        QWidget Tool(nullptr, Qt::Tool);
        auto* Edit = new QLineEdit(&Tool);
        (new QVBoxLayout(&Tool))->addWidget(Edit);
        Tool.winId();
        if (Owned)
            Tool.windowHandle()->setTransientParent(W->windowHandle());
        Tool.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tool));
        ActivateTool(&Tool);
        Edit->setFocus();
        QTest::keyClicks(Edit, "abc");
        Press(&Tool, Qt::Key_Z, Qt::ControlModifier);
        Settle();
        EXPECT_EQ(Edit->text(), "") << "the editor's own undo";
        EXPECT_EQ(Triggered, 0);
        Press(&Tool, Qt::Key_K, Qt::ControlModifier);
        Settle();
        EXPECT_EQ(Triggered, Owned ? 1 : 0);
    }
}

// The workbench's own floating tool windows (the Project Manager undocked)
// reach the main window's shortcuts through Qt's own rule: once.
TEST_F(ShortcutTest, AFloatingDockChoosesTheCommandOnce) {
    Start(false);
    Probe(QKeySequence(Qt::CTRL | Qt::Key_K));
    auto* Dock = W->findChild<QDockWidget*>("ProjectManager");
    ASSERT_NE(Dock, nullptr);
    Dock->setFloating(true);
    Dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dock));
    ActivateTool(Dock);
    W->findChild<QListWidget*>("ProjectList")->setFocus();
    Press(Dock, Qt::Key_K, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Triggered, 1);
}

} // namespace
} // namespace wbtest
