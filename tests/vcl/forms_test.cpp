/*
 * Exercises how the application object creates, keeps and destroys forms, and how one form's
 * window, tree, menu and status bar behave when a host drives them. One fixture goes through
 * CreateForm and DestroyForms with a probe class that records its life in file-level variables;
 * the other builds an ownerless form for each test and frees it afterwards. Errors are collected
 * through Application->OnException, which is global, so the collector clears it when it goes.
 * Geometry tests let queued events run before they read results, and under xcb also wait for the
 * window's frame.
 */
#include "explorerform.h"
#include "tests/vcl/events.h"
#include "tests/wm/xinput.h"
#include "vcl/sysutils.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Collects what the standard error display would show.
class ErrorDisplay {
public:
    // The handler captures this, so the object must stay in place for as long as the handler is
    // installed.
    ErrorDisplay() {
        Application->OnException = [this](const std::string& M) { Messages.push_back(M); };
    }
    // Resets to null and does not restore an earlier handler, so two of these must not overlap:
    // the first to go would disconnect the other.
    ~ErrorDisplay() { Application->OnException = nullptr; }
    std::vector<std::string> Messages;
};

// The reference CreateForm fills, as the add-in's global window variable.
class TProbeForm;
TProbeForm* ProbeForm = nullptr;
// Copy of ProbeForm taken inside the constructor. It stays readable after a failed CreateForm has
// reset ProbeForm, but then it may only be compared, not dereferenced.
TProbeForm* SeenDuringConstruction = nullptr;
bool ThrowInConstructor = false;
std::vector<std::string> Trace;

// A form that can fail at two points: in its constructor, on request, and in OnCreate, every time.
// The first must undo the creation, the second must not.
class TProbeForm : public TExplorerForm {
public:
    explicit TProbeForm(TComponent* AOwner) : TExplorerForm(AOwner) {
        SeenDuringConstruction = ProbeForm;
        // Thrown before the handlers are assigned and after the base class is complete, so C++
        // unwinds the base part and neither handler can add to Trace.
        if (ThrowInConstructor)
            throw Exception("layout unreadable");
        OnCreate = [this](TObject*) {
            Trace.push_back("create");
            // The node is added before the throw so that a test can tell that the work done up to
            // the failure was kept.
            TreeView1->Items()->AddChild(nullptr, "Project1");
            throw Exception("project failed to load");
        };
        // Reads the first node, so it relies on OnCreate having added one and on the tree still
        // existing when it runs.
        OnDestroy = [this](TObject*) {
            // The form is still whole: its tree and its nodes are there.
            Trace.push_back("destroy:" + TreeView1->Items()->GetFirstNode()->Text());
            ProbeForm = nullptr;
        };
    }
};

// The variables above outlive a test, so SetUp clears them. Errors is a member and is destroyed
// after TearDown, so it still collects what DestroyForms may report.
class CreateFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProbeForm = nullptr;
        SeenDuringConstruction = nullptr;
        ThrowInConstructor = false;
        Trace.clear();
    }
    void TearDown() override { Application->DestroyForms(); }
    ErrorDisplay Errors;
};

TEST_F(CreateFormTest, SetsTheReferenceBeforeConstructionAndShowsCreateErrors) {
    // Counts are compared with this starting value, so components that Application already owns do
    // not matter.
    int Before = Application->ComponentCount();
    Application->CreateForm(ProbeForm);
    ASSERT_NE(ProbeForm, nullptr);
    EXPECT_EQ(SeenDuringConstruction, ProbeForm);
    // The error escaping OnCreate went to the error display; the form stayed,
    // hidden, with what OnCreate built before it failed.
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"project failed to load"});
    EXPECT_EQ(Application->ComponentCount(), Before + 1);
    EXPECT_FALSE(ProbeForm->Visible());
    EXPECT_EQ(ProbeForm->TreeView1->Items()->Count(), 1);
    EXPECT_EQ(Trace, std::vector<std::string>{"create"});

    TProbeForm* First = ProbeForm;
    // The reference is already filled, so the second call must leave everything alone: same
    // pointer, same component count, and no second "create" in Trace.
    Application->CreateForm(ProbeForm);
    EXPECT_EQ(ProbeForm, First);
    EXPECT_EQ(Application->ComponentCount(), Before + 1);
    EXPECT_EQ(Trace.size(), 1u);
}

