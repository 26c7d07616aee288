// The project file: reading real files, paths, errors and warnings, writing back.
#include "host/formats/projectfile.h"
#include "host/formats/textfile.h"
#include "tests/common/tempfolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace wbformats;
using namespace std::string_literals;

namespace {

// File is only a path at first: nothing exists there until a test calls Put, and
// MissingProjectRaises relies on that. A test that needs the project elsewhere gives Put a path of
// its own.
class ProjectFileTest : public testcommon::TempDirTest {
protected:
    ProjectFileTest() : TempDirTest("projectfile") {}
    void SetUp() override {
        // The base goes first, because File is built from Dir.
        TempDirTest::SetUp();
        File = (Dir / "Demo.qpr").string();
    }
    // Binary mode stores the bytes as given, so the line numbers, the columns and the
    // byte-for-byte comparisons hold. The stream is a temporary that closes at the end of the
    // statement, so the content is on disk before ReadProject opens the file.
    void Put(const std::string& Content, const std::string& Path = "") const {
        std::ofstream(Path.empty() ? File : Path, std::ios::binary) << Content;
    }
    std::string In(const std::string& Relative) const { return (Dir / Relative).string(); }

    std::string File;
};

// All on one line and with no "form" in the second unit, so tests can see both a missing key read
// as "" and the layout change on a save.
const char* const Demo =
    R"({"name": "Demo", "units": [{"file": "Main.src", "unit": "Main", "form": "MainForm"}, {"file": "Util.src", "unit": "Util"}]})";

TEST_F(ProjectFileTest, ReadsTheProjectWithAbsolutePaths) {
    Put(Demo);
    std::vector<FormatError> Warnings;
    ProjectFile P = ReadProject(File, &Warnings);
    EXPECT_TRUE(Warnings.empty());
    EXPECT_EQ(P.Path, File);
    EXPECT_EQ(P.Name, "Demo");
    ASSERT_EQ(P.Units.size(), 2u);
    EXPECT_EQ(P.Units[0].File, "Main.src");
    EXPECT_EQ(P.Units[0].Path, In("Main.src"));
    EXPECT_EQ(P.Units[0].Unit, "Main");
    EXPECT_EQ(P.Units[0].Form, "MainForm");
    EXPECT_EQ(P.Units[1].Path, In("Util.src"));
    EXPECT_EQ(P.Units[1].Unit, "Util");
    EXPECT_EQ(P.Units[1].Form, "");
    // The result points into P.Units, so it lasts only as long as that vector is not changed. The
    // match is exact in case: util.src does not find Util.src.
    EXPECT_EQ(P.FindUnit(In("Util.src")), &P.Units[1]);
    EXPECT_EQ(P.FindUnit(In("util.src")), nullptr);
}

TEST_F(ProjectFileTest, PathsAreNormalisedLexically) {
    fs::create_directories(Dir / "real" / "src");
    fs::create_directories(Dir / "real" / "sub");
    // The project lies in real/ and is reached through link/. Resolving the link would turn each
    // expected path below from link/ into real/.
    fs::create_directory_symlink(Dir / "real", Dir / "link");
    Put(R"({"name": "Demo", "units": [
          {"file": "./src/../src/./A.src"},
          {"file": "../outside/B.src", "unit": ""},
          {"file": "/abs//dir/../C.src", "form": ""}]})",
        In("real/Demo.qpr"));
    // Read through the link, from a relative name: nothing is resolved but '.' and '..'.
    fs::path Old = fs::current_path();
    // The current directory belongs to the whole process, so it is put back straight after the
    // read, ahead of the ASSERT, which would leave the test early.
    fs::current_path(Dir);
    ProjectFile P = ReadProject("link/./sub/../Demo.qpr");
    fs::current_path(Old);
    EXPECT_EQ(P.Path, In("link/Demo.qpr"));
    ASSERT_EQ(P.Units.size(), 3u);
    EXPECT_EQ(P.Units[0].Path, In("link/src/A.src"));
    // File keeps the name as the project spells it, since that is what a save writes; only Path is
    // normalised.
    EXPECT_EQ(P.Units[0].File, "./src/../src/./A.src");
    // The name starts from the project's folder: link/../outside/B.src loses "link/.." and becomes
    // outside/B.src. No such folder was created, so a unit's file need not exist to be listed.
    EXPECT_EQ(P.Units[1].Path, In("outside/B.src"));
    EXPECT_EQ(P.Units[1].Unit, "");
    EXPECT_EQ(P.Units[2].Path, "/abs/C.src");
}

