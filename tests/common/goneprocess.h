// A process id that names no live process: files a save names for it are
// left by a process that is gone.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace testcommon {

// The id of a process that was started and has ended.
inline std::string GoneProcess() {
    pid_t Pid = -1;
    char* Argv[] = {const_cast<char*>("/bin/true"), nullptr};
    EXPECT_EQ(posix_spawn(&Pid, "/bin/true", nullptr, nullptr, Argv, environ), 0);
    ::waitpid(Pid, nullptr, 0);
    return std::to_string(Pid);
}

} // namespace testcommon
