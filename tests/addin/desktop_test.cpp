// The window's section of the project desktop file, through the host's
// desktop notifications and real files.
#include "desktop/desktop.h"
#include "tests/addin/addinfixture.h"
#include "tests/wm/xinput.h"
#include "vcl/windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Saves and restores the add-in window's placement in the [Arbolyn] section of a desktop file on
// real disk. The fixture opens a one-unit project from a temporary directory; a test then writes
// section text and loads it, or arranges the window and saves, and compares parsed section lines
// or window properties. Round-trip tests remove the file between load and save, so the comparison
// sees only what the save itself wrote. The table-driven and restart fixtures derive from the same
// base and share its file path and helpers.
std::string ReadFile(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Binary mode keeps "\r\n" exactly as given, so later byte-for-byte comparisons hold. The unnamed
// stream closes at the end of the statement, which means the file is complete before a caller
// loads it.
void WriteFile(const std::string& Name, const std::string& Text) {
    std::ofstream(Name, std::ios::binary) << Text;
}

// The lines of the [Arbolyn] section, without line endings.
std::vector<std::string> Section(const std::string& Text) {
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    bool Inside = false;
    for (std::string Line; std::getline(In, Line);) {
        // The binary read leaves the '\r' in front of the '\n' that getline takes off. Unstripped,
        // the header would read "[Arbolyn]\r" and match nothing.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        // A header line both ends the section before it and decides whether the next one counts.
        // For "[Main Window]", "Left=5", "[Arbolyn]", "Left=7" the result is just "Left=7".
        if (!Line.empty() && Line[0] == '[')
            Inside = Line == "[Arbolyn]";
        else if (Inside && !Line.empty())
            Lines.push_back(Line);
    }
    return Lines;
}

} // namespace

// The path in Desktop has to be the one the host derives for Demo.qpr, because some tests save
// through the host and then read the file by this path.
class DesktopTest : public AddInTest {
protected:
    // The add-in starts before the project opens, so it is told of the opening. No window exists
    // after this; tests that need one call OpenWindow or load a section with Create=1.
    void SetUp() override {
        AddInTest::SetUp();
        Desktop = Dir.filePath("Demo.qdk").toStdString();
        Start();
        Project P(Dir.filePath("Demo.qpr").toStdString(), "Demo");
        P.AddUnit(Dir.filePath("Main.src").toStdString(), "Main", "MainForm");
        H->OpenProject(std::move(P));
    }
    // Calls the expert directly rather than through the host, so the test chooses the file and an
    // exception reaches the test itself.
    void Save() { ArbolynExpert->SaveDesktop(Desktop); }
    void Load() { ArbolynExpert->LoadDesktop(Desktop); }
    // Rewrites the whole file, so nothing of an earlier section survives. The Left=5 under another
    // header is a decoy: a reader that ignored section boundaries could pick it up.
    void LoadSection(const std::string& Lines) {
        WriteFile(Desktop, "[Main Window]\r\nLeft=5\r\n[Arbolyn]\r\n" + Lines);
        Load();
    }

    // Deletes the directory with its files when the fixture is destroyed, so it has to live as
    // long as the test.
    QTemporaryDir Dir;
    std::string Desktop;
};

TEST_F(DesktopTest, SavesANormalWindowInOrder) {
    OpenWindow();
    Arbolyn->SetBounds(40, 50, 300, 400);
    // Goes through the host's notification, not the Save helper, so the route from host to expert
    // is covered too. The vector comparison also fixes the order of the lines and the absence of
    // Max values for a normal window.
    H->SaveDesktop();
    EXPECT_EQ(Section(ReadFile(Desktop)),
              (std::vector<std::string>{"Create=1", "Visible=1", "State=0", "Left=40", "Top=50",
                                        "Width=300", "Height=400"}));
}

TEST_F(DesktopTest, SavesAMinimisedWindowByItsRestoredRectangle) {
    OpenWindow();
    Arbolyn->SetBounds(40, 50, 300, 400);
    Arbolyn->SetWindowState(wsMinimized);
    TWindowPlacement P{};
    // The structure's size has to be filled in before the call, as the Windows function of this
    // name demands.
    P.length = sizeof P;
    ASSERT_TRUE(GetWindowPlacement(Arbolyn, &P));
    Save();
    // Left to Height describe the rectangle the window returns to, not the minimised one. The
    // maximised position comes from the placement read before the save, and no MaxWidth or
    // MaxHeight is expected.
    EXPECT_EQ(Section(ReadFile(Desktop)),
              (std::vector<std::string>{"Create=1", "Visible=1", "State=1", "Left=40", "Top=50",
                                        "Width=300", "Height=400",
                                        "MaxLeft=" + std::to_string(P.ptMaxPosition.x),
                                        "MaxTop=" + std::to_string(P.ptMaxPosition.y)}));
}

