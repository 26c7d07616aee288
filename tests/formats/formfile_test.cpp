// The form file format: round trips, the model read, errors, deep nesting.
#include "host/formats/formfile.h"
#include "host/formats/textfile.h"
#include "tests/common/formcompare.h"
#include "tests/common/tempfolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace wbformats;

namespace {

const char* const Example = R"(object MainForm: TMainForm
  Caption = 'Main window'
  Width = 400
  object Panel1: TPanel
    Left = 8
    object OkButton: TButton
      Caption = 'OK'
    end
  end
  object Timer1: TTimer
  end
end
)";

using testcommon::ExpectSameForm;

// Walks the parsed tree level by level: header words, properties in file order, children in file
// order, and the line each began on. The typed lookups at the end work on the same tree.
TEST(FormFileTest, ReadsTheExampleIntoTheModel) {
    FormObject Form = ParseForm(Example, "Main.qfm");
    EXPECT_EQ(Form.Kind, "object");
    EXPECT_EQ(Form.Name, "MainForm");
    EXPECT_EQ(Form.Type, "TMainForm");
    // The index is kept as text, so a header without brackets gives an empty string and not a
    // number such as 0.
    EXPECT_EQ(Form.Index, "");
    EXPECT_EQ(Form.Line, 1);
    ASSERT_EQ(Form.Properties.size(), 2u);
    EXPECT_EQ(Form.Properties[0].Name, "Caption");
    // A value is the source text with its quotes still on. Turning it into a string or a number is
    // left to StringValue and IntegerProperty.
    EXPECT_EQ(Form.Properties[0].Value, "'Main window'");
    EXPECT_EQ(Form.Properties[0].Line, 2);
    EXPECT_EQ(Form.Properties[1].Value, "400");
    ASSERT_EQ(Form.Children.size(), 2u);
    const FormObject& Panel = Form.Children[0];
    EXPECT_EQ(Panel.Name, "Panel1");
    EXPECT_EQ(Panel.Line, 4);
    ASSERT_EQ(Panel.Children.size(), 1u);
    EXPECT_EQ(Panel.Children[0].Name, "OkButton");
    EXPECT_EQ(Panel.Children[0].Type, "TButton");
    // Lines count from the top of the file and not from the object that holds the property: Panel1
    // opens at 4, OkButton at 6, its Caption is on 7.
    EXPECT_EQ(Panel.Children[0].Properties[0].Line, 7);
    EXPECT_EQ(Form.Children[1].Name, "Timer1");
    EXPECT_TRUE(Form.Children[1].Properties.empty());
    EXPECT_TRUE(Form.Children[1].Children.empty());
    EXPECT_EQ(IntegerProperty(Form, "Width"), 400);
    // Property names are looked up without regard to letter case, here and in FindProperty below.
    EXPECT_EQ(IntegerProperty(Form, "width"), 400);
    EXPECT_EQ(IntegerProperty(Panel, "Left"), 8);
    // A property that is absent and one that is there but holds no integer (Caption, next) both
    // give nullopt, so a caller cannot tell the two apart from this result.
    EXPECT_EQ(IntegerProperty(Panel, "Top"), std::nullopt);
    EXPECT_EQ(IntegerProperty(Form, "Caption"), std::nullopt);
    EXPECT_EQ(StringValue(FindProperty(Form, "caption")->Value), "Main window");
}

// A row for two tables. In RoundTrips the Text is both the input and the exact output expected; in
// OtherLayouts it is the input alone, and the output is only compared with itself.
struct RoundTrip {
    const char* What;
    const char* Text;
};

