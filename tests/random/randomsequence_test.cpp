// Seeded random sequences of what a user and the host do (designer changes,
// units and projects opened and closed, desktop saves and loads, expansions
// and the explorer's commands), with the built add-in loaded from its library
// into the host core. After every step the explorer's tree, read from its
// widget, must show what the designer holds for every listed form.
//
// ARBOLYN_RANDOM_SEEDS and ARBOLYN_RANDOM_STEPS run more; ARBOLYN_RANDOM_SEED
// runs that seed alone. A failure prints the seed and the shortest sequence
// found that still fails.
#include "host/core/host.h"
#include "tests/vcl/events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace hostcore;

namespace {

const char* const AddInPath = ARBOLYN_ADDIN_PATH;

// An unset or empty variable gives the default. Text that is not a number reads as 0 through atoi,
// and for ARBOLYN_RANDOM_SEED that means the same as unset.
int EnvInt(const char* Name, int Default) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? std::atoi(Value) : Default;
}

// --- Answering the add-in's dialogs, as a person at the keyboard would

class DialogAnswerer : public QObject {
public:
    // Only the expand step assigns this, and the value stays afterwards, so a question raised by a
    // later step gets the answer last set, and No before the first expand step.
    bool Yes = false;
    // Runs while the next question is up, as another command of the host
    // would in the question's event loop.
    std::function<void()> During;
    // Counts the message boxes that are not critical, answered Yes or not; RunSteps copies it into
    // the summary.
    int Questions = 0;
    // Texts of critical boxes, which count as failures: the check after each step ends the run as
    // soon as one is here.
    std::vector<std::string> Errors;

protected:
    // Installed on the application object, so it sees the events of every widget and picks out
    // message boxes as they are shown. It returns false throughout, so the box still comes up in
    // the ordinary way.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Show)
            return false;
        auto* Box = qobject_cast<QMessageBox*>(Watched);
        if (!Box)
            return false;
        // Becomes null when the box is destroyed, which the queued lambda tests before it touches
        // the buttons.
        QPointer<QMessageBox> Guard(Box);
        bool Answer = false;
        if (Box->icon() == QMessageBox::Critical) {
            Errors.push_back(Box->text().toStdString());
        } else {
            ++Questions;
            Answer = Yes;
            // The exchange empties During before running it, so a further question raised while it
            // runs does not start it again.
            if (std::function<void()> Run = std::exchange(During, nullptr))
                Run();
        }
        // Once the box's own loop runs.
        QMetaObject::invokeMethod(
            Box,
            [Guard, Answer] {
                if (!Guard)
                    return;
                // The mnemonic mark is stripped before comparing, so "&Yes" matches "Yes". A No, a
                // critical box and a box without such a button all fall through to Escape.
                for (QAbstractButton* B : Guard->buttons())
                    if (Answer && B->text().remove('&') == "Yes") {
                        B->click();
                        return;
                    }
                SendKey(Guard, Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        return false;
    }
};

// --- The designer's state, and what the tree should show of it

ComponentSpec DescriptionOf(const Component& Comp) {
    // The braces copy the component's own values and leave the children empty; the recursion then
    // fills them in their order, so the result shares no component with the designer.
    ComponentSpec Description{Comp.Name, Comp.Type,    Comp.Properties,
                              {},        Comp.Control, Comp.Container};
    for (const auto& Child : Comp.Children)
        Description.Children.push_back(DescriptionOf(*Child));
    return Description;
}

// Taken before a project is closed, so that it can be opened again with the same content. Forms
// are described as they are now, with the changes earlier steps made, and a unit without a form
// stays without one.
Project CopyOf(const Project& P) {
    Project Copy(P.FileName, P.Name);
    for (const auto& U : P.Units)
        Copy.AddUnit(U->FileName, U->UnitName, U->FormName,
                     U->Form ? std::optional<ComponentSpec>(DescriptionOf(*U->Form)) : std::nullopt,
                     U->Source);
    return Copy;
}

// How far the explorer has the unit: its module not opened by the explorer,
// opened without its form listed (the Edit command), or listed.
enum class Explorer { NotOpen, OpenNotListed, Listed };

// An operation of the table, and the numbers it picks its targets by: so a
// step still means something when the steps before it are deleted.
struct Step {
    // Index into the table of Operations(), so the order of its rows gives the number its meaning.
    int Op;
    // Full-range random numbers, reduced by a remainder where they are used: with 5 candidates, 17
    // picks index 2. Whatever the session holds by then, the number still points at something,
    // unless there is no candidate at all.
    std::uint32_t A, B, C;
};

// One whole session: a host, the add-in loaded from its library, a project
// on disk for its desktop file.
class Session {
public:
    // The answerer goes in first, so that a dialog raised while loading or opening cannot leave
    // the run waiting for a person.
    explicit Session(const std::string& Dir) : FDir(Dir) {
        qApp->installEventFilter(&FAnswerer);
        H = std::make_unique<Host>();
        H->LoadAddIn(AddInPath);
        OpenProject(InitialProject());
        H->ClickMenuItem("ViewArbolynItem");
        ProcessEvents();
    }
    // The host is taken down here, while the answerer is still installed. After an explicit Unload
    // this call finds no host and does nothing.
    ~Session() {
        Unload();
        qApp->removeEventFilter(&FAnswerer);
    }

    // Unloads the add-in: what it leaves held, or gave back twice, is a fault.
    std::string Unload() {
        // Makes a second call harmless, which the destructor relies on.
        if (!H)
            return {};
        H->UnloadAddIns();
        std::string Problem;
        // The ledger and the list of notifiers belong to the host, so both are read after the
        // add-ins are unloaded and before the host is destroyed.
        if (H->Ledger().Outstanding() != 0 || !H->Ledger().OverReleases().empty())
            Problem = "the add-in did not give back what it held:\n" + H->Ledger().Describe();
        else if (!H->NotifiersLeftRegistered().empty())
            Problem = "the add-in left " + H->NotifiersLeftRegistered()[0] + " registered";
        H.reset();
        return Problem;
    }

    std::unique_ptr<Host> H;
    // The test's own model of the explorer, by file name, because a unit's name may be empty.
    // Steps change it by what the explorer ought to do, not by reading the tree.
    std::map<std::string, Explorer> State;
    // The text expected on each form's node, by file name; empty means the module has no form
    // node. For a listed form Expected refreshes it from the designer, for others it holds the
    // last name reported.
    std::map<std::string, std::string> FormText;
    // Shared by all stems and never reset within a session, so new names do not collide: C1 may be
    // followed by Unit2 and then R3.
    int Counter = 0;
    // What a step found wrong on its way.
    std::string Failure;

    std::string File(const std::string& Name) const { return FDir + "/" + Name; }

    Project InitialProject() const {
        Project P(File("Demo.qpr"), "Demo");
        // Every kind of holder: controls in containers in containers, a menu
        // with items in items, a data set with fields, plain components.
        P.AddUnit(File("Main.src"), "Main", "MainForm",
                  C("MainForm: TForm", {},
                    {C("Top: TPanel", {},
                       {C("Box: TGroupBox", {},
                          {C("Ok: TButton"), C("Inner: TPanel", {}, {C("Deep: TCheckBox")})}),
                        C("Title: TLabel")}),
                     C("Menu: TMainMenu", {},
                       {C("FileItem: TMenuItem", {},
                          {C("OpenItem: TMenuItem"),
                           C("RecentItem: TMenuItem", {}, {C("FirstItem: TMenuItem")})})}),
                     C("Orders: TClientDataSet", {},
                       {C("OrderId: TIntegerField"), C("OrderName: TStringField")}),
                     C("Entry: TEdit"), C("Tick: TTimer")}));
        // A unit without a form: its module is expected as a row with no button and nothing below
        // it.
        P.AddUnit(File("Util.src"), "Util");
        P.AddUnit(
            File("Other.src"), "Other", "OtherForm",
            C("OtherForm: TForm", {}, {C("Pages: TPageControl", {}, {C("Tab1: TTabSheet")})}));
        // A unit with an empty unit name: its form can be edited in the designer, but the tree is
        // expected to show no module for it. Expected and UnitOfItem both skip it, and must agree
        // on that.
        P.AddUnit(File("Quiet.src"), "", "QuietForm", C("QuietForm: TForm"));
        return P;
    }

    void OpenProject(Project P) {
        // The host takes the project over by move, so the maps are filled from the host's current
        // project, not from P. They are cleared first because a reopened project brings the same
        // file names back.
        H->OpenProject(std::move(P));
        State.clear();
        FormText.clear();
        for (const auto& U : H->CurrentProject()->Units) {
            State[U->FileName] = Explorer::NotOpen;
            FormText[U->FileName] = U->FormName;
        }
    }

    // --- The explorer's widgets

    QWidget* Window() const {
        for (QWidget* W : QApplication::topLevelWidgets())
            if (W->objectName() == "Arbolyn")
                return W;
        return nullptr;
    }
    QTreeWidget* Tree() const {
        QWidget* W = Window();
        return W ? W->findChild<QTreeWidget*>() : nullptr;
    }
    // The window shown, as the user brings it up from the View menu.
    QTreeWidget* ShownTree() {
        QWidget* W = Window();
        if (!W || !W->isVisible()) {
            H->ClickMenuItem("ViewArbolynItem");
            ProcessEvents();
        }
        return Tree();
    }

    static bool HasButton(QTreeWidgetItem* Item) {
        // A form that is not listed has no child items yet still shows a button through its
        // indicator policy, so the child count alone would not do.
        return Item->childCount() > 0 ||
               Item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    }

    // Every item in pre-order.
    std::vector<QTreeWidgetItem*> Items() const {
        std::vector<QTreeWidgetItem*> All;
        QTreeWidget* T = Tree();
        if (!T)
            return All;
        std::vector<QTreeWidgetItem*> Stack;
        // Pushed last to first, here and for the children below, so that the stack gives them back
        // first to last, the order in which Expected writes its rows.
        for (int I = T->topLevelItemCount() - 1; I >= 0; --I)
            Stack.push_back(T->topLevelItem(I));
        while (!Stack.empty()) {
            QTreeWidgetItem* Item = Stack.back();
            Stack.pop_back();
            All.push_back(Item);
            for (int I = Item->childCount() - 1; I >= 0; --I)
                Stack.push_back(Item->child(I));
        }
        return All;
    }
    static int Depth(QTreeWidgetItem* Item) {
        // The project is at 0, modules at 1, forms at 2 and components from 3 on. UnitOfItem and
        // the expand and Edit steps rest on these numbers.
        int D = 0;
        for (QTreeWidgetItem* P = Item->parent(); P; P = P->parent())
            ++D;
        return D;
    }

    // Opens the collapsed ancestors, as the user does to reach the item, and
    // scrolls to it.  Opening them asks the host nothing: they are the
    // project, a module, a listed form or components.
    void Reveal(QTreeWidgetItem* Item) {
        std::vector<QTreeWidgetItem*> Ancestors;
        // Inserting at the front puts the outermost ancestor first. They must be opened in that
        // order, since a node inside a collapsed parent has no place on screen to click.
        for (QTreeWidgetItem* P = Item->parent(); P; P = P->parent())
            Ancestors.insert(Ancestors.begin(), P);
        for (QTreeWidgetItem* Each : Ancestors)
            if (!Each->isExpanded())
                ClickButton(Each);
        Tree()->scrollToItem(Item);
        ProcessEvents();
    }
    void ClickButton(QTreeWidgetItem* Item) {
        QTreeWidget* T = Tree();
        T->scrollToItem(Item);
        ProcessEvents();
        QRect R = T->visualItemRect(Item);
        // An item's rectangle begins right of its branch area, so half an indentation to the left
        // lands on the expand button: with the left edge at 40 and an indentation of 20, the click
        // is at 30.
        Click(T->viewport(), QPoint(R.left() - T->indentation() / 2, R.center().y()));
        ProcessEvents();
    }
    void ClickLabel(QTreeWidgetItem* Item) {
        if (Item->isSelected())
            return;
        QTreeWidget* T = Tree();
        QRect R = T->visualItemRect(Item);
        Click(T->viewport(), R.center());
        ProcessEvents();
    }
    // Chooses the context menu's item on the selected node, if enabled.
    bool Choose(const char* ActionName) {
        // The request is sent at the middle of the selected row, so the menu comes up for that
        // node, or at the middle of the view when nothing is selected.
        QTreeWidget* T = Tree();
        QList<QTreeWidgetItem*> Selected = T->selectedItems();
        QPoint At = Selected.isEmpty() ? T->viewport()->rect().center()
                                       : T->visualItemRect(Selected.first()).center();
        SendContextMenu(T->viewport(), At);
        ProcessEvents();
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu)
            return false;
        // Stays false when the item is missing or disabled. The Edit and Rename steps go on only
        // after true, so a command the explorer does not offer leaves the model unchanged.
        bool Chosen = false;
        for (QAction* A : Menu->actions())
            if (A->objectName() == ActionName && A->isEnabled()) {
                A->trigger();
                Chosen = true;
            }
        // Triggering an action from code does not close its menu, which would otherwise stay as
        // the active popup and be found by the next call.
        Menu->hide();
        ProcessEvents();
        return Chosen;
    }
    // Types into an open label editor and confirms.
    void FinishEdit(const std::string& Text) {
        // Finding no visible editor is not a failure, as the explorer may decline to edit the
        // node; the step then changes nothing.
        auto* Editor = Tree()->findChild<QLineEdit*>("LabelEditor");
        if (!Editor || !Editor->isVisible())
            return;
        Editor->setText(QString::fromStdString(Text));
        SendKey(Editor, Qt::Key_Return);
        ProcessEvents();
    }

    // --- Picking from the designer

    Unit* Active() const { return H->HasProject() ? H->ActiveFormUnit() : nullptr; }
    Component* Pick(std::uint32_t N, bool FormToo) const {
        Unit* U = Active();
        if (!U || !U->Form)
            return nullptr;
        std::vector<Component*> All = U->Form->PreOrder();
        // Pre-order puts the form itself first, so dropping the first element leaves only its
        // components. A form without any then gives null.
        if (!FormToo)
            All.erase(All.begin());
        return All.empty() ? nullptr : All[N % All.size()];
    }
    std::string NewName(const char* Stem) { return Stem + std::to_string(++Counter); }

    // What a report to the explorer's notifier does to a form not listed.
    void Reported(Unit* U, bool IsForm) {
        // Only a form open but not listed moves to Listed, and only on news of a component. A
        // rename of the form itself does not list it, and a module the explorer has not opened
        // stays NotOpen.
        if (U && State[U->FileName] == Explorer::OpenNotListed && !IsForm)
            State[U->FileName] = Explorer::Listed;
    }

    // --- The tree expected and the tree shown

    std::string Expected() {
        // One row per node: two spaces for each level, then "* " where a button is expected or two
        // spaces where not, then the text. The start of the initial project reads "* Demo", "  *
        // Main", "    * MainForm". No project gives an empty string, as an empty tree does in
        // Shown.
        std::ostringstream Out;
        if (!H->HasProject())
            return {};
        const Project& P = *H->CurrentProject();
        bool AnyModule = false;
        for (const auto& U : P.Units)
            AnyModule = AnyModule || !U->UnitName.empty();
        Out << (AnyModule ? "* " : "  ") << P.Name << "\n";
        for (const auto& U : P.Units) {
            if (U->UnitName.empty())
                continue;
            // Decided by the stored text, not by U->Form, because a unit can be added with a form
            // name and no form description.
            const bool HasForm = !FormText[U->FileName].empty();
            Out << "  " << (HasForm ? "* " : "  ") << U->UnitName << "\n";
            if (!HasForm)
                continue;
            // A listed form's node follows the designer; any other keeps what
            // it was last told.
            if (State[U->FileName] == Explorer::Listed && U->Form)
                FormText[U->FileName] = U->Form->Name;
            // The stored text was refreshed just above for a listed form, so it outlives the
            // listing: a form renamed to R4 while listed and then closed by the host is still
            // expected as "* R4". This is why Expected has to run after each step.
            if (State[U->FileName] != Explorer::Listed || !U->Form) {
                Out << "    * " << FormText[U->FileName] << "\n";
                continue;
            }
            // A listed form shows a button only if it has components, unlike one not listed, which
            // always shows one.
            Out << "    " << (U->Form->Children.empty() ? "  " : "* ") << U->Form->Name << "\n";
            std::vector<std::pair<const Component*, int>> Stack;
            // Reversed for the same reason as in Items: the first child must come off the stack
            // first. Level 3 puts the form's direct children six spaces in.
            for (auto It = U->Form->Children.rbegin(); It != U->Form->Children.rend(); ++It)
                Stack.emplace_back(It->get(), 3);
            while (!Stack.empty()) {
                auto [Comp, Level] = Stack.back();
                Stack.pop_back();
                Out << std::string(2 * Level, ' ') << (Comp->Children.empty() ? "  " : "* ")
                    << Comp->Name << "\n";
                for (auto It = Comp->Children.rbegin(); It != Comp->Children.rend(); ++It)
                    Stack.emplace_back(It->get(), Level + 1);
            }
        }
        return Out.str();
    }
    std::string Shown() const {
        std::ostringstream Out;
        for (QTreeWidgetItem* Item : Items())
            Out << std::string(2 * Depth(Item), ' ') << (HasButton(Item) ? "* " : "  ")
                << Item->text(0).toStdString() << "\n";
        return Out.str();
    }

    // After each step: units the host closed are back to Not open.
    void Settle() {
        // Events still queued from the step are delivered first, so the tree and the host's open
        // files are compared in a settled state.
        ProcessEvents();
        if (!H->HasProject())
            return;
        // Covers a unit closed in whatever way, which is why the step that closes a unit in the
        // host does not touch the model itself.
        for (auto& [FileName, S] : State)
            if (!H->IsFileOpen(FileName))
                S = Explorer::NotOpen;
    }

    DialogAnswerer FAnswerer;

private:
    std::string FDir;
};

// --- The operations, each a row: its name, its weight, what it does

struct Operation {
    const char* Name;
    // Relative to the sum of the column, now 45: a weight of 4 comes up in about 9 steps of 100.
    int Weight;
    std::function<void(Session&, const Step&)> Run;
};

const char* const ControlTypes[] = {"TButton", "TLabel", "TPanel", "TGroupBox", "TEdit"};
// TMenuItem stands twice, so it is picked in 2 of 7 cases.
const char* const OtherTypes[] = {"TTimer",         "TMenuItem",     "TMenuItem",  "TMainMenu",
                                  "TClientDataSet", "TIntegerField", "TFancyThing"};

void Add(Session& S, const Step& St, const char* Type) {
    Unit* U = S.Active();
    Component* Where = S.Pick(St.A, true);
    if (!U || !Where)
        return;
    // DesignerAdd takes no target, so the selection is what tells the designer where to add. If
    // the host refuses by an exception, Reported is not reached and the model stays as it was.
    S.H->DesignerSelect(Where->Name);
    S.H->DesignerAdd(Type, S.NewName("C"));
    S.Reported(U, false);
}

// A unit's file by a number, among the project's units.
std::string UnitFile(Session& S, std::uint32_t N, bool WithForm) {
    std::vector<std::string> Files;
    for (const auto& U : S.H->CurrentProject()->Units)
        if (!WithForm || U->Form)
            Files.push_back(U->FileName);
    // An empty string means no unit qualifies, and callers test for it.
    return Files.empty() ? std::string() : Files[N % Files.size()];
}

// An item of the tree by a number, among those that pass.
QTreeWidgetItem* PickItem(Session& S, std::uint32_t N,
                          const std::function<bool(QTreeWidgetItem*)>& Pass) {
    std::vector<QTreeWidgetItem*> Items;
    for (QTreeWidgetItem* Each : S.Items())
        if (Pass(Each))
            Items.push_back(Each);
    return Items.empty() ? nullptr : Items[N % Items.size()];
}

// The unit of a form node (depth 2) or of a module node (depth 1).
Unit* UnitOfItem(Session& S, QTreeWidgetItem* Item) {
    QTreeWidgetItem* Module = Item;
    while (Module && Session::Depth(Module) > 1)
        Module = Module->parent();
    if (!Module || Session::Depth(Module) != 1)
        return nullptr;
    // The tree has no link back to a unit, so the module's position is counted off over the units
    // with a name. In the initial project, position 2 passes Main and Util and gives Other. The
    // project node has no module above it and gives null.
    int Index = Module->parent()->indexOfChild(Module);
    for (const auto& U : S.H->CurrentProject()->Units) {
        if (U->UnitName.empty())
            continue;
        if (Index-- == 0)
            return U.get();
    }
    return nullptr;
}

// An undone or redone change reaches the explorer as the inverse change
// would: a name given to a component that had none in the tree (an addition
// or a rename) lists a form that was open but not listed, and the form's own
// rename changes its node's text.
void UndoRedo(Session& S, bool Redo) {
    Unit* U = S.Active();
    if (!U || !U->Form)
        return;
    // Keyed by handle, so that a changed name is recognised as a rename of the same component.
    // Taken before the change, as there is nothing to compare with afterwards.
    std::map<TComponentHandle, std::string> Before;
    for (Component* Each : U->Form->PreOrder())
        Before[Each->Handle()] = Each->Name;
    const std::string FormBefore = U->Form->Name;
    if (!(Redo ? S.H->DesignerRedo() : S.H->DesignerUndo()))
        return;
    if (U->Form->Name != FormBefore) {
        if (S.State[U->FileName] == Explorer::OpenNotListed)
            S.FormText[U->FileName] = U->Form->Name;
        S.Reported(U, true);
    }
    // The first component that is new or has another name is enough. Components that vanished are
    // not in this walk, so an undone addition alone lists nothing.
    for (Component* Each : U->Form->PreOrder()) {
        if (Each == U->Form.get())
            continue;
        auto It = Before.find(Each->Handle());
        if (It == Before.end() || It->second != Each->Name) {
            S.Reported(U, false);
            break;
        }
    }
}

// Built once and shared by Generate, Describe and RunSteps. Moving a row or changing a weight
// changes what a given seed runs, so a seed noted earlier then stands for another sequence.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> Table = {
        {"add a control", 4,
         [](Session& S, const Step& St) {
             Add(S, St, ControlTypes[St.B % std::size(ControlTypes)]);
         }},
        {"add a component that is not a control", 4,
         [](Session& S, const Step& St) { Add(S, St, OtherTypes[St.B % std::size(OtherTypes)]); }},
        {"rename in the designer", 3,
         [](Session& S, const Step& St) {
             Unit* U = S.Active();
             Component* Comp = S.Pick(St.A, true);
             if (!U || !Comp)
                 return;
             std::string To;
             switch (St.B % 3) {
             case 0: { // letter case only
                 // Swaps the case of each letter, so MainForm becomes mAINfORM: the same name to a
                 // comparison that ignores case, but a different text for the tree to show.
                 To = Comp->Name;
                 for (char& Ch : To)
                     Ch = char(std::isupper(static_cast<unsigned char>(Ch)) ? std::tolower(Ch)
                                                                            : std::toupper(Ch));
                 break;
             }
             case 1: // another's name: refused
                 if (Component* Other = S.Pick(St.C, true))
                     To = Other->Name;
                 break;
             default:
                 To = S.NewName("R");
             }
             const bool IsForm = Comp == U->Form.get();
             // Copied, because the component's own name changes with the rename. A refused rename,
             // or one to the very same text, must leave the model alone.
             const std::string Old = Comp->Name;
             if (!S.H->DesignerRename(Old, To) || Old == To)
                 return;
             // An open form not yet listed still gets its new name on its node, though it stays
             // unlisted.
             if (IsForm && S.State[U->FileName] == Explorer::OpenNotListed)
                 S.FormText[U->FileName] = To;
             S.Reported(U, IsForm);
         }},
        {"delete in the designer", 3,
         [](Session& S, const Step& St) {
             if (Component* Comp = S.Pick(St.A, false))
                 S.H->DesignerDelete(Comp->Name);
         }},
        {"select in the designer", 2,
         [](Session& S, const Step& St) {
             if (Component* Comp = S.Pick(St.A, true))
                 S.H->DesignerSelect(Comp->Name);
         }},
        {"undo in the designer", 2, [](Session& S, const Step&) { UndoRedo(S, false); }},
        {"redo in the designer", 1, [](Session& S, const Step&) { UndoRedo(S, true); }},
        {"open a unit in the host", 2,
         [](Session& S, const Step& St) {
             // The model keeps its state here: NotOpen says that the explorer has not opened the
             // module, whatever the host has open. The expand step asks the host about that
             // separately.
             if (std::string F = UnitFile(S, St.A, true); !F.empty())
                 S.H->OpenFile(F);
         }},
        {"close a unit in the host", 1,
         [](Session& S, const Step& St) {
             if (std::string F = UnitFile(S, St.A, false); !F.empty())
                 S.H->CloseFile(F);
         }},
        {"add a unit", 1,
         [](Session& S, const Step& St) {
             std::string Name = S.NewName("Unit");
             // One value of B in three gives a unit without a form; otherwise C decides whether
             // the form starts with a panel or empty.
             std::string Form = St.B % 3 ? Name + "Form" : std::string();
             std::optional<ComponentSpec> Shape;
             if (!Form.empty())
                 Shape = C(Form + ": TForm", {},
                           St.C % 2 ? std::vector<ComponentSpec>{C(S.NewName("P") + ": TPanel")}
                                    : std::vector<ComponentSpec>{});
             S.H->AddUnit(S.File(Name + ".src"), Name, Form, Shape);
             S.State[S.File(Name + ".src")] = Explorer::NotOpen;
             S.FormText[S.File(Name + ".src")] = Form;
         }},
        {"remove a unit", 1,
         [](Session& S, const Step& St) {
             if (std::string F = UnitFile(S, St.A, false); !F.empty()) {
                 S.H->RemoveUnit(F);
                 S.State.erase(F);
             }
         }},
        {"close the project and open it again", 1,
         [](Session& S, const Step&) {
             // The copy must be made while the project is still open, since the project it reads
             // goes away with the close.
             Project Copy = CopyOf(*S.H->CurrentProject());
             S.H->CloseProject();
             // Looked at between closing and opening, because the check after the step would only
             // see the reopened project's tree.
             if (S.Shown() != "")
                 S.Failure = "the tree outlived its project:\n" + S.Shown();
             S.OpenProject(std::move(Copy));
         }},
        {"save the desktop", 1, [](Session& S, const Step&) { S.H->SaveDesktop(); }},
        {"load the desktop", 1, [](Session& S, const Step&) { S.H->LoadDesktop(); }},
        {"expand or collapse a node", 6,
         [](Session& S, const Step& St) {
             if (!S.ShownTree())
                 return;
             QTreeWidgetItem* Item = PickItem(S, St.A, Session::HasButton);
             if (!Item)
                 return;
             S.Reveal(Item);
             // Only form nodes can change the model; for the project, modules and components U
             // stays null and the click just opens or closes them.
             Unit* U = Session::Depth(Item) == 2 ? UnitOfItem(S, Item) : nullptr;
             // This and the next two values are read before the click, since a question may remove
             // the unit or reopen the project and leave Item and U pointing at nothing.
             const bool Opening = !Item->isExpanded();
             const bool WasOpen = U && S.H->IsFileOpen(U->FileName);
             const std::string File = U ? U->FileName : std::string();
             S.FAnswerer.Yes = St.B % 3 != 0;
             // Now and then the project changes while the question is up.
             switch (St.C % 8) {
             case 0:
                 S.FAnswerer.During = [&S, File] {
                     S.H->RemoveUnit(File);
                     S.State.erase(File);
                 };
                 break;
             case 1:
                 S.FAnswerer.During = [&S] {
                     Project Copy = CopyOf(*S.H->CurrentProject());
                     S.H->CloseProject();
                     S.OpenProject(std::move(Copy));
                 };
                 break;
             case 2:
                 S.FAnswerer.During = [&S] {
                     std::string Name = S.NewName("Unit");
                     S.H->AddUnit(S.File(Name + ".src"), Name, Name + "Form");
                     S.State[S.File(Name + ".src")] = Explorer::NotOpen;
                     S.FormText[S.File(Name + ".src")] = Name + "Form";
                 };
                 break;
             default:
                 break;
             }
             S.ClickButton(Item);
             // A click that raised no question leaves During set, and the next question of some
             // later step would then run it.
             S.FAnswerer.During = nullptr;
             if (!U || !Opening || !S.State.count(File))
                 return;
             // Found again by its file, whatever happened meanwhile.
             Explorer& E = S.State[File];
             // An unlisted open form is listed without any question. One not opened by the
             // explorer needs either the host to have had it open or a Yes: with B = 3 the answer
             // is No, so a closed unit stays NotOpen, while one already open in the host becomes
             // Listed.
             if (E == Explorer::OpenNotListed ||
                 (E == Explorer::NotOpen && (WasOpen || S.FAnswerer.Yes)))
                 E = Explorer::Listed;
         }},
        {"select a node", 3,
         [](Session& S, const Step& St) {
             if (!S.ShownTree())
                 return;
             QTreeWidgetItem* Item = PickItem(S, St.A, [](QTreeWidgetItem*) { return true; });
             if (!Item)
                 return;
             S.Reveal(Item);
             S.ClickLabel(Item);
         }},
        {"Select from the context menu", 1,
         [](Session& S, const Step&) {
             if (S.ShownTree())
                 S.Choose("SelectItem");
         }},
        {"Edit from the context menu", 2,
         [](Session& S, const Step&) {
             QTreeWidget* T = S.ShownTree();
             if (!T || T->selectedItems().isEmpty())
                 return;
             QTreeWidgetItem* Item = T->selectedItems().first();
             // Looked up before the command runs, as the node may not survive it. Component nodes
             // need no lookup, because their form is listed already.
             Unit* U = Session::Depth(Item) == 1 || Session::Depth(Item) == 2 ? UnitOfItem(S, Item)
                                                                              : nullptr;
             // Choose stands first, so the command runs for every kind of node; only the change to
             // the model depends on the unit. A listed form stays listed.
             if (S.Choose("EditItem") && U && S.State[U->FileName] == Explorer::NotOpen)
                 S.State[U->FileName] = Explorer::OpenNotListed;
         }},
        {"Rename from the context menu", 2,
         [](Session& S, const Step& St) {
             if (!S.ShownTree() || !S.Choose("RenameItem"))
                 return;
             // One value of B in four types a name that begins with a digit. Either way the model
             // is not touched: the check compares the tree with whatever name the designer ended
             // up with.
             S.FinishEdit(St.B % 4 ? S.NewName("L") : std::string("9bad"));
         }},
        {"Delete from the context menu", 2,
         [](Session& S, const Step&) {
             if (S.ShownTree())
                 S.Choose("DeleteItem");
         }},
        {"F2 on the selected node", 1,
         [](Session& S, const Step& St) {
             QTreeWidget* T = S.ShownTree();
             if (!T || T->selectedItems().isEmpty())
                 return;
             SendKey(T, Qt::Key_F2);
             ProcessEvents();
             // Half the time the present text is typed back, which confirms an edit that changes
             // nothing.
             S.FinishEdit(St.B % 2 ? S.NewName("K")
                                   : T->selectedItems().first()->text(0).toStdString());
         }},
        {"'*' on the selected node", 1,
         [](Session& S, const Step&) {
             QTreeWidget* T = S.ShownTree();
             if (!T || T->selectedItems().isEmpty())
                 return;
             // The model is left alone, so the check after this step expects the key to list no
             // form that was not listed before.
             SendKey(T, Qt::Key_Asterisk, "*");
             ProcessEvents();
         }},
    };
    return Table;
}

