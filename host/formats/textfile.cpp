#include "host/formats/textfile.h"

#include "host/formats/formaterror.h"

#include <cerrno>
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
    mode_t Mode;
    if (::stat(Target.c_str(), &Old) == 0) {
        Mode = Old.st_mode & 07777;
    } else {
        mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }
    std::vector<char> Temp(Target.begin(), Target.end());
    for (char C : std::string(".XXXXXX"))
        Temp.push_back(C);
    Temp.push_back('\0');
    int Fd = ::mkstemp(Temp.data());
    if (Fd < 0)
        Fail(errno);
    auto Abandon = [&](int Error) {
        if (Fd >= 0)
            ::close(Fd);
        ::unlink(Temp.data());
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
    if (::fchmod(Fd, Mode) != 0 || ::fsync(Fd) != 0)
        Abandon(errno);
    int Closed = ::close(Fd);
    Fd = -1;
    if (Closed != 0 || ::rename(Temp.data(), Target.c_str()) != 0)
        Abandon(errno);
}

} // namespace wbformats
