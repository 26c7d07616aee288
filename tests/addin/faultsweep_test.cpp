// The fault sweep: a whole session of the add-in in the host core (editing, or
// an exit with the project open), run once as it is, then again in a fresh host
// and process for every host call that session made and every fault the host
// core can put on it.  Each run must leave the process alive, nothing leaked,
// every reference given back, no notifier registered, each error reported
// where it belongs, and the project opened again afterwards showing the same
// tree as without the fault.
#include "tests/addin/addinfixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One host call of the session without faults, and where it was made.
struct SweptCall {
    std::string Name; // Interface.Operation
    int Occurrence;   // among the calls of that name, from 1
    std::string Step; // the session's step that made it
    bool Swallowed;   // the add-in drops an error raised here, as its callbacks must
    std::string Text; // as journaled
};

enum class Kind { RaiseOnce, RaiseAlways, NoneOnce, NoneAlways };
const Kind Kinds[] = {Kind::RaiseOnce, Kind::RaiseAlways, Kind::NoneOnce, Kind::NoneAlways};

const char* KindName(Kind K) {
    switch (K) {
    case Kind::RaiseOnce:
        return "raise once";
    case Kind::RaiseAlways:
        return "raise always";
    case Kind::NoneOnce:
        return "none once";
    case Kind::NoneAlways:
        return "none always";
    }
    return "";
}

bool Raises(Kind K) {
    return K == Kind::RaiseOnce || K == Kind::RaiseAlways;
}
bool Once(Kind K) {
    return K == Kind::RaiseOnce || K == Kind::NoneOnce;
}

const char* const FaultMessage = "injected host fault";

// What a run leaves to be judged.
struct Outcome {
    std::vector<std::string> Errors; // reported to the host and shown by the window layer
    std::vector<std::string> Shown;  // those shown by the window layer
    int Outstanding = 0;
    std::string Ledger;
    std::vector<std::string> OverReleases;
    std::vector<std::string> LeftRegistered;
    bool ExpertBuilt = false;
    bool CommandInserted = false;
    bool NotifierRegistered = false;
    std::string Reopened; // the tree after the project is opened again, faults off
    bool WindowLeft = false;
    int Triggered = 0;
};

} // namespace

class FaultSweepTest : public AddInTest {
protected:
    void SetUp() override {
        AddInTest::SetUp();
        // Every question is answered Yes, so that each listing opens its module.
        SetDialogAnswerer([](const std::string&, const std::string&) { return mrYes; });
        char Template[] = "/tmp/arbolyn-sweep-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Dir = Template;
    }
    void TearDown() override {
        AddInTest::TearDown();
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }

    // The session without faults, then once more for every call and fault kind.
    void Sweep();

    std::string File(const std::string& Name) const { return (fs::path(Dir) / Name).string(); }

    // The demo project on disk, so that its desktop file is really written and read.
    Project SweepProject() const {
        Project P(File("Demo.qpr"), "Demo");
        P.AddUnit(
            File("Main.src"), "Main", "MainForm",
            C("MainForm: TForm", {},
              {C("Panel1: TPanel", {},
                 {C("GroupBox1: TGroupBox", {}, {C("OkButton: TButton")}), C("Label1: TLabel")}),
               C("Edit1: TEdit"), C("Timer1: TTimer")}));
        P.AddUnit(File("Util.src"), "Util");
        P.AddUnit(File("Other.src"), "Other", "OtherForm",
                  C("OtherForm: TForm", {}, {C("Button1: TButton")}));
        return P;
    }

    // Expands the form node as the user would, when the tree has it.
    void ListForm(const std::string& Unit, const std::string& Form) {
        if (!Arbolyn || !Arbolyn->Visible())
            return;
        if (TTreeNode* N = Node({"Demo", Unit, Form}); N && !N->Expanded())
            ClickButton(N);
    }