TEST_F(DesktopTest, MaximisedWindowRoundTrips) {
    // Two rectangles are stored: the maximised window takes -4, -3, 500 by 380, while 40, 50, 300
    // by 300 is kept for restoring. If the load dropped the second, the save below could not write
    // it back.
    LoadSection("Create=1\r\nVisible=1\r\nState=2\r\nLeft=40\r\nTop=50\r\nWidth=300\r\nHeight="
                "300\r\nMaxLeft=-4\r\nMaxTop=-3\r\nMaxWidth=500\r\nMaxHeight=380\r\n");
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_TRUE(Arbolyn->Visible());
    EXPECT_EQ(Arbolyn->WindowState(), wsMaximized);
    EXPECT_EQ(Arbolyn->Left(), -4);
    EXPECT_EQ(Arbolyn->Top(), -3);
    EXPECT_EQ(Arbolyn->Width(), 500);
    EXPECT_EQ(Arbolyn->Height(), 380);
    // Taken before the file is removed, since the save then has to build the section from the
    // window alone.
    const std::vector<std::string> Loaded = Section(ReadFile(Desktop));
    std::remove(Desktop.c_str());
    Save();
    EXPECT_EQ(Section(ReadFile(Desktop)), Loaded);
}

TEST_F(DesktopTest, SaveAfterLoadWritesBackWhatWasLoaded) {
    const std::string Cases[] = {
        "Create=1\r\nVisible=1\r\nState=0\r\nLeft=120\r\nTop=30\r\nWidth=250\r\nHeight=320\r\n",
        "Create=1\r\nVisible=1\r\nState=1\r\nLeft=10\r\nTop=20\r\nWidth=250\r\nHeight=320\r\n"
        "MaxLeft=-4\r\nMaxTop=-4\r\n",
    };
    // Both cases run on one window, so the minimised one is loaded over the normal window left by
    // the first.
    for (const std::string& Lines : Cases) {
        LoadSection(Lines);
        const std::vector<std::string> Loaded = Section(ReadFile(Desktop));
        std::remove(Desktop.c_str());
        Save();
        EXPECT_EQ(Section(ReadFile(Desktop)), Loaded);
    }
}

TEST_F(DesktopTest, NothingIsWrittenWithoutAVisibleWindow) {
    // The comment line and the old Left=7 must survive byte for byte, both with no window at all
    // and with one that is hidden.
    const std::string Before = "; the host's\r\n[Arbolyn]\r\nCreate=1\r\nLeft=7\r\n";
    WriteFile(Desktop, Before);
    Save();
    EXPECT_EQ(ReadFile(Desktop), Before);
    OpenWindow();
    Arbolyn->Hide();
    Save();
    EXPECT_EQ(ReadFile(Desktop), Before);
}

TEST_F(DesktopTest, LoadWithoutCreateHidesAndCreatesNothing) {
    // Visible=1 without Create has no effect. With a window already there, Create=0 hides it but
    // does not destroy it, again in spite of Visible=1.
    LoadSection("Visible=1\r\n");
    EXPECT_EQ(Arbolyn, nullptr);
    OpenWindow();
    LoadSection("Create=0\r\nVisible=1\r\n");
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_FALSE(Arbolyn->Visible());
    // The window keeps its tree.
    EXPECT_NE(Arbolyn->TreeView1->Items()->GetFirstNode(), nullptr);
}

