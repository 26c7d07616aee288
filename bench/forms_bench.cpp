// The biggest real forms against a plain read of their bytes: reading the
// 1.6 MB form (its text read and parsed), and listing the form of 2,793
// components in the explorer (the host's model built from the file, then the
// first expansion of the form's node). Across all the real forms, the growth
// exponent of reading by file size and of listing by component count.
//
// The forms are read in place from ../shared/realforms beside the project
// (ARBOLYN_REALFORMS names another folder); without them nothing is timed.
//
// Run: build/bench/forms_bench (offscreen unless QT_QPA_PLATFORM is set).
#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "host/core/host.h"
#include "host/formats/formfile.h"
#include "host/formats/textfile.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace hostcore;

namespace {

using Clock = std::chrono::steady_clock;

const char* const BigFile = "02-heidimain.qfm";  // 1.6 MB
const char* const ManyFile = "01-peach.qfm";     // 2,793 components
const std::string UnitFileName = "/bench/U.src"; // the form's unit in the host

fs::path FormsDir() {
    if (const char* Other = std::getenv("ARBOLYN_REALFORMS"); Other != nullptr && *Other)
        return Other;
    return fs::path(ARBOLYN_SOURCE_DIR).parent_path() / "shared" / "realforms";
}

std::map<std::string, std::vector<double>>& Samples() {
    static std::map<std::string, std::vector<double>> S;
    return S;
}

void Record(benchmark::State& State, const std::string& Name, double Seconds) {
    State.SetIterationTime(Seconds);
    Samples()[Name].push_back(Seconds);
}

double Since(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

double Median(std::vector<double> V) {
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

void Check(bool Condition, const char* What) {
    if (!Condition)
        throw std::runtime_error(What);
}

// Layout and paint of what changed happen here, as on the user's screen.
void Flush() {
    for (int I = 0; I < 3; ++I)
        QCoreApplication::processEvents();
}

ComponentSpec ToSpec(const wbformats::FormObject& O) {
    ComponentSpec S;
    S.Name = O.Name;
    S.Type = O.Type;
    for (const wbformats::FormProperty& P : O.Properties)
        S.Properties.push_back({P.Name, P.Value});
    for (const wbformats::FormObject& Child : O.Children)
        S.Children.push_back(ToSpec(Child));
    return S;
}

int CountComponents(const wbformats::FormObject& O) {
    int N = 0;
    std::vector<const wbformats::FormObject*> Pending{&O};
    while (!Pending.empty()) {
        const wbformats::FormObject* Next = Pending.back();
        Pending.pop_back();
        for (const wbformats::FormObject& Child : Next->Children) {
            ++N;
            Pending.push_back(&Child);
        }
    }
    return N;
}

int CountBelow(QTreeWidgetItem* Item) {
    int N = 0;
    for (int I = 0; I < Item->childCount(); ++I)
        N += 1 + CountBelow(Item->child(I));
    return N;
}

QTreeWidgetItem* FindItem(QTreeWidgetItem* Parent, const QString& Text) {
    for (int I = 0; I < Parent->childCount(); ++I)
        if (Parent->child(I)->text(0) == Text)
            return Parent->child(I);
    return nullptr;
}

// The user's click on a node's expand button.
void ClickButton(QTreeWidget* Tree, QTreeWidgetItem* Item) {
    QRect R = Tree->visualItemRect(Item);
    QPoint At(R.left() - Tree->indentation() / 2, R.center().y());
    QWidget* Viewport = Tree->viewport();
    for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        Qt::MouseButtons Buttons = Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent Event(Type, QPointF(At), QPointF(Viewport->mapToGlobal(At)), Qt::LeftButton,
                          Buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Viewport, &Event);
    }
}

// The add-in started in a host with the form's unit open, its window shown
// and the module's node expanded: what is left is the form node's expansion.
struct Session {
    std::unique_ptr<Host> H;
    QTreeWidgetItem* FormItem = nullptr;

    explicit Session(const wbformats::FormObject& Form) {
        SetDialogAnswerer([](const std::string& Caption, const std::string& Message) -> int {
            std::fprintf(stderr, "unexpected question: %s: %s\n", Caption.c_str(), Message.c_str());
            std::abort();
        });
        H = std::make_unique<Host>();
        H->InitAddIn(InitExpert);
        Project P("/bench/R.qpr", "R");
        P.AddUnit(UnitFileName, "U", Form.Name, ToSpec(Form));
        H->OpenProject(std::move(P));
        Check(H->OpenFile(UnitFileName), "the form's file did not open");
        H->ClickMenuItem("ViewArbolynItem");
        Check(Arbolyn != nullptr, "the explorer window did not open");
        QTreeWidget* T = Tree();
        QTreeWidgetItem* Module = FindItem(T->topLevelItem(0), QStringLiteral("U"));
        Check(Module != nullptr, "no module node");
        Module->setExpanded(true);
        FormItem = FindItem(Module, QString::fromStdString(Form.Name));
        Check(FormItem != nullptr, "no form node");
        Flush();
        H->Journal().Clear();
    }
    ~Session() {
        H->UnloadAddIns();
        Application->DestroyForms();
        H.reset();
        ArbolynExpert = nullptr;
        ToolServices = nullptr;
        SetDialogAnswerer(nullptr);
    }
    QTreeWidget* Tree() const { return Arbolyn->TreeView1->Widget(); }
};

// --- Reading the 1.6 MB form ------------------------------------------------

void BM_ReadBigForm(benchmark::State& State) {
    const std::string Path = (FormsDir() / BigFile).string();
    for (auto _ : State) {
        auto Start = Clock::now();
        wbformats::FormObject Form = wbformats::ReadFormFile(Path);
        Record(State, "read 1.6 MB form", Since(Start));
        benchmark::DoNotOptimize(Form.Children.data());
    }
}

void BM_ReadBigFormBytes(benchmark::State& State) {
    const std::string Path = (FormsDir() / BigFile).string();
    for (auto _ : State) {
        auto Start = Clock::now();
        std::string Bytes = wbformats::ReadTextFile(Path);
        Record(State, "read 1.6 MB bytes", Since(Start));
        benchmark::DoNotOptimize(Bytes.data());
    }
}

// --- Listing the 2,793 components -------------------------------------------

// From the file on disk to the listed tree: the read, the host's model, the
// expansion through the add-in with its layout and paint.
double ListForm(const fs::path& Path, int* Listed = nullptr, double* Expansion = nullptr) {
    auto Start = Clock::now();
    wbformats::FormObject Form = wbformats::ReadFormFile(Path.string());
    double Reading = Since(Start);
    Session S(Form);
    auto Expanding = Clock::now();
    ClickButton(S.Tree(), S.FormItem);
    Flush();
    double Total = Reading + Since(Expanding);
    if (Expansion)
        *Expansion = Since(Expanding);
    Check(S.FormItem->isExpanded(), "the form was not expanded");
    if (Listed)
        *Listed = CountBelow(S.FormItem);
    Check(CountBelow(S.FormItem) == CountComponents(Form), "the form was not listed whole");
    return Total;
}

void BM_ListManyComponents(benchmark::State& State) {
    const fs::path Path = FormsDir() / ManyFile;
    for (auto _ : State) {
        int Listed = 0;
        double Expansion = 0;
        Record(State, "list 2,793 components", ListForm(Path, &Listed, &Expansion));
        Samples()["list: the expansion alone"].push_back(Expansion);
        State.counters["components"] = Listed;
    }
}

void BM_ListManyComponentsBytes(benchmark::State& State) {
    const std::string Path = (FormsDir() / ManyFile).string();
    for (auto _ : State) {
        auto Start = Clock::now();
        std::string Bytes = wbformats::ReadTextFile(Path);
        Record(State, "list: read the bytes", Since(Start));
        benchmark::DoNotOptimize(Bytes.data());
    }
}

// --- Growth across the real forms -------------------------------------------

// The slope of log(time) over log(size): 1 is linear.
double Exponent(const std::vector<std::pair<double, double>>& Points) {
    double N = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
    for (auto [Size, Time] : Points) {
        if (Size <= 0 || Time <= 0)
            continue;
        double X = std::log(Size), Y = std::log(Time);
        N += 1;
        Sx += X;
        Sy += Y;
        Sxx += X * X;
        Sxy += X * Y;
    }
    double D = N * Sxx - Sx * Sx;
    return N < 2 || D == 0 ? 0 : (N * Sxy - Sx * Sy) / D;
}

std::vector<std::pair<double, double>> ReadGrowth, ListGrowth;

void BM_GrowthOverAllForms(benchmark::State& State) {
    std::vector<fs::path> Files;
    for (const auto& Entry : fs::directory_iterator(FormsDir()))
        if (Entry.path().extension() == ".qfm")
            Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    for (auto _ : State) {
        auto Start = Clock::now();
        ReadGrowth.clear();
        ListGrowth.clear();
        for (const fs::path& File : Files) {
            std::vector<double> Reads, Lists;
            int Components = 0;
            for (int Rep = 0; Rep < 5; ++Rep) {
                auto Begin = Clock::now();
                wbformats::FormObject Form = wbformats::ReadFormFile(File.string());
                Reads.push_back(Since(Begin));
                Components = CountComponents(Form);
            }
            for (int Rep = 0; Rep < 3; ++Rep)
                Lists.push_back(ListForm(File));
            ReadGrowth.push_back({double(fs::file_size(File)), Median(Reads)});
            ListGrowth.push_back({double(Components), Median(Lists)});
        }
        State.SetIterationTime(Since(Start));
    }
    State.counters["forms"] = double(Files.size());
}

} // namespace

BENCHMARK(BM_ReadBigForm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadBigFormBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ListManyComponents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ListManyComponentsBytes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_GrowthOverAllForms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The offscreen platform's notes on window calls it ignores say nothing here.
void Messages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Message)));
}