// Files in the canonical layout: written back byte for byte.
const RoundTrip RoundTrips[] = {
    {"the example", Example},
    {"numbers", "object A: TA\n  Left = -8\n  Top = +3\n  Tag = $7FFF\n  Ratio = 1.5\n"
                "  Big = 1.5E+10\n  Small = 2e-3\nend\n"},
    {"identifiers", "object A: TA\n  Color = clBtnFace\n  Visible = False\n"
                    "  PopupMenu = Form1.Popup1\n  Font.Name = Tahoma\nend\n"},
    {"strings", "object A: TA\n  Caption = 'it''s'\n  Empty = ''\n  Lines = 'a'#13#10'b'\n"
                "  Hex = #$41'x'#9\n  Utf8 = 'Grüße'\nend\n"},
    {"'+' at the end of a line",
     "object A: TA\n  Hint = 'first part ' +\n    'second part'\nend\n"},
    {"'+' at the start of the next line",
     "object A: TA\n  Hint = 'first part '\n    + 'second part'\n    + #13#10\nend\n"},
    {"'+' on one line", "object A: TA\n  Hint = 'a' + 'b'\nend\n"},
    {"sets", "object A: TA\n  Anchors = [akLeft, akTop]\n  Style = []\n  Bytes = [0, 1, 2]\nend\n"},
    {"one-line list", "object A: TA\n  Widths = (10 20 30)\n  None = ()\nend\n"},
    {"multi-line list closing on the last item's line",
     "object A: TA\n  Items.Strings = (\n    'one'\n    'two')\nend\n"},
    {"multi-line list closing on its own line",
     "object A: TA\n  Items.Strings = (\n    'one'\n    'two'\n  )\nend\n"},
    {"nested list", "object A: TA\n  Data = (1 (2 3) ('x' y))\nend\n"},
    {"collection closing on the last item's line",
     "object S: TStatusBar\n  Panels = <\n    item\n      Width = 50\n    end\n    item\n"
     "      Text = 'Ready'\n      Alignment = taCenter\n    end>\nend\n"},
    {"collection closing on its own line",
     "object S: TStatusBar\n  Panels = <\n    item\n      Width = 50\n    end\n  >\nend\n"},
    {"empty collection and empty item",
     "object S: TStatusBar\n  Panels = <>\n  Columns = <\n    item\n    end>\nend\n"},
    {"nested collection",
     "object G: TGrid\n  Bands = <\n    item\n      Columns = <\n        item\n"
     "          Caption = 'c'\n        end>\n      Width = 3\n    end>\nend\n"},
    {"binary data on one line", "object I: TImage\n  Picture.Data = {0A0B0C}\nend\n"},
    {"binary data over lines",
     "object I: TImage\n  Picture.Data = {\n    0954506963747572650000\n    FFD8FFE0}\nend\n"},
    {"empty binary data", "object I: TImage\n  Picture.Data = {}\nend\n"},
    {"empty names",
     "object TMainForm\n  object TTimer\n  end\n  object Named: TPanel\n  end\nend\n"},
    {"index", "inherited Form2: TForm2\n  object Button1: TButton [0]\n  end\n"
              "  object Button2: TButton [1]\n  end\nend\n"},
    {"inherited and inline", "inherited Form2: TForm2\n  inline Frame1: TFrame1\n"
                             "    inherited Label1: TLabel\n      Caption = 'x'\n    end\n  end\n"
                             "end\n"},
    {"keywords as property names", "object A: TA\n  End = 1\n  Object = 2\n  Item = 3\nend\n"},
    {"properties after children come first",
     "object A: TA\n  Left = 1\n  object B: TB\n  end\nend\n"},
};

// Parsing and writing with no change between must give the input back to the last byte. The
// spellings that mean the same ($7FFF, +3, a list closing on its own line or not) therefore have
// to survive the model.
TEST(FormFileTest, CanonicalFilesRoundTripByteForByte) {
    for (const RoundTrip& C : RoundTrips) {
        SCOPED_TRACE(C.What);
        FormObject Form = ParseForm(C.Text, "Main.qfm");
        EXPECT_EQ(WriteForm(Form), C.Text);
    }
}

// One property's value as the model must hold it: line ends turned into a single \n and the
// indentation of the property's own line taken off the lines that follow.
struct ValueCase {
    const char* What;
    const char* Text;  // the whole form
    const char* Value; // of its first property
};

// In the first row L sits at four spaces and its items at six, so two spaces are left before each
// item. In the less indented row L is at four and the next line at two: the removal stops at zero
// and gives "(1\n2)". Blanks and a CR after the last character of a value are dropped, while line
// breaks inside it stay.
const ValueCase ValueCases[] = {
    {"continuation lines lose the property's indentation",
     "object A: TA\n  object B: TB\n    L = (\n      'one'\n      'two')\n  end\nend\n",
     "(\n  'one'\n  'two')"},
    {"'+' at the end", "object A: TA\n  H = 'a' +\n    'b'\nend\n", "'a' +\n  'b'"},
    {"'+' at the start", "object A: TA\n  H = 'a'\n    +'b'\nend\n", "'a'\n  +'b'"},
    {"trailing blanks and CR after the value are not part of it",
     "object A: TA\r\n  H = 12  \r\nend\r\n", "12"},
    {"CRLF inside a value", "object A: TA\r\n  L = (\r\n    1\r\n    2)\r\nend\r\n",
     "(\n  1\n  2)"},
    {"a value on the next line", "object A: TA\n  L =\n    5\nend\n", "5"},
    {"less indented continuation", "object A: TA\n    L = (1\n  2)\nend\n", "(1\n2)"},
    {"collection kept whole", "object A: TA\n  P = <\n    item\n      W = 1\n    end>\nend\n",
     "<\n  item\n    W = 1\n  end>"},
};

TEST(FormFileTest, ValuesKeepTheirSourceText) {
    for (const ValueCase& C : ValueCases) {
        SCOPED_TRACE(C.What);
        FormObject Form = ParseForm(C.Text, "Main.qfm");
        // The property under test belongs to the outer object, or to its first child when the
        // outer one has no properties, as in the first row. With neither, at(0) throws and the
        // test fails there, instead of reading past an empty vector.
        const FormObject* Owner = Form.Properties.empty() ? &Form.Children.at(0) : &Form;
        ASSERT_FALSE(Owner->Properties.empty());
        EXPECT_EQ(Owner->Properties[0].Value, C.Value);
    }
}

