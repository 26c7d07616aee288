/*
 * Plays clicks and keys on the window's widgets, which are looked up by object name on each call,
 * so no widget pointer is kept between commands. A node command resolves a slash-separated path to
 * a tree item, scrolls it into view, checks that the chosen point really hits it and sends the
 * click there. Settle then runs before the outcome is examined. Label editing can span several
 * calls: an open editor takes text from Type and is closed by Enter or Escape.
 */
#include "host/workbench/explorerdriver.h"

#include "host/workbench/errors.h"
#include "host/workbench/uievents.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QStatusBar>
#include <QTreeWidget>

#include <functional>

namespace workbench {

namespace {

const char* const sWindowName = "Arbolyn";

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

// The indicator policy can give a node an expand button before it has children, so the child count
// alone does not decide.
bool ShowsButton(const QTreeWidgetItem* Item) {
    return Item->childCount() > 0 || Item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// Empty parts are kept: "A//B" gives "A", "" and "B", and an empty path gives one empty part. The
// result therefore has at least one element, which Resolve relies on.
std::vector<std::string> SplitPath(const std::string& Path) {
    std::vector<std::string> Parts;
    std::size_t Start = 0;
    for (;;) {
        std::size_t Slash = Path.find('/', Start);
        // Without a further slash the count is npos, which takes the rest of the string.
        Parts.push_back(Path.substr(Start, Slash == std::string::npos ? Slash : Slash - Start));
        if (Slash == std::string::npos)
            return Parts;
        Start = Slash + 1;
    }
}

// The node's texts from the root down, as a script names it.
std::string PathOf(const QTreeWidgetItem* Item) {
    std::string Path = Item->text(0).toStdString();
    for (const QTreeWidgetItem* P = Item->parent(); P != nullptr; P = P->parent())
        Path = P->text(0).toStdString() + "/" + Path;
    return Path;
}

// Searches all the application's widgets, so the menu is found whoever its parent is. It may be
// returned while closed; callers check its visibility.
QMenu* FindMenu() {
    for (QWidget* W : QApplication::allWidgets())
        if (auto* M = qobject_cast<QMenu*>(W); M != nullptr && M->objectName() == "PopupMenu1")
            return M;
    return nullptr;
}

QAction* MenuAction(QMenu* M, const std::string& Name) {
    for (QAction* A : M->actions())
        if (A->objectName() == Q(Name))
            return A;
    return nullptr;
}

} // namespace

QWidget* ExplorerDriver::Window() {
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W->objectName() == sWindowName)
            return W;
    return nullptr;
}

QTreeWidget* ExplorerDriver::Tree(QWidget* W) const {
    auto* T = W->findChild<QTreeWidget*>("TreeView1");
    if (T == nullptr)
        throw CommandError("the window has no tree");
    return T;
}

QWidget* ExplorerDriver::VisibleWindow() const {
    QWidget* W = Window();
    if (W == nullptr || !W->isVisible())
        throw CommandError("window hidden");
    return W;
}

std::vector<std::string> ExplorerDriver::TreeLines() const {
    // Existence is enough here: the tree of a hidden window can still be listed.
    QWidget* W = Window();
    if (W == nullptr)
        throw CommandError("no window");
    QTreeWidget* T = Tree(W);
    std::vector<std::string> Lines;
    // Lists a parent before its children and descends into collapsed nodes too. Two spaces per
    // level put a node at level 2 behind four spaces.
    std::function<void(QTreeWidgetItem*, int)> Walk = [&](QTreeWidgetItem* Item, int Level) {
        std::string Line(std::size_t(Level) * 2, ' ');
        if (!ShowsButton(Item))
            Line += "[ ]";
        else
            Line += Item->isExpanded() ? "[-]" : "[+]";
        Line += ' ';
        Line += Item->text(0).toStdString();
        if (Item->isSelected())
            Line += " <";
        Lines.push_back(Line);
        for (int I = 0; I < Item->childCount(); ++I)
            Walk(Item->child(I), Level + 1);
    };
    for (int I = 0; I < T->topLevelItemCount(); ++I)
        Walk(T->topLevelItem(I), 0);
    return Lines;
}

std::string ExplorerDriver::StatusText() const {
    QWidget* W = Window();
    if (W == nullptr)
        throw CommandError("no window");
    auto* S = W->findChild<QStatusBar*>("StatusBar1");
    if (S == nullptr)
        throw CommandError("the window has no status bar");
    return S->currentMessage().toStdString();
}

std::string ExplorerDriver::WindowLine() const {
    QWidget* W = Window();
    if (W == nullptr)
        return "window: exists=0";
    // The window's own dynamic properties win where they are set; the Qt geometry and state only
    // stand in for them.
    QVariant Bounds = W->property("vclBounds");
    QRect R = Bounds.isValid() ? Bounds.toRect() : W->frameGeometry();
    QVariant State = W->property("vclWindowState");
    // Without the property, maximized gives 2, minimized 1 and anything else 0.
    int S = State.isValid() ? State.toInt() : (W->isMaximized() ? 2 : W->isMinimized() ? 1 : 0);
    return "window: exists=1 visible=" + std::to_string(W->isVisible() ? 1 : 0) +
           " state=" + std::to_string(S) + " left=" + std::to_string(R.x()) +
           " top=" + std::to_string(R.y()) + " width=" + std::to_string(R.width()) +
           " height=" + std::to_string(R.height());
}

// Goes down one level per path part, beginning with the top-level items while Found is null. Texts
// must match exactly, case included, and the first of several equal siblings is taken.
QTreeWidgetItem* ExplorerDriver::Resolve(QTreeWidget* T, const std::string& Path) const {
    QTreeWidgetItem* Found = nullptr;
    for (const std::string& Part : SplitPath(Path)) {
        QString Text = Q(Part);
        QTreeWidgetItem* Next = nullptr;
        int Count = Found == nullptr ? T->topLevelItemCount() : Found->childCount();
        for (int I = 0; I < Count && Next == nullptr; ++I) {
            QTreeWidgetItem* C = Found == nullptr ? T->topLevelItem(I) : Found->child(I);
            if (C->text(0) == Text)
                Next = C;
        }
        if (Next == nullptr)
            throw CommandError("no node: " + Path);
        Found = Next;
    }
    // Only the ancestors have to be expanded; the node itself may be collapsed. Found is set by
    // now, because the path has at least one part.
    for (QTreeWidgetItem* P = Found->parent(); P != nullptr; P = P->parent())
        if (!P->isExpanded())
            throw CommandError("not visible: " + Path);
    return Found;
}

QPoint ExplorerDriver::Reach(QTreeWidget* T, QTreeWidgetItem* Item, const std::string& Path,
                             bool Button) const {
    // Into view as a person would bring it: the tree scrolls to the row, then
    // the horizontal scroll bar goes as far as the label's end needs, but no
    // further than its expand button allows.
    T->scrollToItem(Item);
    QRect R = T->visualItemRect(Item);
    QScrollBar* Bar = T->horizontalScrollBar();
    int Start = R.left() - T->indentation();
    int End = R.left() + T->fontMetrics().horizontalAdvance(Item->text(0)) + 8;
    int Shift = qMax(0, End - T->viewport()->width());
    // Keeps the button's column in view even if the label's end is cut off. With indentation 20,
    // R.left() 60, a text width of 200 and a viewport of 220, End is 268 and Shift 48, but Start
    // is 40, so Shift drops to 40. A negative Start makes Shift negative and scrolls back to the
    // left.
    if (Start - Shift < 0)
        Shift = Start;
    if (Shift != 0) {
        Bar->setValue(Bar->value() + Shift);
        // The scroll bar limits the value to its range, so the rectangle is read again instead of
        // being moved by Shift.
        R = T->visualItemRect(Item);
    }
    // The expand button sits in the indentation just left of the label.
    QPoint At = Button ? QPoint(R.left() - T->indentation() / 2, R.center().y())
                       : QPoint(R.left() + qMin(4, R.width() / 2), R.center().y());
    // A click that would land outside the tree's viewport, or on another row,
    // does not reach the node.
    if (R.isEmpty() || !T->viewport()->rect().contains(At) || T->itemAt(At) != Item)
        throw CommandError("not reachable: " + Path);
    return At;
}

void ExplorerDriver::ClickLabel(QTreeWidget* T, QTreeWidgetItem* Item, const std::string& Path) {
    // Reach throws before anything is sent, so an unreachable node never leads to a click on some
    // other row.
    SendClick(T->viewport(), Reach(T, Item, Path, false));
    Settle();
}

void ExplorerDriver::ClickButton(QTreeWidget* T, QTreeWidgetItem* Item, const std::string& Path) {
    SendClick(T->viewport(), Reach(T, Item, Path, true));
    Settle();
}

void ExplorerDriver::Select(const std::string& Path) {
    QTreeWidget* T = Tree(VisibleWindow());
    QTreeWidgetItem* Item = Resolve(T, Path);
    // A second click on the selected label would start a delayed label edit
    // (the tree's slow-double-click gesture); selecting it again changes
    // nothing but bringing it into view.
    if (Item->isSelected()) {
        // Called for its scrolling and its error; the point is not needed.
        Reach(T, Item, Path, false);
        return;
    }
    ClickLabel(T, Item, Path);
}

void ExplorerDriver::Expand(const std::string& Path) {
    QTreeWidget* T = Tree(VisibleWindow());
    QTreeWidgetItem* Item = Resolve(T, Path);
    // The button toggles, so clicking it on an expanded node would collapse it.
    if (Item->isExpanded() || !ShowsButton(Item))
        return;
    ClickButton(T, Item, Path);
}

void ExplorerDriver::Collapse(const std::string& Path) {
    QTreeWidget* T = Tree(VisibleWindow());
    QTreeWidgetItem* Item = Resolve(T, Path);
    // As in Expand, a click in the wrong state would do the opposite; a node without a button
    // offers nothing to click.
    if (!Item->isExpanded() || !ShowsButton(Item))
        return;
    ClickButton(T, Item, Path);
}

void ExplorerDriver::Key(const std::string& Char) {
    QTreeWidget* T = Tree(VisibleWindow());
    QString Text = Q(Char);
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair still counts
    // as one. Empty text is refused as well.
    if (Text.toUcs4().size() != 1)
        throw CommandError("key takes one character: " + Char);
    uint C = Text.toUcs4()[0];
    // Qt's key codes for printable ASCII equal the upper-case character: "a" gives 0x41, which is
    // Qt::Key_A. Characters beyond ASCII travel only as the event's text.
    int Code = C < 0x80 ? QChar(C).toUpper().unicode() : int(Qt::Key_unknown);
    SendKey(T, Code, Qt::NoModifier, Text);
    Settle();
}

QMenu* ExplorerDriver::OpenMenu() {
    QTreeWidget* T = Tree(VisibleWindow());
    QWidget* Port = T->viewport();
    // Used when nothing is selected: near the bottom left corner, with the height kept from going
    // negative in a tiny viewport.
    QPoint Pos(2, qMax(0, Port->height() - 2));
    const QList<QTreeWidgetItem*> Selected = T->selectedItems();
    // PathOf only supplies the name for a "not reachable" error.
    if (!Selected.isEmpty())
        Pos = Reach(T, Selected.first(), PathOf(Selected.first()), false);
    QContextMenuEvent E(QContextMenuEvent::Mouse, Pos, Port->mapToGlobal(Pos));
    QApplication::sendEvent(Port, &E);
    // The menu is seen open before anything is chosen: the platform's own
    // reports of its opening (offscreen activates it) come now, not after it
    // has closed, when they would take the focus from a label editor.
    Settle();
    QMenu* M = FindMenu();
    if (M == nullptr || !M->isVisible())
        throw CommandError("no context menu opened");
    return M;
}

std::string ExplorerDriver::Popup() {
    QMenu* M = OpenMenu();
    std::string Line = "menu:";
    for (const char* Item : {"Select", "Edit", "Rename", "Delete"}) {
        QAction* A = MenuAction(M, std::string(Item) + "Item");
        Line += std::string(" ") + Item + "=" +
                (A == nullptr     ? "missing"
                 : A->isEnabled() ? "on"
                                  : "off");
    }
    // Closes the menu without choosing, so asking for its state leaves no popup in the way of the
    // next command.
    SendKey(M, Qt::Key_Escape);
    Settle();
    return Line;
}

void ExplorerDriver::Choose(const std::string& Item) {
    // Checked before the menu opens, so a wrong name leaves nothing to close.
    if (Item != "Select" && Item != "Edit" && Item != "Rename" && Item != "Delete")
        throw CommandError("no such menu item: " + Item + " (Select, Edit, Rename or Delete)");
    // The menu could be destroyed while the chosen command runs; the guarded pointer makes the
    // check at the end possible.
    QPointer<QMenu> M = OpenMenu();
    QAction* A = MenuAction(M, Item + "Item");
    if (A == nullptr || !A->isEnabled()) {
        SendKey(M, Qt::Key_Escape);
        Settle();
        throw CommandError(Item + (A == nullptr ? " is missing" : " is disabled"));
    }
    // Return triggers the active action, so it must be set before the key is sent.
    M->setActiveAction(A);
    SendKey(M, Qt::Key_Return);
    Settle();
    // A menu still open after the choice is dismissed.
    if (M && M->isVisible()) {
        SendKey(M, Qt::Key_Escape);
        Settle();
    }
}

QLineEdit* ExplorerDriver::Editor() const {
    QWidget* W = Window();
    if (W == nullptr)
        return nullptr;
    // Hidden editors are passed over. Null means that no edit is in progress, which EditLabel
    // tests for and Type and CloseEditor report as an error.
    for (QLineEdit* E : W->findChildren<QLineEdit*>("LabelEditor"))
        if (E->isVisible())
            return E;
    return nullptr;
}

bool ExplorerDriver::EditLabel(const std::string& Path, const std::string& Text, bool Confirm) {
    QTreeWidget* T = Tree(VisibleWindow());
    QTreeWidgetItem* Item = Resolve(T, Path);
    // A selected label is not clicked again, for the reason given in Select.
    if (!Item->isSelected())
        ClickLabel(T, Item, Path);
    if (Editor() == nullptr) {
        SendKey(T, Qt::Key_F2);
        Settle();
    }
    // Still no editor after F2 means that the edit was refused, which is a result for the caller
    // and not an error.
    if (Editor() == nullptr)
        return false;
    Type(Text);
    if (Confirm)
        Enter();
    else
        Escape();
    return true;
}

void ExplorerDriver::Type(const std::string& Text) {
    // Called for its check alone: a hidden window raises here before the editor is looked for.
    VisibleWindow();
    QLineEdit* E = Editor();
    if (E == nullptr)
        throw CommandError("no label editor");
    // In place of the label's text: select it all, remove it, then type.
    SendKey(E, Qt::Key_A, Qt::ControlModifier);
    SendKey(E, Qt::Key_Backspace);
    SendText(E, Q(Text));
}

void ExplorerDriver::CloseEditor(int Key) {
    VisibleWindow();
    QLineEdit* E = Editor();
    if (E == nullptr)
        throw CommandError("no label editor");
    SendKey(E, Key);
    Settle();
}

void ExplorerDriver::Enter() {
    CloseEditor(Qt::Key_Return);
}

void ExplorerDriver::Escape() {
    CloseEditor(Qt::Key_Escape);
}

void ExplorerDriver::CloseWindow() {
    // close() sends a close event, which the window may refuse; the result is not examined.
    VisibleWindow()->close();
    Settle();
}

void ExplorerDriver::Screenshot(const std::string& FileName, QWidget* Fallback) const {
    QWidget* W = Window();
    if (W == nullptr)
        W = Fallback;
    if (W == nullptr)
        throw CommandError("nothing to take a screenshot of");
    // grab() renders the widget itself and not the screen, so a hidden or covered window can be
    // captured too.
    if (!W->grab().save(Q(FileName), "PNG"))
        throw CommandError("cannot write the screenshot: " + FileName);
}

} // namespace workbench