    // A command of the context menu on the node, when the menu offers it.
    void Command(const std::vector<std::string>& Path, TMenuItem* TArbolyn::*Item) {
        if (!Arbolyn || !Arbolyn->Visible())
            return;
        TTreeNode* N = Node(Path);
        if (!N)
            return;
        ClickLabel(N);
        // Opening the menu sets each item's state from the host's answers.
        QMenu* Menu = Arbolyn->PopupMenu1->Menu();
        SendContextMenu(Tree()->viewport(), Tree()->viewport()->rect().center());
        ProcessEvents();
        if ((Arbolyn->*Item)->Action()->isEnabled())
            (Arbolyn->*Item)->Action()->trigger();
        if (Arbolyn)
            Menu->hide();
        ProcessEvents();
    }

    // An inline rename of the node's label, when the tree has the node.
    void RenameInTree(const std::vector<std::string>& Path, const std::string& Text) {
        if (!Arbolyn || !Arbolyn->Visible())
            return;
        if (TTreeNode* N = Node(Path)) {
            ClickLabel(N);
            EditLabel(Text);
        }
    }

    void Designer(const std::function<void()>& Act) {
        // The host's own designer works whatever the add-in made of it.
        try {
            Act();
        } catch (const std::exception& E) {
            HostStepErrors.push_back(Step + ": " + E.what());
        }
    }

    void SetStep(const std::string& Name) { Step = Name; }

    // The session.  Calls are journaled as made; Calls (when given) receives
    // them with the step that made them.
    Outcome Run(std::vector<SweptCall>* Calls) {
        std::error_code Ignored;
        fs::remove(File("Demo.qdk"), Ignored);
        ErrorsShown.clear();
        HostStepErrors.clear();
        ArbolynExpert = nullptr;
        ToolServices = nullptr;

        H = std::make_unique<Host>();
        std::map<std::string, int> Seen;
        if (Calls)
            H->Journal().OnCall = [&](const Call& C) {
                if (C.RefCounting || H->Faults().Suspended())
                    return;
                const std::vector<hostcore::Call>& All = H->Journal().All();
                bool InCallback = Step == "rename" || Step == "add" || Step == "delete";
                for (std::size_t I = 0; I + 1 < All.size(); ++I)
                    if (!All[I].RefCounting && All[I].Answer.empty() &&
                        (All[I].Name() == "TIToolServices.EnumProjectUnits" ||
                         All[I].Name() == "TIComponentInterface.GetChildren"))
                        InCallback = true;
                // A child's own children are listed after its parent's call
                // returned, and what goes wrong there ends only its subtree.
                if (C.Name() == "TIComponentInterface.GetChildren")
                    for (std::size_t I = All.size(); I-- > 0;)
                        if (All[I].Name() == "TIFormInterface.GetFormComponent") {
                            InCallback = InCallback || All[I].Answer != C.Object;
                            break;
                        }
                Calls->push_back({C.Name(), ++Seen[C.Name()], Step, InCallback, C.Text()});
            };
        Plan(*H);

        SetStep("load");
        H->InitAddIn(InitExpert);
        Outcome Result;
        Result.ExpertBuilt = ArbolynExpert != nullptr;
        Result.CommandInserted = H->FindMenuItem("ViewArbolynItem") != nullptr;
        Result.NotifierRegistered = !H->AddInNotifiers().empty();

        if (ExitWithProjectOpen)
            ExitSession();
        else
            EditingSession();

        // The project opened again with the host answering as it should.
        H->Faults().SetSuspended(true);
        SetStep("open again");
        if (!Arbolyn)
            H->ClickMenuItem("ViewArbolynItem");
        H->OpenProject(SweepProject());
        if (Arbolyn) {
            Arbolyn->Show();
            ProcessEvents();
            Designer([&] { H->AddUnit(File("Added.src"), "Added"); });
            ListForm("Main", "MainForm");
            Result.Reopened = TreeText();
        }
        // Left open, listed, for the expert's own teardown.
        if (!ExitWithProjectOpen)
            H->CloseProject();
        H->Faults().SetSuspended(false);

        SetStep("unload");
        Stop();
        Result.Triggered = H->Faults().Triggered(Target);
        Result.Errors = H->Errors();
        Result.Errors.insert(Result.Errors.end(), ErrorsShown.begin(), ErrorsShown.end());
        Result.Shown = ErrorsShown;
        Result.Errors.insert(Result.Errors.end(), HostStepErrors.begin(), HostStepErrors.end());
        Result.Outstanding = H->Ledger().Outstanding();
        Result.Ledger = H->Ledger().Describe();
        Result.OverReleases = H->Ledger().OverReleases();
        Result.LeftRegistered = H->NotifiersLeftRegistered();
        Result.WindowLeft = Arbolyn != nullptr;
        H->Journal().OnCall = nullptr;
        H.reset();
        return Result;
    }

