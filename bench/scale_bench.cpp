// How the explorer and the host scale with the size of a form, each operation
// timed beside its baseline in the same run (the bare QTreeWidget set up like
// the explorer's tree, or the host alone), in alternating pairs.
//
// Each row runs at several sizes; the summary prints, per size, the medians,
// their ratio and the growth exponents of the explorer's time and of the
// baseline's between consecutive sizes (log of the time ratio over log of the
// size ratio).
//
// Run: build/bench/scale_bench (offscreen unless QT_QPA_PLATFORM is set);
// --benchmark_filter=Rename picks a row, ARBOLYN_BENCH_MAX=N skips sizes above N.
#include "bench/benchsupport.h"
#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "host/core/host.h"
#include "model/moduleentry.h"
#include "model/modulenotifier.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hostcore;

namespace {

using bench::Check;
using bench::Clock;
using bench::EnumerateThroughHost;
using bench::EnumerateThroughLeastHost;
using bench::Enumeration;
using bench::Flush;
using bench::InsertListed;
using bench::LeastObjects;
using bench::Median;
using bench::Since;
using bench::TooBig;
using bench::WalkModel;

const std::string ProjectFile = "/scale/Scale.qpr";
const std::string UnitFile = "/scale/Big.src";

// Samples by row, then size: the explorer's and the baseline's seconds.
bench::PairRows& Rows() {
    static bench::PairRows R;
    return R;
}

// One pair of the row at that size, beside the benchmark's own time.
void AddPair(const std::string& Row, int N, double Own, double Base) {
    auto& P = Rows()[Row][N];
    P.Own.push_back(Own);
    P.Base.push_back(Base);
}

void Record(benchmark::State& State, const std::string& Row, double Own, double Base) {
    State.SetIterationTime(Own);
    AddPair(Row, int(State.range(0)), Own, Base);
}

std::string Name(const char* Prefix, int N) {
    return Prefix + std::to_string(N);
}

// --- Form shapes, as the host's descriptions and as bare trees

using Piece = ComponentSpec;

// N buttons straight on the form.
Piece FlatForm(int N) {
    Piece Form = C("BigForm: TForm");
    for (int I = 1; I <= N; ++I)
        Form.Children.push_back(C(Name("Button", I) + ": TButton"));
    return Form;
}

// A form of N components, panels of ten nested: each panel holds nine buttons
// and the next panel.
Piece Chain(const char* Prefix, int N) {
    std::vector<Piece> Panels;
    int Made = 0;
    while (Made < N) {
        Piece Panel = C(Name(Prefix, Made) + ": TPanel");
        ++Made;
        for (int K = 0; K < 9 && Made < N; ++K, ++Made)
            Panel.Children.push_back(C(Name(Prefix, Made) + "B: TButton"));
        Panels.push_back(std::move(Panel));
    }
    for (std::size_t I = Panels.size() - 1; I > 0; --I)
        Panels[I - 1].Children.push_back(std::move(Panels[I]));
    return C("BigForm: TForm", {}, {std::move(Panels[0])});
}

// A container of D descendants in groups of ten, as the twin rows use.
Piece Container(const std::string& PanelName, int D) {
    Piece Panel = C(PanelName + ": TPanel");
    for (int Made = 0; Made < D;) {
        Piece Group = C(PanelName + "G" + std::to_string(Made) + ": TPanel");
        ++Made;
        for (int K = 0; K < 9 && Made < D; ++K, ++Made)
            Group.Children.push_back(C(PanelName + "B" + std::to_string(Made) + ": TButton"));
        Panel.Children.push_back(std::move(Group));
    }
    return Panel;
}

// The same shape as a bare tree under Parent.
void Grow(QTreeWidgetItem* Parent, const Piece& Shape) {
    for (const Piece& Child : Shape.Children) {
        auto* Item = new QTreeWidgetItem(Parent);
        Item->setText(0, QString::fromStdString(Child.Name));
        Grow(Item, Child);
    }
}

using bench::BareTree;

// Project, module and form items as the explorer has them, the form holding Shape.
QTreeWidgetItem* BareForm(QTreeWidget* W, const Piece& Shape, bool Expand = true) {
    auto* Root = new QTreeWidgetItem(W);
    Root->setText(0, QStringLiteral("Scale"));
    auto* Module = new QTreeWidgetItem(Root);
    Module->setText(0, QStringLiteral("Big"));
    auto* Form = new QTreeWidgetItem(Module);
    Form->setText(0, QStringLiteral("BigForm"));
    Grow(Form, Shape);
    Root->setExpanded(true);
    Module->setExpanded(true);
    Form->setExpanded(Expand);
    Flush();
    return Form;
}

// The last item below Item in pre-order.
QTreeWidgetItem* LastItem(QTreeWidgetItem* Item) {
    while (Item->childCount() > 0)
        Item = Item->child(Item->childCount() - 1);
    return Item;
}

// --- The add-in in a host

// The project of one form of that shape.
Project ScaleProject(Piece Form) {
    Project P(ProjectFile, "Scale");
    P.AddUnit(UnitFile, "Big", "BigForm", std::move(Form));
    return P;
}

// The host alone, with the form's file open.
void OpenAlone(Host& H, const Piece& Form) {
    H.OpenProject(ScaleProject(Form));
    Check(H.OpenFile(UnitFile), "the form's file did not open");
}

struct Session : bench::Session {
    explicit Session(Piece Form) {
        Open(ScaleProject(std::move(Form)), UnitFile);
        OpenWindow();
    }
    TTreeNode* FormNode() const {
        TTreeNode* Module = Arbolyn->TreeView1->Items()->GetFirstNode()->getFirstChild();
        return Module->getFirstChild();
    }
    TModuleEntry* Entry() const { return static_cast<TModuleEntry*>(FormNode()->Data()); }
    // The module node opened, so that the form node's button shows.
    void ShowFormNode() {
        Tree()->topLevelItem(0)->child(0)->setExpanded(true);
        Flush();
    }
    // The user's click on the form node's button: opens nothing, lists the form.
    void ClickForm() {
        bench::ClickButton(Tree(), Tree()->topLevelItem(0)->child(0)->child(0));
        Flush();
        Check(FormNode()->Expanded(), "the form node did not open");
    }
    void Expand() {
        ShowFormNode();
        ClickForm();
    }
};

// --- One rename report

// All on the form, panels nested, or all on the form with the widest label
// last, which each rename changes to another that is still the widest.
enum class Renamed { Flat, Nested, Widest };

void Rename(benchmark::State& State, Renamed Kind) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    Piece Shape = Kind == Renamed::Nested ? Chain("C", N) : FlatForm(N);
    if (Kind == Renamed::Widest)
        Shape.Children.back().Name = "TheWidestLabelOfAll";
    Session S(Shape);
    S.Expand();
    auto W = BareTree();
    // The last component in the designer's order: the far end of any walk.
    Component* Last = S.H->FindUnit(UnitFile)->Form->PreOrder().back();
    QTreeWidgetItem* BareLast = LastItem(BareForm(W.get(), Shape));
    // The widest label decides the explorer's column: the bare tree's column
    // is given the same width as the explorer's after each rename.
    QHeaderView* BareHeader = W->header();
    if (Kind == Renamed::Widest) {
        BareHeader->setStretchLastSection(false);
        BareHeader->setSectionResizeMode(QHeaderView::Fixed);
        W->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        BareHeader->resizeSection(0, S.Tree()->header()->sectionSize(0));
        Flush();
    }
    TModuleNotifier* Notifier = S.Entry()->ModuleNotifier;
    const char* Row = Kind == Renamed::Flat     ? "rename report, all on the form"
                      : Kind == Renamed::Nested ? "rename report, nested"
                                                : "rename the widest label";
    int Round = 0;
    for (auto _ : State) {
        std::string Old = Last->Name;
        ++Round;
        std::string New = Kind != Renamed::Widest ? Name("Renamed", Round)
                          : Round % 2             ? Name("TheWidestLabelOfAllRenamed", Round)
                                                  : Name("TheWidestLabelOfAll", Round);
        // Each side's clock runs until the event loop has done what the
        // rename left to it (the label's width, the repaint).
        auto Start = Clock::now();
        Notifier->ComponentRenamed(Last->Handle(), Old, New);
        Flush();
        double Own = Since(Start);
        Last->Name = New;
        const int Column = S.Tree()->header()->sectionSize(0);
        Start = Clock::now();
        BareLast->setText(0, QString::fromStdString(New));
        if (Kind == Renamed::Widest)
            BareHeader->resizeSection(0, Column);
        Flush();
        double Base = Since(Start);
        Record(State, Row, Own, Base);
    }
}
void BM_RenameFlat(benchmark::State& State) {
    Rename(State, Renamed::Flat);
}
void BM_RenameNested(benchmark::State& State) {
    Rename(State, Renamed::Nested);
}
void BM_RenameWidest(benchmark::State& State) {
    Rename(State, Renamed::Widest);
}

