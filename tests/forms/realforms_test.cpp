// The public form files beside the project, as users' forms are: each is read
// without error into what the file nests, written back and read again the
// same, loaded by the designer as nested, and listed whole by the add-in in
// the workbench's script mode.
#include "formsupport.h"

#include "host/core/host.h"
#include "host/formats/formaterror.h"
#include "host/formats/textfile.h"
#include "host/workbench/formcomponents.h"
#include "host/workbench/formview.h"

#include <QTest>

#include <algorithm>
#include <cctype>
#include <map>

namespace formstest {
namespace {

using wbformats::FormObject;

// Each form file runs through all the tests of this fixture. SetUp does the reading once per test,
// so a body starts with the parsed Form and the independently found Expected.
class RealFormTest : public TempDirTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        // An empty parameter is what RealFormNames gives when it finds no form. A skip in SetUp
        // also keeps the test's body from running.
        if (GetParam().empty())
            GTEST_SKIP() << "no real forms to test: " << RealFormsDir() << " is absent";
        TempDirTest::SetUp();
        Path = RealFormsDir() / GetParam();
        Text = wbformats::ReadTextFile(Path.string());
        // The parser's exception becomes a fatal failure that shows its message with the file and
        // line, and the body is not run.
        try {
            Form = wbformats::ParseForm(Text, Path.string());
        } catch (const wbformats::FormatError& E) {
            FAIL() << E.what();
        }
        Expected = HeaderLines(Text);
        // More than the form itself must be found: the tests index the first component, and a list
        // without any would prove little.
        ASSERT_GT(Expected.size(), 1u) << "no components found in " << Path;
    }

    fs::path Path;
    std::string Text;
    FormObject Form;
    std::vector<Nested> Expected; // the form, then its components in file order
};

TEST_P(RealFormTest, ReadAsNestedWrittenBackAndReadAgainTheSame) {
    EXPECT_EQ(Flatten(Form), Expected);
    // The file's own text is not compared, as its layout may differ from the writer's. What must
    // hold is that the writer's output, read and written again, comes out the same.
    const std::string Once = wbformats::WriteForm(Form);
    FormObject Again = wbformats::ParseForm(Once, "written");
    ExpectSameForm(Form, Again);
    EXPECT_EQ(wbformats::WriteForm(Again), Once);
    // As the host saves it: to disk and read from there.
    const std::string Saved = (Dir / "Saved.qfm").string();
    wbformats::WriteFormFile(Saved, Form);
    EXPECT_EQ(wbformats::ReadTextFile(Saved), Once);
    ExpectSameForm(Form, wbformats::ReadFormFile(Saved));
}

// Depth and Parent belong to the component whose children are being listed. Their zeros stand for
// the form, so the form has to be at index 0 of Items before the listing starts.
struct Enumeration {
    std::vector<Nested> Items;
    int Depth = 0;
    int Parent = 0;
};

bool ListChild(void* Param, TIComponentInterface* Component) {
    TRef<TIComponentInterface> Child(Component);
    auto& E = *static_cast<Enumeration*>(Param);
    Nested N{E.Depth + 1, {}, Child->GetComponentType(), E.Parent};
    Child->GetPropValueByName("Name", N.Name);
    E.Items.push_back(N);
    // Parent and Depth are moved down for the children and put back for the next sibling. With
    // Panel1 at index 1, its button gets depth 2 and parent 1; a Panel2 after it gets depth 1 and
    // parent 0 again. An index is kept rather than a pointer, because Items may move as it grows.
    int Outer = E.Parent;
    E.Parent = int(E.Items.size()) - 1;
    ++E.Depth;
    Child->GetChildren(Param, ListChild);
    --E.Depth;
    E.Parent = Outer;
    return true;
}

