// The desktop file accessor against real files in a temporary folder.
#include "vcl/inifiles.h"

#include "tests/common/tempfolder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a path in a temporary folder. The file itself is not created, so a test that
// never calls Put starts without one.
class IniFileTest : public testcommon::TempDirTest {
protected:
    IniFileTest() : TempDirTest("inifile") {}
    void SetUp() override {
        // The base sets up first, since the path below is built from its folder.
        TempDirTest::SetUp();
        File = (Dir / "Demo.qdk").string();
    }
    void Put(const std::string& Content) const { PutAt(File, Content); }
    // Replaces the whole content. The stream closes on return, so the bytes are in the file before
    // an accessor looks at it. Binary mode states that CR and LF must arrive exactly as given.
    static void PutAt(const std::string& Path, const std::string& Content) {
        std::ofstream Out(Path, std::ios::binary);
        Out << Content;
    }
    std::string Get() const { return GetAt(File); }
    // A missing file gives an empty string, just as an empty file does. Where the difference
    // matters, a test must ask the file system instead.
    static std::string GetAt(const std::string& Path) {
        std::ifstream In(Path, std::ios::binary);
        std::ostringstream S;
        S << In.rdbuf();
        return S.str();
    }
    // The names in the folder, to see that no temporary file was left behind.
    std::vector<std::string> Entries() const { return testcommon::FolderNames(Dir); }

    std::string File;
};

// One file content and one lookup in it. An Expected of "<default>" means the key was not found,
// while "" means it was found with an empty value.
struct ReadCase {
    const char* What;
    const char* Content;
    const char* Section;
    const char* Ident;
    const char* Expected; // with the default "<default>"
};