TEST_F(DesktopTest, CreateAloneMakesTheWindowAtItsDesignedPlace) {
    // Without Visible the window is made but stays hidden. The expected position is the designed
    // one, unscaled, while width and height go through Scale.
    LoadSection("Create=1\r\n");
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_FALSE(Arbolyn->Visible());
    EXPECT_EQ(Arbolyn->WindowState(), wsNormal);
    EXPECT_EQ(Arbolyn->Left(), 193);
    EXPECT_EQ(Arbolyn->Top(), 108);
    EXPECT_EQ(Arbolyn->Width(), Arbolyn->Scale(232));
    EXPECT_EQ(Arbolyn->Height(), Arbolyn->Scale(301));
    TWindowPlacement P{};
    P.length = sizeof P;
    ASSERT_TRUE(GetWindowPlacement(Arbolyn, &P));
    // With no stored maximised position the default lies one sizing frame outside the origin: a
    // frame of 4 pixels gives -4, -4.
    EXPECT_EQ(P.ptMaxPosition.x, -GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(P.ptMaxPosition.y, -GetSystemMetrics(SM_CYFRAME));
    // The tree was filled from the open project as the window was created.
    EXPECT_EQ(TreeText(), "[-] Demo\n  [+] Main\n    [+] MainForm\n");
}

TEST_F(DesktopTest, SecondLoadReplacesTheSameWindow) {
    LoadSection("Create=1\r\nVisible=1\r\nLeft=10\r\nTop=10\r\nWidth=200\r\nHeight=200\r\n");
    TArbolyn* First = Arbolyn;
    LoadSection("Create=1\r\nVisible=1\r\nLeft=60\r\nTop=70\r\nWidth=210\r\nHeight=220\r\n");
    // Comparing pointers shows that the second load moved the existing window instead of making
    // another.
    EXPECT_EQ(Arbolyn, First);
    EXPECT_EQ(Arbolyn->Left(), 60);
    EXPECT_EQ(Arbolyn->Top(), 70);
    EXPECT_EQ(Arbolyn->Width(), 210);
    EXPECT_EQ(Arbolyn->Height(), 220);
}

TEST_F(DesktopTest, BadNumbersGiveTheDefaults) {
    OpenWindow();
    // The window already exists, so the defaults are its present bounds and not the designed ones;
    // these values differ from the design to tell the two apart.
    Arbolyn->SetBounds(30, 40, 250, 260);
    // The values cover trailing letters, an empty text, a hex prefix without digits and a number
    // beyond the 32-bit maximum of 2147483647.
    LoadSection("Create=1\r\nVisible=1\r\nState=12ab\r\nLeft=12ab\r\nTop=\r\nWidth=0x\r\n"
                "Height=99999999999\r\n");
    EXPECT_EQ(Arbolyn->WindowState(), wsNormal);
    EXPECT_EQ(Arbolyn->Left(), 30);
    EXPECT_EQ(Arbolyn->Top(), 40);
    EXPECT_EQ(Arbolyn->Width(), 250);
    EXPECT_EQ(Arbolyn->Height(), 260);
}

TEST_F(DesktopTest, UnknownStateIsRestoredNormal) {
    // 7 parses as a number but names no state, so only the state falls back; the rectangle is
    // still used.
    LoadSection(
        "Create=1\r\nVisible=1\r\nState=7\r\nLeft=10\r\nTop=10\r\nWidth=200\r\nHeight=200\r\n");
    EXPECT_EQ(Arbolyn->WindowState(), wsNormal);
    EXPECT_EQ(Arbolyn->Left(), 10);
}

// The window opened by the menu command at its designed place, which runs
// past the bottom of a small screen (1024 by 768 at twice the scale).
TEST_F(DesktopTest, TheDefaultWindowIsOnTheScreen) {
    ASSERT_NE(OpenWindow(), nullptr);
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect Bounds(Arbolyn->Left(), Arbolyn->Top(), Arbolyn->Width(), Arbolyn->Height());
    EXPECT_TRUE(Area.contains(Bounds));
    const QRect Designed(193, 108, Arbolyn->Scale(232), Arbolyn->Scale(301));
    // Where the designed rectangle fits, it has to be kept exactly. Where it does not, the window
    // may be moved but not resized, so only the sizes are compared.
    if (Area.contains(Designed))
        EXPECT_EQ(Bounds, Designed);
    else
        EXPECT_EQ(Bounds.size(), Designed.size());
}

// A hand-edited section, or one saved on a larger screen: any integer in any
// value gives a window on the screen's available area, kept as stored where
// it fits, else moved in, and cut to the area only where it is larger.
struct THostileSection {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* Name;
    // Written without Create=1, which the test puts in front. A row with its own Visible value has
    // to begin with it.
    const char* Lines;
    TWindowState State;
    // The restored rectangle (the window's bounds, maximised), from the
    // area, the window's least size and the sizing frame.
    std::function<QRect(const QRect& Area, QSize Least, QSize Frame)> Expected;
};

// QRect::right() is the last column inside, so A.right() + 1 - 300 is the left edge of a 300 wide
// window that touches the right side. On an area 1024 wide starting at 0 that is 1023 + 1 - 300 =
// 724.
const THostileSection HostileSections[] = {
    {"WidthAtIntMin", "State=0\r\nLeft=40\r\nTop=30\r\nWidth=-2147483648\r\nHeight=300\r\n",
     wsNormal, [](const QRect&, QSize L, QSize) { return QRect(40, 30, L.width(), 300); }},
    {"LeftAtIntMax", "State=0\r\nLeft=2147483647\r\nTop=30\r\nWidth=300\r\nHeight=300\r\n",
     wsNormal,
     [](const QRect& A, QSize, QSize) { return QRect(A.right() + 1 - 300, 30, 300, 300); }},
    {"MaxLeftAtIntMax",
     "State=2\r\nLeft=40\r\nTop=30\r\nWidth=300\r\nHeight=300\r\nMaxLeft=2147483647\r\n"
     "MaxTop=-2147483648\r\n",
     wsMaximized,
     [](const QRect& A, QSize, QSize F) {
         // A maximised window may overhang the area by one frame on each side, so the huge left
         // stops one frame inside and the tiny top one frame above. On a 1024 by 768 area at the
         // origin with a frame of 4 this gives 4, -4, 1024, 768.
         return QRect(A.x() + F.width(), A.y() - F.height(), A.width(), A.height());
     }},
    {"FromALargerScreen", "State=0\r\nLeft=1700\r\nTop=1000\r\nWidth=400\r\nHeight=300\r\n",
     wsNormal,
     [](const QRect& A, QSize, QSize) {
         // The size fits and is kept; only the position moves. On a 1024 by 768 area, 1700, 1000
         // becomes 624, 468.
         return QRect(A.right() + 1 - 400, A.bottom() + 1 - 300, 400, 300);
     }},
    {"MinimisedFromALargerScreen",
     "State=1\r\nLeft=3000\r\nTop=2000\r\nWidth=400\r\nHeight=300\r\nMaxLeft=2000\r\n"
     "MaxTop=1500\r\n",
     wsMinimized,
     [](const QRect& A, QSize, QSize) {
         // Checked through the rectangle the window would be restored to. The stored maximised
         // position has no part in it.
         return QRect(A.right() + 1 - 400, A.bottom() + 1 - 300, 400, 300);
     }},
    {"LargerThanTheScreen", "State=0\r\nLeft=-50\r\nTop=-50\r\nWidth=5000\r\nHeight=4000\r\n",
     wsNormal, [](const QRect& A, QSize, QSize) { return A; }},
    {"EveryValueAtIntMin",
     "Visible=-2147483648\r\nState=-2147483648\r\nLeft=-2147483648\r\nTop=-2147483648\r\n"
     "Width=-2147483648\r\nHeight=-2147483648\r\nMaxLeft=-2147483648\r\nMaxTop=-2147483648\r\n"
     "MaxWidth=-2147483648\r\nMaxHeight=-2147483648\r\n",
     wsNormal, [](const QRect& A, QSize L, QSize) { return QRect(A.topLeft(), L); }},
    {"EveryValueAtIntMax",
     "Visible=2147483647\r\nState=2147483647\r\nLeft=2147483647\r\nTop=2147483647\r\n"
     "Width=2147483647\r\nHeight=2147483647\r\nMaxLeft=2147483647\r\nMaxTop=2147483647\r\n"
     "MaxWidth=2147483647\r\nMaxHeight=2147483647\r\n",
     wsNormal, [](const QRect& A, QSize, QSize) { return A; }},
    {"MaximisedPastTheScreen",
     "State=2\r\nLeft=40\r\nTop=30\r\nWidth=300\r\nHeight=300\r\nMaxLeft=-4\r\nMaxTop=-4\r\n"
     "MaxWidth=2147483647\r\nMaxHeight=-2147483648\r\n",
     wsMaximized,
     [](const QRect& A, QSize L, QSize F) {
         // The width is cut to the area plus a frame on both sides, 1024 + 8 = 1032 with a frame
         // of 4, while the negative height rises to the window's least height.
         return QRect(A.x() - F.width(), A.y() - F.height(), A.width() + 2 * F.width(), L.height());
     }},
    {"HexAtTheEnds",
     "State=0\r\nLeft=$7FFFFFFF\r\nTop=-0x80000000\r\nWidth=0x12C\r\nHeight=$12c\r\n", wsNormal,
     [](const QRect& A, QSize, QSize) { return QRect(A.right() + 1 - 300, A.y(), 300, 300); }},
};

// A table row runs as its own test with a fresh fixture, so no window is left over from the row
// before.
class HostileDesktopTest : public DesktopTest,
                           public ::testing::WithParamInterface<THostileSection> {
protected:
    // For a normal or minimised window the placement's normal rectangle is used, as a minimised
    // window's own bounds would not tell where it comes back. Its right and bottom are exclusive:
    // left 40 and right 340 give a width of 300.
    QRect Restored() const {
        if (Arbolyn->WindowState() == wsMaximized)
            return QRect(Arbolyn->Left(), Arbolyn->Top(), Arbolyn->Width(), Arbolyn->Height());
        TWindowPlacement P{};
        P.length = sizeof P;
        EXPECT_TRUE(GetWindowPlacement(Arbolyn, &P));
        const TRect& R = P.rcNormalPosition;
        return QRect(R.left, R.top, R.right - R.left, R.bottom - R.top);
    }
};

TEST_P(HostileDesktopTest, RestoresTheWindowOnTheScreen) {
    const THostileSection& C = GetParam();
    // Only a row that starts with "Visible=" keeps its own value. The rows with the smallest and
    // largest integer there show that a nonzero number, even a negative one, means visible.
    const std::string Visible = std::string(C.Lines).find("Visible=") == 0 ? "" : "Visible=1\r\n";
    LoadSection("Create=1\r\n" + Visible + C.Lines);
    ASSERT_NE(Arbolyn, nullptr);
    EXPECT_TRUE(Arbolyn->Visible());
    EXPECT_EQ(Arbolyn->WindowState(), C.State);
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize Frame(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME));
    const QRect Got = Restored();
    EXPECT_EQ(Got, C.Expected(Area, Arbolyn->LeastSize(), Frame));
    // The area is grown by a frame on every side because a maximised window may reach that far
    // out.
    EXPECT_TRUE(
        Area.marginsAdded(QMargins(Frame.width(), Frame.height(), Frame.width(), Frame.height()))
            .contains(Got));

    // What the window has now is what a save writes, and a load of that
    // keeps it where it is.
    std::remove(Desktop.c_str());
    Save();
    const std::vector<std::string> Saved = Section(ReadFile(Desktop));
    // Loaded into the same window, which must not move. A drift of even one pixel per save and
    // load would show here or in the second save.
    ArbolynExpert->LoadDesktop(Desktop);
    EXPECT_EQ(Restored(), Got);
    std::remove(Desktop.c_str());
    Save();
    EXPECT_EQ(Section(ReadFile(Desktop)), Saved);
}