// Files in other layouts: writing gives the same parse, and the canonical text
// is stable from then on.
const RoundTrip OtherLayouts[] = {
    {"CRLF, tabs and blank lines",
     "\r\nobject A: TA\r\n\tLeft = 1\r\n\r\n\tobject B: TB\r\n\t\tL = (\r\n\t\t\t1\r\n\t\t\t2)\r\n"
     "\tend\r\nend\r\n\r\n"},
    {"keywords in other letter case", "OBJECT A: TA\n  Inherited B: TB\n  END\nEnd"},
    {"spacing in the header", "object   A:TA[ 2 ]\n  object B :  TB\n  end\nend\n"},
    {"odd indentation", "object A: TA\nLeft=1\n        Top   =   2\n   Items = <\n item\n"
                        "W = 1\n end\n        >\nend\n"},
    {"two properties on a line", "object A: TA\n  Left = 1 Top = 2\nend\n"},
    {"a list's items spread out", "object A: TA\n  L = ( 'a'\n\n  'b' +\n'c'  )\nend\n"},
    {"no line ending at the end", "object A: TA\nend"},
    {"CR CR LF line ends",
     "object A: TA\r\r\n  L = (\r\r\n    1\r\r\n    2)\r\r\n  B = {\r\r\n    0A\r\r\n  }\r\r\n"
     "  S = 'a' +\r\r\n    'b'\r\r\nend\r\r\n"},
    {"CRs alone inside values", "object A: TA\r  L = ( 1\r2\r\r\n\r\n  3 )\rend\r"},
};

// Here the text written may differ from the text read. What must hold is that it parses to the
// same tree, and that writing that second tree changes nothing more.
TEST(FormFileTest, OtherLayoutsKeepTheirParse) {
    for (const RoundTrip& C : OtherLayouts) {
        SCOPED_TRACE(C.What);
        FormObject Form = ParseForm(C.Text, "Main.qfm");
        std::string Written = WriteForm(Form);
        FormObject Again = ParseForm(Written, "Main.qfm");
        ExpectSameForm(Form, Again);
        // Compared with the first writing and not with C.Text: one pass has to reach a form that
        // further passes leave alone, or a file would change each time it is saved.
        EXPECT_EQ(WriteForm(Again), Written);
    }
}

// A change to a form read from its text is written into that text: what did
// not change keeps its bytes, and every line written takes the text's line end.
struct EditCase {
    // What names the row in a failure; the other members run in the order the test uses them:
    // parse Text, let Edit change the tree, compare the whole output with Expected.
    const char* What;
    const char* Text;
    // Gets the tree alone and has no access to the text, so the writer has to find out by itself
    // what changed since the parse.
    std::function<void(FormObject&)> Edit;
    const char* Expected;
};

// Builds an object as code does, without any source text behind it. Index and Line are not set
// here; a test that needs an index fills it in afterwards.
FormObject Added(const std::string& Name, const std::string& Type,
                 std::vector<FormProperty> Properties = {}) {
    FormObject O;
    O.Kind = "object";
    O.Name = Name;
    O.Type = Type;
    O.Properties = std::move(Properties);
    return O;
}

// Most rows carry some uneven spacing or a CRLF on purpose, as bytes that a rewrite of the whole
// form would lose. In the rename row only B turns into Bee, while the double spaces, the " :  "
// and "[2]" stay. In the value row the blanks after 1 are still there after 15. Where the file
// indents with a tab, the added object gets a tab as well, and a file that ends without a line end
// still does so after the addition.
const EditCase EditCases[] = {
    {"a rename replaces the name's word alone",
     "object A: TA\r\n  object  B :  TB  [2]\r\n  end\r\nend\r\n",
     [](FormObject& F) { F.Children[0].Name = "Bee"; },
     "object A: TA\r\n  object  Bee :  TB  [2]\r\n  end\r\nend\r\n"},
    {"a name given to a component without one", "object A: TA\n  inherited TTimer\n  end\nend\n",
     [](FormObject& F) { F.Children[0].Name = "Timer1"; },
     "object A: TA\n  inherited Timer1: TTimer\n  end\nend\n"},
    {"a deletion takes the block and nothing else",
     "object A: TA\n  object B: TB\n    Left = 1\n  end\n  object C: TC\n  end\nend\n",
     [](FormObject& F) { F.Children.erase(F.Children.begin()); },
     "object A: TA\n  object C: TC\n  end\nend\n"},
    {"a deletion among properties that follow children",
     "object A: TA\n  object B: TB\n  end\n  Left = 1\nend\n",
     [](FormObject& F) { F.Children.clear(); }, "object A: TA\n  Left = 1\nend\n"},
    {"an addition in a CRLF file is written with CRLF",
     "object A: TA\r\n  Left = 1\r\n  object B: TB\r\n  end\r\nend\r\n",
     [](FormObject& F) {
         // The first two entries are the property's name and value, written out as "Top = 2". No
         // indentation or line end is given: the writer puts four spaces before it, one level
         // below C, and \r\n after it as in the rest of the file.
         F.Children.push_back(Added("C", "TC", {{"Top", "2", 0, {}}}));
         // back() is C, the object just added. D goes into C's own list, so the reference stays
         // valid; another push into F.Children could move C elsewhere.
         F.Children.back().Children.push_back(Added("D", "TD"));
     },
     "object A: TA\r\n  Left = 1\r\n  object B: TB\r\n  end\r\n  object C: TC\r\n    Top = 2\r\n"
     "    object D: TD\r\n    end\r\n  end\r\nend\r\n"},
    {"an addition before the first child read goes before it, after the properties",
     "object A: TA\n\tLeft = 1\n\tobject B: TB\n\tend\nend\n",
     [](FormObject& F) { F.Children.insert(F.Children.begin(), Added("N", "TN")); },
     "object A: TA\n\tLeft = 1\n\tobject N: TN\n\tend\n\tobject B: TB\n\tend\nend\n"},
    {"an addition into an empty object", "object A: TA\nend",
     [](FormObject& F) { F.Children.push_back(Added("N", "TN")); },
     "object A: TA\n  object N: TN\n  end\nend"},
    {"a value set replaces the value alone",
     "object A: TA\r\n  Left  =  1  \r\n  Top = 2\r\nend\r\n",
     [](FormObject& F) { F.Properties[0].Value = "15"; },
     "object A: TA\r\n  Left  =  15  \r\n  Top = 2\r\nend\r\n"},
    {"a value over lines is written at its property's indentation",
     "object A: TA\r\n  object B: TB\r\n    L = (\r\n      'a'\r\n      'b')\r\n  end\r\nend\r\n",
     [](FormObject& F) { F.Children[0].Properties[0].Value = "(\n  'c'\n\n  'd')"; },
     "object A: TA\r\n  object B: TB\r\n    L = (\r\n      'c'\r\n\r\n      'd')\r\n  "
     "end\r\nend\r\n"},
    {"a property added goes after the last one read",
     "object A: TA\n  Left = 1\n  object B: TB\n  end\nend\n",
     [](FormObject& F) { SetProperty(F, "Caption", "'x'"); },
     "object A: TA\n  Left = 1\n  Caption = 'x'\n  object B: TB\n  end\nend\n"},
    {"a property gone takes its line", "object A: TA\n  Left = 1\n  Top = 2\nend\n",
     [](FormObject& F) { F.Properties.erase(F.Properties.begin()); },
     "object A: TA\n  Top = 2\nend\n"},
    {"a type changed rewrites the header's words", "object A: TA\n  object B: TB [1] \nend\nend\n",
     [](FormObject& F) { F.Children[0].Type = "TC"; },
     "object A: TA\n  object B: TC [1] \nend\nend\n"},
};

