// Whole-file reads and saves for the files shared with other programs (the
// desktop file, the workbench's project and form files).
#pragma once

#include <string>
#include <system_error>

// The file's bytes into Content; false when the file does not exist.  Other
// failures raise std::system_error.
bool ReadWholeFile(const std::string& FileName, std::string& Content);

// Replaces the file through a temporary file in the same folder and a rename,
// so that a failure at any point leaves the old file whole; keeps its
// permission bits (and its owner where allowed), refuses a read-only file and
// writes through a symbolic link to its target.  The temporary file has no
// name while it is written (where the file system allows), and what a process
// killed during an earlier save of the file left behind goes at the next
// save.  Raises std::system_error.
void SaveWholeFile(const std::string& FileName, const std::string& Content);

// When the process with that id began, in clock ticks since boot; 0 when there
// is no such process (or no /proc to ask). With the id it names a process once
// and for all, as an id alone is reused: files a save leaves for its own
// process carry both.
unsigned long long ProcessStartTime(int Pid);
