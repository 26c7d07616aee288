// The explorer's two bulk operations against what they cannot beat: building
// the tree of a large project when it opens, beside inserting the same nodes
// straight into a QTreeWidget; and the first expansion of a large form, beside
// the host's own enumeration of it plus the raw insertion of its items.
//
// Times are wall-clock per operation, taken by hand around the operation and
// the event-loop turn that paints its result; setup and teardown are outside.
// At the end, the medians and their ratios are printed.
//
// Run: build-bench/bench/explorer_bench (offscreen unless QT_QPA_PLATFORM is
// set); --benchmark_filter=BM_Expand picks a group.
#include "bench/benchsupport.h"
#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "host/core/host.h"
#include "vcl/comctrls.h"

#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace hostcore;
using namespace bench;

namespace {

constexpr int ModuleCount = 10000;
constexpr int ComponentCount = 10000;
// Children per container at each depth below the form; the deepest are buttons.
// The full shape would hold 10,655 components: pre-order stops at 10,000.
constexpr int Fanout[] = {5, 5, 5, 4, 4, 4};
constexpr int Depth = sizeof(Fanout) / sizeof(Fanout[0]);

const std::string OpenFileName = "/bench/Big.qpr";
const std::string FormProjectFileName = "/bench/Form.qpr";
const std::string FormUnitFileName = "/bench/Big.src";

std::string Numbered(const char* Prefix, int N) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%s%05d", Prefix, N);
    return Buffer;
}

// 10,000 modules, every other one with a form.
Project BigProject() {
    Project P(OpenFileName, "Big");
    for (int I = 1; I <= ModuleCount; ++I)
        P.AddUnit("/bench/" + Numbered("Unit", I) + ".src", Numbered("Unit", I),
                  I % 2 == 1 ? Numbered("Form", I) : std::string());
    return P;
}

using Piece = decltype(C(""));

void Fill(Piece& Parent, int Level, int& Made) {
    for (int K = 0; K < Fanout[Level - 1] && Made < ComponentCount; ++K) {
        ++Made;
        if (Level < Depth) {
            Piece Panel = C(Numbered("Panel", Made) + ": TPanel");
            Fill(Panel, Level + 1, Made);
            Parent.Children.push_back(std::move(Panel));
        } else {
            Parent.Children.push_back(C(Numbered("Button", Made) + ": TButton"));
        }
    }
}

// One module whose form holds 10,000 components, panels in panels six deep.
Project FormProject() {
    Piece Form = C("BigForm: TForm");
    int Made = 0;
    while (Made < ComponentCount)
        Fill(Form, 1, Made);
    Project P(FormProjectFileName, "FormProject");
    P.AddUnit(FormUnitFileName, "Big", "BigForm", std::move(Form));
    return P;
}

// --- Opening a project ------------------------------------------------------

// The add-in's own step: list and tree from the host's enumeration.
void BM_OpenProject(benchmark::State& State) {
    Session S;
    S.OpenWindow(); // empty: no project yet
    S.H->OpenProject(BigProject());
    Flush();
    Check(Arbolyn->TreeView1->Items()->Count() == 1 + ModuleCount + ModuleCount / 2,
          "the tree does not hold the project");
    for (auto _ : State) {
        ArbolynExpert->CloseProject();
        S.H->Journal().Clear();
        Flush();
        auto Start = Clock::now();
        ArbolynExpert->OpenProject(OpenFileName);
        Flush();
        Record(State, "open", Since(Start));
    }
    Check(Arbolyn->TreeView1->Items()->Count() == 1 + ModuleCount + ModuleCount / 2,
          "the tree does not hold the project");
    State.counters["nodes"] = Arbolyn->TreeView1->Items()->Count();
}

// The whole path from the host: its own opening, the notification, the add-in.
void BM_HostOpenProject(benchmark::State& State) {
    Session S;
    S.OpenWindow();
    for (auto _ : State) {
        Project P = BigProject();
        auto Start = Clock::now();
        S.H->OpenProject(std::move(P));
        Flush();
        Record(State, "host open", Since(Start));
        Check(Arbolyn->TreeView1->Items()->Count() == 1 + ModuleCount + ModuleCount / 2,
              "the tree does not hold the project");
        // Deleting the project module hides the window: show it, empty, again.
        S.H->CloseProject();
        S.H->Journal().Clear();
        Arbolyn->Show();
        Flush();
    }
}

