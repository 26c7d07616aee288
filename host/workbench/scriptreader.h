// The script mode's input: one command a line; blank lines and lines whose
// first non-blank character is '#' are skipped; arguments are separated by
// blanks and may be double-quoted ("" is an empty argument, a doubled quote
// inside quotes stands for one).
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace workbench {

struct ScriptLine {
    int Number = 0;                // 1-based line number in the script
    std::vector<std::string> Args; // the command first
};

// Splits one line. Answers false with Error set for a line that cannot be
// split (an unterminated quote, a quote glued to other text); Args empty for a
// blank or comment line.
bool SplitScriptLine(const std::string& Line, std::vector<std::string>& Args, std::string& Error);

// Reads lines one at a time, skipping blanks and comments.
class ScriptReader {
public:
    explicit ScriptReader(std::istream& AInput) : FInput(AInput) {}
    // False at the end. Raises UsageError for a line that cannot be split.
    bool Next(ScriptLine& Line);

private:
    std::istream& FInput;
    int FNumber = 0;
};

} // namespace workbench