TEST_F(CreateFormTest, ResetsTheReferenceWhenConstructionFails) {
    int Before = Application->ComponentCount();
    ThrowInConstructor = true;
    // Unlike an error in OnCreate, one from the constructor reaches the caller and is not also
    // shown, hence the empty Messages below.
    EXPECT_THROW(Application->CreateForm(ProbeForm), Exception);
    EXPECT_EQ(ProbeForm, nullptr);
    // Proves that the reference was set during construction, so the null checked above is a reset
    // and not a value that was never written.
    EXPECT_NE(SeenDuringConstruction, nullptr);
    EXPECT_EQ(Application->ComponentCount(), Before);
    EXPECT_TRUE(Errors.Messages.empty());
    EXPECT_TRUE(Trace.empty());
}

TEST_F(CreateFormTest, DestroyFormsRunsOnDestroyWhileTheFormIsWhole) {
    Application->CreateForm(ProbeForm);
    Application->DestroyForms();
    // The probe's own OnDestroy sets this to null as its last step, so the check also shows that
    // the handler ran to its end.
    EXPECT_EQ(ProbeForm, nullptr);
    EXPECT_EQ(Trace, (std::vector<std::string>{"create", "destroy:Project1"}));
    EXPECT_EQ(Application->ComponentCount(), 0);
}

// Records its name when destroyed. FTrace is a reference, so the vector must outlive every
// component that uses it.
class TTracedComponent : public TComponent {
public:
    TTracedComponent(TComponent* AOwner, std::string AName, std::vector<std::string>& ATrace)
        : TComponent(AOwner), FTrace(ATrace) {
        SetName(AName);
    }
    // Name() still works here because the base class part is destroyed only after this body.
    ~TTracedComponent() override { FTrace.push_back(Name()); }
    std::vector<std::string>& FTrace;
};

TEST(ComponentTest, AnOwnerDestroysItsComponentsLastInsertedFirst) {
    std::vector<std::string> Destroyed;
    auto* Owner = new TTracedComponent(nullptr, "Owner", Destroyed);
    new TTracedComponent(Owner, "First", Destroyed);
    auto* Second = new TTracedComponent(Owner, "Second", Destroyed);
    new TTracedComponent(Second, "Inner", Destroyed);
    new TTracedComponent(Owner, "Third", Destroyed);
    // Counts direct components only: First, Second and Third. Inner belongs to Second.
    EXPECT_EQ(Owner->ComponentCount(), 3);
    EXPECT_EQ(Second->Owner(), Owner);
    TComponent::Free(Owner);
    // Each destructor's own part runs before its components go.
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"Owner", "Third", "Second", "Inner", "First"}));
}

// The form has no owner, so nothing else frees it and TearDown must. A test may hide or close it
// but must not destroy it.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override { Form = new TExplorerForm(nullptr); }
    void TearDown() override { TComponent::Free(Form); }
    TExplorerForm* Form;
};