    // Editing: the project open before the window, forms listed, renamed,
    // added to and deleted from, units closed, the desktop saved and loaded,
    // a unit removed and the project closed.
    void EditingSession() {
        SetStep("open the project");
        H->OpenProject(SweepProject());
        SetStep("open the window");
        H->ClickMenuItem("ViewArbolynItem");
        SetStep("list forms");
        ListForm("Main", "MainForm");
        ListForm("Other", "OtherForm");
        // The designer steps act on the forms whatever the listing did.
        H->OpenFile(File("Other.src"));
        H->OpenFile(File("Main.src"));
        SetStep("rename in the tree");
        RenameInTree({"Demo", "Main", "MainForm", "Panel1", "Label1"}, "CaptionLabel");
        SetStep("commands");
        Command({"Demo", "Main", "MainForm", "Edit1"}, &TArbolyn::SelectItem);
        Command({"Demo", "Main", "MainForm", "Timer1"}, &TArbolyn::DeleteItem);
        Command({"Demo", "Other", "OtherForm"}, &TArbolyn::EditItem);
        Command({"Demo", "Main"}, &TArbolyn::EditItem);
        H->OpenFile(File("Main.src"));
        SetStep("rename");
        Designer([&] { H->DesignerRename("Edit1", "NameEdit"); });
        Designer([&] { H->DesignerRename("MainForm", "FirstForm"); });
        SetStep("add");
        Designer([&] {
            H->DesignerSelect("Panel1");
            H->DesignerAdd("TButton", "AddedButton");
            H->DesignerAdd("TTimer", "AddedTimer");
        });
        SetStep("delete");
        Designer([&] { H->DesignerDelete("GroupBox1"); });
        SetStep("close units");
        H->CloseFile(File("Other.src"));
        H->CloseFile(File("Main.src"));
        SetStep("save the desktop");
        Designer([&] { H->SaveDesktop(); });
        SetStep("load the desktop");
        Designer([&] { H->LoadDesktop(); });
        SetStep("remove a unit");
        Designer([&] { H->RemoveUnit(File("Util.src")); });
        SetStep("close the project");
        H->CloseProject();
    }

    // Exit: the window open before the project, a form listed, a unit added,
    // and the add-in unloaded with the project still open.
    void ExitSession() {
        SetStep("open the window");
        H->ClickMenuItem("ViewArbolynItem");
        SetStep("open the project");
        H->OpenProject(SweepProject());
        SetStep("list forms");
        ListForm("Main", "MainForm");
        SetStep("add a unit");
        Designer(
            [&] { H->AddUnit(File("Extra.src"), "Extra", "ExtraForm", C("ExtraForm: TForm")); });
        SetStep("list the added form");
        ListForm("Extra", "ExtraForm");
    }

    // The fault of this run, set on the fresh host before the add-in loads.
    std::function<void(Host&)> Plan = [](Host&) {};
    std::string Target;
    bool ExitWithProjectOpen = false;

    std::string Dir;
    std::string Step;
    std::vector<std::string> HostStepErrors;
};

