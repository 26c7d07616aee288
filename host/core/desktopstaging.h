// A desktop save under way. The desktop file is written afresh and whole: the
// host and then the add-ins write their sections into a staging file beside
// it, which then replaces the desktop file in one rename, so that a kill
// leaves the old desktop or the new one and a section that nobody writes is
// gone. While the save runs, what the writers write is held in memory (see
// TStagedSave in vcl/files.h) and goes to the staging file once, at the
// commit. The staging file never outlives the save, whether it succeeds or
// not; what a save killed before its rename left behind goes at the next save
// or load of the desktop.
#pragma once

#include "vcl/files.h"

#include <string>

namespace hostcore {

class DesktopStaging {
public:
    // Makes the empty staging file beside the desktop file (beside the final
    // target of its symbolic links, so that the links stay), after removing
    // what killed saves left (as RemoveStaleStagingFiles does). Raises
    // std::runtime_error "cannot save FILE: reason" when the desktop cannot
    // be replaced (a read-only file, not a regular file) or the staging file
    // cannot be made.
    explicit DesktopStaging(const std::string& DesktopFile);

    // The name the writers are given.
    const std::string& FileName() const { return FSave.FileName(); }
    // Puts what the writers wrote in the desktop file's place, with the old
    // file's permission bits. Raises std::runtime_error as the constructor does.
    void Commit();

private:
    static TStagedSave Begin(const std::string& DesktopFile);

    std::string FDesktop; // as the host names it, for messages
    TStagedSave FSave;
};

// Removes, beside the desktop file (beside its final target), the staging
// files of saves whose process is gone, and the temporary files of writes
// into them and into the desktop itself. Never raises.
void RemoveStaleStagingFiles(const std::string& DesktopFile) noexcept;

} // namespace hostcore
