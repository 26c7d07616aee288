/*
 * Turns script lines into calls on the session, its host, the explorer driver and the dialog
 * answerer, and writes their results as lines of text. Run picks the source and RunLines loops
 * over it: read, check, execute, settle. Check is the gate for the rest, since Execute and
 * Designer index their arguments without testing the count. A UsageError ends the run with 2 and
 * another standard exception with 1, while a refused edit is merely printed and the script goes
 * on.
 */
#include "host/workbench/scriptrunner.h"

#include "host/workbench/errors.h"
#include "host/workbench/uievents.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace workbench {

namespace {

// Both bounds are inclusive and leave out the command's own name.
struct Arity {
    std::size_t Min;
    std::size_t Max;
};

// Arguments after the command's name.
const std::map<std::string, Arity>& Commands() {
    // A command needs an entry here and a branch in Execute: without the entry Check rejects it,
    // and without the branch it does nothing. The same holds for DesignerCommands and Designer.
    static const std::map<std::string, Arity> Table = {
        {"open", {1, 1}},         {"close-project", {0, 0}}, {"save-desktop", {0, 0}},
        {"load-desktop", {0, 0}}, {"menu", {1, 1}},          {"open-file", {1, 1}},
        {"close-file", {1, 1}},   {"add-unit", {1, 3}},      {"remove-unit", {1, 1}},
        {"designer", {1, 4}},     {"tree", {0, 0}},          {"select", {1, 1}},
        {"expand", {1, 1}},       {"collapse", {1, 1}},      {"key", {1, 1}},
        {"popup", {0, 0}},        {"choose", {1, 1}},        {"edit-label", {2, 2}},
        {"cancel-label", {2, 2}}, {"type", {1, 1}},          {"enter", {0, 0}},
        {"escape", {0, 0}},       {"status", {0, 0}},        {"answer", {1, 1}},
        {"window", {0, 0}},       {"close-window", {0, 0}},  {"journal", {0, 0}},
        {"screenshot", {1, 1}},   {"echo", {0, 1}},          {"save-form", {1, 1}},
    };
    return Table;
}

// Exact counts of the arguments after the subcommand, so "set" with 3 means a component, a
// property and a value in Args[2] to Args[4].
const std::map<std::string, std::size_t>& DesignerCommands() {
    static const std::map<std::string, std::size_t> Table = {
        {"select", 1},    {"rename", 2}, {"add", 2},  {"delete", 1}, {"forget", 1},
        {"selection", 0}, {"undo", 0},   {"redo", 0}, {"set", 3},
    };
    return Table;
}

} // namespace

ScriptRunner::ScriptRunner(Session& ASession, DialogAnswerer& AAnswerer, std::ostream& AOut)
    : FSession(ASession), FAnswerer(AAnswerer), FOut(AOut) {}

void ScriptRunner::Print(const std::string& Line) {
    // Flushed line by line, so that a program driving the script through a pipe sees each result
    // before it sends the next command.
    FOut << Line << '\n' << std::flush;
}

// Line.Args must not be empty. Fail always throws, which is why the iterators can be dereferenced
// right after their end tests.
void ScriptRunner::Check(const ScriptLine& Line) {
    auto Fail = [&](const std::string& Why) {
        throw UsageError("line " + std::to_string(Line.Number) + ": " + Why);
    };
    const std::string& Name = Line.Args[0];
    auto It = Commands().find(Name);
    if (It == Commands().end())
        Fail("unknown command: " + Name);
    std::size_t N = Line.Args.size() - 1;
    if (N < It->second.Min || N > It->second.Max)
        Fail("wrong number of arguments for " + Name);
    if (Name == "designer") {
        auto D = DesignerCommands().find(Line.Args[1]);
        if (D == DesignerCommands().end())
            Fail("unknown designer command: " + Line.Args[1]);
        // N still counts the subcommand: "designer rename A B" has N = 3, and 3 - 1 matches the 2
        // that rename takes.
        if (N - 1 != D->second)
            Fail("wrong number of arguments for designer " + Line.Args[1]);
    }
    if (Name == "answer" && Line.Args[1] != "yes" && Line.Args[1] != "no" &&
        Line.Args[1] != "escape")
        Fail("answer takes yes, no or escape");
}

