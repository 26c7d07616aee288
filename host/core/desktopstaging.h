// A desktop save under way. The desktop file is written afresh and whole: the
// host and then the add-ins write their sections into a staging file beside
// it, which then replaces the desktop file in one rename, so that a kill
// leaves the old desktop or the new one and a section that nobody writes is
// gone. The staging file never outlives the save, whether it succeeds or not;
// what a save killed before its rename left behind goes at the next save or
// load of the desktop.
#pragma once

#include <string>

namespace hostcore {

class DesktopStaging {
public:
    // Creates the empty staging file beside the desktop file (beside a
    // symbolic link's target, so that the link stays), named for this process
    // by its id and start time, after removing what killed saves left (as
    // RemoveStaleStagingFiles does). Raises
    // std::runtime_error "cannot save FILE: reason" when the desktop cannot
    // be replaced (a read-only file) or the staging file cannot be made.
    explicit DesktopStaging(const std::string& DesktopFile);
    // Removes the staging file unless it was committed.
    ~DesktopStaging();
    DesktopStaging(const DesktopStaging&) = delete;
    DesktopStaging& operator=(const DesktopStaging&) = delete;

    // The name the writers are given.
    const std::string& FileName() const { return FStaging; }
    // Puts the staging file in the desktop file's place, with the old file's
    // permission bits. Raises std::runtime_error as the constructor does.
    void Commit();

private:
    [[noreturn]] void Fail(int Error) const;

    std::string FDesktop; // as the host names it, for messages
    std::string FTarget;  // the file that is replaced
    std::string FStaging;
    unsigned FMode = 0;
    bool FKeepMode = false;
    bool FCommitted = false;
};

// Removes, beside the desktop file (beside a link's target), the staging files
// of saves whose process is gone, and the temporary files of writes into
// them: only regular files named exactly as a save names them, of this
// desktop. A save still running in a live process keeps its files. Never
// raises; does nothing where it cannot tell which processes live.
void RemoveStaleStagingFiles(const std::string& DesktopFile) noexcept;

} // namespace hostcore