// Two checks for each row: the exact bytes, which catch a change outside the edited spot, and a
// second parse, which catches output that looks right but reads back as another tree.
TEST(FormFileTest, ChangesAreWrittenIntoTheTextRead) {
    for (const EditCase& C : EditCases) {
        SCOPED_TRACE(C.What);
        FormObject Form = ParseForm(C.Text, "Main.qfm");
        // Has to come between the parse and the write, since the writer compares the tree with the
        // text it was read from.
        C.Edit(Form);
        const std::string Written = WriteForm(Form);
        EXPECT_EQ(Written, C.Expected);
        // What was written reads back as the changed tree.
        ExpectSameForm(Form, ParseForm(Written, "Main.qfm"));
    }
}

// With no source text to keep, the layout comes from the writer alone. The value's second line has
// two spaces of its own and gets two more from its property's level, so "1)" lands at four: the
// reverse of what parsing takes off.
TEST(FormFileTest, AFormWithoutTextIsWrittenTwoSpacesALevel) {
    FormObject Form = Added("A", "TA", {{"L", "(\n  1)", 0, {}}});
    Form.Kind = "inherited";
    // An empty name leaves out the colon as well: the header becomes "object TB [3]" and not
    // "object : TB [3]".
    Form.Children.push_back(Added("", "TB"));
    Form.Children[0].Index = "3";
    EXPECT_EQ(WriteForm(Form), "inherited A: TA\n  L = (\n    1)\n  object TB [3]\n  end\nend\n");
    // A chain of any depth is written in linear size: the indentation stops growing.
    FormObject Deep = Added("D0", "TPanel");
    // Leaf points at the innermost object so far. Each Children list gets just one element, so no
    // list grows after a pointer into it was taken and the pointers stay good.
    FormObject* Leaf = &Deep;
    // Starts at 1 because Deep itself is D0, which makes 1000 objects in all.
    for (int I = 1; I < 1000; ++I)
        Leaf = &Leaf->Children.emplace_back(Added("D" + std::to_string(I), "TPanel"));
    const std::string Written = WriteForm(Deep);
    // 1000 objects with a header and an "end" each make 2000 lines. The bound allows 200 bytes of
    // indentation and 20 of text for each, as "object D999: TPanel" with its line end is 20 bytes:
    // 440,000 in all. Two more spaces at each level without a stop would take about two million
    // bytes for indentation alone.
    EXPECT_LT(Written.size(), 1000u * 2 * (200 + 20));
    // The deep levels share one indentation, yet the tree reads back the same, because nesting
    // comes from the header and "end" words and not from the spaces.
    ExpectSameForm(Deep, ParseForm(Written, "Deep.qfm"));
}

