// The project model as tests and form readers build it.
#include "hostfixture.h"

namespace hosttest {
namespace {

// A header reads "Name: Type". Without a colon the whole text is the type and the name stays
// empty, as for the child here.
TEST(ComponentSpecTest, HeaderGivesNameAndType) {
    ComponentSpec Named = C("Panel1: TPanel", {{"Left", "8"}}, {C("TButton")});
    EXPECT_EQ(Named.Name, "Panel1");
    EXPECT_EQ(Named.Type, "TPanel");
    ASSERT_EQ(Named.Properties.size(), 1u);
    EXPECT_EQ(Named.Properties[0].Value, "8");
    ASSERT_EQ(Named.Children.size(), 1u);
    EXPECT_EQ(Named.Children[0].Name, "");
    EXPECT_EQ(Named.Children[0].Type, "TButton");
}

// One component shape and the two flags BuildComponent should derive from it. What is printed when
// a check fails.
struct FlagCase {
    const char* What;
    ComponentSpec Shape;
    bool Control;
    bool Container;
};

class ComponentFlagsTest : public testing::TestWithParam<FlagCase> {};

TEST_P(ComponentFlagsTest, DerivedFromClassPropertiesAndChildren) {
    auto Comp = BuildComponent(GetParam().Shape);
    EXPECT_EQ(Comp->Control, GetParam().Control) << GetParam().What;
    EXPECT_EQ(Comp->Container, GetParam().Container) << GetParam().What;
}

// For known classes the class decides: a TButton stays no container even with a label in it, and a
// TMainMenu no control even with a Width. Unknown classes become controls by a bounds property or
// by a control among their children, and only the latter makes them containers. Flags given in the
// spec override all of this.
INSTANTIATE_TEST_SUITE_P(
    Classes, ComponentFlagsTest,
    testing::Values(FlagCase{"known container", C("P: TPanel"), true, true},
                    FlagCase{"known control", C("B: TButton"), true, false},
                    FlagCase{"known control holding controls",
                             C("B: TButton", {}, {C("L: TLabel")}), true, false},
                    FlagCase{"unknown, no bounds", C("T: TTimer"), false, false},
                    FlagCase{"unknown with Width", C("X: TChart", {{"Width", "10"}}), true, false},
                    FlagCase{"unknown with height in other case",
                             C("X: TChart", {{"height", "10"}}), true, false},
                    FlagCase{"unknown holding a control", C("X: TCard", {}, {C("L: TLabel")}), true,
                             true},
                    FlagCase{"unknown holding only non-visual", C("X: TCard", {}, {C("T: TTimer")}),
                             false, false},
                    FlagCase{"menu", C("M: TMainMenu", {{"Width", "3"}}), false, false},
                    FlagCase{"explicit flags win",
                             ComponentSpec{"X", "TButton", {}, {}, false, true}, false, true}));

// The second argument marks the root of a form. TMainForm is no known class and has no bounds
// here, so without it neither flag would be set.
TEST(ComponentModelTest, FormRootIsControlAndContainer) {
    auto Form = BuildComponent(C("MainForm: TMainForm"), true);
    EXPECT_TRUE(Form->Control);
    EXPECT_TRUE(Form->Container);
}

// A component added in the designer starts without properties or children, so only its class can
// tell what it is. An unknown class therefore counts as non-visual.
TEST(ComponentModelTest, DesignerComponentOfUnknownTypeIsNonVisual) {
    auto Comp = NewDesignerComponent("Chart1", "TChart");
    EXPECT_FALSE(Comp->Control);
    EXPECT_FALSE(Comp->Container);
    EXPECT_TRUE(NewDesignerComponent("Panel2", "TPanel")->Container);
}

// Handles belong to the object, not to its name: the two panels named A get different ones, and so
// does a child compared with its parent.
TEST(ComponentModelTest, HandlesAreDistinctAndNeverNone) {
    auto A = BuildComponent(C("A: TPanel", {}, {C("B: TButton")}));
    auto B = BuildComponent(C("A: TPanel"));
    EXPECT_NE(A->Handle(), nullptr);
    EXPECT_NE(A->Handle(), A->Children[0]->Handle());
    EXPECT_NE(A->Handle(), B->Handle());
}

TEST(ComponentModelTest, PreOrderAndContainerOf) {
    Project P = DemoProject();
    // A reference into P, so the project must outlive each use of Form and of the pointers taken
    // from it.
    Component& Form = *P.FindUnit("/p/Main.src")->Form;
    std::vector<std::string> Names;
    for (Component* Each : Form.PreOrder())
        Names.push_back(Each->Name);
    // A parent comes before its children, and siblings keep their order.
    EXPECT_EQ(Names, (std::vector<std::string>{"MainForm", "Panel1", "OkButton", "Inner", "Label1",
                                               "Timer1", "MainMenu1", "File1", "Open1", "Edit1"}));
    // A component with no nearer container gets the form, Label1 gets the container around it, and
    // the form itself has none, so callers must expect null for the root.
    EXPECT_EQ(Form.FindByName("open1")->ContainerOf(), &Form);
    EXPECT_EQ(Form.FindByName("Label1")->ContainerOf()->Name, "Inner");
    EXPECT_EQ(Form.ContainerOf(), nullptr);
}

TEST(ComponentModelTest, PropertiesMatchWithoutCaseAndKeepOrder) {
    auto Comp = BuildComponent(C("B: TButton", {{"Left", "1"}, {"Caption", "'x'"}}));
    // An existing property keeps its place and its first spelling; only the value changes. An
    // unknown name is appended, here at index 2. Values are kept as written, with the quotes of
    // 'x'.
    Comp->SetProperty("left", "5");
    Comp->SetProperty("Font.Style", "[fsBold]");
    ASSERT_EQ(Comp->Properties.size(), 3u);
    EXPECT_EQ(Comp->Properties[0].Name, "Left");
    EXPECT_EQ(Comp->Properties[0].Value, "5");
    EXPECT_EQ(Comp->Properties[2].Name, "Font.Style");
    EXPECT_EQ(Comp->FindProperty("CAPTION")->Value, "'x'");
}

// A form name alone is enough to get an empty TForm; without one, Form stays null.
TEST(ProjectModelTest, UnitWithFormNameGetsAFormOfThatName) {
    Project P("/p/X.qpr", "X");
    Unit& U = P.AddUnit("/p/A.src", "A", "AForm");
    ASSERT_TRUE(U.Form);
    EXPECT_EQ(U.Form->Name, "AForm");
    EXPECT_EQ(U.Form->Type, "TForm");
    EXPECT_FALSE(P.AddUnit("/p/B.src", "B").Form);
    // U was taken before the second unit was added and must still be the same object, so adding
    // units may not move the ones already there.
    EXPECT_EQ(P.FindUnit("/p/A.src"), &U);
    EXPECT_EQ(P.FindUnit("/P/A.src"), nullptr);
}

struct IdentifierCase {
    const char* Text;
    bool Valid;
};

// Only ASCII letters count, so "ä" is refused, as are the empty text and a dotted name such as
// "a.b".
TEST(IdentifierTest, LettersOrUnderscoreThenAlsoDigits) {
    const IdentifierCase Cases[] = {{"Button1", true}, {"_x", true},    {"a_1_b", true},
                                    {"", false},       {"1abc", false}, {"a b", false},
                                    {"a-b", false},    {"ä", false},    {"a.b", false}};
    for (const IdentifierCase& Case : Cases)
        EXPECT_EQ(IsValidIdentifier(Case.Text), Case.Valid) << Case.Text;
}

} // namespace
} // namespace hosttest
