#include "vcl/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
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

// A new file beside Target that no one else has opened; the umask applies to
// Mode as to any file the user creates.
int CreateTemporary(const std::string& Target, mode_t Mode, std::string& Temp) {
    static std::atomic<unsigned> Counter{0};
    for (int Try = 0; Try < 100; ++Try) {
        auto Now = std::chrono::steady_clock::now().time_since_epoch().count();
        Temp = Target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(Counter++) +
               "-" + std::to_string(Now % 100000);
        int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (Fd >= 0 || errno != EEXIST)
            return Fd;
    }
    return -1;
}

} // namespace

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
    std::string Temp;
    int Fd = CreateTemporary(Target, Existed ? Old.st_mode & 07777 : 0666, Temp);
    if (Fd < 0)
        Raise(errno);

    auto Abandon = [&](int Error) {
        if (Fd >= 0)
            ::close(Fd);
        ::unlink(Temp.c_str());
        Raise(Error);
    };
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
    int Closed = ::close(Fd);
    Fd = -1;
    if (Closed != 0 || ::rename(Temp.c_str(), Target.c_str()) != 0)
        Abandon(errno);
}