TEST_F(FormTest, PublishesNamesForTheHost) {
    EXPECT_EQ(Form->Widget()->objectName(), "Arbolyn");
    EXPECT_EQ(Form->TreeView1->Widget()->objectName(), "TreeView1");
    EXPECT_EQ(Form->StatusBar1->Widget()->objectName(), "StatusBar1");
    EXPECT_EQ(Form->PopupMenu1->Menu()->objectName(), "PopupMenu1");
    EXPECT_EQ(Form->PopupMenu1->Items(0)->Action()->objectName(), "SelectItem");
    EXPECT_EQ(Form->Widget()->windowTitle(), "Arbolyn");
    EXPECT_TRUE(Form->Widget()->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(Form->Widget()->isWindow());
}

TEST_F(FormTest, BoundsReadBackAsSetBeforeAndAfterShowing) {
    EXPECT_EQ(Form->Left(), 193);
    EXPECT_EQ(Form->Top(), 108);
    EXPECT_EQ(Form->Width(), 232);
    EXPECT_EQ(Form->Height(), 301);
    Form->Show();
    ProcessEvents();
    EXPECT_TRUE(Form->Visible());
    // The window is already visible here, so the negative position must be kept as given. Moving a
    // window onto the screen is expected when it is shown, as the next test checks.
    Form->SetBounds(-40, -12, 300, 250);
    ProcessEvents();
    EXPECT_EQ(Form->Widget()->property("vclBounds").toRect(), QRect(-40, -12, 300, 250));
    EXPECT_EQ(Form->Left(), -40);
    EXPECT_EQ(Form->Top(), -12);
    EXPECT_EQ(Form->Width(), 300);
    EXPECT_EQ(Form->Height(), 250);
    // Setting one value must leave the other three: (-40, -12, 300, 250) becomes (10, -12, 300,
    // 200).
    Form->SetLeft(10);
    Form->SetHeight(200);
    ProcessEvents();
    EXPECT_EQ(Form->Widget()->property("vclBounds").toRect(), QRect(10, -12, 300, 200));
    EXPECT_EQ(Form->Widget()->property("vclWindowState").toInt(), 0);
}

// Shown, a window is on its screen's available area whatever bounds it was
// given: kept where it fits, moved in where it does not, cut only where it is
// larger than the area.
TEST_F(FormTest, ShowingPutsTheWindowOnTheScreen) {
    // QRect::right() and bottom() are one less than the true edge, hence the + 1 in the expected
    // values. In an area of 512 by 384 at the origin, the designed form would end at 108 + 301 =
    // 409, so it moves up to 383 + 1 - 301 = 83 and keeps its left edge at 193.
    const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect Designed(193, 108, 232, 301);
    struct {
        const char* What;
        QRect Given, Expected;
    } Cases[] = {
        // Past the bottom edge of a small screen (1024 by 768 at twice the
        // scale), which has room for it higher up.
        {"designed", Designed,
         Area.contains(Designed) ? Designed : QRect(193, Area.bottom() + 1 - 301, 232, 301)},
        {"past the corner", QRect(Area.right() - 50, Area.bottom() - 40, 300, 200),
         QRect(Area.right() + 1 - 300, Area.bottom() + 1 - 200, 300, 200)},
        {"off the left and top", QRect(-2000, -3000, 250, 150),
         QRect(Area.topLeft(), QSize(250, 150))},
        {"larger", QRect(-10, 20, Area.width() + 500, Area.height() + 500), Area},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        // The cases share one form and the correction belongs to showing, so each case has to
        // start hidden.
        Form->Hide();
        ProcessEvents();
        Form->SetBounds(C.Given.x(), C.Given.y(), C.Given.width(), C.Given.height());
        Form->Show();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            WaitUntil([&] { return !XFrame(Form->Widget()).isNull(); });
            Settle(SettleTime);
        }
        ProcessEvents();
        EXPECT_EQ(QRect(Form->Left(), Form->Top(), Form->Width(), Form->Height()), C.Expected);
        EXPECT_TRUE(Area.contains(XOuter(Form->Widget())));
    }
}

TEST_F(FormTest, AMoveOrResizeMadeThroughQtIsTaken) {
    // As a host does it to the window it found, soon after it appeared: the
    // frame to a place, the client area to a size.
    Form->Show();
    ProcessEvents();
    QWidget* W = Form->Widget();
    // Under a window manager, once it has framed the window (before that a
    // move places the client area, the frame not yet known).
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        WaitUntil([&] { return !XFrame(W).isNull(); });
        Settle(SettleTime);
    }
    W->move(300, 200);
    W->resize(400, 280);
    // move() places the frame but resize() sizes the client area, so the form's bounds are the
    // client size plus the frame. With margins of 4 left, right and bottom and 24 on top, 400 by
    // 280 becomes 408 by 308.
    const QMargins Frame = XFrame(W);
    const QRect Expected(300, 200, 400 + Frame.left() + Frame.right(),
                         280 + Frame.top() + Frame.bottom());
    // At once on offscreen; under a window manager once it has answered.
    EXPECT_TRUE(
        WaitUntil([&] { return Form->Left() == 300 && Form->Width() == Expected.width(); }, 3000));
    EXPECT_EQ(QRect(Form->Left(), Form->Top(), Form->Width(), Form->Height()), Expected);
    EXPECT_EQ(W->property("vclBounds").toRect(), Expected);
    // Bounds given afterwards are the window's again.
    Form->SetBounds(120, 90, 250, 260);
    ProcessEvents();
    EXPECT_EQ(QRect(Form->Left(), Form->Top(), Form->Width(), Form->Height()),
              QRect(120, 90, 250, 260));
    EXPECT_EQ(XOuter(W).size(), QSize(250, 260));
}

TEST_F(FormTest, CloseAndTheCloseButtonOnlyHide) {
    Form->Show();
    EXPECT_TRUE(Form->Visible());
    Form->Close();
    EXPECT_FALSE(Form->Visible());
    Form->Show();
    Form->Widget()->close(); // the window's close button
    EXPECT_FALSE(Form->Visible());
    // Reaches through the form after both ways of closing, to show that its components still
    // exist.
    EXPECT_EQ(Form->TreeView1->Widget()->objectName(), "TreeView1");
    Form->SetVisible(true);
    EXPECT_TRUE(Form->Visible());
    Form->Hide();
    EXPECT_FALSE(Form->Visible());
}

