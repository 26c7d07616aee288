#include "vcl/inifiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One line of the file as it is on disk: its text and its own line ending
// ("\r\n", "\n", or empty on a last line without one).
struct TIniLine {
    std::string Text;
    std::string Eol;
};

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

std::string Trim(const std::string& S) {
    std::size_t B = 0, E = S.size();
    while (B < E && IsBlank(S[B]))
        ++B;
    while (E > B && IsBlank(S[E - 1]))
        --E;
    return S.substr(B, E - B);
}

bool SameName(const std::string& A, const std::string& B) {
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        if (X >= 'A' && X <= 'Z')
            X = static_cast<unsigned char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = static_cast<unsigned char>(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

enum class TLineKind { Other, Header, Key };

struct TParsedLine {
    TLineKind Kind = TLineKind::Other;
    std::string Name;  // the section's or the key's name, trimmed
    std::string Value; // a key's value, trimmed and unquoted
};

TParsedLine ParseLine(const std::string& Text) {
    TParsedLine P;
    std::size_t B = 0;
    while (B < Text.size() && IsBlank(Text[B]))
        ++B;
    if (B == Text.size() || Text[B] == ';')
        return P;
    if (Text[B] == '[') {
        std::size_t Close = Text.rfind(']');
        if (Close != std::string::npos && Close > B) {
            P.Kind = TLineKind::Header;
            P.Name = Trim(Text.substr(B + 1, Close - B - 1));
            return P;
        }
    }
    std::size_t Eq = Text.find('=', B);
    if (Eq == std::string::npos)
        return P;
    P.Kind = TLineKind::Key;
    P.Name = Trim(Text.substr(B, Eq - B));
    P.Value = Trim(Text.substr(Eq + 1));
    if (P.Value.size() >= 2 && (P.Value.front() == '"' || P.Value.front() == '\'') &&
        P.Value.back() == P.Value.front())
        P.Value = P.Value.substr(1, P.Value.size() - 2);
    return P;
}

// A UTF-8 byte order mark, left by some editors, is no part of the first line.
std::string WithoutBom(const std::string& Text) {
    return Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? Text.substr(3) : Text;
}

std::vector<TIniLine> SplitLines(const std::string& Content) {
    std::vector<TIniLine> Lines;
    std::size_t Pos = 0;
    while (Pos < Content.size()) {
        std::size_t Nl = Content.find('\n', Pos);
        if (Nl == std::string::npos) {
            Lines.push_back({Content.substr(Pos), ""});
            break;
        }
        std::size_t End = Nl;
        if (End > Pos && Content[End - 1] == '\r')
            --End;
        Lines.push_back({Content.substr(Pos, End - Pos), Content.substr(End, Nl + 1 - End)});
        Pos = Nl + 1;
    }
    return Lines;
}

std::string ErrnoText(int Error) {
    return std::strerror(Error);
}

[[noreturn]] void Fail(const std::string& What, const std::string& FileName,
                       const std::string& Reason) {
    throw EIniFileException("cannot " + What + " " + FileName + ": " + Reason);
}

// The file's content; empty when the file does not exist.
std::string LoadFile(const std::string& FileName) {
    int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        int Error = errno;
        if (Error == ENOENT || Error == ENOTDIR)
            return {};
        Fail("read", FileName, ErrnoText(Error));
    }
    std::string Content;
    char Buffer[65536];
    for (;;) {
        ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            int Error = errno;
            ::close(Fd);
            Fail("read", FileName, ErrnoText(Error));
        }
        if (N == 0)
            break;
        Content.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return Content;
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

// Replaces the file by Content through a temporary file in the same folder, so
// that a failure at any point leaves the old file whole.
void SaveFile(const std::string& FileName, const std::string& Content) {
    const std::string Target = WriteTarget(FileName);
    struct stat Old {};
    bool Existed = ::stat(Target.c_str(), &Old) == 0;
    // A rename would replace a read-only file too: refuse as writing in place would.
    if (Existed && ::access(Target.c_str(), W_OK) != 0)
        Fail("write", FileName, ErrnoText(errno));
    std::string Temp;
    int Fd = CreateTemporary(Target, Existed ? Old.st_mode & 07777 : 0666, Temp);
    if (Fd < 0)
        Fail("write", FileName, ErrnoText(errno));

    auto Abandon = [&](int Error) {
        ::close(Fd);
        ::unlink(Temp.c_str());
        Fail("write", FileName, ErrnoText(Error));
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
    if (::close(Fd) != 0) {
        int Error = errno;
        ::unlink(Temp.c_str());
        Fail("write", FileName, ErrnoText(Error));
    }
    if (::rename(Temp.c_str(), Target.c_str()) != 0) {
        int Error = errno;
        ::unlink(Temp.c_str());
        Fail("write", FileName, ErrnoText(Error));
    }
}

bool HasLineBreak(const std::string& S) {
    return S.find_first_of("\r\n") != std::string::npos;
}

// The text that reads back as Value.
std::string StoredValue(const std::string& Value) {
    bool Quoted = Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
                  Value.back() == Value.front();
    bool Padded = !Value.empty() && (IsBlank(Value.front()) || IsBlank(Value.back()));
    if (Quoted || Padded)
        return '"' + Value + '"';
    return Value;
}

} // namespace

bool IniStrToInt(const std::string& S, int& Value) {
    std::size_t I = 0;
    while (I < S.size() && IsBlank(S[I]))
        ++I;
    bool Negative = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
        Negative = S[I] == '-';
        ++I;
    }
    bool Hex = false;
    if (I < S.size() && S[I] == '$') {
        Hex = true;
        ++I;
    } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
        Hex = true;
        I += 2;
    }
    if (I == S.size())
        return false;
    if (Hex) {
        if (S.size() - I > 8)
            return false;
        std::uint32_t V = 0;
        for (; I < S.size(); ++I) {
            char C = S[I];
            unsigned D;
            if (C >= '0' && C <= '9')
                D = unsigned(C - '0');
            else if (C >= 'a' && C <= 'f')
                D = unsigned(C - 'a' + 10);
            else if (C >= 'A' && C <= 'F')
                D = unsigned(C - 'A' + 10);
            else
                return false;
            V = (V << 4) | D;
        }
        if (Negative)
            V = 0u - V;
        Value = static_cast<std::int32_t>(V);
        return true;
    }
    std::int64_t V = 0;
    const std::int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
    for (; I < S.size(); ++I) {
        char C = S[I];
        if (C < '0' || C > '9')
            return false;
        V = V * 10 + (C - '0');
        if (V > Limit)
            return false;
    }
    Value = static_cast<int>(Negative ? -V : V);
    return true;
}