std::string Describe(const std::vector<Step>& Steps) {
    std::ostringstream Out;
    // Numbered from 1, to match Outcome::At, where 0 stands for the state before the first step.
    for (std::size_t I = 0; I < Steps.size(); ++I)
        Out << "  " << I + 1 << ". " << Operations()[std::size_t(Steps[I].Op)].Name << " ("
            << Steps[I].A << ", " << Steps[I].B << ", " << Steps[I].C << ")\n";
    return Out.str();
}

std::vector<Step> Generate(std::uint32_t Seed, int Count) {
    std::mt19937 Random(Seed);
    std::vector<int> Weights;
    for (const Operation& Each : Operations())
        Weights.push_back(Each.Weight);
    std::discrete_distribution<int> Pick(Weights.begin(), Weights.end());
    std::vector<Step> Steps;
    // The braces are evaluated left to right, so the operation is drawn before A, B and C and a
    // seed gives the same steps on each run. The distribution's algorithm is left to the standard
    // library, so another library may give other steps.
    for (int I = 0; I < Count; ++I)
        Steps.push_back({Pick(Random), std::uint32_t(Random()), std::uint32_t(Random()),
                         std::uint32_t(Random())});
    return Steps;
}

struct Outcome {
    bool Failed = false;
    std::size_t At = 0; // the step after which the tree was wrong
    std::string Message;
    // What the run went through, for the summary.
    int Questions = 0;
    int MostNodes = 0;
    // Added up over the steps, not a peak: two forms listed through ten steps count 20.
    int Listed = 0;
};

