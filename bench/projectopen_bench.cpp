// Opening a project of 10,000, 100,000 and 1,000,000 units (every second
// with a form) from its file, as the workbench does: the project file read,
// the host's model made, the add-in's window (shown before) filled, layout
// and paint included. Beside it, in the same run, what any program must do
// to show the same: a plain parse of the file's JSON and a bare QTreeWidget
// of as many items under a project item, shown the same way. The bare widget
// is the baseline rather than the host's own model because it is what a user
// would compare with: the cheapest way to show a project's units as a tree.
// Also the host alone (no add-in), and the project reader beside the plain
// parse, each with its ratio and growth exponent.
//
// Run: build/bench/projectopen_bench; ARBOLYN_BENCH_MAX=N skips sizes above N.
#include "bench/benchsupport.h"
#include "host/formats/projectfile.h"
#include "host/formats/textfile.h"
#include "host/workbench/session.h"

#include <QApplication>
#include <QTreeWidget>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

const std::vector<long> Sizes = {10'000, 100'000, 1'000'000};

enum Row { WithAddIn, HostAlone, Reader, Plain, PlainTree, RowCount };
const char* const RowNames[] = {"open, with the add-in", "open, the host alone", "project reader",
                                "plain JSON parse", "plain parse + bare tree"};

std::map<std::pair<int, long>, std::vector<double>> Times;

fs::path Folder() {
    static const fs::path Dir = [] {
        fs::path D = fs::temp_directory_path() / ("projectopen-" + std::to_string(::getpid()));
        fs::create_directories(D);
        return D;
    }();
    return Dir;
}

// The project file of N units, one a line; made once a size. None of the
// units' files exists: nothing is to be read of them at open.
std::string ProjectOf(long N) {
    const fs::path File = Folder() / ("P" + std::to_string(N) + ".qpr");
    if (!fs::exists(File)) {
        std::ofstream Out(File, std::ios::binary);
        Out << "{\"name\": \"P\", \"units\": [\n";
        for (long I = 0; I < N; ++I) {
            const std::string U = "Unit" + std::to_string(I);
            Out << "  {\"file\": \"" << U << ".src\", \"unit\": \"" << U << "\"";
            if (I % 2 == 0)
                Out << ", \"form\": \"Form" << I << "\"";
            Out << (I + 1 < N ? "},\n" : "}\n");
        }
        Out << "]}\n";
    }
    return File.string();
}

void Keep(benchmark::State& State, Row R, double Seconds) {
    State.SetIterationTime(Seconds);
    Times[{R, State.range(0)}].push_back(Seconds);
}

// After a close: the desktop it wrote goes, so that every open is alike.
void Forget(const std::string& Project) {
    std::error_code Ec;
    fs::remove(fs::path(Project).replace_extension(".qdk"), Ec);
}

void BM_OpenWithAddIn(benchmark::State& State) {
    if (AboveBenchMax(State))
        return;
    const std::string File = ProjectOf(State.range(0));
    for (auto _ : State) {
        bench::Session S;
        workbench::Session Files(*S.H, [](const std::string&) {});
        S.OpenWindow();
        auto Start = Clock::now();
        Files.OpenProject(File);
        Flush();
        Keep(State, WithAddIn, Since(Start));
        Check(S.Tree()->topLevelItem(0) != nullptr &&
                  S.Tree()->topLevelItem(0)->childCount() == int(State.range(0)),
              "the project's units are not all shown");
        Files.CloseProject();
        Forget(File);
    }
}

void BM_OpenHostAlone(benchmark::State& State) {
    if (AboveBenchMax(State))
        return;
    const std::string File = ProjectOf(State.range(0));
    for (auto _ : State) {
        hostcore::Host H;
        workbench::Session Files(H, [](const std::string&) {});
        auto Start = Clock::now();
        Files.OpenProject(File);
        Keep(State, HostAlone, Since(Start));
        Check(H.CurrentProject()->Units.size() == std::size_t(State.range(0)), "units missing");
        Files.CloseProject();
        Forget(File);
    }
}

