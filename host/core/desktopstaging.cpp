#include "host/core/desktopstaging.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace hostcore {

namespace {

// The target of a symbolic link (one level, as the ini accessor follows it),
// else the file itself.
std::string Target(const std::string& FileName) {
    std::error_code Ec;
    std::filesystem::path Path(FileName);
    if (!std::filesystem::is_symlink(Path, Ec))
        return FileName;
    std::filesystem::path To = std::filesystem::read_symlink(Path, Ec);
    if (Ec)
        return FileName;
    if (To.is_relative())
        To = Path.parent_path() / To;
    return To.string();
}

} // namespace

DesktopStaging::DesktopStaging(const std::string& DesktopFile)
    : FDesktop(DesktopFile), FTarget(Target(DesktopFile)) {
    struct stat Old {};
    if (::stat(FTarget.c_str(), &Old) == 0) {
        // A rename would replace a read-only file: refuse as writing in place would.
        if (S_ISREG(Old.st_mode) && ::access(FTarget.c_str(), W_OK) != 0)
            Fail(errno);
        FMode = Old.st_mode & 07777;
        FKeepMode = S_ISREG(Old.st_mode);
    }
    static std::atomic<unsigned> Counter{0};
    for (int Try = 0; Try < 100; ++Try) {
        FStaging =
            FTarget + ".staging" + std::to_string(::getpid()) + "-" + std::to_string(Counter++);
        int Fd = ::open(FStaging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0) {
            // The umask applies to a new desktop as to any file the user makes;
            // an old one keeps its bits.
            int Error = FKeepMode && ::fchmod(Fd, FMode) != 0 ? errno : 0;
            ::close(Fd);
            if (Error != 0) {
                ::unlink(FStaging.c_str());
                Fail(Error);
            }
            return;
        }
        if (errno != EEXIST)
            break;
    }
    int Error = errno;
    FStaging.clear();
    Fail(Error);
}

DesktopStaging::~DesktopStaging() {
    if (!FCommitted && !FStaging.empty())
        ::unlink(FStaging.c_str());
}

void DesktopStaging::Commit() {
    // What the writers left must be on disk before the name points at it.
    int Fd = ::open(FStaging.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        Fail(errno);
    int Synced = ::fsync(Fd);
    int Error = errno;
    ::close(Fd);
    if (Synced != 0)
        Fail(Error);
    // A writer replaces the staging file through its own rename: give the bits back.
    if (FKeepMode && ::chmod(FStaging.c_str(), FMode) != 0)
        Fail(errno);
    if (::rename(FStaging.c_str(), FTarget.c_str()) != 0)
        Fail(errno);
    FCommitted = true;
}

void DesktopStaging::Fail(int Error) const {
    throw std::runtime_error("cannot save " + FDesktop + ": " + std::strerror(Error));
}

} // namespace hostcore
