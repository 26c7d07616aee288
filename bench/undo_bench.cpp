// Undo in the designer at scale: a container of D descendants deleted, then
// the deletion undone, with the form listed in the explorer, both in the same
// run on the same session. The undo puts every component back one at a time
// and reports each as an addition, which the explorer places in its tree; the
// deletion reports each as gone. Both sides include the work the event loop
// does afterwards (layout and paint of the tree).
//
// The summary prints, per size, the medians of the deletion and of its undo,
// their ratio (undo over deletion) and the growth exponents of each between
// consecutive sizes; then the host's own undo with no add-in listening beside
// its own deletion; then, beside the explorer's deletion, what finding the
// place of every component put back costs the host alone (its container's
// children enumerated up to it): the part of the undo no add-in that keeps
// the designer's order can avoid, and which grows with the square of a
// container's children. Each row runs twice: with the container's 20,000
// descendants in 2,000 panels side by side, and nested in panels of at most
// ten children at every level, as forms are built.
//
// Run: build/bench/undo_bench (offscreen unless QT_QPA_PLATFORM is set);
// ARBOLYN_BENCH_MAX=N skips sizes above N.
#include "bench/benchsupport.h"
#include "explorer/arbolyn.h"
#include "host/core/host.h"
#include "vcl/comctrls.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace hostcore;

