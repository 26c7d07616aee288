// The one place that reads and writes whole files shared with other programs
// (the desktop file, the workbench's project and form files): every save, its
// staging, and the clean-up after saves that a kill cut short go through here.
//
// A save is whole under a kill: the content goes to a temporary file beside
// the file, is flushed to disk, is renamed into place, and the folder is
// flushed after, so that the file is the old one or the new one, also after a
// power loss. A symbolic link (a chain of them too) is followed to its final
// target, which is written; the links stay links. A name that is not a
// regular file (a FIFO, a device) is refused at once, never opened so that it
// could block, with the reason "not a regular file"; a folder keeps its own
// reason ("Is a directory"). A replaced file keeps its permission bits (and
// its owner where allowed); a read-only file is refused as writing in place
// would be.
//
// Files that a save leaves while it runs carry the saving process in their
// names, by its id and its start time (an id alone is reused):
// "TARGET.tmpPID-START-N" (a temporary file), "TARGET.stagingPID-START-N" (a
// staged save, see TStagedSave) and "TARGET.stagingPID-START-N.tmpPID-START-N"
// (a temporary file of a write into one). Those of processes that are gone
// go at the next save of the file, and when RemoveStaleFiles is asked.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

// The reasons of this module that have no errno: "not a regular file".
enum class TFileError { NotRegular = 1 };
const std::error_category& FileErrorCategory();
std::error_code MakeErrorCode(TFileError Error);

// The file's bytes into Content; false when the file does not exist. Other
// failures raise std::system_error (a FIFO or device: "not a regular file").
bool ReadWholeFile(const std::string& FileName, std::string& Content);

// Replaces the file whole (see above). Raises std::system_error.
void SaveWholeFile(const std::string& FileName, const std::string& Content);

// Where a save of FileName writes: the final target of its chain of symbolic
// links (each relative one taken from its own link's folder), else FileName.
// Raises std::system_error (ELOOP) for a chain that does not end.
std::string FinalTarget(const std::string& FileName);

// A save made ready but not yet in place: the content is in a flushed
// temporary file beside the final target. Commit renames it into place and
// flushes the folder; a save never committed leaves no trace. Two files saved
// together (both or neither) are both made ready first, then both committed.
class TPreparedSave {
public:
    // Checks the target (a regular file or none, writable), removes what
    // killed saves of it left (unless the caller did, for several files at
    // once, with RemoveStaleFiles), and writes and flushes the temporary
    // file. Raises std::system_error.
    TPreparedSave(const std::string& FileName, const std::string& Content, bool RemoveStale = true);
    ~TPreparedSave();
    TPreparedSave(const TPreparedSave&) = delete;
    TPreparedSave& operator=(const TPreparedSave&) = delete;

    const std::string& Target() const { return FTarget; }
    // Raises std::system_error; the old file is then untouched.
    void Commit();

private:
    std::string FTarget;
    std::string FTemp;
    bool FCommitted = false;
};

// A save whose content is built in memory by several writers before it goes
// to disk once: the desktop save. It makes an empty staging file beside the
// final target (so that writers have a name to write to) and holds that name:
// while it is held, every ini accessor of the process (of any copy of the
// window layer) reads and writes the held content in memory instead of the
// file (see WithHeldFile). Commit writes the content into the staging file
// once, flushes it, renames it into place and flushes the folder. Never
// committed, the staging file goes.
class TStagedSave {
public:
    // Raises std::system_error when the target cannot be replaced (not a
    // regular file, read-only) or the staging file cannot be made.
    explicit TStagedSave(const std::string& FileName);
    ~TStagedSave();
    TStagedSave(const TStagedSave&) = delete;
    TStagedSave& operator=(const TStagedSave&) = delete;

    // The staging file's name, as the writers are given it.
    const std::string& FileName() const { return FStaging; }
    const std::string& Target() const { return FTarget; }
    // Raises std::system_error.
    void Commit();

private:
    std::string FTarget;
    std::string FStaging;
    unsigned FMode = 0;
    bool FKeepMode = false;
    bool FCommitted = false;
};

// Runs Edit on the content held for FileName by a staged save of this
// process, under the holders' lock, and answers true; false (Edit not run)
// when nobody holds that name.
bool WithHeldFileImpl(const std::string& FileName, void (*Call)(void*, std::string&), void* Edit);
template <typename F> bool WithHeldFile(const std::string& FileName, F&& Edit) {
    return WithHeldFileImpl(
        FileName,
        [](void* E, std::string& Content) {
            (*static_cast<std::remove_reference_t<F>*>(E))(Content);
        },
        static_cast<void*>(&Edit));
}

// Removes, beside each file's final target, what saves of it killed before
// their rename left (temporary and staging files of processes that are gone,
// regular files named exactly so): each folder is listed once. A save still
// running in a live process keeps its files. Never raises; does nothing where
// it cannot tell which processes live.
void RemoveStaleFiles(const std::vector<std::string>& FileNames) noexcept;

// What a file held when it was last read or written, to notice another
// program's change before a write would lose it.
struct TFileSnapshot {
    bool Exists = false;
    std::size_t Size = 0;
    std::size_t Hash = 0;
    static TFileSnapshot Of(const std::string& Content);
};

// True when the file now holds other content than the snapshot (a file that
// is gone holds nothing a write would lose; a file that appeared where there
// was none is a change). Raises std::system_error when it cannot be read.
bool ChangedSince(const std::string& FileName, const TFileSnapshot& Snapshot);

// When the process with that id began, in clock ticks since boot; 0 when there
// is no such process (or no /proc to ask). With the id it names a process once
// and for all, as an id alone is reused: files a save leaves for its own
// process carry both.
unsigned long long ProcessStartTime(int Pid);