TEST_F(ProjectFileTest, WrittenBackAsItWasRead) {
    // "version" and "color" have no field in ProjectFile or its units, yet they must survive in
    // their place. The empty "form" must stay too, although a unit made by MakeProjectUnit with an
    // empty form gets no such key.
    const std::string Text = "{\n  \"name\": \"Demo\",\n  \"version\": 2,\n  \"units\": [\n    {\n"
                             "      \"file\": \"../Main.src\",\n      \"unit\": \"Main\",\n"
                             "      \"form\": \"\",\n      \"color\": \"red\"\n    }\n  ]\n}\n";
    Put(Text);
    ProjectFile P = ReadProject(File);
    EXPECT_EQ(FormatProject(P), Text);
    WriteProject(P);
    EXPECT_EQ(ReadTextFile(File), Text);
}

TEST_F(ProjectFileTest, UnitChangesAreWrittenWithRelativeNames) {
    Put(Demo);
    ::chmod(File.c_str(), 0640);
    ProjectFile P = ReadProject(File);
    P.Units.erase(P.Units.begin());
    // The path goes in absolute and comes out relative to the project's folder: sub/../New.src
    // becomes New.src, and a file one folder up becomes ../Other.src.
    P.Units.push_back(MakeProjectUnit(P, In("sub/../New.src"), "New", "NewForm"));
    P.Units.push_back(MakeProjectUnit(P, (Dir.parent_path() / "Other.src").string(), "Other", ""));
    EXPECT_EQ(P.Units[1].File, "New.src");
    EXPECT_EQ(P.Units[2].File, "../Other.src");
    WriteProject(P);
    // Util had no "form" and gains none, and Other, made with an empty one, gets no key either.
    // The single line of Demo becomes indented text.
    EXPECT_EQ(ReadTextFile(File), R"({
  "name": "Demo",
  "units": [
    {
      "file": "Util.src",
      "unit": "Util"
    },
    {
      "file": "New.src",
      "unit": "New",
      "form": "NewForm"
    },
    {
      "file": "../Other.src",
      "unit": "Other"
    }
  ]
}
)");
    struct stat St {};
    ASSERT_EQ(::stat(File.c_str(), &St), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions. A save that put a new
    // file in place without copying the mode would fail here.
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    ProjectFile Again = ReadProject(File);
    ASSERT_EQ(Again.Units.size(), 3u);
    EXPECT_EQ(Again.Units[2].Path, (Dir.parent_path() / "Other.src").string());
    // The folder must hold one entry, the project itself; a helper file left over from the save
    // would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(ProjectFileTest, NewProjectIsWritten) {
    ProjectFile P = NewProject(File, "Fresh");
    P.Units.push_back(MakeProjectUnit(P, In("A.src"), "A", ""));
    WriteProject(P);
    ProjectFile Read = ReadProject(File);
    EXPECT_EQ(Read.Name, "Fresh");
    ASSERT_EQ(Read.Units.size(), 1u);
    EXPECT_EQ(Read.Units[0].File, "A.src");
}

// Text is a std::string because some cases contain a NUL byte, where a plain C string would end.
// Line counts from 1, and Reason is the message without the path and line in front.
struct FatalCase {
    const char* What;
    std::string Text;
    int Line;
    const char* Reason;
};

