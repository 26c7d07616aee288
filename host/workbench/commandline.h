// The workbench's command line:
//   workbench [PROJECT] [--addin LIB]... [--no-default-addin] [--script FILE|-]
#pragma once

#include "host/workbench/errors.h"

#include <optional>
#include <string>
#include <vector>

namespace workbench {

struct CommandLine {
    std::string Project;
    std::vector<std::string> AddIns;
    bool DefaultAddIn = true;
    // "-" for standard input.
    std::optional<std::string> Script;
    bool Help = false;
};

// Args without the program name. Raises UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& Args);

std::string UsageText();

} // namespace workbench
