// Whole-file reads and atomic saves of the workbench's own files.
#pragma once

#include <string>

namespace wbformats {

// The file's bytes; raises FormatError (line 0) when it cannot be read.
std::string ReadTextFile(const std::string& Path);

// Replaces the file through a temporary file in the same folder and a rename,
// so that a failed save leaves the old file whole; keeps its permission bits,
// and writes through a symbolic link to its target. Raises FormatError.
void SaveTextFile(const std::string& Path, const std::string& Content);

} // namespace wbformats
