// TIniFile: the accessor of a private-profile ini file shared with the host.
//
// The desktop file belongs to the host, and other tools edit it too, so every
// call reads the file afresh and a write changes exactly one line (or inserts
// one key, or appends one section): comments, blank lines, spacing, line
// endings and the other sections stay byte for byte as they were.
//
// A desktop save goes to a staging file that a staged save of this process
// holds (TStagedSave, vcl/files.h): while it is held, every TIniFile of the
// process on that name, the host's and each add-in's, reads and writes the
// held content in memory, so that all of them see every value written so far
// and the file is written once, when the save is committed. Another program
// (or a plain read of the file) sees the staging file empty until then, and
// the desktop file as it was before the save until the rename.
//
// Reading follows the classic private-profile rules: section and key names
// match without regard to ASCII letter case; names and values are trimmed of
// blanks (spaces and tabs); a header's name runs from '[' to the last ']' of
// its line; a value wrapped in matching double or single quotes is read
// without them; a line whose first non-blank character is ';' is a comment; a
// line without '=' holds no value. Lines before the first header belong to no
// section. A UTF-8 byte order mark at the start is skipped (and kept). The
// first matching section, and in it the first matching key, is the one read
// and written.
//
// Writing: the key's line becomes "Key=Value", the key spelt as the file has
// it (keeping that line's own line ending, or the lack of one on a last line);
// a new key goes after the last non-blank line of its section; a new section
// is appended at the end of the file. Added lines use the line ending of the
// file's first line; a file without any line ending, and a new file, get CRLF.
// A key added after a last line without a line ending takes over that lack; a
// new section always starts on a line of its own, and each of its lines ends
// with a line ending. A value that would not read back
// as written (surrounding blanks, or wrapped in matching quotes) is written in
// double quotes. The file is replaced whole as SaveWholeFile does it (a
// temporary file beside it, flushed, renamed, the folder flushed), keeping its
// permission bits; symbolic links are kept and their final target replaced;
// a FIFO or device is refused ("not a regular file").
//
// A missing file reads as empty and is created only by a write. Errors raise
// EIniFileException naming the file: a file that exists but cannot be read, a
// failed write, and what could not be stored without corrupting the file (a
// line break in a value or name, ']' in a section name, '=' in a key name or
// one starting with '[' or ';', an empty key name).
#pragma once

#include <stdexcept>
#include <string>

class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    explicit TIniFile(const std::string& FileName);
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;
    virtual ~TIniFile() = default;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const;
    // Decimal, or hexadecimal after '$' or "0x" (up to 8 digits, wrapping into
    // the 32-bit range), with an optional sign; anything else gives Default.
    int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

    void WriteString(const std::string& Section, const std::string& Ident,
                     const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

private:
    std::string FFileName;
};

// The strict integer conversion of ReadInteger, for callers holding a string.
bool IniStrToInt(const std::string& S, int& Value);