TEST(FormFileTest, ContinuationLinesLoseTheIndentOfTheirPropertysLine) {
    // C starts on the line where B's binary data closes: that line's indent counts.
    FormObject Form = ParseForm(
        "object A: TA\n  B = {\n 0A\n    } C = (\n      1)\n  D = 1 E = (\n     2)\nend\n",
        "Main.qfm");
    // B, C, D and E: a property may start on the line where the one before it ends, twice in this
    // text.
    ASSERT_EQ(Form.Properties.size(), 4u);
    EXPECT_EQ(Form.Properties[1].Value, "(\n  1)");
    // E shares a line with D, and that line is indented by two. The next line has five spaces, so
    // three are left. Measuring from the column of E itself would leave none.
    EXPECT_EQ(Form.Properties[3].Value, "(\n   2)");
}

TEST(FormFileTest, HeadersOfEveryShape) {
    FormObject Form =
        ParseForm("inherited Form2: TForm2\n  inline Frame1: TFrame1 [3]\n  end\n  object TTimer\n"
                  "  end\nend\n",
                  "F.qfm");
    EXPECT_EQ(Form.Kind, "inherited");
    ASSERT_EQ(Form.Children.size(), 2u);
    EXPECT_EQ(Form.Children[0].Kind, "inline");
    EXPECT_EQ(Form.Children[0].Name, "Frame1");
    EXPECT_EQ(Form.Children[0].Type, "TFrame1");
    // The brackets belong to the header's layout; the model holds only what is between them.
    EXPECT_EQ(Form.Children[0].Index, "3");
    // A header with a single word after the keyword gives a type, not a name. Code that looks
    // components up by name has to expect empty names.
    EXPECT_EQ(Form.Children[1].Name, "");
    EXPECT_EQ(Form.Children[1].Type, "TTimer");
}

// Guards against a fixed-size buffer or a length limit in the reader or the writer. One name is a
// realistic 61 characters, the other 5000, and both must come back whole.
TEST(FormFileTest, NamesOfAnyLengthAreReadAndWrittenWhole) {
    // Real forms have menu items named after their whole path through the menus.
    const std::string Long = "mnuToolsOptionsEditorColorsHighlightersRestoreTheDefaultsNow1";
    const std::string Longer(5000, 'N');
    for (const std::string& Name : {Long, Longer}) {
        SCOPED_TRACE(Name.size());
        // Laid out with two spaces a level and \n line ends, so that the writer can be held to the
        // same bytes further down.
        const std::string Text = "object MainForm: TMainForm\n  object " + Name +
                                 ": TMenuItem\n    Caption = 'x'\n  end\nend\n";
        FormObject Form = ParseForm(Text, "Main.qfm");
        ASSERT_EQ(Form.Children.size(), 1u);
        EXPECT_EQ(Form.Children[0].Name, Name);
        EXPECT_EQ(Form.Children[0].Type, "TMenuItem");
        EXPECT_EQ(WriteForm(Form), Text);
    }
    // A rename to a long name is written and read back as it is.
    FormObject Form = ParseForm(Example, "Main.qfm");
    // Changes the name in the model only. The writer then has to fit a much longer word into the
    // place where "Panel1" stood, and the second parse shows that the text around it is still
    // intact.
    Form.Children[0].Name = Long;
    FormObject Again = ParseForm(WriteForm(Form), "Main.qfm");
    EXPECT_EQ(Again.Children[0].Name, Long);
    ExpectSameForm(Form, Again);
}

// A collection is one property with its whole text as the value, so its items add no children. The
// item's "object = 1" is the trap: a property that is called like a keyword must not open an
// object, and the real object X after the collection must still be found.
TEST(FormFileTest, CollectionItemsAreNotComponents) {
    FormObject Form = ParseForm("object S: TStatusBar\n  Panels = <\n    item\n      object = 1\n"
                                "    end>\n  object X: TX\n  end\nend\n",
                                "S.qfm");
    ASSERT_EQ(Form.Properties.size(), 1u);
    EXPECT_EQ(Form.Properties[0].Name, "Panels");
    ASSERT_EQ(Form.Children.size(), 1u);
    EXPECT_EQ(Form.Children[0].Name, "X");
}

// Message is the full text of the exception: file, line and reason, as "Main.qfm:2: unterminated
// string".
struct ErrorCase {
    const char* What;
    const char* Text;
    const char* Message;
};

