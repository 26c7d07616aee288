/*
 * Sets window placements on a form and reads them back, for a form that has not been shown and for
 * one that has. The fixture's bool parameter chooses between the two, so each PlacementTest runs
 * twice. The tests keep apart two sets of bounds: the current ones, reported by Left to Height,
 * and the normal rectangle, which must survive while the window is maximised. A last test checks
 * the frame metrics on their own.
 */
#include "explorerform.h"
#include "tests/vcl/events.h"
#include "vcl/windows.h"

#include <gtest/gtest.h>

namespace {

class PlacementTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Form = new TExplorerForm(nullptr);
        if (GetParam()) {
            Form->Show();
            ProcessEvents();
        }
    }
    void TearDown() override { TComponent::Free(Form); }
    // Normal holds edges, not a size. The length field is filled in, as the Windows structure of
    // this layout requires.
    TWindowPlacement Make(unsigned ShowCmd, TRect Normal, TPoint Max) {
        TWindowPlacement P{};
        P.length = sizeof(P);
        P.showCmd = ShowCmd;
        P.ptMinPosition = {-1, -1};
        P.ptMaxPosition = Max;
        P.rcNormalPosition = Normal;
        return P;
    }
    TExplorerForm* Form;
};

TEST_P(PlacementTest, ReadsBackWhatWasSetInEveryState) {
    // The cases run in order on one form, so each also tests the change from the state before it,
    // such as minimised back to normal with negative coordinates.
    struct {
        unsigned ShowCmd;
        TWindowState State;
        TRect Normal;
        TPoint Max;
    } Cases[] = {
        {SW_SHOWNORMAL, wsNormal, {193, 108, 425, 409}, {-4, -4}},
        {SW_SHOWMAXIMIZED, wsMaximized, {10, 20, 300, 400}, {-4, -4}},
        {SW_SHOWMINIMIZED, wsMinimized, {-50, -30, 150, 270}, {-8, -8}},
        {SW_SHOWNORMAL, wsNormal, {-120, -40, 100, 200}, {0, 0}},
        {SW_SHOWMAXIMIZED, wsMaximized, {-300, -200, -50, -10}, {-4, -4}},
    };
    // The SW_SHOW commands set the state only: a hidden form must stay hidden through all the
    // cases.
    bool WasVisible = Form->Visible();
    for (auto& C : Cases) {
        TWindowPlacement Set = Make(C.ShowCmd, C.Normal, C.Max);
        ASSERT_TRUE(SetWindowPlacement(Form, &Set));
        ProcessEvents();
        TWindowPlacement Got{};
        ASSERT_TRUE(GetWindowPlacement(Form, &Got));
        EXPECT_EQ(Got.length, sizeof(TWindowPlacement));
        EXPECT_EQ(Got.showCmd, C.ShowCmd);
        EXPECT_EQ(Form->WindowState(), C.State);
        EXPECT_EQ(Form->Widget()->property("vclWindowState").toInt(), int(C.State));
        EXPECT_EQ(Got.rcNormalPosition.left, C.Normal.left);
        EXPECT_EQ(Got.rcNormalPosition.top, C.Normal.top);
        EXPECT_EQ(Got.rcNormalPosition.right, C.Normal.right);
        EXPECT_EQ(Got.rcNormalPosition.bottom, C.Normal.bottom);
        EXPECT_EQ(Got.ptMaxPosition.x, C.Max.x);
        EXPECT_EQ(Got.ptMaxPosition.y, C.Max.y);
        EXPECT_EQ(Form->Visible(), WasVisible) << "placement leaves visibility alone";
        // A maximised form reports the maximised position as its own, while the normal rectangle
        // is read through the placement. For the minimised case the current bounds are left
        // unchecked.
        if (C.State == wsMaximized) {
            EXPECT_EQ(Form->Left(), C.Max.x);
            EXPECT_EQ(Form->Top(), C.Max.y);
        } else if (C.State == wsNormal) {
            EXPECT_EQ(Form->Left(), C.Normal.left);
            EXPECT_EQ(Form->Top(), C.Normal.top);
            EXPECT_EQ(Form->Width(), C.Normal.right - C.Normal.left);
            EXPECT_EQ(Form->Height(), C.Normal.bottom - C.Normal.top);
        }
    }
}

TEST_P(PlacementTest, TheRestoredRectangleStaysWhileMaximised) {
    // The edges give 212 + 20 = 232 wide and 291 + 10 = 301 high, the size expected once the form
    // is restored.
    TWindowPlacement Set = Make(SW_SHOWMAXIMIZED, {-20, -10, 212, 291}, {-4, -4});
    ASSERT_TRUE(SetWindowPlacement(Form, &Set));
    // As a desktop load does: the stored maximised size, at the position the
    // placement gave.
    Form->SetBounds(Form->Left(), Form->Top(), 1000, 700);
    ProcessEvents();
    EXPECT_EQ(Form->Left(), -4);
    EXPECT_EQ(Form->Top(), -4);
    EXPECT_EQ(Form->Width(), 1000);
    EXPECT_EQ(Form->Height(), 700);
    EXPECT_EQ(Form->Widget()->property("vclBounds").toRect(), QRect(-4, -4, 1000, 700));
    TWindowPlacement Got{};
    ASSERT_TRUE(GetWindowPlacement(Form, &Got));
    EXPECT_EQ(Got.rcNormalPosition.left, -20);
    EXPECT_EQ(Got.rcNormalPosition.top, -10);
    EXPECT_EQ(Got.rcNormalPosition.right, 212);
    EXPECT_EQ(Got.rcNormalPosition.bottom, 291);

    // Restoring brings the normal bounds back.
    Form->SetWindowState(wsNormal);
    ProcessEvents();
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_EQ(Form->Left(), -20);
    EXPECT_EQ(Form->Top(), -10);
    EXPECT_EQ(Form->Width(), 232);
    EXPECT_EQ(Form->Height(), 301);
}

TEST_P(PlacementTest, RefusesWhatIsNotAPlacement) {
    // A show command of 0 is refused, and the form keeps its state and its original left edge of
    // 193. A null form or a null result structure is refused as well.
    TWindowPlacement Set = Make(0, {0, 0, 10, 10}, {0, 0});
    EXPECT_FALSE(SetWindowPlacement(Form, &Set));
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_EQ(Form->Left(), 193);
    EXPECT_FALSE(SetWindowPlacement(nullptr, &Set));
    EXPECT_FALSE(GetWindowPlacement(nullptr, &Set));
    EXPECT_FALSE(GetWindowPlacement(Form, nullptr));
}

INSTANTIATE_TEST_SUITE_P(HiddenAndShown, PlacementTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& I) {
                             // Names the two runs Hidden and Shown in the test output instead of
                             // numbering them.
                             return std::string(I.param ? "Shown" : "Hidden");
                         });

TEST(SystemMetricsTest, TheSizingFrameIsSmallAndPositive) {
    for (int Index : {SM_CXFRAME, SM_CYFRAME}) {
        // Both limits are exclusive, so widths from 1 to 15 pass.
        EXPECT_GT(GetSystemMetrics(Index), 0);
        EXPECT_LT(GetSystemMetrics(Index), 16);
    }
}

} // namespace
