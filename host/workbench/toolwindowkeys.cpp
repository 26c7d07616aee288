#include "host/workbench/toolwindowkeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace workbench {

namespace {

bool Matches(const QList<QKeySequence>& Shortcuts, const QKeySequence& Pressed) {
    for (const QKeySequence& S : Shortcuts)
        if (S == Pressed)
            return true;
    return false;
}

QKeySequence Pressed(const QKeyEvent& Key) {
    return QKeySequence(QKeyCombination(Key.modifiers() & ~Qt::KeypadModifier, Qt::Key(Key.key())));
}

// A shortcut of the tool window's own for the key: that one is the window's.
bool OwnShortcut(QWidget* Window, const QKeySequence& Key) {
    for (QAction* A : Window->findChildren<QAction*>())
        if (A->isEnabled() && Matches(A->shortcuts(), Key))
            return true;
    for (QAction* A : Window->actions())
        if (A->isEnabled() && Matches(A->shortcuts(), Key))
            return true;
    for (QShortcut* S : Window->findChildren<QShortcut*>())
        if (S->isEnabled() && Matches(S->keys(), Key))
            return true;
    return false;
}

} // namespace

ToolWindowKeys::ToolWindowKeys(QWidget* AMain) : QObject(AMain), FMain(AMain) {
    qApp->installEventFilter(this);
}

QWidget* ToolWindowKeys::ToolWindow(QWindow* Window) const {
    QWindow* Main = FMain->windowHandle();
    if (Window == nullptr || Main == nullptr || Window == Main ||
        (Window->flags() & Qt::WindowType_Mask) != Qt::Tool)
        return nullptr;
    bool Owned = false;
    for (QWindow* Owner = Window->transientParent(); Owner != nullptr && !Owned;
         Owner = Owner->transientParent())
        Owned = Owner == Main;
    if (!Owned)
        return nullptr;
    for (QWidget* Top : QApplication::topLevelWidgets())
        // One with a parent widget is Qt's own floating tool window, whose
        // keys already reach the main window's shortcuts.
        if (Top->windowHandle() == Window)
            return Top->parentWidget() == nullptr ? Top : nullptr;
    return nullptr;
}

QAction* ToolWindowKeys::MainAction(const QKeyEvent& Key) const {
    const QKeySequence Sequence = Pressed(Key);
    QList<QAction*> Actions = FMain->actions();
    for (QMenuBar* Bar : FMain->findChildren<QMenuBar*>())
        Actions += Bar->actions();
    // The menus' items, submenus included, as the menu bar holds them now.
    for (qsizetype I = 0; I < Actions.size(); ++I) {
        QAction* A = Actions[I];
        if (QMenu* Sub = A->menu(); Sub != nullptr)
            Actions += Sub->actions();
        else if (A->isEnabled() && A->isVisible() && Matches(A->shortcuts(), Sequence))
            return A;
    }
    return nullptr;
}

bool ToolWindowKeys::eventFilter(QObject* Watched, QEvent* E) {
    if (E->type() == QEvent::KeyPress && FSwallowIn) {
        auto* Key = static_cast<QKeyEvent*>(E);
        QWindow* In = qobject_cast<QWindow*>(Watched);
        if (In == nullptr)
            if (auto* W = qobject_cast<QWidget*>(Watched))
                In = W->window()->windowHandle();
        const bool Same = In == FSwallowIn && Key->keyCombination() == FSwallowKey;
        FSwallowIn = nullptr;
        return Same;
    }
    if (E->type() != QEvent::ShortcutOverride || FDelivering || QGuiApplication::modalWindow())
        return false;
    auto* Window = qobject_cast<QWindow*>(Watched);
    QWidget* Tool = ToolWindow(Window);
    if (Tool == nullptr || !FMain->isVisible() || !FMain->isEnabled())
        return false;
    auto* Key = static_cast<QKeyEvent*>(E);
    // The tool window's widgets first, as in the main window: a widget may
    // claim the key for itself (a line editor its Ctrl+Z).
    FDelivering = true;
    QCoreApplication::sendEvent(Window, E);
    FDelivering = false;
    if (Key->isAccepted() || OwnShortcut(Tool, Pressed(*Key)))
        return true;
    QAction* Action = MainAction(*Key);
    if (Action == nullptr)
        return true;
    // Taken here: the key press that follows goes nowhere, and the command
    // runs after this event, which its window may not outlive.
    Key->accept();
    FSwallowIn = Window;
    FSwallowKey = Key->keyCombination();
    QTimer::singleShot(0, Action, [Action] {
        if (Action->isEnabled())
            Action->trigger();
    });
    return true;
}

} // namespace workbench