INSTANTIATE_TEST_SUITE_P(Values, HostileDesktopTest, ::testing::ValuesIn(HostileSections),
                         [](const ::testing::TestParamInfo<THostileSection>& I) {
                             // Gives readable test names that end in, for example,
                             // "/WidthAtIntMin" instead of an index.
                             return std::string(I.param.Name);
                         });

TEST_F(DesktopTest, WriteFailureGoesBackToTheHost) {
    OpenWindow();
    // A folder where the desktop file should be: the save cannot replace it.
    Desktop = Dir.filePath("Blocked.qdk").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Desktop)));
    try {
        Save();
        // FAIL records the failure and returns from the test, so the handler below is reached only
        // by an exception from the save.
        FAIL() << "the save reported success";
    } catch (const std::exception& E) {
        // The message has to name the file, so that whoever reads it knows which save failed.
        EXPECT_NE(std::string(E.what()).find(Desktop), std::string::npos) << E.what();
    }
}

// The window's bounds across a restart, changed as the user changes them: on
// a real X server with a window manager by real mouse input, on offscreen
// through Qt as the platform would.  The frame is never added again, and a
// save after the load writes what the save before the restart wrote.
class DesktopRestartTest : public DesktopTest {
protected:
    bool UnderX() const { return XInputAvailable(); }
    QWidget* Window() const { return Arbolyn->Widget(); }
    // Until the window manager has framed and placed the window.
    void Settled() {
        // Without a window manager there is no frame to wait for; handling the pending events is
        // enough.
        if (!UnderX()) {
            ProcessEvents();
            return;
        }
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(WaitUntil([&] { return !XFrame(Window()).isNull(); }));
        Settle(SettleTime);
    }
    // As the workbench exits: the project closed (its desktop saved with the
    // add-in's section), then the add-in unloaded.
    void Restart() {
        // The order matters: closing the project saves the desktop while the window still exists,
        // and the same project path has to be open again before the host can find that file. The
        // Project is built anew because the first one was moved into the host.
        H->CloseProject();
        Stop();
        Start();
        Project P(Dir.filePath("Demo.qpr").toStdString(), "Demo");
        P.AddUnit(Dir.filePath("Main.src").toStdString(), "Main", "MainForm");
        H->OpenProject(std::move(P));
        H->LoadDesktop();
        ASSERT_NE(Arbolyn, nullptr);
        Settled();
    }
    // Takes the client size, without the frame. Under X the corner is dragged by the difference,
    // so going from 300 to 449 wide drags it 149 pixels right.
    void ResizeTo(int ClientWidth, int ClientHeight) {
        if (UnderX())
            XDragCorner(Window(), ClientWidth - Window()->width(),
                        ClientHeight - Window()->height());
        else
            Window()->resize(ClientWidth, ClientHeight);
        ASSERT_TRUE(
            WaitUntil([&] { return Window()->size() == QSize(ClientWidth, ClientHeight); }));
        Settled();
    }
    // State must differ from the present one: under X a double click on the title toggles between
    // normal and maximised, so asking for the current state would leave it and the wait would
    // fail.
    void ChangeState(TWindowState State) {
        const QString Id = QString::number(Window()->winId());
        if (UnderX()) {
            if (State == wsMinimized)
                Xdo({"windowminimize", Id});
            else if (Arbolyn->WindowState() == wsMinimized)
                Xdo({"windowactivate", Id});
            else
                XDoubleClickTitle(Window());
        } else {
            Window()->setWindowState(State == wsMinimized   ? Qt::WindowMinimized
                                     : State == wsMaximized ? Qt::WindowMaximized
                                                            : Qt::WindowNoState);
        }
        ASSERT_TRUE(WaitUntil([&] { return Arbolyn->WindowState() == State; }));
        Settled();
    }
    static int Value(const std::vector<std::string>& Lines, const std::string& Name) {
        // Matches only at the start of a line, so "Left" finds "Left=40" and not "MaxLeft=-4". A
        // missing name fails the test and gives 0.
        for (const std::string& Line : Lines)
            if (Line.rfind(Name + "=", 0) == 0)
                return std::stoi(Line.substr(Name.size() + 1));
        ADD_FAILURE() << "no " << Name;
        return 0;
    }
};

