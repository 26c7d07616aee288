// Put before the C library (LD_PRELOAD) in a program under test: records each
// flush and each rename the program makes, in order, one line each, in the
// file SYNCPROBE_LOG names:
//   fsync DEV:INO          fsync or fdatasync of a file (by its device and inode)
//   fsyncdir DEV:INO       the same of a folder
//   rename DEV:INO TO      a rename of the file DEV:INO to the name TO
//   write DEV:INO          a write into a regular file
//   list DEV:INO           a folder opened to be listed (opendir)
// so that a test can tell whether a save flushed its data before the rename
// and the folder after it, before the program said it was done, and how
// often it wrote and listed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Record(const std::string& Line) {
    const char* Log = std::getenv("SYNCPROBE_LOG");
    if (Log == nullptr)
        return;
    int Saved = errno;
    int Fd = ::open(Log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (Fd >= 0) {
        const std::string Text = Line + "\n";
        static auto* const Write =
            reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(::dlsym(RTLD_NEXT, "write"));
        [[maybe_unused]] ssize_t N = Write(Fd, Text.data(), Text.size());
        ::close(Fd);
    }
    errno = Saved;
}

std::string Id(const struct stat& St) {
    return std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}

void RecordFlush(int Fd) {
    struct stat St {};
    if (::fstat(Fd, &St) == 0)
        Record(std::string(S_ISDIR(St.st_mode) ? "fsyncdir " : "fsync ") + Id(St));
}

template <typename F> F Next(const char* Name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, Name));
}

// The name a rename gives, absolute.
std::string Absolute(int DirFd, const char* Name) {
    if (Name[0] == '/')
        return Name;
    char Buffer[4096];
    std::string Base;
    if (DirFd == AT_FDCWD) {
        if (::getcwd(Buffer, sizeof Buffer))
            Base = Buffer;
    } else {
        std::string Link = "/proc/self/fd/" + std::to_string(DirFd);
        ssize_t N = ::readlink(Link.c_str(), Buffer, sizeof Buffer - 1);
        if (N > 0)
            Base.assign(Buffer, std::size_t(N));
    }
    return Base + "/" + Name;
}

void RecordRename(int FromDir, const char* From, int ToDir, const char* To) {
    struct stat St {};
    if (::fstatat(FromDir, From, &St, AT_SYMLINK_NOFOLLOW) == 0)
        Record("rename " + Id(St) + " " + Absolute(ToDir, To));
}

} // namespace

extern "C" {

int fsync(int Fd) {
    RecordFlush(Fd);
    return Next<int (*)(int)>("fsync")(Fd);
}

int fdatasync(int Fd) {
    RecordFlush(Fd);
    return Next<int (*)(int)>("fdatasync")(Fd);
}

ssize_t write(int Fd, const void* Data, size_t Size) {
    struct stat St {};
    if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode))
        Record("write " + Id(St));
    return Next<ssize_t (*)(int, const void*, size_t)>("write")(Fd, Data, Size);
}

DIR* opendir(const char* Name) {
    struct stat St {};
    if (::stat(Name, &St) == 0)
        Record("list " + Id(St));
    return Next<DIR* (*)(const char*)>("opendir")(Name);
}

int rename(const char* From, const char* To) {
    RecordRename(AT_FDCWD, From, AT_FDCWD, To);
    return Next<int (*)(const char*, const char*)>("rename")(From, To);
}

int renameat(int FromDir, const char* From, int ToDir, const char* To) {
    RecordRename(FromDir, From, ToDir, To);
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(FromDir, From, ToDir, To);
}

int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
    RecordRename(FromDir, From, ToDir, To);
    return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        FromDir, From, ToDir, To, Flags);
}
}
