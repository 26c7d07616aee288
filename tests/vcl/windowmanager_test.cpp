// The window's placement on a real X server with a window manager, moved,
// resized, maximised and minimised through the window manager by real mouse
// input (run by the wm.placement test; skipped elsewhere).
#include "explorerform.h"
#include "tests/wm/xinput.h"
#include "vcl/windows.h"

#include <gtest/gtest.h>

namespace {

// Compares three accounts of one window's place: the form's own Left, Top, Width and Height, its
// stored placement, and the rectangle Qt derives from geometry plus frame margins. Input goes out
// through xdotool and its effects come back as events, so a step waits for a state and then
// settles before reading any rectangle.
class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so Form stays null and the test body does not run,
        // though TearDown still does.
        if (!XInputAvailable())
            GTEST_SKIP() << "needs an X server with a window manager and xdotool";
        Form = new TExplorerForm(nullptr);
    }
    void TearDown() override { TComponent::Free(Form); }

    // Shown and left until the window manager has placed it.
    void ShowAndSettle(TForm* AForm) {
        AForm->Show();
        // Margins that are all zero count as null, so this waits up to five seconds for a frame to
        // appear.
        ASSERT_TRUE(WaitUntil([&] { return !XFrame(AForm->Widget()).isNull(); }))
            << "the window manager framed no window";
        Settle(SettleTime);
    }
    static QRect Bounds(TForm* AForm) {
        return QRect(AForm->Left(), AForm->Top(), AForm->Width(), AForm->Height());
    }
    static QRect Restored(TForm* AForm) {
        TWindowPlacement P{};
        P.length = sizeof P;
        GetWindowPlacement(AForm, &P);
        const TRect& R = P.rcNormalPosition;
        // The right and bottom of a TRect lie just past the rectangle, so plain differences give
        // the size: 193 to 425 is 232 wide.
        return QRect(R.left, R.top, R.right - R.left, R.bottom - R.top);
    }
    TExplorerForm* Form = nullptr;
};

TEST_F(WindowManagerTest, TheFrameIsPartOfTheBoundsAndNeverAddedAgain) {
    ShowAndSettle(Form);
    const QMargins Frame = XFrame(Form->Widget());
    // The designed bounds are the frame's: the client area is what is left.
    EXPECT_EQ(XOuter(Form->Widget()), QRect(193, 108, 232, 301));
    EXPECT_EQ(Form->ClientWidth(), 232 - Frame.left() - Frame.right());
    EXPECT_EQ(Form->ClientHeight(), 301 - Frame.top() - Frame.bottom());

    // The user drags the corner to a client area of 449 x 524.
    XDragCorner(Form->Widget(), 449 - Form->ClientWidth(), 524 - Form->ClientHeight());
    // Only the width is awaited; the settling lets the height arrive before both are compared.
    ASSERT_TRUE(WaitUntil([&] { return Form->Widget()->width() == 449; }));
    Settle(SettleTime);
    ASSERT_EQ(Form->Widget()->size(), QSize(449, 524));
    const QRect Resized = XOuter(Form->Widget());
    EXPECT_EQ(Bounds(Form), Resized);
    EXPECT_EQ(Resized.size(),
              QSize(449 + Frame.left() + Frame.right(), 524 + Frame.top() + Frame.bottom()));

    // Another window given those bounds, as after a restart, is the same.
    auto* Again = new TExplorerForm(nullptr);
    TWindowPlacement P{};
    P.length = sizeof P;
    P.showCmd = SW_SHOWNORMAL;
    // QRect::right() is left plus width minus one, so the edges are summed here: left 193 and
    // width 457 give 650, where right() would give 649.
    P.rcNormalPosition = {Resized.left(), Resized.top(), Resized.left() + Resized.width(),
                          Resized.top() + Resized.height()};
    // Set before the window is shown and has a frame; adding the margins to these bounds again
    // would make it larger than Resized.
    ASSERT_TRUE(SetWindowPlacement(Again, &P));
    ShowAndSettle(Again);
    EXPECT_EQ(XOuter(Again->Widget()), Resized);
    EXPECT_EQ(Again->Widget()->size(), QSize(449, 524));
    EXPECT_EQ(Bounds(Again), Resized);
    TComponent::Free(Again);
}

