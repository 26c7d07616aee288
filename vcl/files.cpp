#include "vcl/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

// The contents held by staged saves of this process, by staging file name.
// Programs export this object (see vcl/CMakeLists.txt), so that every copy of
// the window layer in the process, the host's and each add-in's, finds the
// same one; a copy that finds none uses its own.
struct TArbolynHeldFiles {
    std::mutex Lock;
    std::map<std::string, std::string> Contents;
};

extern "C" {
__attribute__((visibility("default"))) TArbolynHeldFiles ArbolynHeldFiles1;
}

namespace {

class TFileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int Code) const override {
        return Code == int(TFileError::NotRegular) ? "not a regular file" : "unknown file error";
    }
};

[[noreturn]] void Raise(int Error) {
    throw std::system_error(Error, std::generic_category());
}

[[noreturn]] void Raise(std::error_code Code) {
    throw std::system_error(Code);
}

TArbolynHeldFiles& HeldFiles() {
    static TArbolynHeldFiles* const Shared = [] {
        void* Found = ::dlsym(RTLD_DEFAULT, "ArbolynHeldFiles1");
        return Found ? static_cast<TArbolynHeldFiles*>(Found) : &ArbolynHeldFiles1;
    }();
    return *Shared;
}

// When the process began, in clock ticks since boot; 0 when there is no such
// process.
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

constexpr std::string_view TempMark = ".tmp";
constexpr std::string_view StagingMark = ".staging";

// "PID-START-N" for this process, and a count.
std::string OwnMark() {
    static std::atomic<unsigned> Counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(OwnStart()) + "-" +
           std::to_string(Counter++);
}

struct TOwner {
    pid_t Pid = 0;
    unsigned long long Start = 0;
};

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

// "PID-START-N" at P; P moves past it.
bool ReadOwner(const char*& P, TOwner& O) {
    unsigned long long Pid, Start, Count;
    if (!ReadNumber(P, Pid) || *P++ != '-' || !ReadNumber(P, Start) || *P++ != '-' ||
        !ReadNumber(P, Count))
        return false;
    if (Pid == 0 || Pid > static_cast<unsigned long long>(INT_MAX))
        return false;
    O.Pid = pid_t(Pid);
    O.Start = Start;
    return true;
}

bool Skip(const char*& P, std::string_view Mark) {
    if (std::strncmp(P, Mark.data(), Mark.size()) != 0)
        return false;
    P += Mark.size();
    return true;
}

// The processes that made a file by the name Rest (what follows its target's
// name): ".tmpOWNER", ".stagingOWNER" or ".stagingOWNER.tmpOWNER". False for
// any other name.
bool Owners(const char* Rest, TOwner (&O)[2], int& Count) {
    Count = 0;
    if (Skip(Rest, TempMark))
        return ReadOwner(Rest, O[Count++]) && *Rest == '\0';
    if (!Skip(Rest, StagingMark) || !ReadOwner(Rest, O[Count++]))
        return false;
    if (*Rest == '\0')
        return true;
    return Skip(Rest, TempMark) && ReadOwner(Rest, O[Count++]) && *Rest == '\0';
}

bool Gone(const TOwner& O) {
    if (unsigned long long Start = ProcessStart(O.Pid))
        return Start != O.Start;
    // A process /proc does not show (another user's, where /proc hides them)
    // may still be saving: gone only when no process has the id at all.
    return ::kill(O.Pid, 0) != 0 && errno == ESRCH;
}

std::string FolderOf(const std::string& Target) {
    std::string Folder = std::filesystem::path(Target).parent_path().string();
    return Folder.empty() ? "." : Folder;
}

// Removes in Folder what killed saves of the files named Bases left.
void RemoveStaleIn(const std::string& Folder, const std::unordered_set<std::string>& Bases) {
    DIR* D = ::opendir(Folder.c_str());
    if (D == nullptr)
        return;
    while (dirent* E = ::readdir(D)) {
        const std::string_view Name = E->d_name;
        // Each place where a mark starts may end a target's name.
        for (std::size_t At = Name.find('.', 1); At != std::string_view::npos;
             At = Name.find('.', At + 1)) {
            TOwner O[2];
            int Count = 0;
            if (!Owners(E->d_name + At, O, Count) || !Bases.count(std::string(Name.substr(0, At))))
                continue;
            bool AllGone = true;
            for (int I = 0; I < Count; ++I)
                AllGone = AllGone && Gone(O[I]);
            // Only a file a save made: a link or folder of that name is none.
            struct stat St {};
            const std::string Path = Folder + "/" + E->d_name;
            if (AllGone && ::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode))
                ::unlink(Path.c_str());
            break;
        }
    }
    ::closedir(D);
}

void RemoveStaleOf(const std::vector<std::string>& Targets) noexcept {
    try {
        // Without /proc every process would look gone, a live save's files too.
        if (OwnStart() == 0)
            return;
        std::map<std::string, std::unordered_set<std::string>> ByFolder;
        for (const std::string& Target : Targets) {
            std::string Base = std::filesystem::path(Target).filename().string();
            if (!Base.empty())
                ByFolder[FolderOf(Target)].insert(std::move(Base));
        }
        for (const auto& [Folder, Bases] : ByFolder)
            RemoveStaleIn(Folder, Bases);
    } catch (...) {
        // A folder that cannot be listed keeps what it holds; the save goes on.
    }
}