// The unit and form names of the big project, in order; every other unit has
// a form.
std::pair<std::vector<std::string>, std::vector<std::string>> ModuleNames() {
    std::vector<std::string> Units, Forms;
    for (int I = 1; I <= ModuleCount; ++I) {
        Units.push_back(Numbered("Unit", I));
        Forms.push_back(I % 2 == 1 ? Numbered("Form", I) : std::string());
    }
    return {Units, Forms};
}

// The same 1 + 10,000 + 5,000 nodes, built detached and put in at once.
void BM_OpenProjectRaw(benchmark::State& State) {
    const auto [Units, Forms] = ModuleNames();
    auto W = BareTree();
    for (auto _ : State) {
        W->clear();
        Flush();
        auto Start = Clock::now();
        W->setUpdatesEnabled(false);
        auto* Root = new QTreeWidgetItem();
        Root->setText(0, QStringLiteral("Big"));
        for (int I = 0; I < ModuleCount; ++I) {
            auto* Module = new QTreeWidgetItem(Root);
            Module->setText(0, QString::fromStdString(Units[I]));
            if (!Forms[I].empty()) {
                auto* Form = new QTreeWidgetItem(Module);
                Form->setText(0, QString::fromStdString(Forms[I]));
                Form->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            }
        }
        W->addTopLevelItem(Root);
        Root->setExpanded(true);
        W->setUpdatesEnabled(true);
        Flush();
        Record(State, "open raw", Since(Start));
    }
}

// The same nodes put in one at a time under a root already in the tree, in
// the order the explorer makes them: what live insertion costs in Qt itself.
void BM_OpenProjectRawOneByOne(benchmark::State& State) {
    const auto [Units, Forms] = ModuleNames();
    auto W = BareTree();
    for (auto _ : State) {
        W->clear();
        Flush();
        auto Start = Clock::now();
        auto* Root = new QTreeWidgetItem();
        Root->setText(0, QStringLiteral("Big"));
        W->addTopLevelItem(Root);
        for (int I = 0; I < ModuleCount; ++I) {
            auto* Module = new QTreeWidgetItem();
            Module->setText(0, QString::fromStdString(Units[I]));
            Root->addChild(Module);
            if (!Forms[I].empty()) {
                auto* Form = new QTreeWidgetItem();
                Form->setText(0, QString::fromStdString(Forms[I]));
                Module->addChild(Form);
                Form->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            }
        }
        Root->setExpanded(true);
        Flush();
        Record(State, "open raw one by one", Since(Start));
    }
}

// --- First expansion of a form ----------------------------------------------

void BM_ExpandForm(benchmark::State& State) {
    for (auto _ : State) {
        // A fresh host, project and window: only the first expansion lists.
        auto S = std::make_unique<Session>();
        S->Open(FormProject(), FormUnitFileName);
        S->OpenWindow();
        QTreeWidgetItem* Root = S->Tree()->topLevelItem(0);
        QTreeWidgetItem* Module = FindItem(Root, QStringLiteral("Big"));
        Module->setExpanded(true);
        QTreeWidgetItem* Form = FindItem(Module, QStringLiteral("BigForm"));
        Flush();
        S->H->Journal().Clear();
        // Times the explorer's own handler inside the expansion.
        double Handler = 0;
        auto Own = Arbolyn->TreeView1->OnExpanding;
        Arbolyn->TreeView1->OnExpanding = [&](TObject* Sender, TTreeNode* Node, bool& Allow) {
            auto Begin = Clock::now();
            Own(Sender, Node, Allow);
            Handler += Since(Begin);
        };

        auto Start = Clock::now();
        ClickButton(S->Tree(), Form);
        Flush();
        Record(State, "expand", Since(Start));
        Samples()["expand: the explorer's handler"].push_back(Handler);

        Check(Form->isExpanded() && CountBelow(Form) == ComponentCount, "the form was not listed");
        State.counters["journal calls"] = double(S->H->Journal().All().size());
        S.reset();
    }
}

