// Drives the add-in's window through its real widgets, found by object name
// (the add-in exports nothing else): the window "Arbolyn", its tree
// "TreeView1", status bar "StatusBar1", context menu "PopupMenu1" and the
// label editor "LabelEditor". Failures raise CommandError with the reason the
// script prints.
#pragma once

#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QPoint;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace workbench {

class ExplorerDriver {
public:
    // The add-in's top-level window, or none.
    static QWidget* Window();

    // Every node, collapsed or not: indentation, [+]/[-]/[ ], text, " <" when selected.
    std::vector<std::string> TreeLines() const;
    std::string StatusText() const;
    // "window: exists=1 visible=1 state=0 left=L top=T width=W height=H"
    std::string WindowLine() const;

    // The commands below need the window visible.
    void Select(const std::string& Path);
    void Expand(const std::string& Path);
    void Collapse(const std::string& Path);
    void Key(const std::string& Char);
    // "menu: Select=on Edit=on Rename=off Delete=off"
    std::string Popup();
    // Item: Select, Edit, Rename or Delete.
    void Choose(const std::string& Item);
    // False when the editing gate refused to start the edit.
    bool EditLabel(const std::string& Path, const std::string& Text, bool Confirm);
    void Type(const std::string& Text);
    void Enter();
    void Escape();
    void CloseWindow();
    // The add-in's window, or the fallback (the main window) when there is none.
    void Screenshot(const std::string& FileName, QWidget* Fallback) const;

private:
    QWidget* VisibleWindow() const;
    QTreeWidget* Tree(QWidget* W) const;
    QTreeWidgetItem* Resolve(QTreeWidget* T, const std::string& Path) const;
    // Where a click on the node's label (or its expand button) lands once the
    // node is scrolled into view; raises "not reachable: PATH" when no click can.
    QPoint Reach(QTreeWidget* T, QTreeWidgetItem* Item, const std::string& Path, bool Button) const;
    void ClickLabel(QTreeWidget* T, QTreeWidgetItem* Item, const std::string& Path);
    void ClickButton(QTreeWidget* T, QTreeWidgetItem* Item, const std::string& Path);
    QMenu* OpenMenu();
    QLineEdit* Editor() const;
    void CloseEditor(int Key);
};

} // namespace workbench
