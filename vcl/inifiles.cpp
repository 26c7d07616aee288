#include "vcl/inifiles.h"

#include "vcl/files.h"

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

// Folds only 'A' to 'Z', by hand, so the C locale has no influence. Bytes from 0x80 up must match
// exactly: "Key" equals "KEY", but a UTF-8 "Ä" differs from "ä".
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

// Other covers blank lines, comments and lines without '='. Lookups pass over them, and a write
// puts them back as they were.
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
    // A '[' with no ']' after it falls through and may still be a key: "[a=1" gives the name "[a"
    // and the value "1". Text behind the last ']' is ignored.
    if (Text[B] == '[') {
        std::size_t Close = Text.rfind(']');
        if (Close != std::string::npos && Close > B) {
            P.Kind = TLineKind::Header;
            P.Name = Trim(Text.substr(B + 1, Close - B - 1));
            return P;
        }
    }
    // The first '=' divides the line, so a value may hold more of them: "a = b=c" gives "a" and
    // "b=c".
    std::size_t Eq = Text.find('=', B);
    if (Eq == std::string::npos)
        return P;
    P.Kind = TLineKind::Key;
    P.Name = Trim(Text.substr(B, Eq - B));
    P.Value = Trim(Text.substr(Eq + 1));
    // One pair of quotes goes, and what was inside is not trimmed again; StoredValue depends on
    // both. The size test keeps a value that is a single quote character from counting as a pair.
    if (P.Value.size() >= 2 && (P.Value.front() == '"' || P.Value.front() == '\'') &&
        P.Value.back() == P.Value.front())
        P.Value = P.Value.substr(1, P.Value.size() - 2);
    return P;
}

// A UTF-8 byte order mark, left by some editors, is no part of the first line.
std::string WithoutBom(const std::string& Text) {
    return Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? Text.substr(3) : Text;
}

// Joining Text and Eol of all lines gives Content back exactly, which WriteString needs. "a\r\nb"
// becomes {"a", "\r\n"} and {"b", ""}. A final newline adds no empty line after it, and a '\r'
// without '\n' behind it stays in the text.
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
        // On an empty line End equals Pos, and the byte before it is not this line's; at the start
        // of the content there is none.
        if (End > Pos && Content[End - 1] == '\r')
            --End;
        Lines.push_back({Content.substr(Pos, End - Pos), Content.substr(End, Nl + 1 - End)});
        Pos = Nl + 1;
    }
    return Lines;
}

[[noreturn]] void Fail(const std::string& What, const std::string& FileName,
                       const std::string& Reason) {
    throw EIniFileException("cannot " + What + " " + FileName + ": " + Reason);
}

// The file's content: what a staged save of this process holds for that name
// (see TStagedSave), else the file's; empty when the file does not exist.
std::string LoadFile(const std::string& FileName) {
    std::string Content;
    if (WithHeldFile(FileName, [&](const std::string& Held) { Content = Held; }))
        return Content;
    try {
        ReadWholeFile(FileName, Content);
    } catch (const std::system_error& E) {
        Fail("read", FileName, E.code().message());
    }
    return Content;
}

// Changes the content as Edit says: in memory while a staged save holds the
// name, else on disk, whole.
template <typename F> void EditFile(const std::string& FileName, F&& Edit) {
    if (WithHeldFile(FileName, [&](std::string& Held) { Held = Edit(Held); }))
        return;
    const std::string Content = Edit(LoadFile(FileName));
    try {
        SaveWholeFile(FileName, Content);
    } catch (const std::system_error& E) {
        Fail("write", FileName, E.code().message());
    }
}

// A lone '\r' counts too: at the end of a value, before a "\n" ending, it would read back as part
// of the line ending.
bool HasLineBreak(const std::string& S) {
    return S.find_first_of("\r\n") != std::string::npos;
}

// The text that reads back as Value.
std::string StoredValue(const std::string& Value) {
    // ParseLine strips one pair of quotes, so a value that has its own gets a second: 'a' in
    // single quotes is stored as "'a'". Inner quotes need no escape, since only the first and last
    // characters are looked at.
    bool Quoted = Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
                  Value.back() == Value.front();
    bool Padded = !Value.empty() && (IsBlank(Value.front()) || IsBlank(Value.back()));
    if (Quoted || Padded)
        return '"' + Value + '"';
    return Value;
}

} // namespace

// Takes leading blanks, one sign and one hex prefix, in that order; what is left must be digits to
// the end, so "12 " and "- 5" fail. Value is assigned only on success.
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
    // Refuses an empty text and a bare sign or prefix, such as "-", "$" or "0x".
    if (I == S.size())
        return false;
    if (Hex) {
        // Eight digits fill the 32 bits, so the shift below loses none. Leading zeros count as
        // digits: "$000000001" is refused.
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
        // Unsigned negation wraps instead of overflowing: "-$1" becomes 0xFFFFFFFF and so -1, the
        // same result as "$FFFFFFFF".
        if (Negative)
            V = 0u - V;
        Value = static_cast<std::int32_t>(V);
        return true;
    }
    std::int64_t V = 0;
    // Decimal numbers do not wrap: "-2147483648" is accepted, "2147483648" is not.
    const std::int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
    for (; I < S.size(); ++I) {
        char C = S[I];
        if (C < '0' || C > '9')
            return false;
        V = V * 10 + (C - '0');
        // Tested after each digit, so V stays far inside 64 bits however long the text is.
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
            // The next header ends the search, even if a later section has the same name and holds
            // the key.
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
    // The empty default does not convert, so a missing key and a malformed number both end in
    // Default.
    if (IniStrToInt(ReadString(Section, Ident, ""), Value))
        return Value;
    return Default;
}

// Any number but 0 is true; a word such as "yes" is no number and gives Default.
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

    EditFile(FFileName, [&](const std::string& Before) {
        std::vector<TIniLine> Lines = SplitLines(Before);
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
            // The key keeps its spelling as the file has it, as the private-profile
            // functions do; only the blanks around it go.
            Lines[Found].Text = ParseLine(Lines[Found].Text).Name + "=" + StoredValue(Value);
        } else if (Header != Lines.size()) {
            InsertAfter(LastFilled, {{NewText, Eol}});
        } else if (Lines.empty()) {
            Lines = {{"[" + Name + "]", Eol}, {NewText, Eol}};
        } else {
            // A new section starts on a line of its own, and every line written
            // ends, whether or not the file's last line did.
            if (Lines.back().Eol.empty())
                Lines.back().Eol = Eol;
            Lines.push_back({"[" + Name + "]", Eol});
            Lines.push_back({NewText, Eol});
        }

        std::string Content;
        for (const TIniLine& Line : Lines)
            Content += Line.Text + Line.Eol;
        return Content;
    });
}

// The decimal text reads back through IniStrToInt over the whole int range, the lowest value
// included.
void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}
