// Whole-file reads and atomic saves of the workbench's own files.
#pragma once

#include <string>

namespace wbformats {

// The file's bytes; raises FormatError (line 0) when it cannot be read.
std::string ReadTextFile(const std::string& Path);

// Replaces the file whole, as SaveWholeFile does (vcl/files.h): a temporary
// file beside it, flushed, renamed into place, the folder flushed; links
// followed to their final target, a FIFO or device refused, the permission
// bits kept. Raises FormatError ("cannot write: REASON").
void SaveTextFile(const std::string& Path, const std::string& Content);

} // namespace wbformats