namespace {

// What is wrong with a run, judged against the run without faults.
std::vector<std::string> Judge(const SweptCall& Swept, Kind K, const Outcome& Got,
                               const Outcome& Clean) {
    std::vector<std::string> Findings;
    auto Finding = [&](const std::string& What) { Findings.push_back(What); };
    if (Got.Triggered == 0)
        Finding("the fault never acted");
    if (Got.Outstanding != 0 || !Got.OverReleases.empty())
        Finding("references: " + Got.Ledger);
    if (Got.WindowLeft)
        Finding("the window outlived the unload");
    // A notifier stays registered only where the host refused its removal.
    for (const std::string& Left : Got.LeftRegistered) {
        const bool Refused = (Swept.Name == "TIToolServices.RemoveNotifier" &&
                              Left.rfind("TIAddInNotifier", 0) == 0) ||
                             (Swept.Name == "TIModuleInterface.RemoveNotifier" &&
                              Left.rfind("TIModuleNotifier", 0) == 0);
        if (!Refused)
            Finding("left registered: " + Left);
    }
    // Every error reported is the injected one, at most once for each time it acted.
    int Reported = 0;
    for (const std::string& Error : Got.Errors) {
        if (Error != FaultMessage)
            Finding("unexpected error: " + Error);
        else
            ++Reported;
    }
    if (!Raises(K) && Reported > 0)
        Finding("an answer of none was reported as an error");
    if (Raises(K) && Reported > Got.Triggered)
        Finding("reported " + std::to_string(Reported) + " times for " +
                std::to_string(Got.Triggered) + " faults");
    if (Raises(K) && !Swept.Swallowed && Reported == 0)
        Finding("the error was not reported");
    if (K == Kind::RaiseOnce && Swept.Swallowed && Reported != 0)
        Finding("an error the add-in must drop was reported");
    // The window's handlers leave errors to the window layer's display; what the
    // host called, the expert's start and its teardown report to the host.
    const bool InWindow = Swept.Step == "open the window" || Swept.Step == "list forms" ||
                          Swept.Step == "rename in the tree" || Swept.Step == "commands" ||
                          Swept.Step == "list the added form";
    if (Raises(K) && !Swept.Swallowed) {
        const long Shown = std::count(Got.Shown.begin(), Got.Shown.end(), FaultMessage);
        const bool Right = InWindow ? Shown > 0 : Reported > Shown;
        if (!Right)
            Finding(std::string("the error did not reach ") +
                    (InWindow ? "the window layer's display" : "the host"));
    }
    // Only a fault while the add-in starts may take its command away, or leave
    // it deaf to the host's reports (a registration refused).
    const bool StartFailed = Swept.Step == "load" &&
                             (!Got.ExpertBuilt || !Got.CommandInserted || !Got.NotifierRegistered);
    if (!StartFailed && Got.Reopened != Clean.Reopened)
        Finding("tree after opening again:\n" + Got.Reopened + "instead of\n" + Clean.Reopened);
    if (Swept.Step != "load" && (!Got.ExpertBuilt || !Got.CommandInserted))
        Finding("no expert or command");
    return Findings;
}

} // namespace

// Sanitizer builds check each run for leaks before it ends.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