const FatalCase FatalCases[] = {
    {"empty file", "", 1,
     "malformed JSON at column 1: syntax error while parsing value - "
     "unexpected end of input; expected '[', '{', or a literal"},
    {"bad literal", "{\n  \"name\": \"Demo\",\n  \"units\": [x]\n}\n", 3,
     "malformed JSON at column 13: syntax error while parsing value - invalid literal; last "
     "read: '\"units\": [x'"},
    {"missing comma", "{\"name\": \"Demo\"\n \"units\": []}", 2,
     "malformed JSON at column 8: syntax error while parsing object - unexpected string "
     "literal; expected '}'"},
    {"truncated", "{\"name\": \"Demo\",\n\"units\": [\n", 3,
     "malformed JSON at column 1: syntax error while parsing value - unexpected end of input; "
     "expected '[', '{', or a literal"},
    {"not an object", "\n[1, 2]", 2, "the project is not a JSON object"},
    {"units not an array", "{\"name\": \"Demo\",\n \"units\": {\"file\": \"A.src\"}}", 2,
     "\"units\" is not an array"},
    // What follows a NUL byte would be lost by a save.
    {"a NUL byte and more text",
     "{\"name\": \"Demo\",\n  \"units\": [{\"file\": \"A.src\"}]}\0\n{\"units\": []}"s, 2,
     "malformed JSON at column 32: a NUL byte"},
    {"a NUL byte in a string", "{\"name\": \"De\0mo\", \"units\": []}"s, 1,
     "malformed JSON at column 13: a NUL byte"},
    // Numbers the document cannot hold as written would change on a save.
    {"a number beyond a double", "{\"name\": \"Demo\",\n \"size\": 1e400, \"units\": []}", 2,
     "number out of range: 1e400"},
    {"a negative number beyond a double",
     "{\"name\": \"Demo\", \"units\": [\n{\"file\": \"A.src\", \"x\": [-2E+999]}]}", 2,
     "number out of range: -2E+999"},
    {"a number that underflows to zero", "{\"name\": \"Demo\",\n\n \"tiny\": 1e-400}", 3,
     "number out of range: 1e-400"},
    {"an integer beyond 64 bits",
     "{\"name\": \"Demo\",\n \"units\": [],\n \"id\": 123456789012345678901234567890}", 3,
     "number out of range: 123456789012345678901234567890"},
    {"a negative integer beyond 64 bits", "{\"id\": -9223372036854775809}", 1,
     "number out of range: -9223372036854775809"},
};

TEST_F(ProjectFileTest, UnreadableProjectsRaiseWithTheLine) {
    for (const FatalCase& C : FatalCases) {
        SCOPED_TRACE(C.What);
        Put(C.Text);
        try {
            ReadProject(File);
            // ADD_FAILURE lets the loop go on to the remaining cases, whereas FAIL would return
            // from the test.
            ADD_FAILURE() << "no error";
        } catch (const FormatError& E) {
            EXPECT_EQ(E.File, File);
            EXPECT_EQ(E.Line, C.Line);
            EXPECT_EQ(E.Reason, C.Reason);
            EXPECT_EQ(std::string(E.what()), File + ":" + std::to_string(C.Line) + ": " + C.Reason);
        }
    }
}

// The first two numbers are the largest unsigned and the smallest signed 64-bit integers, and
// 5e-324 is the smallest double above zero. One step further, -9223372036854775809 is refused in
// FatalCases.
TEST_F(ProjectFileTest, NumbersAtTheEdgesOfTheirRangeAreWrittenBackTheSame) {
    const std::string Text = "{\n  \"name\": \"Demo\",\n  \"units\": [],\n  \"a\": "
                             "18446744073709551615,\n  \"b\": -9223372036854775808,\n  \"c\": "
                             "1.5e+300,\n  \"d\": 5e-324\n}\n";
    Put(Text);
    ProjectFile P = ReadProject(File);
    EXPECT_EQ(FormatProject(P), Text);
}

