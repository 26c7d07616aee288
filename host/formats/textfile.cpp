#include "host/formats/textfile.h"

#include "host/formats/formaterror.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wbformats {

std::string ReadTextFile(const std::string& Path) {
    int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        throw FormatError(Path, 0, std::string("cannot open: ") + std::strerror(errno));
    std::string Content;
    char Buffer[65536];
    for (;;) {
        ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            int Error = errno;
            ::close(Fd);
            throw FormatError(Path, 0, std::string("cannot read: ") + std::strerror(Error));
        }
        if (N == 0)
            break;
        Content.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return Content;
}

namespace {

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

void SaveTextFile(const std::string& Path, const std::string& Content) {
    auto Fail = [&](int Error) {
        throw FormatError(Path, 0, std::string("cannot write: ") + std::strerror(Error));
    };
    std::string Target = Path;
    std::error_code Ec;
    if (std::filesystem::is_symlink(Path, Ec)) {
        std::filesystem::path Link = std::filesystem::read_symlink(Path, Ec);
        if (!Ec)
            Target = (Link.is_relative() ? std::filesystem::path(Path).parent_path() / Link : Link)
                         .string();
    }
    struct stat Old {};
    bool Existed = ::stat(Target.c_str(), &Old) == 0;
    // A rename would replace a read-only file too: refuse as writing in place would.
    if (Existed && ::access(Target.c_str(), W_OK) != 0)
        Fail(errno);
    std::string Temp;
    int Fd = CreateTemporary(Target, Existed ? Old.st_mode & 07777 : 0666, Temp);
    if (Fd < 0)
        Fail(errno);
    auto Abandon = [&](int Error) {
        if (Fd >= 0)
            ::close(Fd);
        ::unlink(Temp.c_str());
        Fail(Error);
    };
    for (std::size_t Done = 0; Done < Content.size();) {
        ssize_t N = ::write(Fd, Content.data() + Done, Content.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            Abandon(errno);
        Done += static_cast<std::size_t>(N);
    }
    // The umask may have taken bits from the old file's mode: give them back.
    if ((Existed && ::fchmod(Fd, Old.st_mode & 07777) != 0) || ::fsync(Fd) != 0)
        Abandon(errno);
    int Closed = ::close(Fd);
    Fd = -1;
    if (Closed != 0 || ::rename(Temp.c_str(), Target.c_str()) != 0)
        Abandon(errno);
}

} // namespace wbformats
