// A desktop save in a project folder of 1,000, 10,000 and 100,000 files: the
// host alone (its own sections) beside the host with the add-in loaded from
// its built library and its window shown (which writes its section too), in
// the same run, saves of the two taking turns. What the add-in adds to a save
// is the difference; it is printed as a share of the host's own save, with the
// growth exponents of both across the sizes. The folder is on the build's
// disk, so that each save's flushes are real. ARBOLYN_BENCH_MAX=N skips the
// sizes above N; ARBOLYN_BENCH_SAVES sets the saves per side and size (40).
#include "bench/benchsupport.h"

#include "host/core/host.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

// A folder of Count files beside the project file Name.qpr.
fs::path MakeFolder(std::size_t Count) {
    fs::path Dir = fs::path(ARBOLYN_BINARY_DIR) / ("desktop-bench-" + std::to_string(Count));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    for (std::size_t I = 0; I < Count; ++I)
        std::ofstream(Dir / ("File" + std::to_string(I) + ".src"));
    return Dir;
}

hostcore::Project Demo(const fs::path& Dir, const std::string& Name) {
    hostcore::Project P((Dir / (Name + ".qpr")).string(), Name);
    P.AddUnit((Dir / "File0.src").string(), "File0", "MainForm");
    return P;
}

// Seconds of one desktop save, what it leaves to the event loop included.
double TimeSave(hostcore::Host& H) {
    Clock::time_point Start = Clock::now();
    H.SaveDesktop();
    Flush();
    double Seconds = Since(Start);
    Check(H.Errors().empty(), "a desktop save failed");
    return Seconds;
}

} // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication App(argc, argv);
    const char* MaxText = std::getenv("ARBOLYN_BENCH_MAX");
    const std::size_t Max = MaxText ? std::strtoull(MaxText, nullptr, 10) : 100000;
    const char* SavesText = std::getenv("ARBOLYN_BENCH_SAVES");
    const int Saves = SavesText ? std::atoi(SavesText) : 40;

    std::vector<std::pair<double, double>> HostGrowth, ShareGrowth;
    std::printf("%8s %14s %18s %14s %8s\n", "files", "host (ms)", "with add-in (ms)", "add-in (ms)",
                "share");
    bool Met = true;
    for (std::size_t Count : {std::size_t(1000), std::size_t(10000), std::size_t(100000)}) {
        if (Count > Max)
            continue;
        const fs::path Dir = MakeFolder(Count);
        double HostMs = 0, WithMs = 0;
        {
            hostcore::Host Alone, With;
            Check(With.LoadAddIn(ARBOLYN_ADDIN_PATH), "the add-in did not load");
            Alone.OpenProject(Demo(Dir, "Alone"));
            With.OpenProject(Demo(Dir, "With"));
            Check(With.ClickMenuItem("ViewArbolynItem"), "no menu item for the add-in's window");
            Flush();
            // Once each before the times: the files are made and in the cache.
            TimeSave(Alone);
            TimeSave(With);
            std::vector<double> A, B;
            for (int I = 0; I < Saves; ++I) {
                A.push_back(TimeSave(Alone));
                B.push_back(TimeSave(With));
            }
            std::ifstream In(Dir / "With.qdk");
            std::string Saved((std::istreambuf_iterator<char>(In)), {});
            Check(Saved.find("[Arbolyn]") != std::string::npos, "the add-in wrote no section");
            HostMs = Median(A) * 1e3;
            WithMs = Median(B) * 1e3;
            Alone.CloseProject();
            With.CloseProject();
            With.UnloadAddIns();
        }
        const double AddInMs = WithMs > HostMs ? WithMs - HostMs : 0;
        const double Share = AddInMs / HostMs;
        Met = Met && Share <= 0.10;
        std::printf("%8zu %14.3f %18.3f %14.3f %7.1f%%\n", Count, HostMs, WithMs, AddInMs,
                    Share * 100);
        HostGrowth.emplace_back(double(Count), HostMs);
        ShareGrowth.emplace_back(double(Count), WithMs);
        fs::remove_all(Dir);
    }
    std::printf("growth exponent over the sizes: the host's save %.2f, with the add-in %.2f "
                "(1 is linear)\n",
                GrowthExponent(HostGrowth), GrowthExponent(ShareGrowth));
    std::printf("the add-in's share of a desktop save: %s 10%% at every size\n",
                Met ? "within" : "ABOVE");
    return 0;
}