Outcome RunSteps(const std::vector<Step>& Steps) {
    QTemporaryDir Dir;
    // Each run has its own directory, host and add-in, so a shortened sequence starts from the
    // same state as the full one. The directory is declared first and therefore outlives the
    // session that uses its files.
    Session S(Dir.path().toStdString());
    auto Check = [&](std::size_t At, const std::string& What) -> std::optional<Outcome> {
        // Settling comes before everything else, because the error lists and Expected are only
        // meaningful once pending events are handled and closed units are marked.
        S.Settle();
        if (!S.Failure.empty())
            return Outcome{true, At, What + ": " + S.Failure};
        if (!S.FAnswerer.Errors.empty())
            return Outcome{true, At, What + ": the error display showed " + S.FAnswerer.Errors[0]};
        if (!S.H->Errors().empty())
            return Outcome{true, At, What + ": the host reported " + S.H->Errors()[0]};
        std::string Expected = S.Expected(), Shown = S.Shown();
        if (Expected != Shown)
            return Outcome{true, At,
                           What + ": the tree differs from the designer\nexpected:\n" + Expected +
                               "shown:\n" + Shown};
        return std::nullopt;
    };
    if (auto Failure = Check(0, "at the start"))
        return *Failure;
    Outcome Done;
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        const Operation& Op = Operations()[std::size_t(Steps[I].Op)];
        try {
            Op.Run(S, Steps[I]);
        } catch (const std::exception& E) {
            // The host refuses what the designer cannot do (a name taken):
            // the tree must still be right.
            (void)E;
        }
        if (auto Failure = Check(I + 1, std::string("after ") + Op.Name))
            return *Failure;
        Done.MostNodes = std::max(Done.MostNodes, int(S.Items().size()));
        for (const auto& [File, State] : S.State)
            Done.Listed += State == Explorer::Listed;
    }
    Done.Questions = S.FAnswerer.Questions;
    // Only a run whose steps all passed gets its unload judged. The fault is placed at the last
    // step, so Shrink starts from the whole sequence.
    if (std::string Problem = S.Unload(); !Problem.empty())
        return Outcome{true, Steps.size(), "at the unload: " + Problem};
    return Done;
}

