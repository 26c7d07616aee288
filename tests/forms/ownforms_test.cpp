// Small forms of the shapes that real forms showed faults with: a node
// sixteen levels down in the designed 232-pixel window, and names longer than
// forty characters.
#include "formsupport.h"

#include "host/core/host.h"
#include "host/formats/textfile.h"
#include "host/workbench/formcomponents.h"

#include <algorithm>
#include <fstream>

namespace formstest {
namespace {

using wbformats::FormObject;

// Matches the whole line, so an expected tree line must carry its exact indentation, its bracket
// mark and any " <" at its end.
bool Has(const ScriptRun& R, const std::string& Line) {
    return std::find(R.Lines.begin(), R.Lines.end(), Line) != R.Lines.end();
}

// Streamed into the assertions, so that a failure shows all the run printed: standard output line
// by line, then standard error.
std::string Report(const ScriptRun& R) {
    std::string All;
    for (const std::string& Line : R.Lines)
        All += Line + "\n";
    return All + R.Errors;
}

class DeepNodeTest : public TempDirTest {};

// Panels fifteen deep, a button in the last: the button's node is sixteen
// levels below the form's, nineteen below the tree's root.
TEST_F(DeepNodeTest, IsReachableInTheDesignedWindow) {
    constexpr int Depth = 16;
    std::string Form = "object DeepForm: TDeepForm\n", Ends;
    // Headers are appended from the outside in, while each 'end' is put before the earlier ones,
    // so that the innermost panel closes first: Level1 stands at 2 blanks, Level15 at 30, and the
    // button at 32.
    for (int I = 1; I < Depth; ++I) {
        Form += std::string(std::size_t(I) * 2, ' ') + "object Level" + std::to_string(I) +
                ": TPanel\n";
        Ends = std::string(std::size_t(I) * 2, ' ') + "end\n" + Ends;
    }
    Form += std::string(Depth * 2, ' ') + "object Deepest: TButton\n" +
            std::string(Depth * 2, ' ') + "end\n" + Ends + "end\n";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the workbench starts.
    std::ofstream(Dir / "U.qfm", std::ios::binary) << Form;
    WriteProject(Dir, "DeepForm");

    std::string Path = "R/U/DeepForm";
    std::string Script = "open R.qpr\nmenu ViewArbolynItem\nwindow\nexpand R/U\nanswer yes\n"
                         "expand " +
                         Path + "\n";
    // Each parent is expanded before its child. After the loop Path names Level15, which the steps
    // below collapse, expand and select from.
    for (int I = 1; I < Depth; ++I) {
        Path += "/Level" + std::to_string(I);
        Script += "expand " + Path + "\n";
    }
    // Closed and opened again at the far end, then the deepest label clicked
    // and its context menu opened there.
    Script += "collapse " + Path + "\nexpand " + Path + "\nselect " + Path +
              "/Deepest\nstatus\npopup\ntree\n";
    ScriptRun R = RunWorkbench(Dir, Script);
    ASSERT_EQ(R.Status, 0) << Report(R);
    EXPECT_TRUE(Has(R, "window: exists=1 visible=1 state=0 left=193 top=108 width=232 height=301"))
        << Report(R);
    EXPECT_TRUE(Has(R, "status: TButton")) << Report(R);
    // Any line with this prefix will do: the test asks that a menu came up, not what it holds.
    EXPECT_TRUE(std::any_of(R.Lines.begin(), R.Lines.end(), [](const std::string& Line) {
        return Line.starts_with("menu: ");
    })) << Report(R);
    // A tree line is indented two blanks a level, with the form's node at four: Level1 is looked
    // for at 6 blanks and Level15 at 34.
    for (int I = 1; I < Depth; ++I)
        EXPECT_TRUE(
            Has(R, std::string(std::size_t(I + 2) * 2, ' ') + "[-] Level" + std::to_string(I)))
            << "Level" << I << " not expanded\n"
            << Report(R);
    // At 36 blanks, "[ ]" marks a node without children and " <" the selected one.
    EXPECT_TRUE(Has(R, std::string((Depth + 2) * 2, ' ') + "[ ] Deepest <")) << Report(R);
}

class LongNameTest : public TempDirTest {};

// Both names have 61 characters and differ only in the last, so a name cut short anywhere could
// not pass for the other.
const std::string LongName = "mnuToolsOptionsEditorColorsHighlightersRestoreTheDefaultsNow1";
const std::string OtherLongName = "mnuToolsOptionsEditorColorsHighlightersRestoreTheDefaultsNow2";

// The item's name is split over two literals that the compiler joins; it must stay equal to
// LongName, by which the tests find it.
const char* const LongForm = "object MainForm: TMainForm\n"
                             "  object MainMenu1: TMainMenu\n"
                             "    object mnuTools: TMenuItem\n"
                             "      Caption = 'Tools'\n"
                             "      object mnuToolsOptionsEditorColorsHighlightersRestoreTheDefault"
                             "sNow1: TMenuItem\n"
                             "        Caption = 'Restore the defaults'\n"
                             "      end\n"
                             "    end\n"
                             "  end\n"
                             "end\n";

TEST_F(LongNameTest, IsListedSelectedAndRenamedInTheExplorer) {
    std::ofstream(Dir / "U.qfm", std::ios::binary) << LongForm;
    WriteProject(Dir, "MainForm");
    const std::string Menu = "R/U/MainForm/MainMenu1/mnuTools";
    // The status is asked before the rename and the tree printed after it, so one run shows the
    // item under both names.
    ScriptRun R = RunWorkbench(
        Dir, "open R.qpr\nmenu ViewArbolynItem\nexpand R/U\nanswer yes\nexpand R/U/MainForm\n"
             "expand R/U/MainForm/MainMenu1\nexpand " +
                 Menu + "\nselect " + Menu + "/" + LongName + "\nstatus\ndesigner rename " +
                 LongName + " " + OtherLongName + "\ntree\n");
    ASSERT_EQ(R.Status, 0) << Report(R);
    EXPECT_FALSE(std::any_of(R.Lines.begin(), R.Lines.end(), [](const std::string& Line) {
        return Line.find("error") != std::string::npos;
    })) << Report(R);
    EXPECT_TRUE(Has(R, "status: TMenuItem")) << Report(R);
    // The item lies three levels below the form, hence (3 + 2) * 2 = 10 blanks. The " <" expects
    // the selection to outlast the rename.
    EXPECT_TRUE(Has(R, "          [ ] " + OtherLongName + " <")) << Report(R);
}

// The designer accepts the long name; the form saved after it reads back.
TEST_F(LongNameTest, ARenameToALongNameIsSavedAndReadBack) {
    const std::string File = (Dir / "U.qfm").string();
    std::ofstream(File, std::ios::binary) << LongForm;
    FormObject Read = wbformats::ReadFormFile(File);
    hostcore::Host H;
    hostcore::Project P((Dir / "R.qpr").string(), "R");
    const std::string Unit = (Dir / "U.src").string();
    P.AddUnit(Unit, "U", "MainForm", workbench::ToSpec(Read));
    H.OpenProject(std::move(P));
    ASSERT_TRUE(H.OpenFile(Unit));
    // 61 + 200 = 261 characters.
    const std::string Longest = OtherLongName + std::string(200, 'x');
    ASSERT_TRUE(H.DesignerRename(LongName, Longest));

    // Written back from the designer's tree, as the workbench saves a form.
    std::function<FormObject(const hostcore::Component&, const FormObject&)> Back =
        [&](const hostcore::Component& C, const FormObject& Was) {
            // Kind comes from the form as read, name, type and properties from the designer. The
            // lambda calls itself through Back, which is why that is a std::function and not auto.
            FormObject O;
            O.Kind = Was.Kind;
            O.Name = C.Name;
            O.Type = C.Type;
            for (const hostcore::Property& Each : C.Properties)
                O.Properties.push_back({Each.Name, Each.Value, 0, {}});
            // Children are paired by index, which holds only while both trees have the same shape:
            // a rename keeps it, but an added or removed component would not.
            for (std::size_t I = 0; I < C.Children.size(); ++I)
                O.Children.push_back(Back(*C.Children[I], Was.Children[I]));
            return O;
        };
    // Done before CloseProject, as the tree is reached through the open project's unit.
    wbformats::WriteFormFile(File, Back(*H.FindUnit(Unit)->Form, Read));
    H.CloseProject();
    FormObject Again = wbformats::ReadFormFile(File);
    // Asserted first because the lines below index this item: MainMenu1, then mnuTools, then its
    // only child.
    ASSERT_EQ(Again.Children[0].Children[0].Children.size(), 1u);
    EXPECT_EQ(Again.Children[0].Children[0].Children[0].Name, Longest);
    // A string's value keeps the quotes it has in the file.
    EXPECT_EQ(Again.Children[0].Children[0].Children[0].Properties[0].Value,
              "'Restore the defaults'");
}

} // namespace
} // namespace formstest
