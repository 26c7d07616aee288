// What the designer makes of the components a form file nests: GetChildren
// follows the file's nesting whatever the component, and a type the host does
// not know is a control by its bounds, by the controls in it or by the control
// it sits in.
#include "hostfixture.h"

namespace hosttest {
namespace {

// A form of the shapes real forms are made of: actions in their list, fields
// in their data set, tool buttons (without bounds) in their tool bar, parts
// of a non-visual component, and unknown controls in a panel.
ComponentSpec NestingForm() {
    return C(
        "MainForm: TMainForm", {{"Width", "400"}},
        {C("ActionList1: TActionList", {},
           {C("FileOpen: TAction", {{"Caption", "'Open'"}}), C("FileSave: TAction")}),
         C("Query1: TQuery", {}, {C("Query1Id: TIntegerField"), C("Query1Name: TStringField")}),
         C("ToolBar1: TToolBar", {{"Height", "29"}},
           {C("OpenButton: TToolButton", {{"Action", "FileOpen"}}),
            C("Separator1: TToolButton", {{"Style", "tbsSeparator"}})}),
         C("Chart1: TChart", {{"Width", "200"}}, {C("Series1: TLineSeries")}),
         C("Store1: TStore", {}, {C("Part1: TPart", {}, {C("Piece1: TPiece")})}),
         C("Panel1: TPanel", {},
           {C("Frame1: TFancyFrame", {}, {C("Inner1: TFancyEdit")}),
            C("Bounded1: TFancyBox", {}, {C("Sized1: TFancyEdit", {{"Width", "3"}})})}),
         C("Timer1: TTimer")});
}

class NestingTest : public testing::Test {
protected:
    void SetUp() override {
        Project P("/n/Nest.qpr", "Nest");
        P.AddUnit("/n/Main.src", "Main", "MainForm", NestingForm());
        H.OpenProject(std::move(P));
        ASSERT_TRUE(H.OpenFile("/n/Main.src"));
    }
    Component* Find(const std::string& Name) {
        return H.FindUnit("/n/Main.src")->Form->FindByName(Name);
    }
    Host H;
};

TEST_F(NestingTest, GetChildrenListsWhatTheFileNestsAndIsTControlFollowsTheRules) {
    TRef<TIModuleInterface> Module(H.ToolServices()->GetModuleInterface("/n/Main.src"));
    TRef<TIFormInterface> Form(Module->GetFormInterface());
    TRef<TIComponentInterface> Root(Form->GetFormComponent());
    Listing L;
    L.WithTypes = true;
    EXPECT_TRUE(Root->GetChildren(&L, ListChild));
    EXPECT_EQ(L.Lines, (std::vector<std::string>{
                           "ActionList1: TActionList",
                           "  FileOpen: TAction",
                           "  FileSave: TAction",
                           "Query1: TQuery",
                           "  Query1Id: TIntegerField",
                           "  Query1Name: TStringField",
                           "ToolBar1: TToolBar control",
                           "  OpenButton: TToolButton control",
                           "  Separator1: TToolButton control",
                           "Chart1: TChart control",
                           "  Series1: TLineSeries control",
                           "Store1: TStore",
                           "  Part1: TPart",
                           "    Piece1: TPiece",
                           "Panel1: TPanel control",
                           "  Frame1: TFancyFrame control",
                           "    Inner1: TFancyEdit control",
                           "  Bounded1: TFancyBox control",
                           "    Sized1: TFancyEdit control",
                           "Timer1: TTimer",
                       }));
}

TEST_F(NestingTest, ContainersAreWhatHoldsControls) {
    struct Case {
        const char* Name;
        bool Container;
    };
    for (const Case& Each : {Case{"ActionList1", false}, Case{"ToolBar1", true},
                             Case{"OpenButton", false}, Case{"Chart1", true}, Case{"Store1", false},
                             Case{"Frame1", true}, Case{"Bounded1", true}, Case{"Timer1", false}}) {
        Component* Comp = Find(Each.Name);
        ASSERT_NE(Comp, nullptr) << Each.Name;
        EXPECT_EQ(Comp->Container, Each.Container) << Each.Name;
    }
    // A new control goes into the selected container, a tool button's is its bar.
    H.DesignerSelect("OpenButton");
    EXPECT_EQ(H.CreateParent(*H.FindUnit("/n/Main.src"))->Name, "ToolBar1");
    H.DesignerSelect("FileOpen");
    EXPECT_EQ(H.CreateParent(*H.FindUnit("/n/Main.src"))->Name, "MainForm");
}

} // namespace
} // namespace hosttest