TEST_F(FormTest, TreeFillsTheClientAreaAboveTheStatusBar) {
    Form->Show();
    ProcessEvents();
    QWidget* Tree = Form->TreeView1->Widget();
    QWidget* Bar = Form->StatusBar1->Widget();
    EXPECT_EQ(Bar->height(), Form->Scale(19));
    EXPECT_EQ(Tree->geometry().top(), 0);
    // bottom() is the last row inside the rectangle, so adding 1 gives the row where the next
    // widget must start, leaving neither gap nor overlap.
    EXPECT_EQ(Tree->geometry().bottom() + 1, Bar->geometry().top());
    EXPECT_EQ(Bar->geometry().bottom() + 1, Form->ClientHeight());
    EXPECT_EQ(Tree->width(), Form->ClientWidth());
    // Adding 0.5 before the cut to int rounds to the nearest pixel. At 144 DPI, 96 scales to 144.
    EXPECT_EQ(Form->Scale(96), int(96 * Form->Widget()->logicalDpiY() / 96.0 + 0.5));
}

TEST_F(FormTest, ContextMenuOnTheTreeOpensTheFormsMenuAfterOnPopup) {
    std::vector<std::string> Events;
    // Starts true so that the check below fails if the handler never runs.
    bool VisibleDuringPopup = true;
    Form->PopupMenu1->OnPopup = [&](TObject* Sender) {
        EXPECT_EQ(Sender, Form->PopupMenu1);
        VisibleDuringPopup = Form->PopupMenu1->Menu()->isVisible();
        Events.push_back("popup");
        Form->PopupMenu1->Items(3)->SetEnabled(false);
    };
    TTreeNode* A = Form->TreeView1->Items()->AddChild(nullptr, "A");
    TTreeNode* B = Form->TreeView1->Items()->AddChild(nullptr, "B");
    Form->TreeView1->SetSelected(A);
    Form->Show();
    ProcessEvents();
    QWidget* Viewport = Form->TreeView1->Widget()->viewport();
    // visualItemRect answers in viewport coordinates, so the point can be sent to the viewport
    // unchanged.
    QPoint OnB = Form->TreeView1->Widget()
                     ->visualItemRect(Form->TreeView1->Widget()->topLevelItem(1))
                     .center();
    // A right click does not select the node under the mouse.
    Click(Viewport, OnB, Qt::RightButton);
    // Click sends just a press and a release; the context menu request is a separate event, sent
    // next.
    EXPECT_EQ(Form->TreeView1->Selected(), A);
    SendContextMenu(Viewport, OnB);
    EXPECT_EQ(Events, std::vector<std::string>{"popup"});
    EXPECT_FALSE(VisibleDuringPopup);
    QMenu* Menu = Form->PopupMenu1->Menu();
    EXPECT_TRUE(Menu->isVisible());
    EXPECT_FALSE(Form->PopupMenu1->Items(3)->Enabled());
    EXPECT_EQ(Form->TreeView1->Selected(), A);
    (void)B;
    Menu->hide();
}

// Shift+F10 asks for the context menu as the menu key does: the form's menu
// opens on the selected node, where the keyboard's request puts it.  Other
// F10 chords open nothing.
TEST_F(FormTest, ShiftF10OpensTheContextMenuOnTheSelectedNode) {
    int Popups = 0;
    Form->PopupMenu1->OnPopup = [&](TObject*) { ++Popups; };
    QTreeWidget* Tree = Form->TreeView1->Widget();
    Form->TreeView1->Items()->AddChild(nullptr, "A");
    TTreeNode* B = Form->TreeView1->Items()->AddChild(nullptr, "B");
    Form->TreeView1->SetSelected(B);
    Form->Show();
    // Under a window manager, once the window is active.
    ASSERT_TRUE(WaitUntil([&] {
        // Repeated on every poll, since a window manager may ignore a request made before the
        // window is ready for it.
        Form->Widget()->activateWindow();
        Tree->setFocus();
        return QApplication::focusWidget() == Tree;
    }));
    QMenu* Menu = Form->PopupMenu1->Menu();
    for (Qt::KeyboardModifiers Other :
         {Qt::KeyboardModifiers(Qt::NoModifier),
          Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier)}) {
        QTest::keyClick(Tree, Qt::Key_F10, Other);
        EXPECT_FALSE(Menu->isVisible()) << int(Other);
    }
    EXPECT_EQ(Popups, 0);
    QTest::keyClick(Tree, Qt::Key_F10, Qt::ShiftModifier);
    // Exactly one, so the press and release of the chord together must not open the menu twice.
    EXPECT_EQ(Popups, 1);
    ASSERT_TRUE(Menu->isVisible());
    const QRect OnB = Tree->visualItemRect(Tree->topLevelItem(1));
    EXPECT_EQ(Menu->pos(), Tree->mapToGlobal(OnB.center()));
    EXPECT_EQ(Form->TreeView1->Selected(), B);
    Menu->hide();
}