// A raw tree of the same shape as the explorer's, up to the form's node.
QTreeWidgetItem* RawFormTree(QTreeWidget* W) {
    W->clear();
    auto* Root = new QTreeWidgetItem(W);
    Root->setText(0, QStringLiteral("FormProject"));
    auto* Module = new QTreeWidgetItem(Root);
    Module->setText(0, QStringLiteral("Big"));
    auto* Form = new QTreeWidgetItem(Module);
    Form->setText(0, QStringLiteral("BigForm"));
    Form->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Root->setExpanded(true);
    Module->setExpanded(true);
    Flush();
    return Form;
}

// A fresh host with the form's file open: the host makes its component
// objects on first sight, so a second enumeration would be cheaper.
std::unique_ptr<Host> FormHost() {
    auto H = std::make_unique<Host>();
    H->OpenProject(FormProject());
    Check(H->OpenFile(FormUnitFileName), "the form's file did not open");
    H->Journal().Clear();
    return H;
}

void BM_ExpandFormBaseline(benchmark::State& State) {
    auto W = BareTree();
    for (auto _ : State) {
        auto H = FormHost();
        QTreeWidgetItem* Form = RawFormTree(W.get());
        Enumeration E;
        E.Items.reserve(ComponentCount);
        double Listing = EnumerateThroughHost(H->ToolServices(), FormUnitFileName, E);
        double Inserting = InsertListed(W.get(), Form, E);
        Check(int(E.Items.size()) == ComponentCount && CountBelow(Form) == ComponentCount,
              "the enumeration missed components");
        Record(State, "expand baseline", Listing + Inserting);
        Samples()["expand baseline: enumeration"].push_back(Listing);
        Samples()["expand baseline: insertion"].push_back(Inserting);
    }
}

// The listed items put in one at a time into the live tree, parents first, as
// the explorer does while the host enumerates.
double InsertListedOneByOne(QTreeWidget* W, QTreeWidgetItem* Form, const Enumeration& E) {
    auto Start = Clock::now();
    W->setUpdatesEnabled(false);
    std::vector<QTreeWidgetItem*> Made(E.Items.size());
    for (std::size_t I = 0; I < E.Items.size(); ++I) {
        const Listed& L = E.Items[I];
        auto* Item = new QTreeWidgetItem();
        Item->setText(0, QString::fromStdString(L.Name));
        Item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(L.Handle)));
        (L.Parent < 0 ? Form : Made[L.Parent])->addChild(Item);
        Made[I] = Item;
    }
    W->setUpdatesEnabled(true);
    Form->setExpanded(true);
    Flush();
    return Since(Start);
}

void BM_ExpandFormRawOneByOne(benchmark::State& State) {
    auto W = BareTree();
    for (auto _ : State) {
        auto H = FormHost();
        QTreeWidgetItem* Form = RawFormTree(W.get());
        Enumeration E;
        E.Items.reserve(ComponentCount);
        EnumerateThroughHost(H->ToolServices(), FormUnitFileName, E);
        Record(State, "expand raw one by one: insertion", InsertListedOneByOne(W.get(), Form, E));
    }
}

void BM_EnumerateModel(benchmark::State& State) {
    Host H;
    H.OpenProject(FormProject());
    Unit* U = H.FindUnit(FormUnitFileName);
    for (auto _ : State) {
        Enumeration E;
        E.Items.reserve(ComponentCount);
        auto Start = Clock::now();
        WalkModel(*U->Form, E);
        Record(State, "model walk", Since(Start));
        benchmark::DoNotOptimize(E.Items.data());
    }
}

} // namespace

BENCHMARK(BM_OpenProject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HostOpenProject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenProjectRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenProjectRawOneByOne)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_ExpandForm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ExpandFormBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ExpandFormRawOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EnumerateModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication App(argc, argv);
    if (!RunBenchmarks(argc, argv))
        return 1;
    PrintMedians(2);
    std::printf("open ratio: %s (target 1.5), expansion ratio: %s (target 2)\n",
                Ratio("open", "open raw", 2).c_str(),
                Ratio("expand", "expand baseline", 2).c_str());
    std::printf("open through the host ratio: %s\n", Ratio("host open", "open raw", 2).c_str());
    return 0;
}