TEST_P(RealFormTest, TheDesignerNestsWhatTheFileNests) {
    hostcore::Host H;
    // These paths are just names: the test writes no file for them, and the form reaches the
    // project through ToSpec.
    hostcore::Project P("/real/R.qpr", "R");
    P.AddUnit("/real/U.src", "U", Form.Name, workbench::ToSpec(Form));
    H.OpenProject(std::move(P));
    ASSERT_TRUE(H.OpenFile("/real/U.src"));
    Enumeration E;
    {
        // The inner block ends the life of the three references before CloseProject is called.
        TRef<TIModuleInterface> Module(H.ToolServices()->GetModuleInterface("/real/U.src"));
        TRef<TIFormInterface> FormInterface(Module->GetFormInterface());
        TRef<TIComponentInterface> Root(FormInterface->GetFormComponent());
        // The form is put in by hand, since the callback is called for children alone.
        E.Items.push_back({0, Form.Name, Root->GetComponentType(), -1});
        EXPECT_TRUE(Root->GetChildren(&E, ListChild));
    }
    EXPECT_EQ(E.Items, Expected);
    H.CloseProject();
}

// The designer draws the form's whole client area as the file sizes it
// (ClientWidth and ClientHeight, which many forms give alone; else Width and
// Height): the view has room for it, and a click at its far corner lands on
// the form or on one of its controls.
TEST_P(RealFormTest, TheFormViewDrawsTheWholeClientArea) {
    std::unique_ptr<hostcore::Unit> U =
        hostcore::MakeUnit("/real/U.src", "U", Form.Name, workbench::ToSpec(Form), "");
    auto Size = [&](const char* Client, const char* Outer) {
        for (const char* Name : {Client, Outer})
            if (const hostcore::Property* P = U->Form->FindProperty(Name))
                return wbformats::IntegerValue(P->Value).value_or(-1);
        return -1;
    };
    const QSize Client(Size("ClientWidth", "Width"), Size("ClientHeight", "Height"));
    ASSERT_GT(Client.width(), 0) << "no width in " << Path;
    ASSERT_GT(Client.height(), 0) << "no height in " << Path;
    workbench::FormView View(U.get());
    View.resize(View.sizeHint());
    EXPECT_GE(View.width(), Client.width() + 8);
    EXPECT_GE(View.height(), Client.height() + 8);
    const hostcore::Component* Clicked = nullptr;
    View.OnSelect = [&](const hostcore::Component* C) { Clicked = C; };
    // The form lies at (8, 8).
    QTest::mouseClick(&View, Qt::LeftButton, Qt::NoModifier,
                      QPoint(8 + Client.width() - 2, 8 + Client.height() - 2));
    EXPECT_NE(Clicked, nullptr) << "nothing drawn at the client area's far corner, "
                                << Client.width() << "x" << Client.height();
}

// The path of the component at Index, as the script names nodes.
std::string PathOf(const std::vector<Nested>& List, int Index) {
    std::string Path;
    // Walks up from the component and puts each name in front. It stops at index 0, whose name is
    // added on the return: a Button1 in Panel1 gives R/U/Form/Panel1/Button1.
    for (int I = Index; I > 0; I = List[std::size_t(I)].Parent)
        Path = "/" + List[std::size_t(I)].Name + Path;
    return "R/U/" + List[0].Name + Path;
}

// The component a path reaches, taking the first match at each level as the
// script does (names may repeat: components without one).
int FirstMatch(const std::vector<Nested>& List, int Index) {
    std::vector<int> Chain;
    for (int I = Index; I > 0; I = List[std::size_t(I)].Parent)
        Chain.insert(Chain.begin(), I);
    // Starts at the form and goes down the chain, looking each time among the children of the
    // component reached so far. With two nameless components at 1 and 3 below the form, a search
    // for 3 ends at 1.
    int At = 0;
    for (int Step : Chain)
        for (std::size_t I = 0; I < List.size(); ++I)
            if (List[I].Parent == At && List[I].Name == List[std::size_t(Step)].Name) {
                At = int(I);
                break;
            }
    return At;
}