TEST_F(FormTest, StacksAboveTheHostsMainWindowWithoutBelongingToIt) {
    QWidget Host;
    Host.setObjectName("HostMainWindow");
    Host.show();
    // winId() makes Qt create the native window, which also gives windowHandle() below something
    // to return.
    Application->Handle = TWindowHandle(Host.winId());
    Form->Show();
    // Put back before the first ASSERT, which leaves the test on failure, so that later tests do
    // not see the handle of a destroyed window.
    Application->Handle = 0;
    ASSERT_NE(Form->Widget()->windowHandle(), nullptr);
    EXPECT_EQ(Form->Widget()->windowHandle()->transientParent(), Host.windowHandle());
    // With a parent widget, Qt would delete the form together with the host window; a transient
    // parent only affects stacking.
    EXPECT_EQ(Form->Widget()->parentWidget(), nullptr);
    // Host is destroyed at the end of this scope, before TearDown frees the form, so the form is
    // hidden while its transient parent still exists.
    Form->Hide();
}

TEST_F(FormTest, ThePopupOpensAtTheMouse) {
    Form->Show();
    ProcessEvents();
    QWidget* Viewport = Form->TreeView1->Widget()->viewport();
    SendContextMenu(Viewport, QPoint(20, 30));
    QMenu* Menu = Form->PopupMenu1->Menu();
    ASSERT_TRUE(Menu->isVisible());
    EXPECT_EQ(Menu->pos(), Viewport->mapToGlobal(QPoint(20, 30)));
    Menu->hide();
    // Anywhere in the form, not only on the tree.
    SendContextMenu(Form->StatusBar1->Widget(), QPoint(5, 5));
    EXPECT_TRUE(Menu->isVisible());
    Menu->hide();
}

TEST_F(FormTest, MenuItemsKeepOrderCaptionsAndClicks) {
    TPopupMenu* Menu = Form->PopupMenu1;
    ASSERT_EQ(Menu->Count(), 5);
    QList<QAction*> Actions = Menu->Menu()->actions();
    ASSERT_EQ(Actions.size(), 5);
    const char* Names[] = {"SelectItem", "EditItem", "N1", "RenameItem", "DeleteItem"};
    for (int I = 0; I < 5; ++I) {
        EXPECT_EQ(Actions[I]->objectName(), Names[I]);
        EXPECT_EQ(Menu->Items(I)->Action(), Actions[I]);
    }
    EXPECT_TRUE(Actions[2]->isSeparator());
    EXPECT_EQ(Actions[0]->text(), "&Select");
    EXPECT_TRUE(Actions[0]->shortcut().isEmpty());

    ErrorDisplay Errors;
    std::vector<TObject*> Clicked;
    // The click is recorded before the throw, so the test can check the sender and the error
    // separately. The exception must end at the error display and not pass through trigger().
    Menu->Items(1)->OnClick = [&](TObject* Sender) {
        Clicked.push_back(Sender);
        throw Exception("cannot open");
    };
    Actions[1]->trigger();
    EXPECT_EQ(Clicked, std::vector<TObject*>{Menu->Items(1)});
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"cannot open"});
}

TEST_F(FormTest, StatusBarShowsPlainText) {
    // Text that looks like markup must come back character for character, both from the wrapper
    // and from the Qt widget.
    Form->StatusBar1->SetSimpleText("<img src=x>.src");
    EXPECT_EQ(Form->StatusBar1->SimpleText(), "<img src=x>.src");
    EXPECT_EQ(Form->StatusBar1->Widget()->currentMessage(), "<img src=x>.src");
    Form->StatusBar1->SetSimpleText("");
    EXPECT_EQ(Form->StatusBar1->SimpleText(), "");
}

TEST(ApplicationTest, HandleExceptionGoesToTheReplacement) {
    ErrorDisplay Errors;
    Application->HandleException(std::runtime_error("File, a.pas, is not open."));
    EXPECT_EQ(Errors.Messages, std::vector<std::string>{"File, a.pas, is not open."});
    // A failing replacement never lets the error through.
    Application->OnException = [](const std::string&) { throw std::logic_error("broken"); };
    // The replacement installed above throws from inside HandleException, which has to swallow
    // that second error. Errors still clears the handler when the test ends.
    EXPECT_NO_THROW(Application->HandleException(std::runtime_error("x")));
}

} // namespace