// The host's whole rename of that component, from the designer, beside the
// host's own rename with no add-in listening and the bare tree's new label.
void BM_DesignerRename(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    Session S(FlatForm(N));
    S.Expand();
    Host Alone;
    OpenAlone(Alone, FlatForm(N));
    auto W = BareTree();
    QTreeWidgetItem* BareLast = LastItem(BareForm(W.get(), FlatForm(N)));
    std::string Current = Name("Button", N);
    int Round = 0;
    for (auto _ : State) {
        std::string New = Name("Renamed", ++Round);
        auto Start = Clock::now();
        Check(S.H->DesignerRename(Current, New), "the rename was refused");
        Flush();
        double Own = Since(Start);
        Start = Clock::now();
        Check(Alone.DesignerRename(Current, New), "the rename was refused");
        BareLast->setText(0, QString::fromStdString(New));
        Flush();
        double Base = Since(Start);
        Current = New;
        Record(State, "designer rename, all on the form", Own, Base);
    }
}

// F2 on the last node of a flat form, a new name typed and Enter: the whole
// edit, the designer's rename included, beside the same keys in the bare tree
// and the host's own rename with no add-in listening.
void BM_EditLastLabel(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    Session S(FlatForm(N));
    S.Expand();
    QTreeWidgetItem* FormItem = S.Tree()->topLevelItem(0)->child(0)->child(0);
    QTreeWidgetItem* Own = FormItem->child(FormItem->childCount() - 1);
    S.Tree()->setCurrentItem(Own);
    auto W = BareTree();
    QTreeWidgetItem* BareLast = LastItem(BareForm(W.get(), FlatForm(N)));
    BareLast->setFlags(BareLast->flags() | Qt::ItemIsEditable);
    W->setCurrentItem(BareLast);
    Host Alone;
    OpenAlone(Alone, FlatForm(N));
    std::string Current = Name("Button", N);
    Flush();
    int Round = 0;
    for (auto _ : State) {
        QString New = QStringLiteral("Edited%1").arg(++Round);
        auto Start = Clock::now();
        bench::EditCurrentLabel(S.Tree(), New);
        double OwnTime = Since(Start);
        Check(Own->text(0) == New, "the edit did not rename the node");
        Start = Clock::now();
        bench::EditCurrentLabel(W.get(), New);
        Check(Alone.DesignerRename(Current, New.toStdString()), "the rename was refused");
        double Base = Since(Start);
        Current = New.toStdString();
        Check(BareLast->text(0) == New, "the bare edit did not take");
        Record(State, "F2, a new name and Enter on the last node", OwnTime, Base);
    }
}