TEST_F(ProjectFileTest, ManyUnitsOnOneLineKeepTheirLines) {
    // Lines are kept by position: the duplicate on line 2 names the first on line 1.
    std::string Text = "{\"name\": \"Demo\", \"units\": [";
    for (int I = 0; I < 2000; ++I)
        Text += "{\"file\": \"U" + std::to_string(I) + ".src\"}, ";
    Text += "\n{\"file\": \"U7.src\"}, {\"file\": \"B.src\", \"unit\":\n 5}]}";
    Put(Text);
    std::vector<FormatError> Warnings;
    ProjectFile P = ReadProject(File, &Warnings);
    EXPECT_EQ(P.Units.size(), 2000u);
    EXPECT_EQ(P.Units[1999].Line, 1);
    ASSERT_EQ(Warnings.size(), 2u);
    EXPECT_EQ(std::string(Warnings[0].what()),
              File + ":2: unit 2001: U7.src is already in the project (line 1); the unit is "
                     "left out");
    EXPECT_EQ(std::string(Warnings[1].what()),
              File + ":3: unit 2002: \"unit\" is not a string; the unit is left out");
}

TEST_F(ProjectFileTest, RepeatedKeysKeepTheirFirstPlaceAndTheirLastValue) {
    Put("{\"name\": \"First\", \"units\": [{\"file\": \"A.src\", \"unit\": \"A\", \"x\": 1, "
        "\"unit\": \"B\"}], \"more\": {\"k\": [1], \"k\": [2, 3]}, \"name\": \"Last\"}");
    ProjectFile P = ReadProject(File);
    EXPECT_EQ(P.Name, "Last");
    ASSERT_EQ(P.Units.size(), 1u);
    EXPECT_EQ(P.Units[0].Unit, "B");
    // Document holds the project's own keys with "units" emptied, while each unit's JSON is kept
    // in its Source; FormatProject joins the two again. The second "k" replaces the first, so the
    // result is [2,3] and not a merged list.
    EXPECT_EQ(P.Document.dump(), "{\"name\":\"Last\",\"units\":[],\"more\":{\"k\":[2,3]}}");
    EXPECT_EQ(P.Units[0].Source.dump(), "{\"file\":\"A.src\",\"unit\":\"B\",\"x\":1}");
}

TEST_F(ProjectFileTest, DeeplyNestedJsonIsRefused) {
    std::string Text = "{\"name\": \"Demo\",\n\"units\": [{\"file\": \"A.src\", \"x\": ";
    // Walking 100000 levels by recursion could use up the stack, so the reader has to stop at its
    // limit and raise an ordinary FormatError.
    Text += std::string(100000, '[') + std::string(100000, ']') + "}]}";
    Put(Text);
    try {
        ReadProject(File);
        FAIL() << "no error";
    } catch (const FormatError& E) {
        EXPECT_EQ(std::string(E.what()), File + ":2: nesting deeper than 1000 levels");
    }
}

TEST_F(ProjectFileTest, MissingProjectRaises) {
    try {
        ReadProject(File);
        FAIL() << "no error";
    } catch (const FormatError& E) {
        EXPECT_EQ(E.Line, 0);
        EXPECT_EQ(std::string(E.what()), File + ": cannot open: No such file or directory");
    }
}