TEST_F(WindowManagerTest, UnmaximisingGivesTheRestoredRectangleBack) {
    Form->SetBounds(300, 200, 260, 320);
    ShowAndSettle(Form);
    const QRect Normal = XOuter(Form->Widget());
    ASSERT_EQ(Normal, QRect(300, 200, 260, 320));
    // The second round is held to the same Normal, so an error that only shows or adds up on
    // repetition is caught.
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        XDoubleClickTitle(Form->Widget());
        ASSERT_TRUE(WaitUntil([&] { return Form->WindowState() == wsMaximized; }));
        Settle(SettleTime);
        // The maximised window's bounds are what the window manager gave it.
        EXPECT_EQ(Bounds(Form), XOuter(Form->Widget()));
        // Far above the normal width of 260, so the check needs a screen wider than 1000 pixels.
        EXPECT_GT(Form->Width(), 1000);
        EXPECT_EQ(Restored(Form), Normal);
        XDoubleClickTitle(Form->Widget());
        ASSERT_TRUE(WaitUntil([&] { return Form->WindowState() == wsNormal; }));
        Settle(SettleTime);
        EXPECT_EQ(XOuter(Form->Widget()), Normal);
        EXPECT_EQ(Bounds(Form), Normal);
        EXPECT_EQ(Restored(Form), Normal);
    }
}

TEST_F(WindowManagerTest, MinimisingAndRestoringGiveTheRestoredRectangleBack) {
    Form->SetBounds(250, 150, 240, 310);
    ShowAndSettle(Form);
    const QRect Normal = XOuter(Form->Widget());
    ASSERT_EQ(Normal, QRect(250, 150, 240, 310));
    const QString Id = QString::number(Form->Widget()->winId());
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        Xdo({"windowminimize", Id});
        ASSERT_TRUE(WaitUntil([&] { return Form->WindowState() == wsMinimized; }));
        Settle(SettleTime);
        // While minimised, only the stored rectangle is compared; the live bounds are checked
        // after the window is activated again.
        EXPECT_EQ(Restored(Form), Normal);
        Xdo({"windowactivate", Id});
        ASSERT_TRUE(WaitUntil([&] { return Form->WindowState() == wsNormal; }));
        Settle(SettleTime);
        EXPECT_EQ(XOuter(Form->Widget()), Normal);
        EXPECT_EQ(Bounds(Form), Normal);
    }
}

TEST_F(WindowManagerTest, AMoveSoonAfterShowingIsTaken) {
    struct {
        const char* What;
        std::function<void(QWidget*)> Move;
    } Cases[] = {
        {"by the user, dragging the title bar", [](QWidget* W) { XDragTitle(W, 150, 90); }},
        {"by the host, through Qt",
         [](QWidget* W) {
             // Qt's move places the frame's corner, while resize sets the client area, so the
             // outer size exceeds 300 x 200 by the margins.
             W->move(420, 260);
             W->resize(300, 200);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        auto* Window = new TExplorerForm(nullptr);
        Window->Show();
        ASSERT_TRUE(WaitUntil([&] { return !XFrame(Window->Widget()).isNull(); }));
        // Much shorter than the 900 of SettleTime, so that the move comes soon after the frame
        // appears.
        Settle(100);
        const QRect Before = XOuter(Window->Widget());
        C.Move(Window->Widget());
        Settle(SettleTime);
        const QRect After = XOuter(Window->Widget());
        // Without this, a move that had no effect could still pass the comparison below.
        EXPECT_NE(After, Before);
        EXPECT_EQ(Bounds(Window), After);
        TComponent::Free(Window);
    }
}

} // namespace
