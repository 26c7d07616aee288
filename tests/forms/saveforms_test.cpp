// Forms saved through the workbench's own path (the project opened, the unit
// opened in the designer, changed there, saved) come back as they were read
// but for what changed: the real forms and every form file of the project,
// each line in the file's own line-end style; a form nested deeper than the
// reader once allowed is saved and read back, and the designer refuses an
// addition past what the reader takes.
#include "formsupport.h"

#include "host/core/host.h"
#include "host/formats/textfile.h"
#include "host/workbench/session.h"
#include "tests/common/goneprocess.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace formstest {
namespace {

using wbformats::FormObject;

// The text cut after each line break, so that line ends stay part of the lines.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    for (std::size_t Pos = 0; Pos < Text.size();) {
        std::size_t Nl = Text.find('\n', Pos);
        std::size_t End = Nl == std::string::npos ? Text.size() : Nl + 1;
        Result.push_back(Text.substr(Pos, End - Pos));
        Pos = End;
    }
    return Result;
}

std::string Trimmed(const std::string& Line) {
    std::size_t First = Line.find_first_not_of(" \t");
    std::size_t Last = Line.find_last_not_of(" \t\r\n");
    return First == std::string::npos ? std::string() : Line.substr(First, Last - First + 1);
}

std::size_t IndentOf(const std::string& Line) {
    return std::min(Line.find_first_not_of(" \t"), Line.size());
}

// The line of the component's header: "object NAME: TYPE", any keyword.
std::size_t HeaderLine(const std::vector<std::string>& L, const std::string& Name) {
    for (std::size_t I = 0; I < L.size(); ++I) {
        std::string T = Trimmed(L[I]);
        std::size_t Blank = T.find(' ');
        if (Blank != std::string::npos && T.compare(Blank + 1, Name.size() + 1, Name + ":") == 0)
            return I;
    }
    return std::string::npos;
}

// The line of the 'end' that closes the object whose header is at Header, by
// its indentation, as form files are written.
std::size_t EndLine(const std::vector<std::string>& L, std::size_t Header) {
    for (std::size_t I = Header + 1; I < L.size(); ++I)
        if (Trimmed(L[I]) == "end" && IndentOf(L[I]) == IndentOf(L[Header]))
            return I;
    return std::string::npos;
}

std::string LineEndOf(const std::string& Text) {
    std::size_t Nl = Text.find('\n');
    return Nl != std::string::npos && Nl > 0 && Text[Nl - 1] == '\r' ? "\r\n" : "\n";
}

// A project of one unit U whose form file holds Text, opened in a host
// through the workbench's session, the unit open in the designer.
class SavedForm {
public:
    SavedForm(const fs::path& ADir, const std::string& Text) : Dir(ADir), Original(Text) {
        std::ofstream(Dir / "U.qfm", std::ios::binary) << Text;
        FormObject Read = wbformats::ParseForm(Text, "U.qfm");
        WriteProject(Dir, Read.Name);
        S.OpenProject((Dir / "R.qpr").string());
        Unit = (Dir / "U.src").string();
        EXPECT_TRUE(H.OpenFile(Unit));
        EXPECT_EQ(Reports, std::vector<std::string>());
    }

    hostcore::Component& Form() { return *H.FindUnit(Unit)->Form; }
    hostcore::Component& Named(const std::string& Name) {
        hostcore::Component* C = Form().FindByName(Name);
        EXPECT_NE(C, nullptr) << Name;
        return *C;
    }
    // Saved as File > Save does, and the file's bytes.
    std::string Save() {
        S.SaveForm(Unit);
        return wbformats::ReadTextFile((Dir / "U.qfm").string());
    }

    fs::path Dir;
    std::string Original;
    std::string Unit;
    std::vector<std::string> Reports;
    hostcore::Host H;
    workbench::Session S{H, [this](const std::string& M) { Reports.push_back(M); }};
};

