/*
 * Checks that a window placement given to an explorer form reads back as it was set when it fits
 * the screen, and is moved in or cut to the available area when it does not. Two fixtures build a
 * new form for each test and run every case both hidden and shown. Their tests set a placement,
 * let the event loop run, read the placement back and compare it with the form's own bounds and
 * state. The two-screen test asks the same of a form that is not shown, and needs one exact screen
 * layout.
 */
#include "explorerform.h"
#include "tests/vcl/events.h"
#include "tests/wm/xinput.h"
#include "vcl/windows.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <tuple>

namespace {

// The parameter says whether the form is shown before the test body runs. A hidden form has to
// give the same answers as a shown one, so the bodies compare without asking which it is.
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
    // Fills in the fields the cases do not vary. The rectangle holds edges, not a size: {20, 10,
    // 252, 311} is 232 wide and 301 high.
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
    // One form goes through the rows in order, so each state is also reached from the one before
    // it, as normal is from minimised in the fourth row.
    struct {
        unsigned ShowCmd;
        TWindowState State;
        TRect Normal;
        TPoint Max;
    } Cases[] = {
        // Each on the smallest screen the tests run on (512 by 384 pixels: a
        // 1024 by 768 screen at twice the scale), so kept as it is.
        {SW_SHOWNORMAL, wsNormal, {193, 58, 425, 359}, {-4, -4}},
        {SW_SHOWMAXIMIZED, wsMaximized, {10, 20, 300, 370}, {-4, -4}},
        {SW_SHOWMINIMIZED, wsMinimized, {0, 0, 200, 300}, {4, 4}},
        {SW_SHOWNORMAL, wsNormal, {270, 130, 510, 380}, {0, 0}},
        {SW_SHOWMAXIMIZED, wsMaximized, {300, 200, 500, 380}, {-4, -4}},
    };
    bool WasVisible = Form->Visible();
    for (auto& C : Cases) {
        TWindowPlacement Set = Make(C.ShowCmd, C.Normal, C.Max);
        ASSERT_TRUE(SetWindowPlacement(Form, &Set));
        ProcessEvents();
        // Starts zeroed, so the length checked below can come only from GetWindowPlacement itself.
        TWindowPlacement Got{};
        ASSERT_TRUE(GetWindowPlacement(Form, &Got));
        EXPECT_EQ(Got.length, sizeof(TWindowPlacement));
        EXPECT_EQ(Got.showCmd, C.ShowCmd);
        EXPECT_EQ(Form->WindowState(), C.State);
        // The widget carries the state as a property too, and it has to agree with the form's.
        EXPECT_EQ(Form->Widget()->property("vclWindowState").toInt(), int(C.State));
        EXPECT_EQ(Got.rcNormalPosition.left, C.Normal.left);
        EXPECT_EQ(Got.rcNormalPosition.top, C.Normal.top);
        EXPECT_EQ(Got.rcNormalPosition.right, C.Normal.right);
        EXPECT_EQ(Got.rcNormalPosition.bottom, C.Normal.bottom);
        EXPECT_EQ(Got.ptMaxPosition.x, C.Max.x);
        EXPECT_EQ(Got.ptMaxPosition.y, C.Max.y);
        EXPECT_EQ(Form->Visible(), WasVisible) << "placement leaves visibility alone";
        // The form's present bounds depend on the state: the maximised position when maximised,
        // the normal rectangle when normal. For a minimised form only the stored values are
        // compared.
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
    TWindowPlacement Set = Make(SW_SHOWMAXIMIZED, {20, 10, 252, 311}, {-4, -4});
    ASSERT_TRUE(SetWindowPlacement(Form, &Set));
    // As a desktop load does: the stored maximised size, at the position the
    // placement gave.
    Form->SetBounds(Form->Left(), Form->Top(), 500, 380);
    // The new size belongs to the maximised window alone. The checks below want 500 by 380 as
    // present bounds while the normal rectangle still reads 20, 10, 252, 311.
    ProcessEvents();
    EXPECT_EQ(Form->Left(), -4);
    EXPECT_EQ(Form->Top(), -4);
    EXPECT_EQ(Form->Width(), 500);
    EXPECT_EQ(Form->Height(), 380);
    EXPECT_EQ(Form->Widget()->property("vclBounds").toRect(), QRect(-4, -4, 500, 380));
    TWindowPlacement Got{};
    ASSERT_TRUE(GetWindowPlacement(Form, &Got));
    EXPECT_EQ(Got.rcNormalPosition.left, 20);
    EXPECT_EQ(Got.rcNormalPosition.top, 10);
    EXPECT_EQ(Got.rcNormalPosition.right, 252);
    EXPECT_EQ(Got.rcNormalPosition.bottom, 311);

    // A maximised size past the screen is cut to it, the sizing frame
    // standing past each edge.
    const QRect Area = WorkAreaOf({20, 10, 232, 301});
    // The rectangle asked about above is the restored one as position and size: 252 - 20 = 232 and
    // 311 - 10 = 301.
    const int FX = GetSystemMetrics(SM_CXFRAME), FY = GetSystemMetrics(SM_CYFRAME);
    for (int Extent : {INT_MAX, 100000}) {
        Form->SetBounds(Form->Left(), Form->Top(), Extent, Extent);
        // Margins widen the area on both sides. With a frame of 4 and an area 1024 wide starting
        // at 0, the left edge is -4 and the width 1024 + 4 + 4 = 1032.
        EXPECT_EQ(QRect(Form->Left(), Form->Top(), Form->Width(), Form->Height()),
                  Area.marginsAdded(QMargins(FX, FY, FX, FY)));
    }

    // Restoring brings the normal bounds back.
    Form->SetWindowState(wsNormal);
    // The oversized bounds set while maximised must not have replaced the normal ones, so the
    // first rectangle, 232 by 301 at 20, 10, is what returns.
    ProcessEvents();
    EXPECT_EQ(Form->WindowState(), wsNormal);
    EXPECT_EQ(Form->Left(), 20);
    EXPECT_EQ(Form->Top(), 10);
    EXPECT_EQ(Form->Width(), 232);
    EXPECT_EQ(Form->Height(), 301);
}

// A placement of any integers, as a hand-edited or foreign desktop gives it:
// nothing overflows, and the window comes back on the screen's available
// area, moved in where it does not fit and cut only where it is larger.
struct THostilePlacement {
    const char* Name;
    unsigned ShowCmd;
    TRect Normal;
    TPoint Max;
    // The restored rectangle and maximised position expected, from the
    // screen's available area, the window's least size and the sizing frame.
    std::function<QRect(const QRect& Area, QSize Least)> Restored;
    std::function<QPoint(const QRect& Area, QSize Frame)> MaxAt;
};

// Pairs each hostile placement with hidden or shown, the second element of the tuple.
class HostilePlacementTest : public ::testing::TestWithParam<std::tuple<THostilePlacement, bool>> {
protected:
    void SetUp() override {
        Form = new TExplorerForm(nullptr);
        if (std::get<1>(GetParam())) {
            Form->Show();
            ProcessEvents();
            // Framed, so that the least size counts the frame throughout.
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                // On X the window manager adds its frame some time after the window is shown, so
                // the test waits until one is reported and then lets things settle. Other
                // platforms go straight on.
                WaitUntil([&] { return !XFrame(Form->Widget()).isNull(); });
                Settle(SettleTime);
            }
        }
    }
    void TearDown() override { TComponent::Free(Form); }
    TExplorerForm* Form;
};