// Only looks for the command and runs nothing. Standard input cannot be read ahead without
// consuming the commands, so it is answered with true at once.
bool ScriptRunner::ReadsJournal(const std::string& Script) {
    if (Script == "-")
        return true;
    std::ifstream File(Script, std::ios::binary);
    ScriptReader Reader(File);
    ScriptLine Line;
    try {
        while (Reader.Next(Line))
            if (!Line.Args.empty() && Line.Args[0] == "journal")
                return true;
    } catch (const UsageError&) {
        // Run reports the line; until it, the journal is kept.
        return true;
    }
    return false;
}

// Standard input is checked a line at a time, so commands before a bad line have already run. For
// a file, a bad line anywhere means that no command runs.
int ScriptRunner::Run(const std::string& Script) {
    if (Script == "-") {
        ScriptReader Reader(std::cin);
        return RunLines(Reader, false);
    }
    std::ifstream File(Script, std::ios::binary);
    if (!File) {
        Print("usage error: cannot read the script: " + Script);
        return 2;
    }
    std::stringstream Whole;
    Whole << File.rdbuf();
    // Checking and running both use this one copy, so a change to the file in between cannot bring
    // in unchecked lines.
    std::string Text = Whole.str();
    // A script that cannot run to its end does not start.
    try {
        std::istringstream Pass(Text);
        ScriptReader Checker(Pass);
        ScriptLine Line;
        while (Checker.Next(Line))
            Check(Line);
    } catch (const UsageError& E) {
        Print(std::string("usage error: ") + E.what());
        return 2;
    }
    std::istringstream Input(Text);
    ScriptReader Reader(Input);
    return RunLines(Reader, true);
}

// Checked says that the lines have passed Check already. Reading can raise UsageError too, so it
// sits in the same try block as the check and also ends with 2.
int ScriptRunner::RunLines(ScriptReader& Reader, bool Checked) {
    ScriptLine Line;
    for (;;) {
        try {
            if (!Reader.Next(Line))
                return 0;
            if (!Checked)
                Check(Line);
        } catch (const UsageError& E) {
            Print(std::string("usage error: ") + E.what());
            return 2;
        }
        // A separate try block keeps the exit codes apart: whatever a command throws gives 1, even
        // if it is a UsageError.
        try {
            Execute(Line.Args);
        } catch (const std::exception& E) {
            Print(std::string("error: ") + E.what());
            return 1;
        }
        // Runs after each successful command and before the next line is read, so a command starts
        // from the settled state of the one before.
        Settle();
    }
}