// Deletes steps while the sequence still fails, in halving chunks.
std::vector<Step> Shrink(std::vector<Step> Steps, Outcome& Last) {
    // Steps after the failing one played no part. A failure at the start leaves an empty sequence,
    // and the loops below then end without a run.
    Steps.resize(Last.At);
    const auto Deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(EnvInt("ARBOLYN_RANDOM_SHRINK_SECONDS", 60));
    // A failure at step 120 is tried with chunks of 60, 30, 15, 7, 3 and 1; halving 1 gives 0,
    // which ends the loop.
    for (std::size_t Chunk = std::max<std::size_t>(Steps.size() / 2, 1); Chunk > 0; Chunk /= 2) {
        for (std::size_t Start = 0; Start < Steps.size();) {
            // Tested between runs, so a run under way is finished first. What has been found so
            // far is still a failing sequence.
            if (std::chrono::steady_clock::now() > Deadline)
                return Steps;
            std::vector<Step> Fewer = Steps;
            Fewer.erase(Fewer.begin() + long(Start),
                        Fewer.begin() + long(std::min(Start + Chunk, Fewer.size())));
            Outcome Try = RunSteps(Fewer);
            // Any failure counts, even one with another message. Steps and Last are replaced
            // together, so that the message belongs to the sequence returned.
            if (Try.Failed) {
                // Start stays where it is, because the steps after the deleted chunk have moved up
                // into its place.
                Fewer.resize(Try.At);
                Steps = Fewer;
                Last = Try;
            } else {
                Start += Chunk;
            }
        }
    }
    return Steps;
}

} // namespace