// Every line of Text ends as the file's first line does.
void ExpectLineEnds(const std::string& Text, const std::string& Eol) {
    std::vector<std::string> L = Lines(Text);
    for (std::size_t I = 0; I < L.size(); ++I) {
        if (L[I].back() != '\n')
            continue;
        ASSERT_EQ(L[I].size() >= 2 && L[I][L[I].size() - 2] == '\r', Eol == "\r\n")
            << "line " << I + 1;
    }
}

class RealFormSaveTest : public TempDirTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (GetParam().empty())
            GTEST_SKIP() << "no real forms to test: " << RealFormsDir() << " is absent";
        TempDirTest::SetUp();
        Text = wbformats::ReadTextFile((RealFormsDir() / GetParam()).string());
        Eol = LineEndOf(Text);
        Form.emplace(Dir, Text);
        Original = Lines(Text);
        // A named component deep in the form, and one that holds others.
        for (const Nested& N : HeaderLines(Text)) {
            if (N.Depth == 0 || N.Name.empty())
                continue;
            if (Deepest.empty() || N.Depth > DeepestDepth) {
                Deepest = N.Name;
                DeepestDepth = N.Depth;
            }
            if (Holder.empty() && !Form->Named(N.Name).Children.empty())
                Holder = N.Name;
            if (Holder.empty() && Leaf.empty())
                Leaf = N.Name;
        }
        if (Holder.empty())
            Holder = Leaf;
        ASSERT_FALSE(Deepest.empty());
    }

    std::string Text, Eol;
    std::optional<SavedForm> Form;
    std::vector<std::string> Original;
    std::string Deepest, Holder, Leaf;
    int DeepestDepth = 0;
};

TEST_P(RealFormSaveTest, SavedUnchangedIsTheSameBytes) {
    EXPECT_EQ(Form->Save(), Text);
    // And again, from the form as it was written.
    EXPECT_EQ(Form->Save(), Text);
}

TEST_P(RealFormSaveTest, ARenameChangesItsHeaderLineAlone) {
    const std::string NewName = "Renamed" + std::to_string(DeepestDepth) + "X";
    ASSERT_TRUE(Form->H.DesignerRename(Deepest, NewName));
    std::vector<std::string> Expected = Original;
    std::string& Line = Expected[HeaderLine(Original, Deepest)];
    Line.replace(Line.find(Deepest + ":"), Deepest.size(), NewName);
    const std::string Saved = Form->Save();
    EXPECT_EQ(Lines(Saved), Expected);
    ExpectLineEnds(Saved, Eol);
}

TEST_P(RealFormSaveTest, ADeletionRemovesExactlyItsBlock) {
    std::size_t Header = HeaderLine(Original, Holder);
    std::size_t End = EndLine(Original, Header);
    ASSERT_NE(End, std::string::npos) << Holder;
    Form->H.DesignerDelete(Holder);
    std::vector<std::string> Expected = Original;
    Expected.erase(Expected.begin() + std::ptrdiff_t(Header),
                   Expected.begin() + std::ptrdiff_t(End) + 1);
    EXPECT_EQ(Lines(Form->Save()), Expected);
}

// A copy with handles of its own, as an undone deletion puts a component back.
std::unique_ptr<hostcore::Component> Copy(const hostcore::Component& C) {
    auto Made = std::make_unique<hostcore::Component>(C.Name, C.Type, C.Control, C.Container);
    Made->Properties = C.Properties;
    for (const auto& Child : C.Children)
        Made->Insert(Copy(*Child));
    return Made;
}

TEST_P(RealFormSaveTest, AComponentPutBackAsItWasIsWrittenAsItWasRead) {
    hostcore::Component& Gone = Form->Named(Holder);
    hostcore::Component* Parent = Gone.Parent();
    const int Index = Gone.IndexInParent();
    std::unique_ptr<hostcore::Component> Back = Copy(Gone);
    Form->H.DesignerDelete(Holder);
    Parent->Insert(std::move(Back), Index);
    EXPECT_EQ(Form->Save(), Text);
}