const ErrorCase ErrorCases[] = {
    {"empty file", "", "Main.qfm:1: unexpected end of file, 'object' expected"},
    {"no header", "Caption = 'x'\n", "Main.qfm:1: expected 'object', 'inherited' or 'inline'"},
    {"header without a type", "object\n",
     "Main.qfm:1: expected a component name or type after "
     "'object'"},
    {"name without a type", "object A:\nend\n", "Main.qfm:1: expected a type after ':'"},
    {"bad index", "object A: TA [x]\nend\n", "Main.qfm:1: expected an index after '['"},
    {"unclosed index", "object A: TA [1\nend\n", "Main.qfm:1: expected ']' after the index"},
    {"truncated",
     "object MainForm: TMainForm\n  Width = 400\n  object Panel1: TPanel\n"
     "    Left = 8\n",
     "Main.qfm:5: unexpected end of file, 'end' expected for object Panel1 opened at line 3"},
    {"truncated, unnamed", "object TForm\n",
     "Main.qfm:2: unexpected end of file, 'end' expected for object TForm opened at line 1"},
    {"truncated after a property name", "object A: TA\n  Left",
     "Main.qfm:2: expected '=' after Left"},
    {"truncated after '='", "object A: TA\n  Left =\n",
     "Main.qfm:3: unexpected end of file, value expected for Left"},
    {"missing '='", "object A: TA\n  Left 8\nend\n", "Main.qfm:2: expected '=' after Left"},
    {"stray text", "object A: TA\n  = 8\nend\n",
     "Main.qfm:2: expected 'end', a property or an object, found '='"},
    {"text after the form", "object A: TA\nend\nend\n",
     "Main.qfm:3: unexpected text after the final 'end'"},
    {"bad property name", "object A: TA\n  Font..Name = 1\nend\n",
     "Main.qfm:2: invalid property name 'Font..Name'"},
    {"unknown value", "object A: TA\n  Left = @8\nend\n", "Main.qfm:2: unknown value '@'"},
    {"unknown value after a list", "object A: TA\n  L = (1 ;)\nend\n",
     "Main.qfm:2: unknown value ';'"},
    {"number running into letters", "object A: TA\n  Left = 12ab\nend\n",
     "Main.qfm:2: unknown value '12ab'"},
    {"unterminated string", "object A: TA\n\n\n\n\n\n  Caption = 'abc\nend\n",
     "Main.qfm:7: unterminated string"},
    {"unterminated string at the end of the file", "object A: TA\n  Caption = 'abc",
     "Main.qfm:2: unterminated string"},
    {"'#' without a code", "object A: TA\n  Caption = 'a'#\nend\n",
     "Main.qfm:2: expected a character code after '#'"},
    {"'+' without a string", "object A: TA\n  Caption = 'a' +\n  Left = 1\nend\n",
     "Main.qfm:3: expected a string after '+'"},
    {"unclosed list", "object A: TA\n  L = (\n    1\n",
     "Main.qfm:4: unexpected end of file, ')' expected for the list opened at line 2"},
    {"list swallowing the end", "object A: TA\n  L = (1\nend\n",
     "Main.qfm:4: unexpected end of file, ')' expected for the list opened at line 2"},
    {"unclosed collection", "object A: TA\n  P = <\n    item\n    end\n",
     "Main.qfm:5: unexpected end of file, '>' expected for the collection opened at line 2"},
    {"unclosed collection item", "object A: TA\n  P = <\n    item\n      W = 1\n",
     "Main.qfm:5: unexpected end of file, 'end' expected for the collection item opened at "
     "line 3"},
    {"no item in a collection", "object A: TA\n  P = <\n    W = 1\n  >\nend\n",
     "Main.qfm:3: expected 'item' or '>' in collection, found 'W'"},
    {"object in a collection item", "object A: TA\n  P = <\n    item\n      object B: TB\n",
     "Main.qfm:4: a collection item holds no objects"},
    {"bad text in a collection item", "object A: TA\n  P = <\n    item\n      ( = 1\n",
     "Main.qfm:4: expected 'end' or a property in collection item, found '('"},
    {"unclosed set", "object A: TA\n  S = [a, b\nend\n",
     "Main.qfm:3: expected ',' or ']' in set, found 'end'"},
    {"set at the end of the file", "object A: TA\n  S = [a,",
     "Main.qfm:2: unexpected end of file, ']' expected for the set opened at line 2"},
    {"bad set element", "object A: TA\n  S = [a, 'b']\nend\n",
     "Main.qfm:2: expected a set element, found ''b''"},
    {"unclosed binary", "object A: TA\n  D = {\n   0A0B\nend\n",
     "Main.qfm:4: invalid character 'n' in binary data"},
    {"binary at the end of the file", "object A: TA\n  D = {\n   0A0B\n",
     "Main.qfm:2: unexpected end of file, '}' expected for the binary data opened at line 2"},
    {"odd binary", "object A: TA\n  D = {0A0}\nend\n",
     "Main.qfm:2: odd number of hex digits in binary data"},
    {"'end>' on an object", "object A: TA\nend>\n",
     "Main.qfm:2: unexpected text after the final 'end'"},
    {"dotted component name", "object A: TA\n  object B.C: TB\n  end\nend\n",
     "Main.qfm:2: invalid component name 'B.C'"},
    {"long dotted component name",
     "object A: TA\n  object Long.NameOfAMenuItemThatGoesOnAndOnAndOnAndOn: TB\n  end\nend\n",
     "Main.qfm:2: invalid component name 'Long.NameOfAMenuItemThatGoesOnAndOnAndOn...'"},
};

TEST(FormFileTest, ErrorsNameFileLineAndFault) {
    for (const ErrorCase& C : ErrorCases) {
        SCOPED_TRACE(C.What);
        try {
            ParseForm(C.Text, "Main.qfm");
            // ADD_FAILURE lets the loop go on to the other rows, where FAIL would leave the test
            // at the first text that parses by mistake.
            ADD_FAILURE() << "no error";
        } catch (const FormatError& E) {
            EXPECT_EQ(std::string(E.what()), C.Message);
            // File and Line are also there as members, so a caller can go to the place without
            // taking the message apart.
            EXPECT_EQ(E.File, "Main.qfm");
            EXPECT_GT(E.Line, 0);
        }
    }
}