// Expects arguments that passed Check. Failures leave as exceptions, which RunLines prints before
// it stops the script.
void ScriptRunner::Execute(const std::vector<std::string>& Args) {
    const std::string& C = Args[0];
    hostcore::Host& H = FSession.Host();
    auto Arg = [&](std::size_t I) -> const std::string& { return Args[I]; };

    if (C == "open") {
        FSession.OpenProject(Arg(1));
    } else if (C == "close-project") {
        FSession.CloseProject();
    } else if (C == "save-desktop") {
        if (!H.HasProject())
            throw CommandError("no project open");
        FSession.SaveDesktop(H.MainWindow());
    } else if (C == "load-desktop") {
        if (!H.HasProject())
            throw CommandError("no project open");
        FSession.LoadDesktop();
    } else if (C == "menu") {
        if (!H.ClickMenuItem(Arg(1)))
            throw CommandError("no menu item: " + Arg(1));
    } else if (C == "open-file") {
        std::string Path = Session::Absolute(Arg(1));
        if (!H.OpenFile(Path))
            throw CommandError("cannot open: " + Path);
    } else if (C == "close-file") {
        std::string Path = Session::Absolute(Arg(1));
        if (!H.CloseFile(Path))
            throw CommandError("not open: " + Path);
    } else if (C == "add-unit") {
        // Left unset when the script gives no unit name, and the session then takes the file's
        // base name: "add-unit src/Main.pas" adds the unit Main. An empty argument "" does count
        // as given.
        std::optional<std::string> Unit;
        if (Args.size() > 2)
            Unit = Arg(2);
        FSession.AddUnit(Arg(1), Unit, Args.size() > 3 ? Arg(3) : std::string());
    } else if (C == "remove-unit") {
        FSession.RemoveUnit(Arg(1));
    } else if (C == "save-form") {
        // As File > Save does it for the form in front, never asking.
        std::string Path = Session::Absolute(Arg(1));
        if (!H.IsFileOpen(Path))
            throw CommandError("not open: " + Path);
        FSession.SaveForm(Path);
    } else if (C == "designer") {
        Designer(Args);
    } else if (C == "tree") {
        for (const std::string& L : FExplorer.TreeLines())
            Print(L);
    } else if (C == "select") {
        FExplorer.Select(Arg(1));
    } else if (C == "expand") {
        FExplorer.Expand(Arg(1));
    } else if (C == "collapse") {
        FExplorer.Collapse(Arg(1));
    } else if (C == "key") {
        FExplorer.Key(Arg(1));
    } else if (C == "popup") {
        Print(FExplorer.Popup());
    } else if (C == "choose") {
        FExplorer.Choose(Arg(1));
    } else if (C == "edit-label" || C == "cancel-label") {
        // One call serves both commands: the last argument is true for edit-label and false for
        // cancel-label. A refusal is output for the script's reader, not an error.
        if (!FExplorer.EditLabel(Arg(1), Arg(2), C == "edit-label"))
            Print("edit: refused");
    } else if (C == "type") {
        FExplorer.Type(Arg(1));
    } else if (C == "enter") {
        FExplorer.Enter();
    } else if (C == "escape") {
        FExplorer.Escape();
    } else if (C == "status") {
        Print("status: " + FExplorer.StatusText());
    } else if (C == "answer") {
        // Only queues the answer, so the line has to come before the command that raises the
        // question.
        FAnswerer.Queue(Arg(1));
    } else if (C == "window") {
        Print(FExplorer.WindowLine());
    } else if (C == "close-window") {
        FExplorer.CloseWindow();
    } else if (C == "journal") {
        Journal();
    } else if (C == "screenshot") {
        FExplorer.Screenshot(Arg(1), H.MainWindow());
    } else if (C == "echo") {
        Print(Args.size() > 1 ? Arg(1) : std::string());
    }
}

// Args[0] is "designer" and Args[1] the subcommand, so its own arguments start at Args[2].
void ScriptRunner::Designer(const std::vector<std::string>& Args) {
    hostcore::Host& H = FSession.Host();
    const std::string& Sub = Args[1];
    if (Sub == "select") {
        H.DesignerSelect(Args[2]);
    } else if (Sub == "rename") {
        if (!H.DesignerRename(Args[2], Args[3]))
            Print("designer: refused");
    } else if (Sub == "add") {
        H.DesignerAdd(Args[2], Args[3]);
    } else if (Sub == "delete") {
        H.DesignerDelete(Args[2]);
    } else if (Sub == "forget") {
        H.DesignerForget(Args[2]);
    } else if (Sub == "selection") {
        Print("selection: " + H.DesignerSelection());
    } else if (Sub == "undo") {
        if (!H.DesignerUndo())
            Print("designer: nothing to undo");
    } else if (Sub == "redo") {
        if (!H.DesignerRedo())
            Print("designer: nothing to redo");
    } else if (Sub == "set") {
        // A non-empty result means refusal. Its text is not printed, so scripts see the same line
        // whatever the reason.
        if (!H.DesignerSet(Args[2], Args[3], Args[4]).empty())
            Print("designer: refused");
    }
}

// Prints the count first and then one line per call. Clearing at the end makes the next "journal"
// show only the calls made since this one.
void ScriptRunner::Journal() {
    hostcore::Journal& J = FSession.Host().Journal();
    std::vector<std::string> Lines = J.Lines();
    Print("calls: " + std::to_string(Lines.size()));
    for (const std::string& L : Lines)
        Print("call: " + L);
    J.Clear();
}

} // namespace workbench