// --- Deleting a container beside a twin

void Delete(benchmark::State& State, bool TwinPanel) {
    if (TooBig(State))
        return;
    const int D = int(State.range(0));
    Piece Shape = C("BigForm: TForm");
    Shape.Children.push_back(Container("PanelA", D));
    if (TwinPanel) {
        Shape.Children.push_back(Container("PanelB", D));
    } else {
        for (int I = 0; I < D; ++I)
            Shape.Children.push_back(C(Name("Button", I) + ": TButton"));
    }
    auto W = BareTree();
    const std::string Row =
        TwinPanel ? "delete a container, a twin beside" : "delete a container, buttons beside";
    for (auto _ : State) {
        double Own, Base, HostAlone;
        {
            Session S(Shape);
            S.Expand();
            auto Start = Clock::now();
            S.H->DesignerDelete("PanelA");
            Flush();
            Own = Since(Start);
            Check(S.FormNode()->Count() == (TwinPanel ? 1 : D), "the panel's node stayed");
        }
        {
            // The host alone: the same deletion with no add-in listening.
            Host H;
            OpenAlone(H, Shape);
            auto Start = Clock::now();
            H.DesignerDelete("PanelA");
            HostAlone = Since(Start);
        }
        W->clear();
        QTreeWidgetItem* Form = BareForm(W.get(), Shape);
        auto Start = Clock::now();
        delete Form->child(0);
        Flush();
        Base = Since(Start);
        Record(State, Row, Own, Base);
        // What the explorer adds to the host's own deletion, beside the widget's.
        AddPair(Row + ": explorer's share", D, Own - HostAlone, Base);
    }
}
void BM_DeleteTwin(benchmark::State& State) {
    Delete(State, true);
}
void BM_DeleteBesideButtons(benchmark::State& State) {
    Delete(State, false);
}

