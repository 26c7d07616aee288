/*
 * Turns script text into numbered argument lists. ScriptReader::Next takes raw lines from the
 * stream and hands them to SplitScriptLine; a failed split becomes a UsageError that carries the
 * line number, and a line that yields no arguments is passed over.
 */
#include "host/workbench/scriptreader.h"

#include "host/workbench/errors.h"

namespace workbench {

namespace {

// '\r' counts as a blank, so a script with CRLF line ends leaves no stray character on its last
// argument.
bool IsBlank(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f';
}

} // namespace

bool SplitScriptLine(const std::string& Line, std::vector<std::string>& Args, std::string& Error) {
    Args.clear();
    std::size_t I = 0;
    const std::size_t N = Line.size();
    while (I < N && IsBlank(Line[I]))
        ++I;
    if (I == N || Line[I] == '#')
        return true;
    while (I < N) {
        std::string Arg;
        if (Line[I] == '"') {
            ++I;
            bool Closed = false;
            while (I < N) {
                if (Line[I] == '"') {
                    // Must be tested before the closing quote: "a""b" gives the single argument
                    // a"b.
                    if (I + 1 < N && Line[I + 1] == '"') {
                        Arg += '"';
                        I += 2;
                        continue;
                    }
                    ++I;
                    Closed = true;
                    break;
                }
                Arg += Line[I++];
            }
            if (!Closed) {
                Error = "unterminated quote";
                return false;
            }
            // Without this test "a"b would silently become two arguments, a and b.
            if (I < N && !IsBlank(Line[I])) {
                Error = "text after a closing quote";
                return false;
            }
        } else {
            while (I < N && !IsBlank(Line[I])) {
                if (Line[I] == '"') {
                    Error = "quote inside an argument";
                    return false;
                }
                Arg += Line[I++];
            }
        }
        Args.push_back(std::move(Arg));
        while (I < N && IsBlank(Line[I]))
            ++I;
    }
    return true;
}

bool ScriptReader::Next(ScriptLine& Line) {
    std::string Text;
    while (std::getline(FInput, Text)) {
        // Counted before the split, so skipped lines count too and the number matches the one an
        // editor shows.
        ++FNumber;
        std::string Error;
        if (!SplitScriptLine(Text, Line.Args, Error))
            throw UsageError("line " + std::to_string(FNumber) + ": " + Error);
        if (Line.Args.empty())
            continue;
        Line.Number = FNumber;
        return true;
    }
    return false;
}

} // namespace workbench
