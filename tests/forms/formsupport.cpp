/*
 * Finds real form files for parameterised tests, reduces forms to flat lists of components, and
 * runs the workbench on a script. HeaderLines builds such a list from a form's text alone and
 * Flatten builds it from a parsed tree; both put a parent before its children and store the parent
 * as an index into the list, so the two results can be compared. RunWorkbench starts a separate
 * process and gathers its status, errors and output lines, while WriteProject lays down a project
 * with one unit.
 */
#include "formsupport.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ostream>

namespace formstest {

// An empty variable counts as unset. The default is a folder beside the source folder: /a/src
// gives /a/shared/realforms.
fs::path RealFormsDir() {
    if (const char* Other = std::getenv("ARBOLYN_REALFORMS"); Other != nullptr && *Other)
        return Other;
    return fs::path(ARBOLYN_SOURCE_DIR).parent_path() / "shared" / "realforms";
}

std::vector<std::string> RealFormNames() {
    std::vector<std::string> Names;
    std::error_code Ec;
    // With Ec a missing folder gives an empty range instead of an exception.
    for (const auto& Entry : fs::directory_iterator(RealFormsDir(), Ec))
        if (Entry.path().extension() == ".qfm")
            Names.push_back(Entry.path().filename().string());
    // The order of directory entries is unspecified; sorting keeps the test order stable.
    std::sort(Names.begin(), Names.end());
    // The empty name keeps the parameter list from being empty, so a test using it must expect "".
    // RealFormTestName shows it as "none".
    if (Names.empty())
        Names.push_back("");
    return Names;
}

std::string RealFormTestName(const testing::TestParamInfo<std::string>& Info) {
    std::string Name = Info.param.empty() ? "none" : Info.param;
    // GoogleTest takes only letters, digits and underscores here, so Main.qfm becomes Main_qfm.
    // The cast matters because isalnum is undefined for negative values.
    for (char& C : Name)
        if (!std::isalnum(static_cast<unsigned char>(C)))
            C = '_';
    return Name;
}

std::ostream& operator<<(std::ostream& Out, const Nested& N) {
    return Out << N.Depth << " " << N.Name << ": " << N.Type << " (parent " << N.Parent << ")";
}

namespace {

std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
    return S;
}

std::string Trim(const std::string& S) {
    std::size_t First = S.find_first_not_of(" \t");
    if (First == std::string::npos)
        return {};
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

} // namespace

// A line such as "  object B1: TButton [2]" under an unindented root gives depth 1, name B1 and
// type TButton. Headers must be indented by two spaces a level, none further left than the first.
std::vector<Nested> HeaderLines(const std::string& Text) {
    std::vector<Nested> Result;
    std::vector<int> Open; // the last component seen at each depth
    int RootIndent = -1;
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        std::size_t End = Text.find('\n', Pos);
        std::string Line = Text.substr(Pos, End == std::string::npos ? End : End - Pos);
        Pos = End == std::string::npos ? Text.size() : End + 1;
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        std::size_t Indent = Line.find_first_not_of(' ');
        if (Indent == std::string::npos)
            continue;
        std::size_t WordEnd = Line.find(' ', Indent);
        if (WordEnd == std::string::npos)
            continue;
        std::string Word = Lower(Line.substr(Indent, WordEnd - Indent));
        std::string Rest = Trim(Line.substr(WordEnd));
        // A property that happens to be called Object, as in "Object = 5", is not a header.
        if ((Word != "object" && Word != "inherited" && Word != "inline") || Rest.empty() ||
            Rest[0] == '=')
            continue;
        if (std::size_t Bracket = Rest.find('['); Bracket != std::string::npos)
            Rest = Trim(Rest.substr(0, Bracket));
        Nested N;
        if (std::size_t Colon = Rest.find(':'); Colon != std::string::npos) {
            N.Name = Trim(Rest.substr(0, Colon));
            N.Type = Trim(Rest.substr(Colon + 1));
        } else {
            N.Type = Rest;
        }
        if (RootIndent < 0)
            RootIndent = int(Indent);
        N.Depth = (int(Indent) - RootIndent) / 2;
        // Shrinking drops the deeper entries of a finished branch, so Open holds just the path to
        // the current component.
        Open.resize(std::size_t(N.Depth) + 1);
        N.Parent = N.Depth == 0 ? -1 : Open[std::size_t(N.Depth) - 1];
        Open[std::size_t(N.Depth)] = int(Result.size());
        Result.push_back(N);
    }
    return Result;
}

std::vector<Nested> Flatten(const wbformats::FormObject& Form) {
    std::vector<Nested> Result;
    struct Step {
        const wbformats::FormObject* Object;
        int Depth;
        int Parent;
    };
    // A stack of its own replaces recursion. Children are pushed last to first so that the first
    // is popped next: a root with A (holding A1) and B gives root, A, A1, B with parents -1, 0, 1,
    // 0.
    std::vector<Step> Pending{{&Form, 0, -1}};
    while (!Pending.empty()) {
        Step S = Pending.back();
        Pending.pop_back();
        int Self = int(Result.size());
        Result.push_back({S.Depth, S.Object->Name, S.Object->Type, S.Parent});
        for (auto It = S.Object->Children.rbegin(); It != S.Object->Children.rend(); ++It)
            Pending.push_back({&*It, S.Depth + 1, Self});
    }
    return Result;
}

ScriptRun RunWorkbench(const fs::path& Folder, const std::string& Script) {
    const fs::path ScriptFile = Folder / "run.script";
    std::ofstream(ScriptFile, std::ios::binary) << Script;
    QProcess P;
    P.setWorkingDirectory(QString::fromStdString(Folder.string()));
    P.start(QStringLiteral(ARBOLYN_BINARY_DIR "/workbench"),
            {QStringLiteral("--script"), QString::fromStdString(ScriptFile.string())});
    ScriptRun R;
    if (!P.waitForStarted(30000) || !P.waitForFinished(300000)) {
        // After a timeout the process is killed and waited for, so it is gone before P is
        // destroyed. Status is not set on this path; Errors tells what happened.
        P.kill();
        P.waitForFinished();
        R.Errors = "the workbench did not run to its end";
        return R;
    }
    // An exit code means something only after a normal exit, so a crash becomes -1.
    R.Status = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    R.Errors = P.readAllStandardError().toStdString();
    // A sanitizer's report fails the run whatever the script printed.
    for (const char* Report :
         {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"})
        if (R.Errors.find(Report) != std::string::npos)
            R.Status = -1;
    const std::string Out = P.readAllStandardOutput().toStdString();
    std::size_t Pos = 0;
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    while (Pos < Out.size()) {
        std::size_t End = Out.find('\n', Pos);
        R.Lines.push_back(Out.substr(Pos, End == std::string::npos ? End : End - Pos));
        Pos = End == std::string::npos ? Out.size() : End + 1;
    }
    return R;
}

// FormName goes into the JSON unescaped, so it must contain no quotes or backslashes.
void WriteProject(const fs::path& Folder, const std::string& FormName) {
    std::ofstream(Folder / "R.qpr", std::ios::binary)
        << R"({"name": "R", "units": [{"file": "U.src", "unit": "U", "form": ")" << FormName
        << "\"}]}\n";
    std::ofstream(Folder / "U.src", std::ios::binary) << "unit U;\n";
}

} // namespace formstest