// The lookup settles on the first section whose name matches and on the first matching key in it.
// In "first section wins" K stands only under the second [s], so the default comes back. A
// header's name runs to the last ']', so "[a]b] x" names "a]b"; "[T" has no ']' and is an ordinary
// line, which leaves K in [S]. Quotes go only as a matching pair around the whole value, and
// blanks inside them stay.
const ReadCase ReadCases[] = {
    {"plain", "[Arbolyn]\r\nLeft=12\r\n", "Arbolyn", "Left", "12"},
    {"section case", "[ARBOLYN]\nLeft=12\n", "arbolyn", "Left", "12"},
    {"key case", "[Arbolyn]\nleft=12\n", "Arbolyn", "LEFT", "12"},
    {"blanks around names and value", "  [ Arbolyn ]  \n\t Left \t=  a b  \n", "Arbolyn", "Left",
     "a b"},
    {"caller's blanks", "[Arbolyn]\nLeft=1\n", " Arbolyn ", " Left ", "1"},
    {"double quotes", "[S]\nK=\"  x  \"\n", "S", "K", "  x  "},
    {"single quotes", "[S]\nK='it'\n", "S", "K", "it"},
    {"unmatched quotes kept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
    {"lone quote kept", "[S]\nK=\"\n", "S", "K", "\""},
    {"empty value", "[S]\nK=\n", "S", "K", ""},
    {"second '=' in value", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"comment line", "[S]\n;K=1\n", "S", "K", "<default>"},
    {"indented comment line", "[S]\n  ;K=1\n", "S", "K", "<default>"},
    {"semicolon later is value", "[S]\nK=1 ; not a comment\n", "S", "K", "1 ; not a comment"},
    {"line without '='", "[S]\nK\n", "S", "K", "<default>"},
    {"first key wins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
    {"first section wins", "[S]\nA=1\n[T]\nK=3\n[s]\nK=2\n", "S", "K", "<default>"},
    {"first section's key", "[S]\nK=1\n[s]\nK=2\n", "S", "K", "1"},
    {"header to the last ']'", "[a]b] x\nK=1\n", "a]b", "K", "1"},
    {"'[' without ']' is no header", "[S]\n[T\nK=1\n", "S", "K", "1"},
    {"key in another section", "[T]\nK=1\n[S]\n", "S", "K", "<default>"},
    {"key before any section", "K=1\n[S]\n", "S", "K", "<default>"},
    {"missing section", "[T]\nK=1\n", "S", "K", "<default>"},
    {"last line without line ending", "[S]\nK=7", "S", "K", "7"},
    {"mixed line endings", "[S]\r\nA=1\nK=2\r\n", "S", "K", "2"},
    {"empty file", "", "S", "K", "<default>"},
    {"byte order mark", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K", "1"},
};

TEST_F(IniFileTest, ReadsAsPrivateProfileFiles) {
    // A fresh file and accessor for each row, so no row can see what another one left.
    for (const ReadCase& C : ReadCases) {
        SCOPED_TRACE(C.What);
        Put(C.Content);
        TIniFile Ini(File);
        // The default is a text that no row has as a value, so it cannot be mistaken for something
        // read.
        EXPECT_EQ(Ini.ReadString(C.Section, C.Ident, "<default>"), C.Expected);
    }
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreated) {
    TIniFile Ini(File);
    // Creating the accessor neither needs the file nor makes it; a missing file simply answers
    // every default.
    EXPECT_EQ(Ini.FileName(), File);
    EXPECT_EQ(Ini.ReadString("S", "K", "d"), "d");
    EXPECT_EQ(Ini.ReadInteger("S", "K", 5), 5);
    EXPECT_TRUE(Ini.ReadBool("S", "K", true));
    EXPECT_FALSE(fs::exists(File));
    // A folder that is a regular file cannot hold the file: missing too.
    PutAt((Dir / "plain").string(), "x");
    EXPECT_EQ(TIniFile((Dir / "plain" / "Demo.qdk").string()).ReadString("S", "K", "d"), "d");
}

// The accessor must not hold on to content, because the host writes the same file between two
// calls.
TEST_F(IniFileTest, EveryCallReadsTheFileAfresh) {
    Put("[S]\nK=1\n");
    TIniFile Ini(File);
    EXPECT_EQ(Ini.ReadInteger("S", "K", 0), 1);
    Put("[S]\nK=2\n");
    EXPECT_EQ(Ini.ReadInteger("S", "K", 0), 2);
    // The write starts from the content of that moment too. Had it used what the first read saw,
    // K=1 would have come back.
    Ini.WriteString("S", "Other", "x");
    EXPECT_EQ(Get(), "[S]\nK=2\nOther=x\n");
}

// A missing file counts as empty, but one that exists and cannot be read is an error. Treating it
// as empty would let the next write lose its content.
TEST_F(IniFileTest, UnreadableFileRaisesNamingIt) {
    fs::create_directory(File); // exists, but reading it fails
    TIniFile Ini(File);
    try {
        Ini.ReadString("S", "K", "");
        // FAIL leaves the test at once, so the checks after the catch run only when the expected
        // error came.
        FAIL() << "no error";
    } catch (const EIniFileException& E) {
        EXPECT_EQ(std::string(E.what()), "cannot read " + File + ": Is a directory");
    }
    // A write must not replace what it could not read.
    EXPECT_THROW(Ini.WriteString("S", "K", "v"), EIniFileException);
    EXPECT_TRUE(fs::is_directory(File));
    // The directory is the one entry, so the refused write left no temporary file beside it.
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
}

// One text to convert. Where Valid is false, Value is only a filler and is not compared.
struct IntCase {
    const char* Text;
    bool Valid;
    int Value;
};

// A sign may stand before decimal digits or before "$" or "0x", and leading blanks are accepted.
// Hex digits give a 32-bit pattern that is then read as signed, so 0xFFFFFFFF is -1 and $80000000
// the smallest int; nine digits such as 0x123456789 do not fit. Decimal text must lie in the int
// range: 2147483647 passes, 2147483648 does not. The smallest int is spelled -2147483647 - 1
// because 2147483648 is no int literal.
const IntCase IntCases[] = {
    {"12", true, 12},
    {" -7", true, -7},
    {"+3", true, 3},
    {"0", true, 0},
    {"-0", true, 0},
    {"$FF", true, 255},
    {"$ff", true, 255},
    {"0x7fffffff", true, 2147483647},
    {"0XFF", true, 255},
    {"0xFFFFFFFF", true, -1},
    {"$80000000", true, -2147483647 - 1},
    {"-$10", true, -16},
    {"0x00000001", true, 1},
    {"0x123456789", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"0xG", false, 0},
    {"12ab", false, 0},
    {"1 2", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"-", false, 0},
    {"+-1", false, 0},
    {"2147483647", true, 2147483647},
    {"2147483648", false, 0},
    {"-2147483648", true, -2147483647 - 1},
    {"-2147483649", false, 0},
    {"99999999999999999999", false, 0},
    {"00012", true, 12},
    {"1.5", false, 0},
    {"12 ", false, 0}, // the string form; a value in a file is trimmed first
};

TEST(IniStrToIntTest, ConvertsStrictly) {
    for (const IntCase& C : IntCases) {
        SCOPED_TRACE(std::string("\"") + C.Text + "\"");
        // A marker that no row has as its result. A refused text must leave the caller's variable
        // untouched, not set it to 0.
        int Value = 4242;
        EXPECT_EQ(IniStrToInt(C.Text, Value), C.Valid);
        EXPECT_EQ(Value, C.Valid ? C.Value : 4242);
    }
}

// Before the conversion a value loses its outer blanks and then a pair of quotes, so " 12 " reads
// as 12 and '5' as 5. "12ab" is not cut down to 12; like an empty value, it gives the default.
TEST_F(IniFileTest, ReadIntegerAndBoolThroughTheFile) {
    Put("[S]\nA= 12 \nB=12ab\nC=\nD=$FF\nE='5'\nT=1\nF=0\nX=-3\nY=yes\n");
    TIniFile Ini(File);
    EXPECT_EQ(Ini.ReadInteger("S", "A", -1), 12);
    EXPECT_EQ(Ini.ReadInteger("S", "B", -1), -1);
    EXPECT_EQ(Ini.ReadInteger("S", "C", -1), -1);
    EXPECT_EQ(Ini.ReadInteger("S", "D", -1), 255);
    EXPECT_EQ(Ini.ReadInteger("S", "E", -1), 5);
    EXPECT_TRUE(Ini.ReadBool("S", "T", false));
    EXPECT_FALSE(Ini.ReadBool("S", "F", true));
    // Any number other than 0 counts as true, negative ones too.
    EXPECT_TRUE(Ini.ReadBool("S", "X", false));
    // "yes" is no number, so it is the default that answers. Asking with both defaults shows this,
    // since a single call could agree by chance.
    EXPECT_TRUE(Ini.ReadBool("S", "Y", true));
    EXPECT_FALSE(Ini.ReadBool("S", "Y", false));
    EXPECT_FALSE(Ini.ReadBool("S", "Missing", false));
}

// One WriteString call. Before and After are the whole file, so a change to any other line shows
// up as well.
struct WriteCase {
    const char* What;
    const char* Before;
    const char* Section;
    const char* Ident;
    const char* Value;
    const char* After;
};

// The host's sections, with comments, odd spacing and blank lines, that a write
// to [Arbolyn] must leave byte for byte.
#define HOST_LF "; desktop\n[Main Window]\n  Left = 10 \n\n[Modules]\nFile0=a b.src\n\n"

// Replacing keeps the key as the file spells it and the line's own ending, but drops the blanks
// around the names: "  k  =  old  ; x" becomes "k=new", the "; x" being part of the old value.
// Inserting goes after the section's last non-blank line, so the blank lines before the next
// header stay where they are. New lines take the ending of the file's first line, or CRLF if it
// has none. A last line without an ending passes that on to an inserted key, while an appended
// section ends all its lines.
const WriteCase WriteCases[] = {
    {"replace keeps the other lines", HOST_LF "[Arbolyn]\nCreate=0\nLeft=5\n", "Arbolyn", "Create",
     "1", HOST_LF "[Arbolyn]\nCreate=1\nLeft=5\n"},
    {"replace an indented, spaced line", "[S]\n  k  =  old  ; x\nZ=1\n", "S", "K", "new",
     "[S]\nk=new\nZ=1\n"},
    {"replace keeps the file's spelling of the key", "[Arbolyn]\r\n  width = 1  \r\n", "arbolyn",
     "Width", "-5", "[Arbolyn]\r\nwidth=-5\r\n"},
    {"replace keeps inner blanks of the key", "[S]\nMy Key = 1\n", "s", "my key", "2",
     "[S]\nMy Key=2\n"},
    {"replace the first of two keys", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
    {"replace in the first of two sections", "[S]\nK=1\n[s]\nK=2\n", "S", "K", "3",
     "[S]\nK=3\n[s]\nK=2\n"},
    {"insert after the first of two sections", "[S]\nA=1\n[s]\nK=2\n", "S", "K", "3",
     "[S]\nA=1\nK=3\n[s]\nK=2\n"},
    {"insert after the last non-blank line", "[S]\nA=1\n\n\n[T]\nB=2\n", "S", "K", "v",
     "[S]\nA=1\nK=v\n\n\n[T]\nB=2\n"},
    {"a comment is a non-blank line", "[S]\nA=1\n; note\n\n[T]\n", "S", "K", "v",
     "[S]\nA=1\n; note\nK=v\n\n[T]\n"},
    {"insert in an empty section", "[S]\n\n[T]\n", "S", "K", "v", "[S]\nK=v\n\n[T]\n"},
    {"insert at the end of the file", "[T]\n[S]\nA=1\n", "S", "K", "v", "[T]\n[S]\nA=1\nK=v\n"},
    {"a comment out of the way is not the key", "[S]\n;K=1\n", "S", "K", "2", "[S]\n;K=1\nK=2\n"},
    {"append a section", HOST_LF, "Arbolyn", "Create", "1", HOST_LF "[Arbolyn]\nCreate=1\n"},
    {"append a section, CRLF", "[T]\r\nB=2\r\n", "S", "K", "v", "[T]\r\nB=2\r\n[S]\r\nK=v\r\n"},
    {"insert, CRLF", "[S]\r\nA=1\r\n\r\n[T]\r\n", "S", "K", "v",
     "[S]\r\nA=1\r\nK=v\r\n\r\n[T]\r\n"},
    {"replace keeps a CRLF line's ending", "[S]\r\nK=1\r\n", "S", "K", "22", "[S]\r\nK=22\r\n"},
    {"mixed endings follow the first line", "[S]\nA=1\r\n", "S", "K", "v", "[S]\nA=1\r\nK=v\n"},
    {"mixed endings, first line CRLF", "[S]\r\nA=1\n", "S", "K", "v", "[S]\r\nA=1\nK=v\r\n"},
    {"replace a last line without ending", "[S]\nK=1", "S", "K", "2", "[S]\nK=2"},
    {"insert after a last line without ending", "[S]\nA=1", "S", "K", "v", "[S]\nA=1\nK=v"},
    {"insert after a header without ending", "[T]\r\n[S]", "S", "K", "v", "[T]\r\n[S]\r\nK=v"},
    {"append after a last line without ending", "[T]\nB=2", "S", "K", "v", "[T]\nB=2\n[S]\nK=v\n"},
    {"append after a last CRLF line without ending", "[T]\r\nB=2", "S", "K", "v",
     "[T]\r\nB=2\r\n[S]\r\nK=v\r\n"},
    {"a file without any line ending gets CRLF", "; x", "S", "K", "v", "; x\r\n[S]\r\nK=v\r\n"},
    {"a lone CR is part of a line", "[S]\nA=1\r\r\n", "S", "K", "v", "[S]\nA=1\r\r\nK=v\n"},
    {"trailing blanks kept elsewhere", "[T] \t\nB = 2  \n", "S", "K", "v",
     "[T] \t\nB = 2  \n[S]\nK=v\n"},
    {"names are written trimmed", "", " S ", " K ", "v", "[S]\r\nK=v\r\n"},
    {"a padded value is quoted", "[S]\n", "S", "K", " v ", "[S]\nK=\" v \"\n"},
    {"a quoted value is quoted again", "[S]\n", "S", "K", "'v'", "[S]\nK=\"'v'\"\n"},
    {"inner quotes are kept as they are", "[S]\n", "S", "K", "a\"b", "[S]\nK=a\"b\n"},
    {"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
    {"semicolon in a value", "[S]\n", "S", "K", "a;b", "[S]\nK=a;b\n"},
    {"new file", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
    {"byte order mark kept", "\xEF\xBB\xBF[S]\nA=1\n", "S", "K", "v",
     "\xEF\xBB\xBF[S]\nA=1\nK=v\n"},
};

TEST_F(IniFileTest, WritesChangeOnlyTheirLine) {
    for (const WriteCase& C : WriteCases) {
        SCOPED_TRACE(C.What);
        // An empty Before still creates the file, with no bytes in it; a file that does not exist
        // at all is covered by another test.
        Put(C.Before);
        TIniFile Ini(File);
        Ini.WriteString(C.Section, C.Ident, C.Value);
        EXPECT_EQ(Get(), C.After);
        // Reading back shows that quoting is undone exactly. " v " is stored with double quotes
        // around it, and 'v' gets an outer pair so that the reader strips that one and leaves the
        // single quotes.
        EXPECT_EQ(Ini.ReadString(C.Section, C.Ident, "<default>"), C.Value);
    }
}

TEST_F(IniFileTest, ASectionAddedAfterALastLineWithoutEndingEndsEveryLine) {
    // As a desktop save does it, one value at a time, onto a host's file whose
    // last line has no line ending.
    struct {
        const char* Before;
        const char* After;
    } Cases[] = {
        {"[Main Window]\r\nLeft=10", "[Main Window]\r\nLeft=10\r\n[Arbolyn]\r\nCreate=1\r\n"
                                     "Visible=1\r\nLeft=-8\r\n"},
        {"[Main Window]\nLeft=10", "[Main Window]\nLeft=10\n[Arbolyn]\nCreate=1\nVisible=1\n"
                                   "Left=-8\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Before);
        Put(C.Before);
        TIniFile Ini(File);
        // This first write ends the host's last line and appends the section with its line ended.
        // The two that follow are plain insertions after the last non-blank line, so they find a
        // proper ending to build on.
        Ini.WriteBool("Arbolyn", "Create", true);
        Ini.WriteBool("Arbolyn", "Visible", true);
        Ini.WriteInteger("Arbolyn", "Left", -8);
        EXPECT_EQ(Get(), C.After);
        // Writing the same values again changes no byte.
        Ini.WriteBool("arbolyn", "create", true);
        // The names differ from the file only in case. The lines are found and keep the file's
        // spelling, so no second key and no second section appears.
        Ini.WriteInteger("ARBOLYN", "LEFT", -8);
        EXPECT_EQ(Get(), C.After);
    }
}

TEST_F(IniFileTest, NewFileIsCreatedWithCrlf) {
    TIniFile Ini(File);
    Ini.WriteBool("Arbolyn", "Create", true);
    Ini.WriteInteger("Arbolyn", "Left", -8);
    // The smallest int has no positive counterpart, so a conversion that negates first would
    // overflow. It must come back unchanged from the file.
    Ini.WriteInteger("Arbolyn", "Top", -2147483647 - 1);
    Ini.WriteBool("Arbolyn", "Visible", false);
    EXPECT_EQ(Get(), "[Arbolyn]\r\nCreate=1\r\nLeft=-8\r\nTop=-2147483648\r\nVisible=0\r\n");
    EXPECT_EQ(Ini.ReadInteger("Arbolyn", "Top", 0), -2147483647 - 1);
    // Also shows that no temporary file stays behind after four saves.
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
}

TEST_F(IniFileTest, NewFileFollowsTheUmask) {
    // A mask of 027 turns the usual 0666 into 0640, which is what the check below spells out. The
    // mask belongs to the whole process, so it is put back right after the write and before
    // anything is checked.
    mode_t Old = ::umask(027);
    TIniFile(File).WriteString("S", "K", "v");
    ::umask(Old);
    EXPECT_EQ(fs::status(File).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, PermissionBitsAreKept) {
    Put("[S]\nK=1\n");
    // Mode 0604 is chosen to be unlike a newly created file, which would have 0644 under the
    // common mask 022. If the save made a new file without copying the mode, it would show here.
    fs::permissions(File, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    TIniFile(File).WriteString("S", "K", "2");
    EXPECT_EQ(Get(), "[S]\nK=2\n");
    EXPECT_EQ(fs::status(File).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

// A save that puts a new file in place of the name would turn the link into a regular file and
// leave the target with the old value. The write has to follow the link first.
TEST_F(IniFileTest, SymbolicLinkIsKeptAndItsTargetWritten) {
    fs::create_directory(Dir / "real");
    const std::string Target = (Dir / "real" / "Demo.qdk").string();
    PutAt(Target, "[S]\nK=1\n");
    // A relative target counts from the folder the link is in, not from the working directory, so
    // the accessor must resolve it that way too.
    fs::create_symlink("real/Demo.qdk", File);
    TIniFile(File).WriteString("S", "K", "2");
    EXPECT_TRUE(fs::is_symlink(File));
    EXPECT_EQ(GetAt(Target), "[S]\nK=2\n");
}

struct BadWrite {
    const char* What;
    const char* Section;
    const char* Ident;
    const char* Value;
    const char* Message; // after "cannot write FILE: "
};

// Each of these would read back as something else. A key "a=b" with value v gives the line
// "a=b=v", which is key a with value "b=v"; "[x]" at the start of a line looks like a header and
// ";x" like a comment; a line break splits the entry in two. The blank key is refused because
// names are trimmed first and nothing is left of it.
const BadWrite BadWrites[] = {
    {"LF in value", "S", "K", "a\nb", "the value of K in section [S] contains a line break"},
    {"CR in value", "S", "K", "a\rb", "the value of K in section [S] contains a line break"},
    {"']' in section", "a]b", "K", "v", "section name [a]b] contains a line break or ']'"},
    {"line break in section", "a\nb", "K", "v", "section name [a\nb] contains a line break or ']'"},
    {"'=' in key", "S", "a=b", "v",
     "key name 'a=b' in section [S] contains a line break or '=', or starts with '[' or ';'"},
    {"line break in key", "S", "a\nb", "v",
     "key name 'a\nb' in section [S] contains a line break or '=', or starts with '[' or ';'"},
    {"key like a header", "S", "[x]", "v",
     "key name '[x]' in section [S] contains a line break or '=', or starts with '[' or ';'"},
    {"key like a comment", "S", ";x", "v",
     "key name ';x' in section [S] contains a line break or '=', or starts with '[' or ';'"},
    {"empty key", "S", "  ", "v", "empty key name in section [S]"},
};

TEST_F(IniFileTest, WhatWouldCorruptTheFileIsRefused) {
    const std::string Before = "[S]\r\nK=1\r\n";
    for (const BadWrite& C : BadWrites) {
        SCOPED_TRACE(C.What);
        Put(Before);
        TIniFile Ini(File);
        try {
            Ini.WriteString(C.Section, C.Ident, C.Value);
            // Records the failure without leaving the test, so that the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const EIniFileException& E) {
            EXPECT_EQ(std::string(E.what()), "cannot write " + File + ": " + C.Message);
        }
        // The refusal comes before the file is touched, so even its line endings are the same.
        EXPECT_EQ(Get(), Before);
    }
}

// Reading treats this path as a missing file, but a write cannot be dropped in silence and must
// report the system's reason.
TEST_F(IniFileTest, FolderThatIsAFileGivesAnErrorNamingTheFile) {
    PutAt((Dir / "plain").string(), "x");
    const std::string Bad = (Dir / "plain" / "Demo.qdk").string();
    TIniFile Ini(Bad);
    try {
        Ini.WriteInteger("Arbolyn", "Left", 1);
        FAIL() << "no error";
    } catch (const std::runtime_error& E) {
        EXPECT_EQ(std::string(E.what()), "cannot write " + Bad + ": Not a directory");
    }
    // The regular file that stands in the folder's place keeps its content.
    EXPECT_EQ(GetAt((Dir / "plain").string()), "x");
}

TEST_F(IniFileTest, VanishedFolderGivesAnErrorNamingTheFile) {
    fs::create_directory(Dir / "project");
    const std::string Gone = (Dir / "project" / "Demo.qdk").string();
    TIniFile Ini(Gone);
    // The accessor exists before the folder goes, as when a project folder is removed during a
    // session; the trouble may surface only at the write.
    fs::remove(Dir / "project");
    try {
        Ini.WriteBool("Arbolyn", "Create", true);
        FAIL() << "no error";
    } catch (const EIniFileException& E) {
        EXPECT_EQ(std::string(E.what()), "cannot write " + Gone + ": No such file or directory");
    }
    // The write must not bring the folder back in order to succeed.
    EXPECT_FALSE(fs::exists(Dir / "project"));
}

TEST_F(IniFileTest, ReadOnlyFolderLeavesTheOldFileWhole) {
    // Root passes over permission bits, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop root";
    const std::string Before = "[Main Window]\nLeft=1\n[Arbolyn]\nCreate=0\n";
    Put(Before);
    // Read and search permission remain, so the file is still found and read; what fails is
    // creating an entry in the folder.
    fs::permissions(Dir, fs::perms::owner_read | fs::perms::owner_exec);
    TIniFile Ini(File);
    try {
        Ini.WriteBool("Arbolyn", "Create", true);
        FAIL() << "no error";
    } catch (const EIniFileException& E) {
        EXPECT_EQ(std::string(E.what()), "cannot write " + File + ": Permission denied");
    }
    // Write permission comes back before the checks; without it nothing in the folder could be
    // removed later.
    fs::permissions(Dir, fs::perms::owner_all);
    EXPECT_EQ(Get(), Before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
}

// The folder stays writable here. Renaming a new file over the old one needs only the folder's
// permission and would succeed, so the accessor has to respect the file's own mode.
TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only file does not stop root";
    Put("[Arbolyn]\nCreate=0\n");
    fs::permissions(File, fs::perms::owner_read);
    TIniFile Ini(File);
    try {
        Ini.WriteBool("Arbolyn", "Create", true);
        FAIL() << "no error";
    } catch (const EIniFileException& E) {
        EXPECT_EQ(std::string(E.what()), "cannot write " + File + ": Permission denied");
    }
    EXPECT_EQ(Get(), "[Arbolyn]\nCreate=0\n");
}

TEST_F(IniFileTest, FailureWhileSavingLeavesTheOldFileWhole) {
    // A file-size limit makes writing the new content fail half way, also for root.
    const std::string Before = "[Main Window]\r\nLeft=1\r\n[Arbolyn]\r\nCreate=0\r\n";
    Put(Before);
    TIniFile Ini(File);
    rlimit Old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Small = Old;
    // The old content has 44 bytes, which gives a limit of 54, while the new content would need
    // 254. Only the soft limit is lowered, since a lowered hard limit could not be raised again
    // without privileges.
    Small.rlim_cur = Before.size() + 10;
    // Going over the limit sends SIGXFSZ, which by default ends the process. When it is ignored,
    // the write fails with an error code instead, so this must come before the limit is set.
    auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    // Kept for later, because the limit and the signal handler must be restored before a check
    // writes any output. If no error comes, it stays empty and the comparison fails.
    std::string Message;
    try {
        Ini.WriteString("Arbolyn", "Caption", std::string(200, 'x'));
    } catch (const EIniFileException& E) {
        Message = E.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_EQ(Message, "cannot write " + File + ": File too large");
    EXPECT_EQ(Get(), Before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Demo.qdk"});
}

} // namespace