// Depth objects one in another, each with a Left; the innermost also gets Inner.
std::string NestedObjects(int Depth, const std::string& Inner = "") {
    std::string Text;
    for (int I = 0; I < Depth; ++I)
        Text += "object C" + std::to_string(I) + ": TPanel\n  Left = " + std::to_string(I) + "\n";
    // Comes after the innermost object's Left and before the first "end", so it belongs to that
    // object.
    Text += Inner;
    for (int I = 0; I < Depth; ++I)
        Text += "end\n";
    return Text;
}

// Objects, lists and collections draw on one shared limit. The texts for lists and collections are
// never closed, so the parser must stop at the limit and not go on to report the end of the file.
TEST(FormFileTest, NestingDeeperThanTheLimitIsRefused) {
    struct DeepCase {
        const char* What;
        std::string Text;
        int Line;
    };
    const DeepCase Cases[] = {
        {"objects", NestedObjects(MaxFormNesting + 10), 2 * MaxFormNesting + 1},
        {"lists", "object A: TA\n  L = " + std::string(MaxFormNesting + 10, '('), 2},
        {"collections",
         [] {
             std::string T = "object A: TA\n  P =";
             for (int I = 0; I < MaxFormNesting + 10; ++I)
                 T += " <\n item\n W =";
             return T;
         }(),
         2 * MaxFormNesting},
        {"a list inside the deepest object", NestedObjects(MaxFormNesting, "  L = (1)\n"),
         2 * MaxFormNesting + 1},
    };
    for (const DeepCase& C : Cases) {
        SCOPED_TRACE(C.What);
        try {
            ParseForm(C.Text, "Deep.qfm");
            ADD_FAILURE() << "no error";
        } catch (const FormatError& E) {
            // Reason is the message without file and line, so the row's line can be checked
            // separately.
            EXPECT_EQ(E.Reason,
                      "nesting deeper than " + std::to_string(MaxFormNesting) + " levels");
            EXPECT_EQ(E.Line, C.Line);
        }
    }
}

// The other side of the limit: exactly MaxFormNesting levels must work in parsing, writing,
// copying and destruction, each of which has to get through the full depth.
TEST(FormFileTest, DeepestAllowedFormIsReadWrittenAndFreed) {
    const std::string Text = NestedObjects(MaxFormNesting);
    std::string Written;
    {
        // Form and its copy live in this inner block, so both deep trees are destroyed before the
        // last checks run. A stack overflow on the way down would end the program here.
        FormObject Form = ParseForm(Text, "Deep.qfm");
        const FormObject* Leaf = &Form;
        // The outer object counts as a level, so the count starts at 1, while the Left values
        // start at 0. That is why the leaf holds MaxFormNesting - 1.
        int Depth = 1;
        while (!Leaf->Children.empty()) {
            Leaf = &Leaf->Children[0];
            ++Depth;
        }
        EXPECT_EQ(Depth, MaxFormNesting);
        EXPECT_EQ(IntegerProperty(*Leaf, "Left"), MaxFormNesting - 1);
        Written = WriteForm(Form);
        // A copy must write the same bytes as the form it came from, so whatever the writer needs
        // to keep the source layout has to be copied along with the tree.
        FormObject Copy = Form;
        EXPECT_EQ(WriteForm(Copy), Written);
    }
    EXPECT_EQ(ParseForm(Written, "Deep.qfm").Children.size(), 1u);
    // NestedObjects puts no indentation in, and none may appear: a form that was read and not
    // changed keeps its layout even where it is not the usual one.
    EXPECT_EQ(Written, Text);
}

// Values have to fit 32 bits. Hex is taken as a bit pattern, so $FFFFFFFF is -1 and nine digits
// are refused; decimal is taken as a signed number, so 2147483648 is already one too many.
TEST(FormFileTest, IntegerValues) {
    struct Case {
        const char* Value;
        std::optional<int> Expected;
    };
    // The lowest value is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign is applied only after the literal has been read.
    const Case Cases[] = {
        {"8", 8},
        {"-8", -8},
        {"+8", 8},
        {"$FF", 255},
        {"$FFFFFFFF", -1},
        {"$123456789", std::nullopt},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"1.5", std::nullopt},
        {"'8'", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"clRed", std::nullopt},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(IntegerValue(C.Value), C.Expected);
    }
}

// Codes after # are UTF-16 units or code points, and the result is UTF-8. #55357#56832 are the two
// halves of U+1F600 and become one four-byte character, whereas a half alone becomes U+FFFD.
// 1114112 is 0x110000, one past the last code point, and is refused. Two strings side by side need
// a + between them; without it the value is no string at all.
TEST(FormFileTest, StringValuesAreDecoded) {
    struct Case {
        const char* Value;
        std::optional<std::string> Expected;
    };
    const Case Cases[] = {
        {"'it''s'", "it's"},
        {"''", ""},
        {"'a'#13#10'b'", "a\r\nb"},
        {"#65#$42", "AB"},
        {"#233", "\xC3\xA9"},
        {"#8364", "\xE2\x82\xAC"},
        {"#55357#56832", "\xF0\x9F\x98\x80"}, // a surrogate pair
        {"#55357'x'", "\xEF\xBF\xBDx"},       // a lone half
        {"'Grüße'", "Grüße"},
        {"'first ' +\n  'second'", "first second"},
        {"'first '\n  + 'second' + #33", "first second!"},
        {"clRed", std::nullopt},
        {"12", std::nullopt},
        {"'a' 'b'", std::nullopt},
        {"'a' +", std::nullopt},
        {"('a')", std::nullopt},
        {"#1114112", std::nullopt},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(StringValue(C.Value), C.Expected);
    }
}

