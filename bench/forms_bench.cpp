// The biggest real forms against a plain read of their bytes: reading the
// 1.6 MB form (its text read and parsed), and listing the form of 2,793
// components in the explorer (the host's model built from the file, then the
// first expansion of the form's node). Across all the real forms, the growth
// exponent of reading by file size and of listing by component count. And
// saving both forms through the workbench after a rename (the form written
// from the designer into the text read, saved, and taken as read from then
// on) against a plain save of the file's bytes through the same whole-file
// write.
//
// The forms are read in place from ../shared/realforms beside the project
// (ARBOLYN_REALFORMS names another folder); without them nothing is timed.
//
// Run: build/bench/forms_bench (offscreen unless QT_QPA_PLATFORM is set).
#include "bench/benchsupport.h"
#include "host/core/host.h"
#include "host/formats/formfile.h"
#include "host/formats/textfile.h"
#include "host/workbench/formcomponents.h"
#include "host/workbench/session.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace hostcore;
using namespace bench;

namespace {

const char* const BigFile = "02-heidimain.qfm";  // 1.6 MB
const char* const ManyFile = "01-peach.qfm";     // 2,793 components
const std::string UnitFileName = "/bench/U.src"; // the form's unit in the host

fs::path FormsDir() {
    if (const char* Other = std::getenv("ARBOLYN_REALFORMS"); Other != nullptr && *Other)
        return Other;
    return fs::path(ARBOLYN_SOURCE_DIR).parent_path() / "shared" / "realforms";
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

// The add-in started in a host with the form's unit open, its window shown
// and the module's node expanded: what is left is the form node's expansion.
struct FormSession : Session {
    QTreeWidgetItem* FormItem = nullptr;

    explicit FormSession(const wbformats::FormObject& Form) {
        Project P("/bench/R.qpr", "R");
        P.AddUnit(UnitFileName, "U", Form.Name, workbench::ToSpec(Form));
        Open(std::move(P), UnitFileName);
        OpenWindow();
        QTreeWidget* T = Tree();
        QTreeWidgetItem* Module = FindItem(T->topLevelItem(0), QStringLiteral("U"));
        Check(Module != nullptr, "no module node");
        Module->setExpanded(true);
        FormItem = FindItem(Module, QString::fromStdString(Form.Name));
        Check(FormItem != nullptr, "no form node");
        Flush();
        H->Journal().Clear();
    }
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
    FormSession S(Form);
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

// --- Saving after a rename --------------------------------------------------

// The form's file copied into a folder of its own with a one-unit project,
// opened through the workbench's session, the unit open in the designer.
struct SavedForm {
    fs::path Dir;
    std::string Unit;
    hostcore::Host H;
    workbench::Session S{
        H, [](const std::string& Message) { std::fprintf(stderr, "%s\n", Message.c_str()); }};
    std::string Renamed; // a component renamed back and forth

    explicit SavedForm(const char* Name) {
        Dir = fs::temp_directory_path() / ("formsave-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        const std::string Bytes = wbformats::ReadTextFile((FormsDir() / Name).string());
        std::ofstream(Dir / "U.qfm", std::ios::binary) << Bytes;
        std::ofstream(Dir / "U.src", std::ios::binary) << "unit U;\n";
        wbformats::FormObject Form = wbformats::ParseForm(Bytes, Name);
        std::ofstream(Dir / "R.qpr", std::ios::binary)
            << R"({"name": "R", "units": [{"file": "U.src", "unit": "U", "form": ")" << Form.Name
            << "\"}]}\n";
        S.OpenProject((Dir / "R.qpr").string());
        Unit = (Dir / "U.src").string();
        Check(H.OpenFile(Unit), "the unit did not open");
        const wbformats::FormObject* Last = &Form;
        while (!Last->Children.empty())
            Last = &Last->Children.back();
        Renamed = Last->Name;
        Check(!Renamed.empty(), "the last component has no name");
    }
    ~SavedForm() {
        S.CloseProject();
        std::error_code Ec;
        fs::remove_all(Dir, Ec);
    }
    double Save() {
        const std::string To =
            Renamed.back() == 'X' ? Renamed.substr(0, Renamed.size() - 1) : Renamed + "X";
        Check(H.DesignerRename(Renamed, To), "the rename was refused");
        Renamed = To;
        auto Start = Clock::now();
        S.SaveForm(Unit);
        return Since(Start);
    }
};

void SaveRows(benchmark::State& State, const char* Name, const char* Row, const char* Base) {
    SavedForm Form(Name);
    const std::string Path = (Form.Dir / "U.qfm").string();
    const std::string Plain = (Form.Dir / "Plain.qfm").string();
    for (auto _ : State) {
        Record(State, Row, Form.Save());
        // The same bytes written as any file is: the floor of a save.
        const std::string Bytes = wbformats::ReadTextFile(Path);
        auto Start = Clock::now();
        wbformats::SaveTextFile(Plain, Bytes);
        Samples()[Base].push_back(Since(Start));
    }
}

void BM_SaveBigForm(benchmark::State& State) {
    SaveRows(State, BigFile, "save 1.6 MB form", "save 1.6 MB: write the bytes");
}

void BM_SaveManyComponents(benchmark::State& State) {
    SaveRows(State, ManyFile, "save 2,793 components", "save 2,793: write the bytes");
}

// --- Growth across the real forms -------------------------------------------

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
BENCHMARK(BM_SaveBigForm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveManyComponents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GrowthOverAllForms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!fs::exists(FormsDir() / BigFile) || !fs::exists(FormsDir() / ManyFile)) {
        std::printf("skipped: the real forms are absent (%s)\n", FormsDir().c_str());
        return 0;
    }
    UseOffscreenPlatform();
    QApplication App(argc, argv);
    if (!RunBenchmarks(argc, argv))
        return 1;
    PrintMedians(3);
    std::printf("reading the 1.6 MB form: %s times a plain read of its bytes\n",
                Ratio("read 1.6 MB form", "read 1.6 MB bytes", 1).c_str());
    std::printf("listing the 2,793 components: %s times a plain read of the file's bytes\n",
                Ratio("list 2,793 components", "list: read the bytes", 1).c_str());
    std::printf("saving the 1.6 MB form after a rename: %s times a plain save of its bytes\n",
                Ratio("save 1.6 MB form", "save 1.6 MB: write the bytes", 1).c_str());
    std::printf("saving the 2,793 components after a rename: %s times a plain save of its bytes\n",
                Ratio("save 2,793 components", "save 2,793: write the bytes", 1).c_str());
    if (!ReadGrowth.empty())
        std::printf("growth exponent over %zu forms: reading by bytes %.2f, listing by "
                    "components %.2f (1 is linear)\n",
                    ReadGrowth.size(), GrowthExponent(ReadGrowth), GrowthExponent(ListGrowth));
    return 0;
}