void FaultSweepTest::Sweep() {
    std::vector<SweptCall> Calls;
    const Outcome Clean = Run(&Calls);
    ASSERT_TRUE(Clean.Errors.empty()) << Clean.Errors.front();
    ASSERT_EQ(Clean.Outstanding, 0) << Clean.Ledger;
    ASSERT_TRUE(Clean.LeftRegistered.empty());
    ASSERT_NE(Clean.Reopened.find("OkButton"), std::string::npos) << Clean.Reopened;
    ASSERT_NE(Clean.Reopened.find("Added\n"), std::string::npos) << Clean.Reopened;
    ASSERT_FALSE(Calls.empty());
    if (std::getenv("SWEEP_LIST"))
        for (const SweptCall& Each : Calls)
            std::cout << Each.Step << (Each.Swallowed ? " (dropped)" : "") << ": " << Each.Text
                      << "\n";

    // SWEEP_ONLY=Interface.Operation narrows the sweep while a finding is looked into.
    const char* Only = std::getenv("SWEEP_ONLY");
    std::vector<std::string> Findings;
    int Combinations = 0;
    // Each run in a process of its own, so that a crash or a leak is that run's
    // finding; a few at a time.
    struct Running {
        pid_t Pid;
        int Fd;
        std::string Where;
        std::string Report;
        std::chrono::steady_clock::time_point Started;
    };
    // Far beyond a run's few hundred milliseconds, even under the sanitizers.
    const auto HangLimit = std::chrono::seconds(120);
    std::vector<Running> Active;
    const unsigned Width = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    auto Finish = [&](Running& R) {
        close(R.Fd);
        int Status = 0;
        waitpid(R.Pid, &Status, 0);
        for (std::size_t At = 0, End; (End = R.Report.find('\0', At)) != std::string::npos;
             At = End + 1)
            Findings.push_back(R.Where + ": " + R.Report.substr(At, End - At));
        if (WIFSIGNALED(Status))
            Findings.push_back(R.Where + ": the process died of signal " +
                               std::to_string(WTERMSIG(Status)));
        else if (WEXITSTATUS(Status) != 0)
            Findings.push_back(R.Where + ": the process ended with status " +
                               std::to_string(WEXITSTATUS(Status)) +
                               " (the sanitizer's report is above)");
    };
    // Reads the reports until fewer than Limit runs are left.
    auto Drain = [&](std::size_t Limit) {
        while (Active.size() > Limit) {
            std::vector<pollfd> Fds;
            for (const Running& R : Active)
                Fds.push_back({R.Fd, POLLIN, 0});
            if (poll(Fds.data(), Fds.size(), 1000) < 0)
                continue;
            for (Running& R : Active)
                if (std::chrono::steady_clock::now() - R.Started > HangLimit && R.Pid > 0) {
                    Findings.push_back(R.Where + ": the run hung and was stopped");
                    kill(R.Pid, SIGKILL);
                    R.Started = std::chrono::steady_clock::time_point::max();
                }
            for (std::size_t I = Fds.size(); I-- > 0;) {
                if (!Fds[I].revents)
                    continue;
                char Buffer[4096];
                const ssize_t Read = read(Active[I].Fd, Buffer, sizeof Buffer);
                if (Read > 0) {
                    Active[I].Report.append(Buffer, std::size_t(Read));
                    continue;
                }
                Finish(Active[I]);
                Active.erase(Active.begin() + std::ptrdiff_t(I));
            }
        }
    };
    int RunNumber = 0;
    for (const SweptCall& Swept : Calls) {
        if (Only && Swept.Name != Only)
            continue;
        for (Kind K : Kinds) {
            ++Combinations;
            ++RunNumber;
            const std::string Where = Swept.Name + " #" + std::to_string(Swept.Occurrence) + " (" +
                                      Swept.Step + ", " + KindName(K) + ")";
            Drain(Width - 1);
            std::cout.flush();
            std::cerr.flush();
            int Pipe[2];
            ASSERT_EQ(pipe(Pipe), 0);
            const pid_t Child = fork();
            ASSERT_GE(Child, 0);
            if (Child == 0) {
                close(Pipe[0]);
                for (const Running& R : Active)
                    close(R.Fd);
                // A folder of its own: runs side by side write their own desktops.
                Dir += "/run" + std::to_string(RunNumber);
                fs::create_directory(Dir);
                Target = Swept.Name;
                Plan = [&](Host& AHost) {
                    if (Raises(K))
                        AHost.Faults().RaiseAt(Swept.Name, Swept.Occurrence, Once(K), FaultMessage);
                    else
                        AHost.Faults().NoneAt(Swept.Name, Swept.Occurrence, Once(K));
                };
                std::string Report;
                for (const std::string& Each : Judge(Swept, K, Run(nullptr), Clean))
                    Report += Each + '\0';
                std::error_code Ignored;
                fs::remove_all(Dir, Ignored);
                if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
                    Report += std::string("memory leaked (the sanitizer's report is above)") + '\0';
                for (std::size_t Done = 0; Done < Report.size();) {
                    ssize_t Written = write(Pipe[1], Report.data() + Done, Report.size() - Done);
                    if (Written <= 0)
                        break;
                    Done += std::size_t(Written);
                }
                _exit(0);
            }
            close(Pipe[1]);
            Active.push_back({Child, Pipe[0], Where, {}, std::chrono::steady_clock::now()});
        }
    }
    Drain(0);
    std::cout << "fault sweep (" << (ExitWithProjectOpen ? "exit" : "editing")
              << "): " << Calls.size() << " calls, " << Combinations << " combinations, "
              << Findings.size() << " findings\n";
    for (const std::string& Each : Findings)
        std::cout << "finding: " << Each << "\n";
    EXPECT_TRUE(Findings.empty());
}

TEST_F(FaultSweepTest, EditingSessionSurvivesEveryHostFault) {
    Sweep();
}

TEST_F(FaultSweepTest, ExitWithTheProjectOpenSurvivesEveryHostFault) {
    ExitWithProjectOpen = true;
    Sweep();
}
