// The workbench: the host IDE that loads add-ins through INITEXPERT0016 and
// serves them the host interface over a project on disk; a window for people,
// or a script player for tests.
#include "host/core/host.h"
#include "host/workbench/commandline.h"
#include "host/workbench/dialoganswerer.h"
#include "host/workbench/mainwindow.h"
#include "host/workbench/scriptrunner.h"
#include "host/workbench/session.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

#ifndef ARBOLYN_ADDIN_FROM_BIN
#define ARBOLYN_ADDIN_FROM_BIN "../lib/arbolyn"
#endif

// libarbolyn.so beside the program, as it is built, else where it is
// installed relative to the program (bin/../lib/arbolyn/); when neither is
// there, the load error names the place beside the program.
std::string DefaultAddIn(const char* Argv0) {
    std::error_code Ec;
    std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Ec);
    if (Ec)
        Self = std::filesystem::absolute(Argv0, Ec);
    const std::filesystem::path Beside = Self.parent_path() / "libarbolyn.so";
    const std::filesystem::path Installed =
        (Self.parent_path() / ARBOLYN_ADDIN_FROM_BIN / "libarbolyn.so").lexically_normal();
    if (!std::filesystem::exists(Beside, Ec) && std::filesystem::exists(Installed, Ec))
        return Installed.string();
    return Beside.string();
}

bool HasDisplay() {
    const char* X = std::getenv("DISPLAY");
    const char* W = std::getenv("WAYLAND_DISPLAY");
    return (X != nullptr && *X != '\0') || (W != nullptr && *W != '\0');
}

// What the offscreen platform says of window calls it cannot carry out, and
// of its runtime folder, tells a script's reader nothing.
void ScriptMessages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Message.startsWith(QStringLiteral("This plugin does not support")) ||
        Message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::cerr << qPrintable(qFormatLogMessage(Type, Context, Message)) << std::endl;
}

int RunScript(const workbench::CommandLine& Args, const std::string& Argv0) {
    qInstallMessageHandler(ScriptMessages);
    // Qt sees none of our arguments: the command line is the workbench's own.
    int QtArgc = 1;
    std::string Name = Argv0;
    char* QtArgv[] = {Name.data(), nullptr};
    QApplication App(QtArgc, QtArgv);
    int Status = 0;
    {
        auto MainWindow = std::make_unique<QWidget>();
        MainWindow->setObjectName("Workbench");
        MainWindow->setWindowTitle("Workbench");
        MainWindow->resize(800, 600);
        hostcore::HostOptions Options;
        Options.MainWindow = MainWindow.get();
        hostcore::Host Host(Options);
        // The journal costs a kilobyte a call: kept only for a script that prints it.
        Host.Journal().SetRecording(workbench::ScriptRunner::ReadsJournal(*Args.Script));
        auto Print = [](const std::string& Line) { std::cout << Line << '\n' << std::flush; };
        Host.Events.OnError = [&](const std::string& Message) { Print("host error: " + Message); };
        workbench::DialogAnswerer Answerer(Print);
        App.installEventFilter(&Answerer);
        workbench::Session Session(
            Host, [&](const std::string& Message) { Print("file error: " + Message); });
        workbench::ScriptRunner Runner(Session, Answerer, std::cout);

        std::vector<std::string> AddIns;
        if (Args.DefaultAddIn)
            AddIns.push_back(DefaultAddIn(Argv0.c_str()));
        AddIns.insert(AddIns.end(), Args.AddIns.begin(), Args.AddIns.end());
        bool Started = true;
        for (const std::string& Lib : AddIns) {
            try {
                Host.LoadAddIn(Lib);
            } catch (const std::exception& E) {
                Print(std::string("error: ") + E.what());
                Started = false;
                Status = 1;
                break;
            }
        }
        if (Started && !Args.Project.empty()) {
            try {
                Session.OpenProject(Args.Project);
            } catch (const std::exception& E) {
                Print(std::string("error: ") + E.what());
                Started = false;
                Status = 1;
            }
        }
        if (Started)
            Status = Runner.Run(*Args.Script);
        // At exit: the project closes as close-project does, then the add-ins
        // go, and only then the application object.
        try {
            Session.CloseProject();
        } catch (const std::exception& E) {
            Print(std::string("error: ") + E.what());
        }
        Host.UnloadAddIns();
        App.removeEventFilter(&Answerer);
    }
    return Status;
}

int RunWindow(const workbench::CommandLine& Args, const std::string& Argv0) {
    int QtArgc = 1;
    std::string Name = Argv0;
    char* QtArgv[] = {Name.data(), nullptr};
    QApplication App(QtArgc, QtArgv);
    int Status = 0;
    {
        workbench::MainWindow Window;
        std::vector<std::string> AddIns;
        if (Args.DefaultAddIn)
            AddIns.push_back(DefaultAddIn(Argv0.c_str()));
        AddIns.insert(AddIns.end(), Args.AddIns.begin(), Args.AddIns.end());
        QObject::connect(&Window, &workbench::MainWindow::Closed, &App, &QApplication::quit);
        Window.show();
        Window.Start(AddIns, Args.Project);
        Status = App.exec();
        Window.Shutdown();
    }
    return Status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> Raw(argv + 1, argv + argc);
    workbench::CommandLine Args;
    try {
        Args = workbench::ParseCommandLine(Raw);
    } catch (const workbench::UsageError& E) {
        std::cerr << "workbench: " << E.what() << '\n' << workbench::UsageText();
        return 2;
    }
    if (Args.Help) {
        std::cout << workbench::UsageText();
        return 0;
    }
    if (Args.Script) {
        if (!HasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return RunScript(Args, argv[0]);
    }
    return RunWindow(Args, argv[0]);
}