// The target's state before it is replaced: refuses what cannot be replaced
// as a write in place would be refused. False when there is no such file.
bool CheckReplaceable(const std::string& Target, struct stat& Old) {
    if (::stat(Target.c_str(), &Old) != 0) {
        if (errno == ENOENT)
            return false;
        Raise(errno);
    }
    if (S_ISDIR(Old.st_mode))
        Raise(EISDIR);
    if (!S_ISREG(Old.st_mode))
        Raise(MakeErrorCode(TFileError::NotRegular));
    // A rename would replace a read-only file too: refuse as writing in place would.
    if (::access(Target.c_str(), W_OK) != 0)
        Raise(errno);
    return true;
}

void WriteAll(int Fd, const std::string& Content) {
    std::size_t Done = 0;
    while (Done < Content.size()) {
        ssize_t N = ::write(Fd, Content.data() + Done, Content.size() - Done);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Raise(errno);
        }
        Done += static_cast<std::size_t>(N);
    }
}

// Flushes the folder's entries, so that a rename into it survives a power loss.
void SyncFolder(const std::string& Target) {
    int Fd = ::open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        Raise(errno);
    int Synced = ::fsync(Fd);
    int Error = errno;
    ::close(Fd);
    // A file system that cannot flush a folder (EINVAL) keeps its entries its own way.
    if (Synced != 0 && Error != EINVAL)
        Raise(Error);
}

// A new file beside Target that no one else has opened; the umask applies to
// Mode as to any file the user creates. Where the file system allows (and
// Unnamed asks), the file has no name until it is written whole (Temp empty),
// so that a kill while it is written leaves nothing behind.
int CreateTemporary(const std::string& Target, mode_t Mode, std::string& Temp, bool Unnamed) {
    Temp.clear();
    int Fd =
        Unnamed ? ::open(FolderOf(Target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode) : -1;
    if (Fd >= 0)
        return Fd;
    for (int Try = 0; Try < 100; ++Try) {
        Temp = Target + std::string(TempMark) + OwnMark();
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
        Temp = Target + std::string(TempMark) + OwnMark();
        if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    Temp.clear();
    return false;
}

} // namespace

const std::error_category& FileErrorCategory() {
    static const TFileErrorCategory Category;
    return Category;
}

std::error_code MakeErrorCode(TFileError Error) {
    return {int(Error), FileErrorCategory()};
}

unsigned long long ProcessStartTime(int Pid) {
    return ProcessStart(pid_t(Pid));
}

std::string FinalTarget(const std::string& FileName) {
    std::filesystem::path Path(FileName);
    for (int Depth = 0;; ++Depth) {
        struct stat St {};
        if (::lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode))
            return Path.string();
        if (Depth == 40)
            Raise(ELOOP);
        std::error_code Ec;
        std::filesystem::path To = std::filesystem::read_symlink(Path, Ec);
        if (Ec)
            Raise(Ec);
        Path = To.is_relative() ? Path.parent_path() / To : To;
    }
}

bool ReadWholeFile(const std::string& FileName, std::string& Content) {
    Content.clear();
    // Looked at before it is opened: opening a FIFO or a device may block, or
    // do more than read.
    struct stat St {};
    if (::stat(FileName.c_str(), &St) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        Raise(errno);
    }
    if (!S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode))
        Raise(MakeErrorCode(TFileError::NotRegular));
    int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        Raise(errno);
    }
    // Replaced between the look and the open: looked at again.
    if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        int Error = S_ISDIR(St.st_mode) ? EISDIR : 0;
        ::close(Fd);
        if (Error != 0)
            Raise(Error);
        Raise(MakeErrorCode(TFileError::NotRegular));
    }
    if (St.st_size > 0)
        Content.reserve(std::size_t(St.st_size));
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

TPreparedSave::TPreparedSave(const std::string& FileName, const std::string& Content,
                             bool RemoveStale)
    : FTarget(FinalTarget(FileName)) {
    struct stat Old {};
    const bool Existed = CheckReplaceable(FTarget, Old);
    if (RemoveStale)
        RemoveStaleOf({FTarget});
    const mode_t Mode = Existed ? Old.st_mode & 07777 : 0666;
    int Fd = -1;
    try {
        for (bool Unnamed = true;; Unnamed = false) {
            Fd = CreateTemporary(FTarget, Mode, FTemp, Unnamed);
            if (Fd < 0)
                Raise(errno);
            WriteAll(Fd, Content);
            // The umask may have taken bits from the old file's mode: give them back.
            if (Existed && ::fchmod(Fd, Old.st_mode & 07777) != 0)
                Raise(errno);
            if (Existed && (Old.st_uid != ::geteuid() || Old.st_gid != ::getegid())) {
                // Best effort: only a privileged writer can give the file back its owner.
                [[maybe_unused]] int Ignored = ::fchown(Fd, Old.st_uid, Old.st_gid);
            }
            if (::fsync(Fd) != 0)
                Raise(errno);
            if (!FTemp.empty() || NameTemporary(Fd, FTarget, FTemp))
                break;
            // The unnamed file could not be given a name: once more, named from the start.
            ::close(Fd);
            Fd = -1;
        }
        int Closed = ::close(Fd);
        Fd = -1;
        if (Closed != 0)
            Raise(errno);
    } catch (...) {
        if (Fd >= 0)
            ::close(Fd);
        if (!FTemp.empty())
            ::unlink(FTemp.c_str());
        throw;
    }
}

