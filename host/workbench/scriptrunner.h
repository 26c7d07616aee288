// The script mode: runs the commands of a script against the host and the
// add-in's window, printing their output, until the end (0), the first
// failing command ("error: <reason>", 1) or a line it cannot run (2).
#pragma once

#include "host/workbench/dialoganswerer.h"
#include "host/workbench/explorerdriver.h"
#include "host/workbench/scriptreader.h"
#include "host/workbench/session.h"

#include <iosfwd>
#include <string>
#include <vector>

class QWidget;

namespace workbench {

class ScriptRunner {
public:
    ScriptRunner(Session& ASession, DialogAnswerer& AAnswerer, std::ostream& AOut);

    // Script "-" is standard input, run line by line as it comes; a file is
    // checked whole before its first command runs.
    int Run(const std::string& Script);
    void Print(const std::string& Line);

    // Raises UsageError for an unknown command or a wrong number of arguments.
    static void Check(const ScriptLine& Line);
    // Whether the script may print the journal: standard input always may, a
    // file when a line of it is the journal command.
    static bool ReadsJournal(const std::string& Script);

private:
    int RunLines(ScriptReader& Reader, bool Checked);
    void Execute(const std::vector<std::string>& Args);
    void Designer(const std::vector<std::string>& Args);
    void Journal();

    Session& FSession;
    DialogAnswerer& FAnswerer;
    std::ostream& FOut;
    ExplorerDriver FExplorer;
};

} // namespace workbench