TIniFile::TIniFile(const std::string& FileName) : FFileName(FileName) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
    const std::string WantSection = Trim(Section), WantIdent = Trim(Ident);
    bool InSection = false;
    const std::vector<TIniLine> Lines = SplitLines(LoadFile(FFileName));
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        TParsedLine P = ParseLine(I == 0 ? WithoutBom(Lines[I].Text) : Lines[I].Text);
        if (P.Kind == TLineKind::Header) {
            if (InSection)
                break;
            InSection = SameName(P.Name, WantSection);
        } else if (P.Kind == TLineKind::Key && InSection && SameName(P.Name, WantIdent)) {
            return P.Value;
        }
    }
    return Default;
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) const {
    int Value;
    if (IniStrToInt(ReadString(Section, Ident, ""), Value))
        return Value;
    return Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
    const std::string Name = Trim(Section), Key = Trim(Ident);
    auto Refuse = [&](const std::string& Why) {
        throw EIniFileException("cannot write " + FFileName + ": " + Why);
    };
    if (HasLineBreak(Section) || Name.find(']') != std::string::npos)
        Refuse("section name [" + Name + "] contains a line break or ']'");
    if (Key.empty())
        Refuse("empty key name in section [" + Name + "]");
    if (HasLineBreak(Ident) || Key.find('=') != std::string::npos || Key.front() == '[' ||
        Key.front() == ';')
        Refuse("key name '" + Key + "' in section [" + Name +
               "] contains a line break or '=', or starts with '[' or ';'");
    if (HasLineBreak(Value))
        Refuse("the value of " + Key + " in section [" + Name + "] contains a line break");

    std::vector<TIniLine> Lines = SplitLines(LoadFile(FFileName));
    const std::string Eol =
        !Lines.empty() && !Lines.front().Eol.empty() ? Lines.front().Eol : std::string("\r\n");
    const std::string NewText = Key + "=" + StoredValue(Value);

    // Find the first matching section, its last non-blank line, and its key.
    std::size_t Header = Lines.size(), LastFilled = Lines.size(), Found = Lines.size();
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        TParsedLine P = ParseLine(I == 0 ? WithoutBom(Lines[I].Text) : Lines[I].Text);
        if (Header == Lines.size()) {
            if (P.Kind == TLineKind::Header && SameName(P.Name, Name))
                Header = LastFilled = I;
            continue;
        }
        if (P.Kind == TLineKind::Header)
            break;
        if (P.Kind == TLineKind::Key && SameName(P.Name, Key)) {
            Found = I;
            break;
        }
        if (!Trim(Lines[I].Text).empty())
            LastFilled = I;
    }

    // A line inserted after the last line takes over its lack of a line ending.
    auto InsertAfter = [&](std::size_t At, std::vector<TIniLine> New) {
        if (Lines[At].Eol.empty()) {
            Lines[At].Eol = Eol;
            New.back().Eol.clear();
        }
        Lines.insert(Lines.begin() + std::ptrdiff_t(At + 1), New.begin(), New.end());
    };
    if (Found != Lines.size()) {
        Lines[Found].Text = NewText;
    } else if (Header != Lines.size()) {
        InsertAfter(LastFilled, {{NewText, Eol}});
    } else if (Lines.empty()) {
        Lines = {{"[" + Name + "]", Eol}, {NewText, Eol}};
    } else {
        InsertAfter(Lines.size() - 1, {{"[" + Name + "]", Eol}, {NewText, Eol}});
    }

    std::string Content;
    for (const TIniLine& Line : Lines)
        Content += Line.Text + Line.Eol;
    SaveFile(FFileName, Content);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}