// The shape as nodes of a tree view, each with its own datum.
void GrowNodes(TTreeNodes* Items, TTreeNode* Parent, const Piece& Shape, std::vector<int>& Data,
               std::size_t& Next) {
    for (const Piece& Child : Shape.Children) {
        TTreeNode* Node = Items->AddChildObject(Parent, Child.Name, &Data[Next++]);
        GrowNodes(Items, Node, Child, Data, Next);
    }
}

// The window layer alone: the container's node deleted from a tree view
// holding the same nodes, no host and no add-in.
void BM_DeleteTreeViewAlone(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int D = int(State.range(0));
    Piece Shape = C("BigForm: TForm");
    Shape.Children.push_back(Container("PanelA", D));
    Shape.Children.push_back(Container("PanelB", D));
    std::vector<int> Data(2 * std::size_t(D) + 8);
    auto W = BareTree();
    for (auto _ : State) {
        auto* F = new TForm(nullptr);
        F->SetBounds(193, 108, 232, 301);
        auto* T = new TTreeView(F);
        T->SetAlign(alClient);
        F->Show();
        TTreeNode* Form;
        {
            TTreeUpdate Update(T->Items());
            TTreeNode* Root = T->Items()->AddChild(nullptr, "Scale");
            TTreeNode* Module = T->Items()->AddChild(Root, "Big");
            Form = T->Items()->AddChild(Module, "BigForm");
            std::size_t Next = 0;
            GrowNodes(T->Items(), Form, Shape, Data, Next);
            Root->SetExpanded(true);
            Module->SetExpanded(true);
            Form->SetExpanded(true);
        }
        Flush();
        auto Start = Clock::now();
        Form->getFirstChild()->Delete();
        Flush();
        double Own = Since(Start);
        TComponent::Free(F);
        W->clear();
        QTreeWidgetItem* Bare = BareForm(W.get(), Shape);
        Start = Clock::now();
        delete Bare->child(0);
        Flush();
        Record(State, "delete a container, a twin beside: the tree view alone", Own, Since(Start));
    }
}

