// What the benchmark programs share: the clock and the checks around a timed
// step, samples by name with their medians and ratios, growth exponents, the
// explorer's tree as the user clicks it, the add-in started in a host, and
// the program's start on the offscreen platform.
#pragma once

#include "host/core/host.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds from Start to now.
double Since(Clock::time_point Start);
// Layout and paint of what changed happen here, as on the user's screen.
void Flush();
// A setup that went wrong stops the program: its times would mean nothing.
void Check(bool Condition, const char* What);

double Median(std::vector<double> Values);
// The least disturbed run: the shortest.
double Best(const std::vector<double>& Values);
// The least-squares slope of log(time) over log(size), points of (size,
// time): 1 is linear, 2 quadratic. Points with no size or no time are left
// out; 0 with fewer than two points.
double GrowthExponent(const std::vector<std::pair<double, double>>& Points);

// Seconds per iteration, by name, for the closing summary.
std::map<std::string, std::vector<double>>& Samples();
// The iteration's time, given to the benchmark and kept under Name.
void Record(benchmark::State& State, const std::string& Name, double Seconds);
// "Medians (ms):" and a line a name, with Decimals digits after the point.
void PrintMedians(int Decimals);
// The ratio of the medians of A and B with Decimals digits, "n/a" where either
// is missing or B's is zero.
std::string Ratio(const char* A, const char* B, int Decimals);

// A visible bare tree, set up as the explorer's is (style, indentation, one
// column, single selection, no icons, editable on F2): what the explorer's
// rows are measured against.
std::unique_ptr<QTreeWidget> BareTree();
// The user's F2 on the tree's current item, the label typed over and Enter,
// with the event-loop turns that finish the edit.
void EditCurrentLabel(QTreeWidget* Tree, const QString& Text);

// True, with the run marked skipped, when the size is above ARBOLYN_BENCH_MAX.
bool TooBig(benchmark::State& State);

// Rows of pairs timed in the same run: by row, then size, the operation's
// seconds (or other measure) and its baseline's.
struct PairSamples {
    std::vector<double> Own, Base;
};
using PairRows = std::map<std::string, std::map<int, PairSamples>>;
// A line per row and size: both medians (times 1000, with Decimals digits),
// their ratio, and the growth exponent of each from the previous size.
void PrintPairRows(const PairRows& Rows, const char* Title, const char* OwnTitle,
                   const char* BaseTitle, int Decimals);

// The item below Parent whose text is Text, or null.
QTreeWidgetItem* FindItem(QTreeWidgetItem* Parent, const QString& Text);
// All the items below Item, at any depth.
int CountBelow(QTreeWidgetItem* Item);
// The user's click on the item's expand button.
void ClickButton(QTreeWidget* Tree, QTreeWidgetItem* Item);

// The add-in started in a host, as when the host loads it; no question may
// come up (a benchmark opens its files first), and the add-in is unloaded
// and its windows destroyed at the end.
struct Session {
    std::unique_ptr<hostcore::Host> H;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The project opened in the host and the unit's file opened, as the user
    // does before looking at its form.
    void Open(hostcore::Project Project, const std::string& UnitFile);
    // The explorer's window opened from its menu item.
    void OpenWindow();
    QTreeWidget* Tree() const;
};

// A form's components as an enumeration lists them: each with the index of
// its parent in the list (-1 for the form's own children), its handle and
// its name, in the designer's order.
struct Listed {
    int Parent;
    TComponentHandle Handle;
    std::string Name;
};
struct Enumeration {
    std::vector<Listed> Items;
    int Parent = -1; // while listing: the component whose children come
};
// The form's components through the host interface, from the module of
// FileName; the seconds it took.
double EnumerateThroughHost(TIToolServices* Services, const std::string& FileName, Enumeration& E);
// The same list from the host's model walked directly, not through its
// interface: what the interface adds to the enumeration.
void WalkModel(hostcore::Component& Comp, Enumeration& E, int Parent = -1);

// The same list through the least host the interface allows: an object over
// each component that answers its handle, its name and its children, and
// nothing else (no journal, no injected faults, no count of references, no
// guard against a callback changing the form). Made per component handed
// out and destroyed at its last release, or all made beforehand, outside the
// time. What any host of this interface costs a listing, beside the walk.
enum class LeastObjects { PerHandOut, MadeBefore };
double EnumerateThroughLeastHost(hostcore::Component& Form, Enumeration& E, LeastObjects Objects);

// The listed items put under the form's item in one batch, each with its
// handle, the form opened and painted; the seconds it took.
double InsertListed(QTreeWidget* W, QTreeWidgetItem* Form, const Enumeration& E);

// Headless unless the caller chose a platform, the offscreen platform's notes
// on window calls it ignores kept quiet. Before the QApplication is made.
void UseOffscreenPlatform();
// The benchmarks named on the command line run; false where an argument was
// not understood (Google Benchmark has said which).
bool RunBenchmarks(int& Argc, char** Argv);
// True, with the run marked skipped, for a size (the benchmark's first
// argument) above ARBOLYN_BENCH_MAX.
bool AboveBenchMax(benchmark::State& State);

} // namespace bench