namespace {

using bench::Check;
using bench::Clock;
using bench::Flush;
using bench::Since;
using bench::TooBig;

const std::string ProjectFile = "/undo/Undo.qpr";
const std::string UnitFile = "/undo/Big.src";

// Row, then size: the undo's seconds and its baseline's.
bench::PairRows& Rows() {
    static bench::PairRows R;
    return R;
}

// A form holding a container of D descendants in panels of ten (a panel and
// nine buttons with properties, as a form file gives them), beside a button.
//
// Nested instead: every panel holds at most ten children, panels of panels
// down to the buttons, so that no component has more than ten siblings.
ComponentSpec Nested(int& Made, int Count) {
    ComponentSpec Panel = C("N" + std::to_string(Made++) + ": TPanel", {{"Left", "0"}});
    --Count;
    // Ten shares of what is left, each a button or a panel of its own.
    for (int I = 0; I < 10 && Count > 0; ++I) {
        const int Share = (Count + (9 - I)) / (10 - I);
        Count -= Share;
        if (Share == 1)
            Panel.Children.push_back(C("B" + std::to_string(Made++) + ": TButton",
                                       {{"Caption", "'Go'"}, {"Width", "75"}}));
        else
            Panel.Children.push_back(Nested(Made, Share));
    }
    return Panel;
}

ComponentSpec Shape(int D, bool AtEveryLevel) {
    ComponentSpec Panel = C("PanelA: TPanel", {{"Left", "8"}, {"Top", "8"}});
    if (AtEveryLevel) {
        int Made = 0;
        Panel.Children = std::move(Nested(Made, D + 1).Children);
        return C("BigForm: TForm", {}, {std::move(Panel), C("Last: TButton")});
    }
    for (int Made = 0; Made < D;) {
        ComponentSpec Group = C("G" + std::to_string(Made) + ": TPanel", {{"Left", "0"}});
        ++Made;
        for (int K = 0; K < 9 && Made < D; ++K, ++Made)
            Group.Children.push_back(C("B" + std::to_string(Made) + ": TButton",
                                       {{"Caption", "'Go'"}, {"Width", "75"}}));
        Panel.Children.push_back(std::move(Group));
    }
    return C("BigForm: TForm", {}, {std::move(Panel), C("Last: TButton")});
}

Project UndoProject(int D, bool AtEveryLevel) {
    Project P(ProjectFile, "Undo");
    P.AddUnit(UnitFile, "Big", "BigForm", Shape(D, AtEveryLevel));
    return P;
}

struct Session : bench::Session {
    Session(int D, bool AtEveryLevel) {
        Open(UndoProject(D, AtEveryLevel), UnitFile);
        OpenWindow();
    }
    TTreeNode* FormNode() const {
        return Arbolyn->TreeView1->Items()->GetFirstNode()->getFirstChild()->getFirstChild();
    }
    // The user's expansion of the form node: lists the form.
    void Expand() {
        TTreeNode* Form = FormNode();
        bool Allow = true;
        Arbolyn->TreeView1Expanding(Arbolyn->TreeView1, Form, Allow);
        Form->SetExpanded(true);
        Flush();
    }
};

// Stops the enumeration at the component asked for.
bool UpTo(void* Param, TIComponentInterface* Component) {
    TRef<TIComponentInterface> Child(Component);
    return Child->GetComponentHandle() != *static_cast<TComponentHandle*>(Param);
}

// What exact placement asks of the host alone, on the form as the undo left
// it: for each component, its container's children enumerated up to it, as
// the explorer finds where each addition goes. The interface gives no other
// way to learn a place, so this is the floor of any add-in that keeps its
// tree in the designer's order.
double PlaceEveryComponent(Host& H) {
    bench::Enumeration E;
    bench::EnumerateThroughHost(H.ToolServices(), UnitFile, E);
    auto Start = Clock::now();
    TRef<TIModuleInterface> Module(H.ToolServices()->GetModuleInterface(UnitFile));
    TRef<TIFormInterface> FormInterface(Module->GetFormInterface());
    for (const bench::Listed& Each : E.Items) {
        TRef<TIComponentInterface> Holder(
            Each.Parent < 0 ? FormInterface->GetFormComponent()
                            : FormInterface->GetComponentFromHandle(E.Items[Each.Parent].Handle));
        TComponentHandle Wanted = Each.Handle;
        Holder->GetChildren(&Wanted, UpTo);
    }
    return Since(Start);
}

int CountNodes(TTreeNode* Node) {
    int Count = 0;
    for (TTreeNode* Child = Node->getFirstChild(); Child; Child = Child->GetNextSibling())
        Count += 1 + CountNodes(Child);
    return Count;
}

void BM_UndoDeletion(benchmark::State& State) {
    if (TooBig(State))
        return;
    const int D = int(State.range(0));
    const bool AtEveryLevel = State.range(1) != 0;
    const std::string Of = AtEveryLevel ? ", panels of ten at every level" : "";
    for (auto _ : State) {
        double Deleting, Undoing, HostDeleting, HostUndoing, Placing;
        {
            Session S(D, AtEveryLevel);
            S.Expand();
            const int Listed = CountNodes(S.FormNode());
            auto Start = Clock::now();
            S.H->DesignerDelete("PanelA");
            Flush();
            Deleting = Since(Start);
            Check(CountNodes(S.FormNode()) == 1, "the container's nodes stayed");
            Start = Clock::now();
            Check(S.H->DesignerUndo(), "nothing to undo");
            Flush();
            Undoing = Since(Start);
            Check(CountNodes(S.FormNode()) == Listed, "the explorer lacks components put back");
        }
        {
            // The host alone: the same deletion and undo with no add-in listening.
            Host H;
            H.OpenProject(UndoProject(D, AtEveryLevel));
            Check(H.OpenFile(UnitFile), "the form's file did not open");
            auto Start = Clock::now();
            H.DesignerDelete("PanelA");
            HostDeleting = Since(Start);
            Start = Clock::now();
            H.DesignerUndo();
            HostUndoing = Since(Start);
            Placing = PlaceEveryComponent(H);
        }
        State.SetIterationTime(Undoing);
        auto Add = [&](const std::string& Row, double Own, double Base) {
            Rows()[Row][D].Own.push_back(Own);
            Rows()[Row][D].Base.push_back(Base);
        };
        Add("undo of a deletion, beside the deletion" + Of, Undoing, Deleting);
        Add("the host alone: undo, beside the deletion" + Of, HostUndoing, HostDeleting);
        Add("the host alone: placing each component, beside the deletion" + Of, Placing, Deleting);
    }
}

} // namespace

BENCHMARK(BM_UndoDeletion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ArgsProduct({{1000, 5000, 20000}, {0, 1}});

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication App(argc, argv);
    if (!bench::RunBenchmarks(argc, argv))
        return 1;
    bench::PrintPairRows(Rows(), "row (undo beside the deletion)", "undo ms", "deletion ms", 3);
    return 0;
}