void BM_ProjectReader(benchmark::State& State) {
    if (AboveBenchMax(State))
        return;
    const std::string File = ProjectOf(State.range(0));
    for (auto _ : State) {
        auto Start = Clock::now();
        wbformats::ProjectFile P = wbformats::ReadProject(File);
        Keep(State, Reader, Since(Start));
        Check(P.Units.size() == std::size_t(State.range(0)), "units missing");
    }
}

nlohmann::json PlainParse(const std::string& File) {
    return nlohmann::json::parse(wbformats::ReadTextFile(File));
}

void BM_PlainParse(benchmark::State& State) {
    if (AboveBenchMax(State))
        return;
    const std::string File = ProjectOf(State.range(0));
    for (auto _ : State) {
        auto Start = Clock::now();
        nlohmann::json Doc = PlainParse(File);
        Keep(State, Plain, Since(Start));
        Check(Doc["units"].size() == std::size_t(State.range(0)), "units missing");
    }
}

void BM_PlainParseAndBareTree(benchmark::State& State) {
    if (AboveBenchMax(State))
        return;
    const std::string File = ProjectOf(State.range(0));
    for (auto _ : State) {
        QTreeWidget Tree;
        Tree.resize(300, 500);
        Tree.setHeaderHidden(true);
        Tree.show();
        Flush();
        auto Start = Clock::now();
        nlohmann::json Doc = PlainParse(File);
        auto* Root = new QTreeWidgetItem(QStringList(QString::fromStdString(Doc["name"])));
        QList<QTreeWidgetItem*> Items;
        Items.reserve(qsizetype(Doc["units"].size()));
        for (const nlohmann::json& U : Doc["units"])
            Items.push_back(new QTreeWidgetItem(
                QStringList(QString::fromStdString(U.value("unit", std::string())))));
        Root->addChildren(Items);
        Tree.addTopLevelItem(Root);
        Root->setExpanded(true);
        Flush();
        Keep(State, PlainTree, Since(Start));
        Check(Root->childCount() == int(State.range(0)), "units missing");
    }
}

void Sized(benchmark::internal::Benchmark* B) {
    for (long Size : Sizes)
        B->Arg(Size);
    B->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_OpenWithAddIn)->Apply(Sized);
BENCHMARK(BM_OpenHostAlone)->Apply(Sized);
BENCHMARK(BM_ProjectReader)->Apply(Sized);
BENCHMARK(BM_PlainParse)->Apply(Sized);
BENCHMARK(BM_PlainParseAndBareTree)->Apply(Sized);

double BestOf(int R, long Size) {
    auto It = Times.find({R, Size});
    return It == Times.end() ? 0 : Best(It->second);
}

void Summary() {
    std::printf("\n%-26s", "units");
    for (long Size : Sizes)
        std::printf(" %12ld", Size);
    std::printf(" %8s\n", "growth");
    for (int R = 0; R < RowCount; ++R) {
        std::printf("%-26s", RowNames[R]);
        std::vector<std::pair<double, double>> Points;
        for (long Size : Sizes) {
            double T = BestOf(R, Size);
            std::printf(" %9.1f ms", T * 1e3);
            Points.emplace_back(double(Size), T);
        }
        std::printf(" %8.2f\n", GrowthExponent(Points));
    }
    auto Ratios = [](const char* What, int A, int B) {
        std::printf("%-26s", What);
        for (long Size : Sizes) {
            double Base = BestOf(B, Size);
            std::printf(" %11.2fx", Base > 0 ? BestOf(A, Size) / Base : 0.0);
        }
        std::printf("\n");
    };
    Ratios("with the add-in / bare", WithAddIn, PlainTree);
    Ratios("host alone / bare", HostAlone, PlainTree);
    Ratios("reader / plain parse", Reader, Plain);
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication App(argc, argv);
    bool Ran = RunBenchmarks(argc, argv);
    std::error_code Ec;
    fs::remove_all(Folder(), Ec);
    if (!Ran)
        return 1;
    Summary();
    return 0;
}