// --- Additions one by one

// Each addition is a step of its own, as the user's are: the event loop
// turns after it on both sides, and what the explorer left to that turn (the
// scroll to the new node, the width) is in its time. The baseline is the host
// alone making the same additions, and the bare tree given the same item,
// its parent opened, scrolled to and painted.
void Additions(benchmark::State& State, bool Deep) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    const Piece Shape = C("BigForm: TForm", {}, {C("Seed: TTimer")});
    // A panel goes into the panel selected, the one added last; a button
    // beside the others on the form.
    const char* Type = Deep ? "TPanel" : "TButton";
    std::vector<std::string> Names;
    for (int I = 0; I < N; ++I)
        Names.push_back(Name(Deep ? "Panel" : "Button", I));
    auto W = BareTree();
    for (auto _ : State) {
        double Own = 0, Base = 0;
        {
            Session S(Shape);
            S.Expand();
            S.H->DesignerSelect("BigForm");
            for (const std::string& Each : Names) {
                auto Start = Clock::now();
                S.H->DesignerAdd(Type, Each);
                Flush();
                Own += Since(Start);
            }
            int Depth = 0;
            for (TTreeNode* Node = S.FormNode()->Item(1); Node; Node = Node->getFirstChild())
                ++Depth;
            Check(S.FormNode()->Count() == (Deep ? 2 : N + 1) && Depth == (Deep ? N : 1),
                  "an addition got no node, or not where the designer put it");
        }
        Host Alone;
        OpenAlone(Alone, Shape);
        Alone.DesignerSelect("BigForm");
        W->clear();
        QTreeWidgetItem* Parent = BareForm(W.get(), Shape);
        for (const std::string& Each : Names) {
            auto Start = Clock::now();
            Alone.DesignerAdd(Type, Each);
            auto* Item = new QTreeWidgetItem();
            Item->setText(0, QString::fromStdString(Each));
            Parent->addChild(Item);
            Parent->setExpanded(true);
            W->scrollToItem(Item);
            Flush();
            Base += Since(Start);
            if (Deep)
                Parent = Item;
        }
        Record(State, Deep ? "additions one by one, each into the last" : "additions one by one",
               Own, Base);
    }
}
void BM_Additions(benchmark::State& State) {
    Additions(State, false);
}
void BM_DeepAdditions(benchmark::State& State) {
    Additions(State, true);
}

// --- Listing a form that the Edit command opened, after an addition

void BM_MergeListing(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    Piece Shape = Chain("C", N);
    for (auto _ : State) {
        double Own, Base;
        {
            Session S(Shape);
            TModuleEntry* Opened = S.Entry();
            Check(Arbolyn->OpenModule(Opened, false), "the module did not open");
            S.H->DesignerSelect("BigForm");
            auto Start = Clock::now();
            // The node made visible: the form node opens and lists.
            S.H->DesignerAdd("TTimer", "Added");
            Flush();
            Own = Since(Start);
            Check(S.FormNode()->Count() >= 2, "the form was not listed");
        }
        {
            Session S(Shape);
            S.ShowFormNode();
            auto Start = Clock::now();
            S.ClickForm();
            Base = Since(Start);
        }
        Record(State, "merge listing (Edit, then an addition)", Own, Base);
    }
}

// --- First expansion

// N panels, each in the one before.
Piece Nested(int N) {
    Piece Inner = C(Name("Panel", N - 1) + ": TPanel");
    for (int I = N - 2; I >= 0; --I)
        Inner = C(Name("Panel", I) + ": TPanel", {}, {std::move(Inner)});
    return C("BigForm: TForm", {}, {std::move(Inner)});
}

