/*
 * Turns the argument list into a CommandLine in one left-to-right pass, where the first test that
 * matches an argument consumes it. TakeValue may move the index on by one, and an argument that
 * fits nowhere raises UsageError instead of giving a partial result.
 */
#include "host/workbench/commandline.h"

namespace workbench {

namespace {

// "--name VALUE" or "--name=VALUE"; advances I past what it used.
bool TakeValue(const std::vector<std::string>& Args, std::size_t& I, const std::string& Name,
               std::string& Value) {
    const std::string& A = Args[I];
    if (A == Name) {
        if (I + 1 >= Args.size())
            throw UsageError(Name + " needs a value");
        // The next argument is taken as it stands: "--addin --help" names the library "--help".
        Value = Args[++I];
        return true;
    }
    // rfind at position 0 matches a prefix only. "--script=a=b" gives "a=b"; "--script=" gives an
    // empty value, which ParseCommandLine refuses.
    if (A.rfind(Name + "=", 0) == 0) {
        Value = A.substr(Name.size() + 1);
        return true;
    }
    return false;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& Args) {
    CommandLine Result;
    bool Positional = false;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        std::string Value;
        if (A == "--") {
            Positional = true;
        } else if (!Positional && (A == "-h" || A == "--help")) {
            Result.Help = true;
        } else if (!Positional && TakeValue(Args, I, "--addin", Value)) {
            if (Value.empty())
                throw UsageError("--addin needs a library");
            Result.AddIns.push_back(Value);
        } else if (!Positional && A == "--no-default-addin") {
            Result.DefaultAddIn = false;
        } else if (!Positional && TakeValue(Args, I, "--script", Value)) {
            if (Result.Script)
                throw UsageError("--script given twice");
            if (Value.empty())
                throw UsageError("--script needs a file or -");
            Result.Script = Value;
        } else if (!Positional && A.size() > 1 && A[0] == '-') {
            // A lone "-" is too short for this branch and becomes the project name.
            throw UsageError("unknown option: " + A);
        } else {
            // An empty Project means none given yet, hence the refusal of empty names below.
            if (!Result.Project.empty())
                throw UsageError("more than one project: " + Result.Project + ", " + A);
            if (A.empty())
                throw UsageError("empty project file name");
            Result.Project = A;
        }
    }
    return Result;
}

std::string UsageText() {
    return "usage: workbench [PROJECT] [--addin LIB]... [--no-default-addin] [--script FILE|-]\n";
}

} // namespace workbench