TEST_P(RealFormTest, TheExplorerListsEveryComponent) {
    // The real file is linked under the name that the project's unit expects, so it is not copied.
    // The script has no command that saves the form.
    fs::create_symlink(Path, Dir / "U.qfm");
    WriteProject(Dir, Form.Name);
    const int Count = int(Expected.size());
    // The search keeps the first of several equally deep components, because a later one must be
    // strictly deeper to replace it.
    int Deepest = 1;
    for (int I = 1; I < Count; ++I)
        if (Expected[std::size_t(I)].Depth > Expected[std::size_t(Deepest)].Depth)
            Deepest = I;
    // The tree is printed before any component is expanded, which is why those with children are
    // expected as [+] further down.
    std::string Script = "open R.qpr\nmenu ViewArbolynItem\nexpand R/U\nanswer yes\nexpand R/U/" +
                         Form.Name + "\ntree\n";
    std::vector<std::string> Statuses;
    // The first, the deepest and the last component may be the same one. The script then selects
    // it again and Statuses holds its type again, so the two still agree.
    for (int Target : {1, Deepest, Count - 1}) {
        // Both the path and the expected type come from the component that the script will really
        // reach, not from Target, which may share its name with an earlier sibling.
        int Reached = FirstMatch(Expected, Target);
        std::vector<int> Ancestors;
        // Putting each one at the front gives the outermost ancestor first, the order in which
        // they must be expanded. The form is left out, as it is expanded already.
        for (int I = Expected[std::size_t(Reached)].Parent; I > 0;
             I = Expected[std::size_t(I)].Parent)
            Ancestors.insert(Ancestors.begin(), I);
        for (int A : Ancestors)
            Script += "expand " + PathOf(Expected, A) + "\n";
        Script += "select " + PathOf(Expected, Reached) + "\nstatus\n";
        Statuses.push_back("status: " + Expected[std::size_t(Reached)].Type);
    }
    ScriptRun R = RunWorkbench(Dir, Script);
    ASSERT_EQ(R.Status, 0) << (R.Lines.empty() ? R.Errors : R.Lines.back());

    // The tree: the form's node, then every component below it at its depth.
    const std::string FormLine = "    [-] " + Form.Name;
    auto It = std::find_if(R.Lines.begin(), R.Lines.end(), [&](const std::string& Line) {
        return Line == FormLine || Line == FormLine + " <";
    });
    ASSERT_NE(It, R.Lines.end()) << "no expanded form node in the tree";
    std::vector<std::string> Listed, Wanted;
    // Rows below the form begin with at least six blanks, so the first line with fewer ends the
    // list. The " <" of a selected row is cut off to leave the indent, mark and name.
    for (++It; It != R.Lines.end() && It->compare(0, 6, "      ") == 0; ++It)
        Listed.push_back(It->size() > 2 && It->compare(It->size() - 2, 2, " <") == 0
                             ? It->substr(0, It->size() - 2)
                             : *It);
    // Counts the children by parent index. Just the presence of an entry is used, to choose
    // between [+] and [ ].
    std::map<int, int> Children;
    for (const Nested& N : Expected)
        ++Children[N.Parent];
    for (int I = 1; I < Count; ++I) {
        const Nested& N = Expected[std::size_t(I)];
        Wanted.push_back(std::string(std::size_t(N.Depth + 2) * 2, ' ') +
                         (Children.count(I) ? "[+] " : "[ ] ") + N.Name);
    }
    EXPECT_EQ(Listed, Wanted);

    // The status lines are compared in order and in number, so a selection that printed nothing
    // would show up too.
    std::vector<std::string> Shown;
    for (const std::string& Line : R.Lines)
        if (Line.compare(0, 8, "status: ") == 0)
            Shown.push_back(Line);
    EXPECT_EQ(Shown, Statuses);
}

INSTANTIATE_TEST_SUITE_P(Files, RealFormTest, testing::ValuesIn(RealFormNames()), RealFormTestName);

} // namespace
} // namespace formstest