// Follows a text through quoting, decoding and a whole form. The text "#13" must come back as
// three characters and not as a carriage return, and a line break inside a text must not break the
// property's line.
TEST(FormFileTest, QuotedStringsReadBackAsTheirText) {
    const char* const Texts[] = {"",      "plain",   "it's",  "''", "a\r\nb",
                                 "\ttab", "end\x7f", "Grüße", "#13"};
    for (const char* Text : Texts) {
        SCOPED_TRACE(Text);
        std::string Value = QuoteString(Text);
        EXPECT_EQ(StringValue(Value), Text);
        FormObject Form = ParseForm("object A: TA\n  Caption = " + Value + "\nend\n", "Q.qfm");
        // The form's value must equal the quoted text itself, which shows that the parser takes
        // the result of QuoteString as one complete value.
        EXPECT_EQ(Form.Properties.at(0).Value, Value);
    }
    // Traced: a is quoted, CR and LF become #13#10 outside the quotes, then the quotes open again
    // and the apostrophe is doubled.
    EXPECT_EQ(QuoteString("a\r\nit's"), "'a'#13#10'it''s'");
}

// "width" finds the existing Width: its value changes, while its place and its spelling stay.
// Height is not there yet and goes to the end of the properties.
TEST(FormFileTest, SetPropertyReplacesOrAppends) {
    FormObject Form = ParseForm(Example, "Main.qfm");
    SetProperty(Form, "width", "500");
    SetProperty(Form, "Height", "300");
    EXPECT_EQ(IntegerProperty(Form, "Width"), 500);
    EXPECT_EQ(Form.Properties[1].Name, "Width");
    EXPECT_EQ(Form.Properties[2].Name, "Height");
    const std::string Start = "object MainForm: TMainForm\n  Caption = 'Main window'\n"
                              "  Width = 500\n  Height = 300\n  object Panel1: TPanel\n";
    // Only the opening lines are compared. They reach as far as Panel1, which is enough to show
    // that Height is written before the first child.
    EXPECT_EQ(WriteForm(Form).substr(0, Start.size()), Start);
}

// Gives each of these tests a folder of its own in Dir, which lets them count the files left in
// it.
class FormFileOnDiskTest : public testcommon::TempDirTest {
protected:
    FormFileOnDiskTest() : TempDirTest("formfile") {}
};

TEST_F(FormFileOnDiskTest, ReadsAndWritesRealFiles) {
    const std::string Unit = (Dir / "Main.src").string();
    // Works on the name alone, as no Main.src is ever created here. An extension is replaced by
    // .qfm, and a name without one gets it added.
    const std::string Path = FormFileName(Unit);
    EXPECT_EQ(Path, (Dir / "Main.qfm").string());
    EXPECT_EQ(FormFileName("/p/Main"), "/p/Main.qfm");
    std::ofstream(Path, std::ios::binary) << Example;
    FormObject Form = ReadFormFile(Path);
    SetProperty(Form.Children[0], "Left", "16");
    WriteFormFile(Path, Form);
    // The expected file is the example with one value replaced; 8 is the length of the text "Left
    // = 8". Any other byte that differs on disk fails the test.
    std::string Expected = Example;
    Expected.replace(Expected.find("Left = 8"), 8, "Left = 16");
    EXPECT_EQ(ReadTextFile(Path), Expected);
    // Just one entry in the folder: the write left no helper file next to the form.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(FormFileOnDiskTest, ErrorsNameThePath) {
    // The order matters: the file does not exist for the first read, and the same path is filled
    // with a broken form for the second.
    const std::string Path = (Dir / "Bad.qfm").string();
    try {
        ReadFormFile(Path);
        FAIL() << "no error";
    } catch (const FormatError& E) {
        EXPECT_EQ(std::string(E.what()), Path + ": cannot open: No such file or directory");
        EXPECT_EQ(E.Line, 0);
    }
    std::ofstream(Path, std::ios::binary) << "object A: TA\n  Caption = 'x\nend\n";
    try {
        ReadFormFile(Path);
        FAIL() << "no error";
    } catch (const FormatError& E) {
        EXPECT_EQ(std::string(E.what()), Path + ":2: unterminated string");
    }
    // The parent folder is missing, so the write has nowhere to put the file. The form itself
    // parses without error, and the message must name the path given to WriteFormFile, not the
    // "Main.qfm" used in parsing.
    const std::string Gone = (Dir / "gone" / "Main.qfm").string();
    try {
        WriteFormFile(Gone, ParseForm(Example, "Main.qfm"));
        FAIL() << "no error";
    } catch (const FormatError& E) {
        EXPECT_EQ(std::string(E.what()), Gone + ": cannot write: No such file or directory");
    }
}

} // namespace
