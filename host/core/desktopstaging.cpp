#include "host/core/desktopstaging.h"

#include "vcl/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Staging files are named "TARGET.stagingPID-START-N": the saving process, by
// its id and start time, and a count. An ini write into one goes through its
// own temporary file, "STAGING.tmpPID-START-N" (see SaveWholeFile).
constexpr const char* StagingMark = ".staging";
constexpr const char* TemporaryMark = ".tmp";

unsigned long long OwnStart() {
    static const unsigned long long Start = ProcessStartTime(::getpid());
    return Start;
}

// A decimal number at P, digits only, within range; P moves past it.
bool ReadNumber(const char*& P, unsigned long long& Number) {
    if (*P < '0' || *P > '9')
        return false;
    char* End;
    errno = 0;
    Number = std::strtoull(P, &End, 10);
    if (errno != 0)
        return false;
    P = End;
    return true;
}

struct Owner {
    int Pid = 0;
    unsigned long long Start = 0;
};

// "PID-START-N" at P, naming a process by its id and start time.
bool ReadOwner(const char*& P, Owner& O) {
    unsigned long long Pid, Start, Count;
    if (!ReadNumber(P, Pid) || *P++ != '-' || !ReadNumber(P, Start) || *P++ != '-' ||
        !ReadNumber(P, Count))
        return false;
    if (Pid == 0 || Pid > static_cast<unsigned long long>(INT_MAX))
        return false;
    O.Pid = int(Pid);
    O.Start = Start;
    return true;
}

// The processes that made the file by that name beside the desktop named
// Base: the staging file's and, for a temporary file of a write into it, the
// writer's. False for any other name.
bool StagingOwners(const std::string& Name, const std::string& Base, std::vector<Owner>& Owners) {
    Owners.clear();
    const std::string Prefix = Base + StagingMark;
    if (Name.compare(0, Prefix.size(), Prefix) != 0)
        return false;
    const char* P = Name.c_str() + Prefix.size();
    Owner O;
    if (!ReadOwner(P, O))
        return false;
    Owners.push_back(O);
    if (*P == '\0')
        return true;
    const std::size_t Mark = std::strlen(TemporaryMark);
    if (std::strncmp(P, TemporaryMark, Mark) != 0)
        return false;
    P += Mark;
    if (!ReadOwner(P, O) || *P != '\0')
        return false;
    Owners.push_back(O);
    return true;
}

bool Gone(const Owner& O) {
    if (unsigned long long Start = ProcessStartTime(O.Pid))
        return Start != O.Start;
    // A process /proc does not show (another user's, where /proc hides them)
    // may still be saving: gone only when no process has the id at all.
    return ::kill(O.Pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void RemoveStaleStagingFiles(const std::string& DesktopFile) noexcept {
    try {
        // Without /proc every process would look gone, a live save's files too.
        if (OwnStart() == 0)
            return;
        const std::filesystem::path Path(Target(DesktopFile));
        const std::filesystem::path Folder =
            Path.parent_path().empty() ? std::filesystem::path(".") : Path.parent_path();
        const std::string Base = Path.filename().string();
        if (Base.empty())
            return;
        std::error_code Ec;
        std::vector<Owner> Owners;
        for (std::filesystem::directory_iterator It(Folder, Ec), End; !Ec && It != End;
             It.increment(Ec)) {
            const std::string Name = It->path().filename().string();
            if (!StagingOwners(Name, Base, Owners) ||
                !std::all_of(Owners.begin(), Owners.end(), Gone))
                continue;
            // Only a file a save made: a link or folder of that name is no staging file.
            std::error_code Kind;
            if (It->symlink_status(Kind).type() == std::filesystem::file_type::regular)
                ::unlink(It->path().c_str());
        }
    } catch (...) {
        // A folder that cannot be listed keeps what it holds; the save goes on.
    }
}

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
    RemoveStaleStagingFiles(DesktopFile);
    static std::atomic<unsigned> Counter{0};
    for (int Try = 0; Try < 100; ++Try) {
        FStaging = FTarget + StagingMark + std::to_string(::getpid()) + "-" +
                   std::to_string(OwnStart()) + "-" + std::to_string(Counter++);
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