TEST_F(DesktopRestartTest, SaveRestartLoadSaveWritesTheSameInEveryState) {
    // The states share one run: a restart leaves the window that its load created, in the state
    // just tested, so each pass first shows it and makes it normal.
    for (TWindowState State : {wsNormal, wsMinimized, wsMaximized}) {
        SCOPED_TRACE(int(State));
        if (!Arbolyn)
            OpenWindow();
        Arbolyn->Show();
        Settled();
        if (Arbolyn->WindowState() != wsNormal)
            ChangeState(wsNormal);
        ResizeTo(449, 524);
        // Outer bounds, frame included. They have to match what X reports, what the file holds and
        // what comes back after the restart.
        const QRect Normal(Arbolyn->Left(), Arbolyn->Top(), Arbolyn->Width(), Arbolyn->Height());
        if (UnderX()) {
            EXPECT_EQ(Normal, XOuter(Window()));
        }
        if (State != wsNormal)
            ChangeState(State);
        H->SaveDesktop();
        const std::vector<std::string> Saved = Section(ReadFile(Desktop));
        ASSERT_EQ(Value(Saved, "State"), int(State));
        EXPECT_EQ(QRect(Value(Saved, "Left"), Value(Saved, "Top"), Value(Saved, "Width"),
                        Value(Saved, "Height")),
                  Normal);

        Restart();
        EXPECT_TRUE(Arbolyn->Visible());
        EXPECT_EQ(Arbolyn->WindowState(), State);
        H->SaveDesktop();
        EXPECT_EQ(Section(ReadFile(Desktop)), Saved);

        // Restored, it has the rectangle it had before the restart, frame and all.
        if (State != wsNormal)
            ChangeState(wsNormal);
        EXPECT_EQ(QRect(Arbolyn->Left(), Arbolyn->Top(), Arbolyn->Width(), Arbolyn->Height()),
                  Normal);
        // The client size is checked apart from the outer bounds: a frame added once more on
        // loading would make it larger than 449 by 524.
        EXPECT_EQ(Window()->size(), QSize(449, 524));
        if (UnderX()) {
            EXPECT_EQ(XOuter(Window()), Normal);
        }
    }
}