// The click on the form node's button, beside the host's enumeration through
// its interface and the bare tree given the items in one batch.
void FirstExpansion(benchmark::State& State, bool Deep) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    Piece Shape = Deep ? Nested(N) : Chain("C", N);
    auto W = BareTree();
    for (auto _ : State) {
        double Own, Base, Enumerate, Walk, Least[2];
        {
            Session S(Shape);
            S.ShowFormNode();
            auto Start = Clock::now();
            S.ClickForm();
            Own = Since(Start);
        }
        {
            // The host alone: its enumeration through the interface, then the
            // items put in in one batch.
            Host H;
            OpenAlone(H, Shape);
            W->clear();
            QTreeWidgetItem* Form = BareForm(W.get(), C("BigForm: TForm"), false);
            Enumeration E;
            Enumerate = EnumerateThroughHost(H.ToolServices(), UnitFile, E);
            Base = Enumerate + InsertListed(W.get(), Form, E);
            Enumeration M;
            auto Start = Clock::now();
            WalkModel(*H.FindUnit(UnitFile)->Form, M);
            Walk = Since(Start);
            benchmark::DoNotOptimize(M.Items.data());
            // The least host the interface allows, on the same model: what
            // any host's enumeration costs beside the walk.
            for (auto Objects : {LeastObjects::PerHandOut, LeastObjects::MadeBefore}) {
                Enumeration L;
                Least[int(Objects)] =
                    EnumerateThroughLeastHost(*H.FindUnit(UnitFile)->Form, L, Objects);
            }
        }
        if (Deep) {
            Record(State, "first expansion, each panel in the last", Own, Base);
            continue;
        }
        Record(State, "first expansion", Own, Base);
        AddPair("host enumeration vs a walk of its model", N, Enumerate, Walk);
        AddPair("least host, objects per hand-out, vs the walk", N, Least[0], Walk);
        AddPair("least host, objects made before, vs the walk", N, Least[1], Walk);
    }
}

void BM_FirstExpansion(benchmark::State& State) {
    FirstExpansion(State, false);
}
void BM_DeepListing(benchmark::State& State) {
    FirstExpansion(State, true);
}

// --- Closing the project with the form listed

void BM_Close(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    Piece Shape = Chain("C", N);
    auto W = BareTree();
    for (auto _ : State) {
        double Own, Base, Module, Explorer;
        {
            Session S(Shape);
            S.Expand();
            auto Start = Clock::now();
            // The host closes the form's file first: the form node is emptied.
            S.H->CloseFile(UnitFile);
            Flush();
            Module = Since(Start);
            S.H->CloseProject();
            Flush();
            Own = Since(Start);
            Check(Arbolyn->TreeView1->Items()->Count() == 0, "the tree was not emptied");
        }
        {
            // The explorer's own closing, the host's teardown of its model aside.
            Session S(Shape);
            S.Expand();
            auto Start = Clock::now();
            ArbolynExpert->CloseProject();
            Flush();
            Explorer = Since(Start);
            Check(Arbolyn->TreeView1->Items()->Count() == 0, "the tree was not emptied");
        }
        W->clear();
        BareForm(W.get(), Shape);
        auto Start = Clock::now();
        W->clear();
        Flush();
        Base = Since(Start);
        Record(State, "closing the project (the host's teardown included)", Own, Base);
        AddPair("closing: the host closing the form's file", N, Module, Base);
        AddPair("closing: the explorer's own CloseProject", N, Explorer, Base);
    }
}

// --- The workbench as a whole, in its own process

std::string& Self() {
    static std::string Path;
    return Path;
}

// The workbench program built beside this one.
std::string WorkbenchProgram() {
    return (std::filesystem::path(Self()).parent_path().parent_path() / "workbench").string();
}

struct Run {
    double Seconds;
    long PeakKB;
    int Status;
};

// Starts the program with its output discarded and waits for it: its status
// and what wait4 says of it.
int StartAndWait(char* const* Argv, rusage& Usage) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    int Started = posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Started != 0)
        return -1;
    int Status = 0;
    wait4(Child, &Status, 0, &Usage);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Runs the program to its end: wall time, peak resident memory and status.
