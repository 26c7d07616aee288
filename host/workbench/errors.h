// The two ways a script stops early.
#pragma once

#include <stdexcept>

namespace workbench {

// A command line or script the program cannot run: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command that failed: "error: <what()>", exit status 1.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace workbench
