#include "vcl/files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Raise(int Error) {
    throw std::system_error(Error, std::generic_category());
}

// Where the bytes go: the target of a symbolic link, so that the link stays.
std::string WriteTarget(const std::string& FileName) {
    std::error_code Ec;
    std::filesystem::path Path(FileName);
    if (!std::filesystem::is_symlink(Path, Ec))
        return FileName;
    std::filesystem::path Target = std::filesystem::read_symlink(Path, Ec);
    if (Ec)
        return FileName;
    if (Target.is_relative())
        Target = Path.parent_path() / Target;
    return Target.string();
}

// When the process began, in clock ticks since boot; 0 when there is no such
// process. With the process id it names a process once and for all, as a
// process id alone is reused.
unsigned long long ProcessStart(pid_t Pid) {
    std::string Stat;
    try {
        if (!ReadWholeFile("/proc/" + std::to_string(Pid) + "/stat", Stat))
            return 0;
    } catch (const std::system_error&) {
        return 0;
    }
    // The command name, in parentheses, may hold blanks: fields are counted
    // from its closing one. The start time is the 20th field after it.
    std::size_t Pos = Stat.rfind(')');
    if (Pos == std::string::npos)
        return 0;
    std::istringstream Fields(Stat.substr(Pos + 1));
    std::string Field;
    for (int I = 0; I < 20 && Fields >> Field; ++I) {
    }
    return std::strtoull(Field.c_str(), nullptr, 10);
}

unsigned long long OwnStart() {
    static const unsigned long long Start = ProcessStart(::getpid());
    return Start;
}

// Temporary files are named "TARGET.tmpPID-START-N": the saving process, by
// its id and start time, and a count. A kill during a save leaves one behind;
// the next save of the same file removes those whose process is gone.
constexpr const char* TempMark = ".tmp";

std::string TemporaryName(const std::string& Target) {
    static std::atomic<unsigned> Counter{0};
    return Target + TempMark + std::to_string(::getpid()) + "-" + std::to_string(OwnStart()) + "-" +
           std::to_string(Counter++);
}

// The process that made a temporary file of Target by that name, if it is one.
bool TemporaryOwner(const std::string& Name, const std::string& Base, pid_t& Pid,
                    unsigned long long& Start) {
    const std::string Prefix = Base + TempMark;
    if (Name.compare(0, Prefix.size(), Prefix) != 0)
        return false;
    unsigned long long Numbers[3];
    const char* P = Name.c_str() + Prefix.size();
    for (int I = 0; I < 3; ++I) {
        if (*P < '0' || *P > '9')
            return false;
        char* End;
        errno = 0;
        Numbers[I] = std::strtoull(P, &End, 10);
        if (errno != 0 || *End != (I < 2 ? '-' : '\0'))
            return false;
        P = End + (I < 2);
    }
    Pid = pid_t(Numbers[0]);
    Start = Numbers[1];
    return Numbers[0] > 0 && Numbers[0] == static_cast<unsigned long long>(Pid);
}

// Removes what saves of Target killed before their rename left behind; a save
// still running in a live process keeps its file.
void RemoveStaleTemporaries(const std::string& Target) {
    std::error_code Ec;
    std::filesystem::path Path(Target);
    std::filesystem::path Folder = Path.parent_path().empty() ? "." : Path.parent_path();
    const std::string Base = Path.filename().string();
    for (std::filesystem::directory_iterator It(Folder, Ec), End; !Ec && It != End;
         It.increment(Ec)) {
        pid_t Pid;
        unsigned long long Start;
        const std::string Name = It->path().filename().string();
        std::error_code Kind;
        // Only a file it made: a link or folder of that name is no temporary.
        if (TemporaryOwner(Name, Base, Pid, Start) && ProcessStart(Pid) != Start &&
            It->symlink_status(Kind).type() == std::filesystem::file_type::regular)
            ::unlink(It->path().c_str());
    }
}

// A new file beside Target that no one else has opened; the umask applies to
// Mode as to any file the user creates. Where the file system allows (and
// Unnamed asks), the file has no name until it is written whole (Temp empty),
// so that a kill while it is written leaves nothing behind.
int CreateTemporary(const std::string& Target, mode_t Mode, std::string& Temp, bool Unnamed) {
    Temp.clear();
    std::filesystem::path Folder = std::filesystem::path(Target).parent_path();
    int Fd = Unnamed ? ::open(Folder.empty() ? "." : Folder.c_str(),
                              O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode)
                     : -1;
    if (Fd >= 0)
        return Fd;
    for (int Try = 0; Try < 100; ++Try) {
        Temp = TemporaryName(Target);
        Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (Fd >= 0 || errno != EEXIST)
            return Fd;
    }
    return -1;
}

// Gives the unnamed file written whole a temporary name beside Target.
bool NameTemporary(int Fd, const std::string& Target, std::string& Temp) {
    const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
    for (int Try = 0; Try < 100; ++Try) {
        Temp = TemporaryName(Target);
        if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    Temp.clear();
    return false;
}

} // namespace

unsigned long long ProcessStartTime(int Pid) {
    return ProcessStart(pid_t(Pid));
}

bool ReadWholeFile(const std::string& FileName, std::string& Content) {
    Content.clear();
    int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        Raise(errno);
    }
    char Buffer[65536];
    for (;;) {
        ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            int Error = errno;
            ::close(Fd);
            Raise(Error);
        }
        if (N == 0)
            break;
        Content.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return true;
}

void SaveWholeFile(const std::string& FileName, const std::string& Content) {
    const std::string Target = WriteTarget(FileName);
    struct stat Old {};
    bool Existed = ::stat(Target.c_str(), &Old) == 0;
    // A rename would replace a read-only file too: refuse as writing in place would.
    if (Existed && ::access(Target.c_str(), W_OK) != 0)
        Raise(errno);
    RemoveStaleTemporaries(Target);
    const mode_t Mode = Existed ? Old.st_mode & 07777 : 0666;
    std::string Temp;
    int Fd = -1;
    auto Abandon = [&](int Error) {
        if (Fd >= 0)
            ::close(Fd);
        if (!Temp.empty())
            ::unlink(Temp.c_str());
        Raise(Error);
    };
    for (bool Unnamed = true;; Unnamed = false) {
        Fd = CreateTemporary(Target, Mode, Temp, Unnamed);
        if (Fd < 0)
            Raise(errno);
        std::size_t Done = 0;
        while (Done < Content.size()) {
            ssize_t N = ::write(Fd, Content.data() + Done, Content.size() - Done);
            if (N < 0) {
                if (errno == EINTR)
                    continue;
                Abandon(errno);
            }
            Done += static_cast<std::size_t>(N);
        }
        // The umask may have taken bits from the old file's mode: give them back.
        if (Existed && ::fchmod(Fd, Old.st_mode & 07777) != 0)
            Abandon(errno);
        if (Existed && (Old.st_uid != ::geteuid() || Old.st_gid != ::getegid())) {
            // Best effort: only a privileged writer can give the file back its owner.
            [[maybe_unused]] int Ignored = ::fchown(Fd, Old.st_uid, Old.st_gid);
        }
        if (::fsync(Fd) != 0)
            Abandon(errno);
        if (!Temp.empty() || NameTemporary(Fd, Target, Temp))
            break;
        // The unnamed file could not be given a name: once more, named from the start.
        ::close(Fd);
        Fd = -1;
    }
    int Closed = ::close(Fd);
    Fd = -1;
    if (Closed != 0 || ::rename(Temp.c_str(), Target.c_str()) != 0)
        Abandon(errno);
}