TEST_F(ProjectFileTest, UnreadableUnitsAreLeftOutWithWarningsAndKept) {
    const std::string Text = R"({
  "name": "Demo",
  "units": [
    {"file": "A.src"},
    "B.src",
    {"unit": "C"},
    {"file": 4},
    {"file": "E.src", "unit": ["E"]},
    {"file": "F.src",
     "form": null},
    {"file": ""},
    {"file": "./A.src", "unit": "A2"},
    {"file": "G.src"}
  ]
}
)";
    Put(Text);
    std::vector<FormatError> Warnings;
    ProjectFile P = ReadProject(File, &Warnings);
    ASSERT_EQ(P.Units.size(), 2u);
    EXPECT_EQ(P.Units[0].File, "A.src");
    EXPECT_EQ(P.Units[0].Line, 4);
    EXPECT_EQ(P.Units[1].File, "G.src");
    const std::pair<int, const char*> Expected[] = {
        {5, "unit 2: not an object; the unit is left out"},
        {6, "unit 3: no \"file\"; the unit is left out"},
        {7, "unit 4: \"file\" is not a string; the unit is left out"},
        {8, "unit 5: \"unit\" is not a string; the unit is left out"},
        {10, "unit 6: \"form\" is not a string; the unit is left out"},
        {11, "unit 7: \"file\" is empty; the unit is left out"},
        {12, "unit 8: ./A.src is already in the project (line 4); the unit is left out"},
    };
    ASSERT_EQ(Warnings.size(), std::size(Expected));
    for (std::size_t I = 0; I < Warnings.size(); ++I) {
        EXPECT_EQ(Warnings[I].File, File);
        EXPECT_EQ(Warnings[I].Line, Expected[I].first);
        EXPECT_EQ(Warnings[I].Reason, Expected[I].second);
    }
    // Saving drops none of them: each goes back after the unit it followed.
    P.Units.push_back(MakeProjectUnit(P, In("H.src"), "", ""));
    nlohmann::ordered_json Written = nlohmann::ordered_json::parse(FormatProject(P));
    nlohmann::ordered_json Original = nlohmann::ordered_json::parse(Text);
    // H.src was made with an empty unit name and form, so "file" is its only key. Parsed documents
    // are compared, so the layout plays no part.
    Original["units"].push_back({{"file", "H.src"}});
    EXPECT_EQ(Written, Original);
}

TEST_F(ProjectFileTest, NameProblemsAreWarnings) {
    struct Case {
        const char* Text;
        const char* Name;
        int Line;
        const char* Reason;
        const char* WrittenName; // what the file says after a write
    };
    // The fallback name comes from Demo.qpr. A missing name is filled in on a write, but the 5
    // stays as it was although P.Name says Demo.
    const Case Cases[] = {
        {"{\"units\": []}", "Demo", 1, "no \"name\"; the file's base name is used", "\"Demo\""},
        {"{\n\"name\": 5}", "Demo", 2, "\"name\" is not a string; the file's base name is used",
         "5"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        Put(C.Text);
        std::vector<FormatError> Warnings;
        ProjectFile P = ReadProject(File, &Warnings);
        EXPECT_EQ(P.Name, C.Name);
        // One warning and no more: the second text also lacks "units", which is accepted silently
        // as an empty list.
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_EQ(Warnings[0].Line, C.Line);
        EXPECT_EQ(Warnings[0].Reason, C.Reason);
        EXPECT_EQ(nlohmann::ordered_json::parse(FormatProject(P))["name"].dump(), C.WrittenName);
        EXPECT_NO_THROW(ReadProject(File)); // warnings are optional to collect
    }
}

TEST_F(ProjectFileTest, FailedWriteLeavesTheOldFile) {
    Put(Demo);
    ProjectFile P = ReadProject(File);
    P.Path = In("gone/Demo.qpr");
    try {
        WriteProject(P);
        FAIL() << "no error";
    } catch (const FormatError& E) {
        EXPECT_EQ(std::string(E.what()), P.Path + ": cannot write: No such file or directory");
    }
    P.Path = File;
    // With the path valid again, the content is what fails: the byte 0xff is never valid in UTF-8,
    // so the unit name cannot be written as JSON.
    P.Units[0].Unit = "\xff";
    EXPECT_THROW(WriteProject(P), FormatError);
    // Neither failure may have emptied or shortened the project, so it must still match Demo byte
    // for byte.
    EXPECT_EQ(ReadTextFile(File), Demo);
}

} // namespace