// A rectangle against the area's right edge. QRect::right() is the last column inside, hence the +
// 1: for an area from 0 to 1023 and a width of 300, x is 1023 + 1 - 300 = 724.
QRect Right(const QRect& Area, int Width, int Top, int Height) {
    return QRect(Area.right() + 1 - Width, Top, Width, Height);
}
// The maximised position expected where {0, 0} was given. The unused size keeps the signature that
// MaxAt calls.
QPoint Corner(const QRect& Area, QSize) {
    return Area.topLeft();
}
// The furthest up and left a maximised window may stand: one frame outside the area's corner.
QPoint FrameOut(const QRect& Area, QSize Frame) {
    return Area.topLeft() - QPoint(Frame.width(), Frame.height());
}
// The furthest down and right it may stand: one frame inside the corner. Positions between this
// and FrameOut are kept.
QPoint FrameIn(const QRect& Area, QSize Frame) {
    return Area.topLeft() + QPoint(Frame.width(), Frame.height());
}

// Rectangle and maximised position are limited apart from each other, and each axis by itself, so
// a row can be out of range in one and fine in the other.
const THostilePlacement HostilePlacements[] = {
    {"FitsAndIsKept",
     SW_SHOWNORMAL,
     {40, 30, 340, 330},
     {-4, -4},
     [](const QRect&, QSize) { return QRect(40, 30, 300, 300); },
     FrameOut},
    {"PastTheRightEdge",
     SW_SHOWNORMAL,
     {1100, 30, 1400, 330},
     {0, 0},
     [](const QRect& A, QSize) { return Right(A, 300, 30, 300); },
     Corner},
    {"FromALargerScreen",
     SW_SHOWNORMAL,
     {1700, 1000, 2100, 1300},
     {0, 0},
     [](const QRect& A, QSize) {
         // The size survives and only the position moves, on both axes. On a 1024 by 768 area the
         // window lands at 624, 468.
         return QRect(A.right() + 1 - 400, A.bottom() + 1 - 300, 400, 300);
     },
     Corner},
    {"PastTheLeftAndTopEdges",
     SW_SHOWNORMAL,
     {-5000, -30, -4700, 270},
     {0, 0},
     [](const QRect& A, QSize) { return QRect(A.x(), A.y(), 300, 300); },
     Corner},
    {"LargerThanTheScreen",
     SW_SHOWMINIMIZED,
     {-10, -10, 30000, 20000},
     {0, 0},
     [](const QRect& A, QSize) { return A; },
     Corner},
    {"TheWholeRange",
     SW_SHOWNORMAL,
     {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
     {INT_MIN, INT_MIN},
     [](const QRect& A, QSize) { return A; },
     FrameOut},
    {"AtTheEndOfTheRange",
     SW_SHOWNORMAL,
     {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
     {INT_MAX, INT_MAX},
     [](const QRect& A, QSize L) {
         // All four edges are equal, so the size is zero and is raised to the least size. The
         // window then sits in the bottom right corner, which lies one past bottomRight() on each
         // axis.
         return QRect(A.bottomRight() + QPoint(1, 1) - QPoint(L.width(), L.height()), L);
     },
     FrameIn},
    {"Inverted",
     SW_SHOWMAXIMIZED,
     {INT_MAX, 40, INT_MIN, 20},
     {INT_MAX, INT_MIN},
     [](const QRect& A, QSize L) {
         // Right is below left and bottom is above top, so both extents count as too small and
         // become the least size. The top edge of 40 fits and stays, while the left edge is
         // brought back to the right side of the area.
         return QRect(A.right() + 1 - L.width(), 40, L.width(), L.height());
     },
     [](const QRect& A, QSize F) { return QPoint(A.x() + F.width(), A.y() - F.height()); }},
    {"Empty",
     SW_SHOWNORMAL,
     {100, 80, 100, 80},
     {0, 0},
     [](const QRect&, QSize L) { return QRect(QPoint(100, 80), L); },
     Corner},
    {"MaximisedPastItsFrame",
     SW_SHOWMAXIMIZED,
     {40, 30, 340, 330},
     {-40, 25},
     [](const QRect&, QSize) { return QRect(40, 30, 300, 300); },
     [](const QRect& A, QSize F) { return QPoint(A.x() - F.width(), A.y() + F.height()); }},
};

TEST_P(HostilePlacementTest, PutsTheWindowOnTheScreen) {
    const THostilePlacement& C = std::get<0>(GetParam());
    TWindowPlacement Set{};
    Set.length = sizeof(Set);
    Set.showCmd = C.ShowCmd;
    Set.ptMinPosition = {-1, -1};
    Set.ptMaxPosition = C.Max;
    Set.rcNormalPosition = C.Normal;
    ASSERT_TRUE(SetWindowPlacement(Form, &Set));
    ProcessEvents();

    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    // Read only after the placement is set and the events have run, so that it is the least size
    // of the form as it now stands.
    const QSize Least = Form->LeastSize();
    const QSize Frame(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME));
    ASSERT_GE(Least.width(), GetSystemMetrics(SM_CXMINTRACK));
    ASSERT_GE(Least.height(), GetSystemMetrics(SM_CYMINTRACK));
    TWindowPlacement Got{};
    ASSERT_TRUE(GetWindowPlacement(Form, &Got));
    const TRect& R = Got.rcNormalPosition;
    // Computed from the values read back. The same subtraction on the input of TheWholeRange,
    // INT_MAX - INT_MIN, would overflow an int.
    const QRect Restored(R.left, R.top, R.right - R.left, R.bottom - R.top);
    EXPECT_EQ(Restored, C.Restored(Area, Least));
    EXPECT_TRUE(Area.contains(Restored));
    EXPECT_EQ(QPoint(Got.ptMaxPosition.x, Got.ptMaxPosition.y), C.MaxAt(Area, Frame));

    const QRect Bounds(Form->Left(), Form->Top(), Form->Width(), Form->Height());
    if (Form->WindowState() == wsMaximized) {
        // Without a SetBounds call the maximised window has exactly the area's size, not widened
        // by the frame, at the limited position.
        EXPECT_EQ(Bounds, QRect(C.MaxAt(Area, Frame), Area.size()));
        Form->SetWindowState(wsNormal);
        ProcessEvents();
        EXPECT_EQ(QRect(Form->Left(), Form->Top(), Form->Width(), Form->Height()), Restored);
    } else if (Form->WindowState() == wsNormal) {
        EXPECT_EQ(Bounds, Restored);
    }
    // Once on the screen, a placement is kept as it is (the least size may
    // have grown meanwhile by the frame, now known).
    ASSERT_TRUE(SetWindowPlacement(Form, &Got));
    // What was read back is set once more and must come out unmoved, so limiting a placement twice
    // gives the same as limiting it once.
    TWindowPlacement Again{};
    ASSERT_TRUE(GetWindowPlacement(Form, &Again));
    EXPECT_EQ(QRect(Again.rcNormalPosition.left, Again.rcNormalPosition.top,
                    Again.rcNormalPosition.right - Again.rcNormalPosition.left,
                    Again.rcNormalPosition.bottom - Again.rcNormalPosition.top),
              C.Restored(Area, Form->LeastSize()));
    EXPECT_EQ(QPoint(Again.ptMaxPosition.x, Again.ptMaxPosition.y), C.MaxAt(Area, Frame));
}

// Ten rows by two visibilities give twenty tests, with names such as EmptyHidden and EmptyShown.
INSTANTIATE_TEST_SUITE_P(
    Values, HostilePlacementTest,
    ::testing::Combine(::testing::ValuesIn(HostilePlacements), ::testing::Values(false, true)),
    [](const ::testing::TestParamInfo<std::tuple<THostilePlacement, bool>>& I) {
        return std::string(std::get<0>(I.param).Name) + (std::get<1>(I.param) ? "Shown" : "Hidden");
    });

TEST_P(PlacementTest, RefusesWhatIsNotAPlacement) {
    // A showCmd of 0 is SW_HIDE in Win32 and names none of the states a placement can give here.
    TWindowPlacement Set = Make(0, {0, 0, 10, 10}, {0, 0});
    EXPECT_FALSE(SetWindowPlacement(Form, &Set));
    EXPECT_EQ(Form->WindowState(), wsNormal);
    // Still the left edge of a new form and not the 0 from the refused rectangle: a refusal
    // changes nothing.
    EXPECT_EQ(Form->Left(), 193);
    EXPECT_FALSE(SetWindowPlacement(nullptr, &Set));
    EXPECT_FALSE(GetWindowPlacement(nullptr, &Set));
    EXPECT_FALSE(GetWindowPlacement(Form, nullptr));
}

INSTANTIATE_TEST_SUITE_P(HiddenAndShown, PlacementTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& I) {
                             return std::string(I.param ? "Shown" : "Hidden");
                         });