TPreparedSave::~TPreparedSave() {
    if (!FCommitted && !FTemp.empty())
        ::unlink(FTemp.c_str());
}

void TPreparedSave::Commit() {
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0)
        Raise(errno);
    FCommitted = true;
    SyncFolder(FTarget);
}

void SaveWholeFile(const std::string& FileName, const std::string& Content) {
    TPreparedSave(FileName, Content).Commit();
}

TStagedSave::TStagedSave(const std::string& FileName) : FTarget(FinalTarget(FileName)) {
    struct stat Old {};
    FKeepMode = CheckReplaceable(FTarget, Old);
    FMode = Old.st_mode & 07777;
    RemoveStaleOf({FTarget});
    for (int Try = 0; Try < 100; ++Try) {
        FStaging = FTarget + std::string(StagingMark) + OwnMark();
        int Fd = ::open(FStaging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0) {
            // The umask applies to a new file as to any file the user makes;
            // an old one keeps its bits.
            int Error = FKeepMode && ::fchmod(Fd, FMode) != 0 ? errno : 0;
            ::close(Fd);
            if (Error != 0) {
                ::unlink(FStaging.c_str());
                FStaging.clear();
                Raise(Error);
            }
            TArbolynHeldFiles& Held = HeldFiles();
            std::lock_guard<std::mutex> Guard(Held.Lock);
            Held.Contents[FStaging].clear();
            return;
        }
        if (errno != EEXIST)
            break;
    }
    int Error = errno;
    FStaging.clear();
    Raise(Error);
}

TStagedSave::~TStagedSave() {
    if (FStaging.empty())
        return;
    {
        TArbolynHeldFiles& Held = HeldFiles();
        std::lock_guard<std::mutex> Guard(Held.Lock);
        Held.Contents.erase(FStaging);
    }
    if (!FCommitted)
        ::unlink(FStaging.c_str());
}

void TStagedSave::Commit() {
    std::string Content;
    {
        TArbolynHeldFiles& Held = HeldFiles();
        std::lock_guard<std::mutex> Guard(Held.Lock);
        auto It = Held.Contents.find(FStaging);
        if (It != Held.Contents.end())
            Content = It->second;
    }
    // A writer that did not share the held content (a copy of the window
    // layer that found none) wrote the file itself: what it wrote follows.
    std::string OnDisk;
    if (ReadWholeFile(FStaging, OnDisk) && !OnDisk.empty()) {
        if (!Content.empty() && Content.back() != '\n')
            Content += "\r\n";
        Content += OnDisk;
    }
    int Fd = ::open(FStaging.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        Raise(errno);
    try {
        WriteAll(Fd, Content);
        if (FKeepMode && ::fchmod(Fd, FMode) != 0)
            Raise(errno);
        if (::fsync(Fd) != 0)
            Raise(errno);
    } catch (...) {
        ::close(Fd);
        throw;
    }
    if (::close(Fd) != 0 || ::rename(FStaging.c_str(), FTarget.c_str()) != 0)
        Raise(errno);
    FCommitted = true;
    SyncFolder(FTarget);
}

bool WithHeldFileImpl(const std::string& FileName, void (*Call)(void*, std::string&), void* Edit) {
    TArbolynHeldFiles& Held = HeldFiles();
    std::lock_guard<std::mutex> Guard(Held.Lock);
    auto It = Held.Contents.find(FileName);
    if (It == Held.Contents.end())
        return false;
    Call(Edit, It->second);
    return true;
}

void RemoveStaleFiles(const std::vector<std::string>& FileNames) noexcept {
    std::vector<std::string> Targets;
    for (const std::string& Name : FileNames) {
        try {
            Targets.push_back(FinalTarget(Name));
        } catch (...) {
            // A chain of links that does not end names no file a save made.
        }
    }
    RemoveStaleOf(Targets);
}

TFileSnapshot TFileSnapshot::Of(const std::string& Content) {
    return {true, Content.size(), std::hash<std::string_view>{}(Content)};
}

bool ChangedSince(const std::string& FileName, const TFileSnapshot& Snapshot) {
    struct stat St {};
    if (::stat(FileName.c_str(), &St) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    if (!Snapshot.Exists)
        return true;
    if (S_ISREG(St.st_mode) && std::size_t(St.st_size) != Snapshot.Size)
        return true;
    std::string Content;
    if (!ReadWholeFile(FileName, Content))
        return false;
    return TFileSnapshot::Of(Content).Hash != Snapshot.Hash || Content.size() != Snapshot.Size;
}