// A child started from this big process would count its memory from the
// start, so a small copy of this program, started first, runs it and writes
// down its peak.
Run Spawn(const std::vector<std::string>& Args) {
    std::string Peak = (std::filesystem::temp_directory_path() /
                        ("arbolyn-scale-peak-" + std::to_string(getpid())))
                           .string();
    std::vector<std::string> All{Self(), "--measure", Peak};
    All.insert(All.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (const std::string& A : All)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    auto Start = Clock::now();
    rusage Usage{};
    int Status = StartAndWait(Argv.data(), Usage);
    double Seconds = Since(Start);
    long PeakKB = 0;
    std::ifstream(Peak) >> PeakKB;
    std::filesystem::remove(Peak);
    return {Seconds, PeakKB, Status};
}

// The small copy's work: argv[2] is where the peak goes, the program follows.
int Measure(int argc, char** argv) {
    rusage Usage{};
    int Status = StartAndWait(argv + 3, Usage);
    std::ofstream(argv[2]) << Usage.ru_maxrss << "\n";
    (void)argc;
    return Status;
}

std::filesystem::path ScratchFolder(const std::string& Name) {
    auto Folder = std::filesystem::temp_directory_path() /
                  ("arbolyn-scale-" + std::to_string(getpid())) / Name;
    std::filesystem::create_directories(Folder);
    return Folder;
}

void WriteFile(const std::filesystem::path& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// A project of N units on disk, each with its source and a small form.
std::filesystem::path UnitsProject(int N) {
    auto Folder = ScratchFolder("units" + std::to_string(N));
    auto Project = Folder / "Units.qpr";
    if (std::filesystem::exists(Project))
        return Project;
    std::string Json = "{\n  \"name\": \"Units\",\n  \"units\": [\n";
    for (int I = 1; I <= N; ++I) {
        std::string Unit = Name("Unit", I), Form = Name("Form", I);
        WriteFile(Folder / (Unit + ".src"), "unit " + Unit + ";\n");
        WriteFile(Folder / (Unit + ".qfm"), "object " + Form + ": TForm\nend\n");
        Json += "    {\"file\": \"" + Unit + ".src\", \"unit\": \"" + Unit + "\", \"form\": \"" +
                Form + "\"}" + (I < N ? ",\n" : "\n");
    }
    Json += "  ]\n}\n";
    WriteFile(Project, Json);
    return Project;
}

void BM_WorkbenchOpen(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    auto Project = UnitsProject(N);
    auto Script = Project.parent_path() / "open.script";
    WriteFile(Script, "open " + Project.string() + "\necho opened\n");
    auto Empty = UnitsProject(1);
    auto EmptyScript = Empty.parent_path() / "open.script";
    WriteFile(EmptyScript, "open " + Empty.string() + "\necho opened\n");
    for (auto _ : State) {
        Run Own = Spawn({WorkbenchProgram(), "--script", Script.string()});
        Check(Own.Status == 0, "the workbench failed to open the project");
        Run Base = Spawn({WorkbenchProgram(), "--script", EmptyScript.string()});
        Record(State, "workbench open (baseline: one unit)", Own.Seconds, Base.Seconds);
    }
}

// A form of N components on disk: panels of a hundred, each with 99 buttons.
std::filesystem::path BigFormProject(int N) {
    auto Folder = ScratchFolder("form" + std::to_string(N));
    auto Project = Folder / "Form.qpr";
    if (std::filesystem::exists(Project))
        return Project;
    std::string Form = "object BigForm: TForm\n";
    for (int Made = 0; Made < N;) {
        Form += "  object " + Name("Panel", Made) + ": TPanel\n";
        ++Made;
        for (int K = 0; K < 99 && Made < N; ++K, ++Made)
            Form += "    object " + Name("Button", Made) + ": TButton\n    end\n";
        Form += "  end\n";
    }
    Form += "end\n";
    WriteFile(Folder / "Big.qfm", Form);
    WriteFile(Folder / "Big.src", "unit Big;\n");
    WriteFile(Project, "{\"name\": \"Form\", \"units\": [{\"file\": \"Big.src\", "
                       "\"unit\": \"Big\", \"form\": \"BigForm\"}]}\n");
    return Project;
}

// The bare tree's process: the same items in a visible QTreeWidget.
int BareTreeProcess(int N) {
    auto W = BareTree();
    Piece Shape = C("BigForm: TForm");
    for (int Made = 0; Made < N;) {
        Piece Panel = C(Name("Panel", Made) + ": TPanel");
        ++Made;
        for (int K = 0; K < 99 && Made < N; ++K, ++Made)
            Panel.Children.push_back(C(Name("Button", Made) + ": TButton"));
        Shape.Children.push_back(std::move(Panel));
    }
    W->setUpdatesEnabled(false);
    BareForm(W.get(), Shape);
    W->setUpdatesEnabled(true);
    Shape = {};
    Flush();
    return 0;
}

void BM_WorkbenchMemory(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int N = int(State.range(0));
    auto Project = BigFormProject(N);
    auto Script = Project.parent_path() / "list.script";
    WriteFile(Script, "open " + Project.string() + "\nopen-file " +
                          (Project.parent_path() / "Big.src").string() +
                          "\nmenu ViewArbolynItem\nexpand Form/Big\nexpand Form/Big/BigForm\n"
                          "echo listed\n");
    for (auto _ : State) {
        Run Own = Spawn({WorkbenchProgram(), "--script", Script.string()});
        Check(Own.Status == 0, "the workbench failed to list the form");
        Run Base = Spawn({Self(), "--bare-tree", std::to_string(N)});
        Check(Base.Status == 0, "the bare tree failed");
        State.SetIterationTime(Own.Seconds);
        AddPair("peak memory, MB (workbench / bare tree)", N, Own.PeakKB / 1024.0 / 1000,
                Base.PeakKB / 1024.0 / 1000);
    }
}

// The baseline's own growth beside the explorer's: where the bare widget
// grows faster than linearly too (caches, at the largest sizes), so does
// anything built on it.
void Summary() {
    bench::PrintPairRows(Rows(), "row", "explorer ms", "baseline ms", 4);
}

} // namespace

BENCHMARK(BM_RenameFlat)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(15)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(BM_RenameNested)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(15)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(BM_RenameWidest)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(15)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000);
BENCHMARK(BM_EditLastLabel)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(15)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000);
BENCHMARK(BM_DesignerRename)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(15)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
// The deleting and closing rows take seven pairs a size: with three, their
// growth over one size step moved by about 0.2 between runs.
BENCHMARK(BM_DeleteTwin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000);
BENCHMARK(BM_DeleteTreeViewAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000);
BENCHMARK(BM_DeleteBesideButtons)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000);
BENCHMARK(BM_Additions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000);
BENCHMARK(BM_DeepAdditions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1000)
    ->Arg(4000);
BENCHMARK(BM_DeepListing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->Arg(1000)
    ->Arg(4000);
BENCHMARK(BM_MergeListing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000);
// Nine pairs a size: the enumeration rows are a few milliseconds long, and
// with three their ratio moved by half a point between runs.
BENCHMARK(BM_FirstExpansion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(BM_WorkbenchOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(BM_WorkbenchMemory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(BM_Close)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--measure")
        return Measure(argc, argv);
    bench::UseOffscreenPlatform();
    Self() = std::filesystem::canonical("/proc/self/exe").string();
    QApplication App(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--bare-tree")
        return BareTreeProcess(std::atoi(argv[2]));
    if (!bench::RunBenchmarks(argc, argv))
        return 1;
    Summary();
    std::error_code Error;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("arbolyn-scale-" + std::to_string(getpid())),
                                Error);
    return 0;
}
