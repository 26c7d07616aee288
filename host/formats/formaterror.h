// FormatError: what is wrong with a workbench file, and where.
#pragma once

#include <stdexcept>
#include <string>

namespace wbformats {

class FormatError : public std::runtime_error {
public:
    // Line is 1-based, 0 when the fault has no line (a missing file, a failed save).
    FormatError(const std::string& File, int Line, const std::string& Reason);

    std::string File;
    int Line;
    std::string Reason; // the message without its "FILE:LINE: " prefix
};

} // namespace wbformats