TEST(RandomSequenceTest, TheTreeFollowsTheDesignerThroughEverySequence) {
    const int Seeds = EnvInt("ARBOLYN_RANDOM_SEEDS", 8);
    const int Count = EnvInt("ARBOLYN_RANDOM_STEPS", 500);
    // 0 stands for no choice, which costs nothing, as the seeds of an ordinary run begin at 1.
    const int Only = EnvInt("ARBOLYN_RANDOM_SEED", 0);
    for (int I = 0; I < (Only ? 1 : Seeds); ++I) {
        const std::uint32_t Seed = Only ? std::uint32_t(Only) : std::uint32_t(1 + I);
        std::vector<Step> Steps = Generate(Seed, Count);
        Outcome Result = RunSteps(Steps);
        if (!Result.Failed) {
            std::cout << "seed " << Seed << ": " << Count << " steps, " << Result.Questions
                      << " questions, at most " << Result.MostNodes << " nodes, " << Result.Listed
                      << " listed forms over the steps\n";
            continue;
        }
        // Shrink also updates Result, so the step number and message printed below describe the
        // shortest sequence, not the first run.
        std::vector<Step> Shortest = Shrink(Steps, Result);
        ADD_FAILURE() << "seed " << Seed << " (ARBOLYN_RANDOM_SEED=" << Seed << "), step "
                      << Result.At << " of the shortest sequence, " << Shortest.size()
                      << " steps:\n"
                      << Describe(Shortest) << Result.Message;
        // The first failing seed ends the test, since shrinking each further one could take as
        // long again.
        return;
    }
}
