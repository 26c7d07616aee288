// The main window's shortcuts while one of its tool windows is active: a
// top-level tool window of the workbench or of an add-in (the explorer) whose
// owner is the main window, as the window layer makes them (the main window
// its transient parent, not its parent widget, so Qt's own rule for floating
// tool windows does not reach it). A key that no widget of the tool window
// claims, and that is no shortcut of the tool window's own, chooses the main
// window's enabled action with that shortcut: any action of its menu bar or
// of the window itself, whichever commands the menus hold.
#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QAction;
class QKeyEvent;
class QWidget;

namespace workbench {

class ToolWindowKeys : public QObject {
    Q_OBJECT

public:
    // Watches the application's key events from now on, for AMain's tool windows.
    explicit ToolWindowKeys(QWidget* AMain);

protected:
    bool eventFilter(QObject* Watched, QEvent* E) override;

private:
    // The tool window's widget when Window is one of the main window's tool windows.
    QWidget* ToolWindow(QWindow* Window) const;
    QAction* MainAction(const QKeyEvent& Key) const;

    QWidget* FMain;
    bool FDelivering = false;
    // The key press that follows a key passed on to the main window.
    QPointer<QWindow> FSwallowIn;
    QKeyCombination FSwallowKey;
};

} // namespace workbench