// With a screen left of the main one, a window there keeps its negative
// coordinates; one across both goes onto the screen it is most on, one off
// every screen onto the nearest.
TEST(TwoScreensTest, EachWindowGoesOntoItsOwnScreen) {
    // The expected rectangles hold only for the two areas asserted below, the left one spanning x
    // from -1280 to -1 and y from -200 to 823.
    const QList<QScreen*> Screens = QGuiApplication::screens();
    if (Screens.size() < 2)
        GTEST_SKIP() << "one screen (the placement.two-screens run has two)";
    QList<QRect> Areas;
    for (QScreen* Screen : Screens)
        Areas << Screen->availableGeometry();
    ASSERT_TRUE(Areas.contains(QRect(0, 0, 1024, 768)));
    ASSERT_TRUE(Areas.contains(QRect(-1280, -200, 1280, 1024)));
    TExplorerForm Form(nullptr);
    // In the second row 200 of the 300 columns lie on the left screen, so x becomes 0 - 300 =
    // -300, and the bottom edge at 824 gives y = 824 - 400 = 424. In the third, 300 of 400 columns
    // lie on the main screen, so x becomes 0.
    struct {
        const char* What;
        TRect Normal;
        QRect Expected;
    } Cases[] = {
        {"on the left screen", {-900, -150, -600, 250}, QRect(-900, -150, 300, 400)},
        {"mostly on the left screen", {-200, 600, 100, 1000}, QRect(-300, 424, 300, 400)},
        {"mostly on the main one", {-100, 100, 300, 500}, QRect(0, 100, 400, 400)},
        {"right of both", {3000, 100, 3300, 400}, QRect(724, 100, 300, 300)},
        {"far left", {-9000, 0, -8700, 300}, QRect(-1280, 0, 300, 300)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        // No events are processed here, so the bounds have to be right as soon as the call
        // returns.
        TWindowPlacement Set{};
        Set.length = sizeof(Set);
        Set.showCmd = SW_SHOWNORMAL;
        Set.ptMaxPosition = {-4, -4};
        Set.rcNormalPosition = C.Normal;
        ASSERT_TRUE(SetWindowPlacement(&Form, &Set));
        EXPECT_EQ(QRect(Form.Left(), Form.Top(), Form.Width(), Form.Height()), C.Expected);
    }
}

// The placement tests use these values as margins. With a frame of 0, FrameOut, Corner and FrameIn
// would be one point and the rows could not tell the limits apart.
TEST(SystemMetricsTest, TheSizingFrameIsSmallAndPositive) {
    for (int Index : {SM_CXFRAME, SM_CYFRAME}) {
        EXPECT_GT(GetSystemMetrics(Index), 0);
        EXPECT_LT(GetSystemMetrics(Index), 16);
    }
}

} // namespace
