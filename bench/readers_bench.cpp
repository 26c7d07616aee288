// The workbench's readers on their worst shapes, beside what they cannot beat:
// a form whose properties all stand on one line, and a big project file (its
// units one a line, all on one line, and one unit of many keys), each read
// from disk from 100 kB to 1 MB, beside a plain read of the same file's bytes;
// and the form writer on the one-line form read, written unchanged and with
// every value set, beside a plain copy of the text.
//
// At the end, for each shape and size, the best times (the runs least
// disturbed by the rest of the machine) and their ratio are printed, and for
// each shape the growth exponent across sizes (the slope of log time over log
// size: 1 is linear, 2 quadratic).
//
// Run: build/bench/readers_bench; --benchmark_filter=Form picks a group.
#include "bench/benchsupport.h"
#include "host/formats/formfile.h"
#include "host/formats/projectfile.h"
#include "vcl/files.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bench;

namespace {

const std::vector<long> Sizes = {100'000, 200'000, 400'000, 700'000, 1'000'000};

enum Shape {
    FormOneLine,
    ProjectLines,
    ProjectOneLine,
    ProjectKeys,
    FormWritten,
    FormRewritten,
    ShapeCount
};
const char* const ShapeNames[] = {"form, one line",         "project, one unit a line",
                                  "project, one line",      "project, one unit's keys",
                                  "form written, one line", "form, every value set"};

std::filesystem::path Folder() {
    static const std::filesystem::path P = [] {
        auto F = std::filesystem::temp_directory_path() /
                 ("readers_bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(F);
        return F;
    }();
    return P;
}

// Every property kind a form line can hold, in turn, until the size is reached.
std::string OneLineForm(long Size) {
    std::string T = "object Big: TForm\n ";
    static const char* const Values[] = {
        "12", "'text'", "[a, b]", "clRed", "'it''s' + #13#10", "( 1 2 3 )", "{ 0A0B }", "-3.5"};
    for (int I = 0; long(T.size()) < Size; ++I)
        T += " Prop" + std::to_string(I) + " = " + Values[I % 8];
    T += "\nend\n";
    return T;
}

std::string BigProject(long Size, bool OneLine) {
    std::string T = "{\"name\": \"Big\", \"units\": [";
    for (int I = 0; long(T.size()) < Size; ++I) {
        char Unit[96];
        std::snprintf(Unit, sizeof Unit, "%s%s{\"file\": \"U%06d.src\", \"unit\": \"U%06d\"}",
                      I ? "," : "", OneLine ? "" : "\n  ", I, I);
        T += Unit;
    }
    T += OneLine ? "]}\n" : "\n]}\n";
    return T;
}

// One unit with ever more keys of its own, kept and written back.
std::string ManyKeys(long Size) {
    std::string T = "{\"name\": \"Big\", \"units\": [{\"file\": \"Big.src\"";
    for (int I = 0; long(T.size()) < Size; ++I)
        T += ",\n  \"key" + std::to_string(I) + "\": " + std::to_string(I);
    T += "}]}\n";
    return T;
}

std::string FileFor(Shape S, long Size) {
    std::string Name = (Folder() / ("s" + std::to_string(int(S)) + "-" + std::to_string(Size) +
                                    (S == FormOneLine ? ".qfm" : ".qpr")))
                           .string();
    if (!std::filesystem::exists(Name))
        SaveWholeFile(Name, S == FormOneLine   ? OneLineForm(Size)
                            : S == ProjectKeys ? ManyKeys(Size)
                                               : BigProject(Size, S == ProjectOneLine));
    return Name;
}

// Seconds per iteration by shape, size and reader (true) or baseline (false).
std::map<std::tuple<int, long, bool>, std::vector<double>>& Samples() {
    static std::map<std::tuple<int, long, bool>, std::vector<double>> M;
    return M;
}

void Read(benchmark::State& State, Shape S, bool Reader) {
    const long Size = State.range(0);
    const std::string Name = FileFor(S, Size);
    for (auto _ : State) {
        auto Start = Clock::now();
        std::size_t Got = 0;
        if (!Reader) {
            std::string Bytes;
            ReadWholeFile(Name, Bytes);
            Got = Bytes.size();
        } else if (S == FormOneLine) {
            Got = wbformats::ReadFormFile(Name).Properties.size();
        } else {
            Got = wbformats::ReadProject(Name).Units.size();
        }
        double Seconds = Since(Start);
        if (Got == 0)
            throw std::runtime_error("nothing read from " + Name);
        benchmark::DoNotOptimize(Got);
        State.SetIterationTime(Seconds);
        Samples()[{int(S), Size, Reader}].push_back(Seconds);
    }
    State.SetBytesProcessed(State.iterations() * Size);
}

// The writer on the one-line form as read; the baseline copies its text.
void Write(benchmark::State& State, Shape S, bool Writer) {
    const long Size = State.range(0);
    const std::string Name = FileFor(FormOneLine, Size);
    wbformats::FormObject Form = wbformats::ReadFormFile(Name);
    if (S == FormRewritten)
        for (wbformats::FormProperty& P : Form.Properties)
            P.Value = "1";
    for (auto _ : State) {
        auto Start = Clock::now();
        std::string Text = Writer ? wbformats::WriteForm(Form) : *Form.Text;
        double Seconds = Since(Start);
        if (Text.empty())
            throw std::runtime_error("nothing written of " + Name);
        benchmark::DoNotOptimize(Text.data());
        State.SetIterationTime(Seconds);
        Samples()[{int(S), Size, Writer}].push_back(Seconds);
    }
}

void BM_FormWritten(benchmark::State& S) {
    Write(S, FormWritten, true);
}
void BM_FormWrittenBaseline(benchmark::State& S) {
    Write(S, FormWritten, false);
}
void BM_FormRewritten(benchmark::State& S) {
    Write(S, FormRewritten, true);
}
void BM_FormRewrittenBaseline(benchmark::State& S) {
    Write(S, FormRewritten, false);
}

void BM_FormOneLine(benchmark::State& S) {
    Read(S, FormOneLine, true);
}
void BM_FormOneLineBaseline(benchmark::State& S) {
    Read(S, FormOneLine, false);
}
void BM_ProjectLines(benchmark::State& S) {
    Read(S, ProjectLines, true);
}
void BM_ProjectLinesBaseline(benchmark::State& S) {
    Read(S, ProjectLines, false);
}
void BM_ProjectOneLine(benchmark::State& S) {
    Read(S, ProjectOneLine, true);
}
void BM_ProjectOneLineBaseline(benchmark::State& S) {
    Read(S, ProjectOneLine, false);
}

void BM_ProjectKeys(benchmark::State& S) {
    Read(S, ProjectKeys, true);
}
void BM_ProjectKeysBaseline(benchmark::State& S) {
    Read(S, ProjectKeys, false);
}

void Sized(benchmark::internal::Benchmark* B) {
    for (long Size : Sizes)
        B->Arg(Size);
    B->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FormOneLine)->Apply(Sized)->Iterations(7);
BENCHMARK(BM_FormOneLineBaseline)->Apply(Sized)->Iterations(20);
BENCHMARK(BM_ProjectLines)->Apply(Sized)->Iterations(7);
BENCHMARK(BM_ProjectLinesBaseline)->Apply(Sized)->Iterations(20);
BENCHMARK(BM_ProjectOneLine)->Apply(Sized)->Iterations(7);
BENCHMARK(BM_ProjectOneLineBaseline)->Apply(Sized)->Iterations(20);
BENCHMARK(BM_ProjectKeys)->Apply(Sized)->Iterations(7);
BENCHMARK(BM_ProjectKeysBaseline)->Apply(Sized)->Iterations(20);
BENCHMARK(BM_FormWritten)->Apply(Sized)->Iterations(7);
BENCHMARK(BM_FormWrittenBaseline)->Apply(Sized)->Iterations(20);
BENCHMARK(BM_FormRewritten)->Apply(Sized)->Iterations(7);
BENCHMARK(BM_FormRewrittenBaseline)->Apply(Sized)->Iterations(20);

void Summary() {
    std::printf("\n%-26s %9s %12s %12s %8s\n", "shape", "bytes", "reader ms", "plain ms", "ratio");
    for (int S = 0; S < ShapeCount; ++S) {
        std::vector<std::pair<double, double>> Points;
        for (long Size : Sizes) {
            auto R = Samples().find({S, Size, true});
            auto B = Samples().find({S, Size, false});
            if (R == Samples().end())
                continue;
            double Reader = Best(R->second);
            double Plain = B == Samples().end() ? 0 : Best(B->second);
            Points.emplace_back(double(Size), Reader);
            std::printf("%-26s %9ld %12.3f %12.3f %8.1f\n", ShapeNames[S], Size, Reader * 1e3,
                        Plain * 1e3, Plain > 0 ? Reader / Plain : 0.0);
        }
        if (Points.size() > 1)
            std::printf("%-26s growth exponent %.2f (100 kB to 1 MB; 1 is linear)\n", ShapeNames[S],
                        GrowthExponent(Points));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv))
        return 1;
    Summary();
    std::error_code Ec;
    std::filesystem::remove_all(Folder(), Ec);
    return 0;
}