TEST_P(RealFormSaveTest, AnAdditionInsertsOnlyItsBlock) {
    // A non-visual component goes last into the form: before the form's 'end'.
    ASSERT_NE(Form->H.DesignerAdd("TTimer", "AddedTimer1"), nullptr);
    std::vector<std::string> Expected = Original;
    std::size_t FormEnd = Expected.size();
    while (FormEnd-- > 0 && Trimmed(Expected[FormEnd]) != "end") {
    }
    ASSERT_LT(FormEnd, Expected.size());
    const std::string Indent =
        std::string(IndentOf(Original[HeaderLine(Original, HeaderLines(Text)[1].Name)]), ' ');
    Expected.insert(Expected.begin() + std::ptrdiff_t(FormEnd),
                    {Indent + "object AddedTimer1: TTimer" + Eol, Indent + "end" + Eol});
    const std::string Saved = Form->Save();
    EXPECT_EQ(Lines(Saved), Expected);
    ExpectLineEnds(Saved, Eol);
}

TEST_P(RealFormSaveTest, APropertySetChangesOnlyItsLine) {
    // The first component with a value on one line of its own.
    hostcore::Component* Target = nullptr;
    hostcore::Property* Set = nullptr;
    for (hostcore::Component* C : Form->Form().PreOrder()) {
        for (hostcore::Property& P : C->Properties)
            if (!C->Name.empty() && wbformats::IntegerValue(P.Value) &&
                HeaderLine(Original, C->Name) != std::string::npos) {
                Target = C;
                Set = &P;
                break;
            }
        if (Set)
            break;
    }
    ASSERT_NE(Set, nullptr);
    // Its line: the first after the header with the property's name.
    std::size_t Line = HeaderLine(Original, Target->Name) + 1;
    while (Trimmed(Original[Line]).rfind(Set->Name + " = ", 0) != 0)
        ++Line;
    const std::string OldValue = Set->Value;
    Set->Value = "-1234567";
    Target->SetProperty("AddedProperty", "'added'");
    std::vector<std::string> Expected = Original;
    Expected[Line].replace(Expected[Line].find(" = " + OldValue) + 3, OldValue.size(), "-1234567");
    // The added property goes after the component's last property read.
    std::size_t Last = Line;
    for (std::size_t I = Line + 1; I < Original.size(); ++I) {
        std::string T = Trimmed(Original[I]);
        if (T == "end" || T.rfind("object ", 0) == 0 || T.rfind("inherited ", 0) == 0 ||
            T.rfind("inline ", 0) == 0)
            break;
        if (IndentOf(Original[I]) == IndentOf(Original[Line]) && T.find(" = ") != std::string::npos)
            Last = I;
    }
    // Past the value's continuation lines, more deeply indented.
    while (Last + 1 < Original.size() && IndentOf(Original[Last + 1]) > IndentOf(Original[Line]))
        ++Last;
    Expected.insert(Expected.begin() + std::ptrdiff_t(Last) + 1,
                    std::string(IndentOf(Original[Line]), ' ') + "AddedProperty = 'added'" + Eol);
    EXPECT_EQ(Lines(Form->Save()), Expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RealFormSaveTest, testing::ValuesIn(RealFormNames()),
                         RealFormTestName);

// Every form file the project holds (fixtures, the demo) that reads whole.
class ProjectFormSaveTest : public TempDirTest {};

// Saves one after another each write what the designer holds by then, into
// the text first read.
TEST_F(ProjectFormSaveTest, EachSaveWritesTheChangesSoFar) {
    SavedForm Form(Dir, "object F: TForm\r\n  object A: TTimer\r\n  end\r\n  object B: TTimer\r\n"
                        "  end\r\nend\r\n");
    ASSERT_TRUE(Form.H.DesignerRename("A", "Alpha"));
    EXPECT_EQ(Form.Save(), "object F: TForm\r\n  object Alpha: TTimer\r\n  end\r\n"
                           "  object B: TTimer\r\n  end\r\nend\r\n");
    Form.H.DesignerDelete("B");
    ASSERT_NE(Form.H.DesignerAdd("TTimer", "C"), nullptr);
    EXPECT_EQ(Form.Save(), "object F: TForm\r\n  object Alpha: TTimer\r\n  end\r\n"
                           "  object C: TTimer\r\n  end\r\nend\r\n");
    ASSERT_TRUE(Form.H.DesignerRename("Alpha", "A"));
    EXPECT_EQ(Form.Save(), "object F: TForm\r\n  object A: TTimer\r\n  end\r\n"
                           "  object C: TTimer\r\n  end\r\nend\r\n");
}

TEST_F(ProjectFormSaveTest, EveryFormOfTheProjectSavedUnchangedIsTheSameBytes) {
    int Saved = 0;
    for (const char* Folder : {"tests", "examples"})
        for (const auto& Entry :
             fs::recursive_directory_iterator(fs::path(ARBOLYN_SOURCE_DIR) / Folder)) {
            if (Entry.path().extension() != ".qfm")
                continue;
            const std::string Text = wbformats::ReadTextFile(Entry.path().string());
            try {
                wbformats::ParseForm(Text, Entry.path().string());
            } catch (const wbformats::FormatError&) {
                continue; // a fixture of a fault
            }
            SCOPED_TRACE(Entry.path().string());
            const fs::path Own = Dir / std::to_string(++Saved);
            fs::create_directory(Own);
            SavedForm Form(Own, Text);
            EXPECT_EQ(Form.Save(), Text);
        }
    EXPECT_GT(Saved, 5);
}

// A chain of panels Depth deep below the form, one a line, unindented.
std::string Chain(int Depth) {
    std::string Text = "object DeepForm: TForm\n";
    for (int I = 1; I < Depth; ++I)
        Text += "object P" + std::to_string(I) + ": TPanel\n";
    for (int I = 0; I < Depth; ++I)
        Text += "end\n";
    return Text;
}

class DeepFormSaveTest : public TempDirTest {};

TEST_F(DeepFormSaveTest, DeeperThanTheOldLimitIsSavedAndReadBack) {
    const std::string Text = Chain(20000);
    SavedForm Form(Dir, Text);
    EXPECT_EQ(Form.Save(), Text);
    Form.H.DesignerSelect("P19999");
    ASSERT_NE(Form.H.DesignerAdd("TPanel", "Deeper"), nullptr);
    const std::string Saved = Form.Save();
    std::vector<std::string> L = Lines(Saved);
    // A control's block: its header, its bounds, its end.
    ASSERT_EQ(L.size(), Lines(Text).size() + 6);
    EXPECT_EQ(L[20000], "  object Deeper: TPanel\n");
    EXPECT_EQ(L[20001], "    Left = 8\n");
    EXPECT_EQ(L[20005], "  end\n");
    FormObject Again = wbformats::ParseForm(Saved, "U.qfm");
    int Depth = 1;
    for (const FormObject* O = &Again; !O->Children.empty(); O = &O->Children[0])
        ++Depth;
    EXPECT_EQ(Depth, 20001);
}

TEST_F(DeepFormSaveTest, AnAdditionPastTheReadersLimitIsRefusedWithTheReason) {
    const int Limit = wbformats::MaxFormNesting;
    SavedForm Form(Dir, Chain(Limit));
    // Beside the deepest component there is room.
    Form.H.DesignerSelect("P" + std::to_string(Limit - 2));
    ASSERT_NE(Form.H.DesignerAdd("TPanel", "Beside"), nullptr);
    Form.H.DesignerSelect("P" + std::to_string(Limit - 1));
    try {
        Form.H.DesignerAdd("TPanel", "TooDeep");
        FAIL() << "the addition was taken";
    } catch (const std::runtime_error& E) {
        EXPECT_EQ(std::string(E.what()), "cannot add TooDeep: the form would nest deeper than " +
                                             std::to_string(Limit) +
                                             " levels, more than its file holds");
    }
    EXPECT_EQ(Form.Form().FindByName("TooDeep"), nullptr);
    // What the designer holds is read back whole.
    const std::string Saved = Form.Save();
    EXPECT_NO_THROW(wbformats::ParseForm(Saved, "U.qfm"));
}

// The project opens without reading any unit's files: faults in a unit's
// source and form are reported as the unit opens, and what it holds is read then.
class UnitReadAtOpenTest : public TempDirTest {};

TEST_F(UnitReadAtOpenTest, AUnitsFilesAreReadAsItOpens) {
    std::ofstream(Dir / "R.qpr", std::ios::binary)
        << R"({"name": "R", "units": [{"file": "A.src", "unit": "A", "form": "AForm"},)"
        << R"( {"file": "B.src", "unit": "B", "form": "BForm"}]})";
    std::ofstream(Dir / "A.qfm", std::ios::binary) << "object AForm: TForm\n  Caption = 'x\nend\n";
    std::vector<std::string> Reports;
    hostcore::Host H;
    workbench::Session S(H, [&](const std::string& M) { Reports.push_back(M); });
    S.OpenProject((Dir / "R.qpr").string());
    EXPECT_EQ(Reports, std::vector<std::string>());
    // The forms are named as the project file names them meanwhile.
    EXPECT_EQ(H.FindUnit((Dir / "B.src").string())->Form->Name, "BForm");

    // Written after the project opened, before the unit did: read at its open.
    std::ofstream(Dir / "B.src", std::ios::binary) << "unit B;\n";
    std::ofstream(Dir / "B.qfm", std::ios::binary)
        << "object BForm: TForm\n  object Timer1: TTimer\n  end\nend\n";
    ASSERT_TRUE(H.OpenFile((Dir / "B.src").string()));
    EXPECT_EQ(Reports, std::vector<std::string>());
    EXPECT_EQ(H.FindUnit((Dir / "B.src").string())->Source, "unit B;\n");
    EXPECT_NE(H.FindUnit((Dir / "B.src").string())->Form->FindByName("Timer1"), nullptr);

    ASSERT_TRUE(H.OpenFile((Dir / "A.src").string()));
    const std::string A = (Dir / "A").string();
    EXPECT_EQ(Reports, (std::vector<std::string>{A + ".src: cannot open: No such file or directory",
                                                 A + ".qfm:2: unterminated string"}));
    EXPECT_FALSE(S.CanSaveForm(A + ".src"));

    // Closed and opened again, a unit is not read again: the designer keeps it.
    H.CloseFile((Dir / "B.src").string());
    std::ofstream(Dir / "B.qfm", std::ios::binary) << "object BForm: TForm\nend\n";
    ASSERT_TRUE(H.OpenFile((Dir / "B.src").string()));
    EXPECT_NE(H.FindUnit((Dir / "B.src").string())->Form->FindByName("Timer1"), nullptr);
    EXPECT_EQ(Reports.size(), 2u);
}

// What killed saves left beside the project's forms goes when the project
// opens, found with one listing of the folder: beside a form, and beside the
// target of a form that is a link; other files stay.
TEST_F(UnitReadAtOpenTest, KilledSavesLeftoversBesideFormsAndTheirTargetsGo) {
    const std::string Mark = testcommon::GoneProcess() + "-1-0";
    fs::create_directory(Dir / "elsewhere");
    std::ofstream(Dir / "R.qpr", std::ios::binary)
        << R"({"name": "R", "units": [{"file": "A.src", "unit": "A", "form": "AForm"},)"
        << R"( {"file": "B.src", "unit": "B", "form": "BForm"}]})";
    std::ofstream(Dir / "elsewhere" / "B.qfm", std::ios::binary) << "object BForm: TForm\nend\n";
    fs::create_symlink(Dir / "elsewhere" / "B.qfm", Dir / "B.qfm");
    const std::vector<std::pair<fs::path, bool>> Files = {
        {Dir / ("A.qfm.tmp" + Mark), false}, {Dir / "elsewhere" / ("B.qfm.tmp" + Mark), false},
        {Dir / ("R.qpr.tmp" + Mark), false}, {Dir / ("A.src.tmp" + Mark), true},
        {Dir / ("C.qfm.tmp" + Mark), true},
    };
    for (const auto& [File, Stays] : Files)
        std::ofstream(File, std::ios::binary) << "x";
    hostcore::Host H;
    workbench::Session S(H, [](const std::string&) {});
    S.OpenProject((Dir / "R.qpr").string());
    for (const auto& [File, Stays] : Files)
        EXPECT_EQ(fs::exists(File), Stays) << File;
}

} // namespace
} // namespace formstest