int main(int argc, char** argv) {
    if (!fs::exists(FormsDir() / BigFile) || !fs::exists(FormsDir() / ManyFile)) {
        std::printf("skipped: the real forms are absent (%s)\n", FormsDir().c_str());
        return 0;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(Messages);
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians (ms):\n");
    for (const auto& [Name, Values] : Samples())
        std::printf("  %-30s %9.3f  (%zu runs)\n", Name.c_str(), 1000 * Median(Values),
                    Values.size());
    auto Ratio = [](const char* A, const char* B) {
        auto& S = Samples();
        if (!S.count(A) || !S.count(B) || Median(S[B]) == 0)
            return std::string("n/a");
        char Buffer[32];
        std::snprintf(Buffer, sizeof Buffer, "%.1f", Median(S[A]) / Median(S[B]));
        return std::string(Buffer);
    };
    std::printf("reading the 1.6 MB form: %s times a plain read of its bytes\n",
                Ratio("read 1.6 MB form", "read 1.6 MB bytes").c_str());
    std::printf("listing the 2,793 components: %s times a plain read of the file's bytes\n",
                Ratio("list 2,793 components", "list: read the bytes").c_str());
    if (!ReadGrowth.empty())
        std::printf("growth exponent over %zu forms: reading by bytes %.2f, listing by "
                    "components %.2f (1 is linear)\n",
                    ReadGrowth.size(), Exponent(ReadGrowth), Exponent(ListGrowth));
    return 0;
}
