// The real workbench in script mode, reading its script from a pipe, so that
// a test can change files between its commands and look at them while it
// waits for the next one.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testcommon {

class ScriptWorkbench {
public:
    // Runs Program in Folder with --script - after Args; Env is added to the
    // environment.
    ScriptWorkbench(const std::string& Program, const std::filesystem::path& Folder,
                    std::vector<std::string> Args = {"--no-default-addin"},
                    const std::vector<std::string>& Env = {}) {
        int In[2], Out[2];
        EXPECT_EQ(::pipe(In), 0);
        EXPECT_EQ(::pipe(Out), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
        posix_spawn_file_actions_addclose(&Actions, In[1]);
        posix_spawn_file_actions_addclose(&Actions, Out[0]);
        posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
        Args.insert(Args.begin(), Program);
        Args.push_back("--script");
        Args.push_back("-");
        std::vector<char*> Argv;
        for (std::string& A : Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        std::vector<std::string> Vars(Env);
        for (char** E = environ; *E; ++E)
            Vars.push_back(*E);
        std::vector<char*> Envp;
        for (std::string& V : Vars)
            Envp.push_back(V.data());
        Envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(In[0]);
        ::close(Out[1]);
        Input = In[1];
        Output = ::fdopen(Out[0], "r");
    }
    ~ScriptWorkbench() {
        if (Input >= 0)
            ::close(Input);
        if (Output)
            std::fclose(Output);
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }
    ScriptWorkbench(const ScriptWorkbench&) = delete;
    ScriptWorkbench& operator=(const ScriptWorkbench&) = delete;

    // Sends the commands, then waits until the workbench has run them.
    std::string Run(const std::string& Commands) {
        Send(Commands + "window\n");
        std::string Printed;
        char Line[4096];
        while (std::fgets(Line, sizeof Line, Output)) {
            if (std::string(Line).rfind("window:", 0) == 0)
                return Printed;
            Printed += Line;
        }
        ADD_FAILURE() << "the workbench ended early:\n" << Printed;
        return Printed;
    }

    // Sends the last commands and the end of the script; answers the exit status.
    int Finish(const std::string& Commands, std::string& Printed) {
        Send(Commands);
        ::close(Input);
        Input = -1;
        char Line[4096];
        while (std::fgets(Line, sizeof Line, Output))
            Printed += Line;
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        Pid = -1;
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

private:
    void Send(const std::string& Text) {
        EXPECT_EQ(::write(Input, Text.data(), Text.size()), ssize_t(Text.size()));
    }

    pid_t Pid = -1;
    int Input = -1;
    FILE* Output = nullptr;
};

} // namespace testcommon
