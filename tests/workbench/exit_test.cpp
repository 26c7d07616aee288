// Exit, Close Project and Open Project in the window: the project closes as
// Close Project does, the desktop save included, after the changed forms are
// offered for saving; a window closed before the exit stays closed.
#include "workbenchfixture.h"

#include "vcl/inifiles.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace wbtest {
namespace {

// How the user leaves: File > Exit's key, or the main window's close button.
enum class Way { ExitKey, CloseButton };

struct ExitCase {
    const char* Name;
    Way How;
    QMessageBox::StandardButton Answer;
    bool FormSaved;
    bool ProjectClosed;
};

class ExitTest : public WorkbenchTest, public testing::WithParamInterface<ExitCase> {};

// Rename and delete in the designer with the add-in's window showing, then leave.
TEST_P(ExitTest, SavesTheDesktopWithTheAddInsSectionAndOffersTheChangedForm) {
    const ExitCase& C = GetParam();
    Start();
    Choose("ViewArbolynItem");
    ASSERT_NE(ExplorerWindow(), nullptr);
    ASSERT_TRUE(ExplorerWindow()->isVisible());
    const std::string Form = Path("Main.qfm");
    const std::string Before = ReadFile(Form);
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    H.DesignerSelect("Timer1");
    ASSERT_TRUE(H.DesignerRename("Timer1", "Clock"));
    H.DesignerDelete("Edit1");
    Settle();

    OnNextDialog([&](QWidget* Modal) {
        auto* Box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(Box, nullptr);
        EXPECT_NE(Box->text().indexOf("MainForm (Main.qfm)"), -1) << Box->text().toStdString();
        QTest::mouseClick(Box->button(C.Answer), Qt::LeftButton);
    });
    Activate();
    if (C.How == Way::ExitKey)
        PressKey(W.get(), Qt::Key_Q, Qt::ControlModifier);
    else
        CloseAsTheWindowManagerWould(W.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Asked.empty(); }, 5000));
    Settle();
    EXPECT_EQ(Asked, std::vector<std::string>{"SaveChanges"});

    EXPECT_EQ(Closed, C.ProjectClosed);
    EXPECT_EQ(H.HasProject(), !C.ProjectClosed);
    EXPECT_EQ(W->isVisible(), !C.ProjectClosed);
    const std::string After = ReadFile(Form);
    if (C.FormSaved) {
        EXPECT_NE(After.find("object Clock: TTimer"), std::string::npos) << After;
        EXPECT_EQ(After.find("Edit1"), std::string::npos) << After;
    } else {
        EXPECT_EQ(After, Before);
    }
    if (C.ProjectClosed) {
        TIniFile Ini(Desktop);
        EXPECT_TRUE(Ini.ReadBool("Arbolyn", "Create", false));
        EXPECT_TRUE(Ini.ReadBool("Arbolyn", "Visible", false));
        EXPECT_EQ(Ini.ReadInteger("Modules", "Count", -1), 1);
        EXPECT_GT(Ini.ReadInteger("Main Window", "Width", -1), 0);
    } else {
        EXPECT_FALSE(fs::exists(Desktop));
        EXPECT_TRUE(ExplorerWindow()->isVisible());
    }
    EXPECT_TRUE(StagingFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExitTest,
    testing::Values(ExitCase{"ExitYes", Way::ExitKey, QMessageBox::Yes, true, true},
                    ExitCase{"ExitNo", Way::ExitKey, QMessageBox::No, false, true},
                    ExitCase{"ExitCancel", Way::ExitKey, QMessageBox::Cancel, false, false},
                    ExitCase{"CloseButtonYes", Way::CloseButton, QMessageBox::Yes, true, true},
                    ExitCase{"CloseButtonCancel", Way::CloseButton, QMessageBox::Cancel, false,
                             false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class ClosingTest : public WorkbenchTest {};

// Nothing changed, nothing asked: the exit closes the project at once.
TEST_F(ClosingTest, AnUnchangedProjectClosesWithoutAQuestion) {
    Start();
    Choose("ViewArbolynItem");
    OnNextDialog([&](QWidget* Modal) { QTest::keyClick(Modal, Qt::Key_Escape); });
    Choose("FileExitItem");
    EXPECT_TRUE(Closed);
    EXPECT_TRUE(Asked.empty());
    EXPECT_FALSE(W->Host().HasProject());
    EXPECT_TRUE(TIniFile(Desktop).ReadBool("Arbolyn", "Create", false));
}

// Close Project and opening another project ask the same; Cancel keeps the
// project and its changes, and the question comes again next time.
TEST_F(ClosingTest, CloseProjectAndOpenAskFirst) {
    Start();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Dialog.src")));
    H.DesignerAdd("TButton", "Added1");
    Settle();
    OnNextDialog([&](QWidget* Modal) { QTest::keyClick(Modal, Qt::Key_Escape); });
    Choose("FileCloseItem");
    EXPECT_TRUE(H.HasProject());
    ASSERT_NE(H.FindUnit(Path("Dialog.src"))->Form->FindByName("Added1"), nullptr);

    OnNextDialog([&](QWidget* Modal) {
        QTest::mouseClick(qobject_cast<QMessageBox*>(Modal)->button(QMessageBox::No),
                          Qt::LeftButton);
    });
    W->Start({}, Path("Second.qpr"));
    Settle();
    EXPECT_EQ(Asked, (std::vector<std::string>{"SaveChanges", "SaveChanges"}));
    ASSERT_TRUE(H.HasProject());
    EXPECT_EQ(H.CurrentProject()->FileName, Path("Second.qpr"));
    EXPECT_EQ(ReadFile(Path("Dialog.qfm")).find("Added1"), std::string::npos);
}

// Saved forms are no longer offered.
TEST_F(ClosingTest, AFormSavedWithTheKeyIsNotOfferedAgain) {
    Start();
    hostcore::Host& H = W->Host();
    ASSERT_TRUE(H.OpenFile(Path("Main.src")));
    H.DesignerSelect("Timer1");
    ASSERT_TRUE(H.DesignerRename("Timer1", "Clock"));
    Settle();
    Activate();
    QTest::keyClick(W.get(), Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_NE(ReadFile(Path("Main.qfm")).find("Clock: TTimer"), std::string::npos);
    EXPECT_EQ(W->statusBar()->currentMessage().toStdString(), "Saved " + Path("Main.qfm"));
    OnNextDialog([&](QWidget* Modal) { QTest::keyClick(Modal, Qt::Key_Escape); });
    Choose("FileCloseItem");
    EXPECT_TRUE(Asked.empty());
    EXPECT_FALSE(H.HasProject());
}

// Closed before the exit, the add-in's window writes nothing, the desktop is
// written afresh, and the next start leaves the window closed.
TEST_F(ClosingTest, AClosedWindowStaysClosedAfterARestart) {
    WriteFile(Desktop, "[Main Window]\r\nLeft=0\r\nTop=0\r\nWidth=700\r\nHeight=500\r\n"
                       "[Arbolyn]\r\nCreate=1\r\nVisible=1\r\nState=0\r\nLeft=193\r\nTop=108\r\n"
                       "Width=232\r\nHeight=301\r\n");
    Start();
    ASSERT_NE(ExplorerWindow(), nullptr);
    ASSERT_TRUE(ExplorerWindow()->isVisible());
    CloseAsTheWindowManagerWould(ExplorerWindow());
    EXPECT_TRUE(QTest::qWaitFor([] { return !ExplorerWindow()->isVisible(); }, 5000));
    Activate();
    PressKey(W.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Closed; }, 5000));
    const std::string Saved = ReadFile(Desktop);
    EXPECT_EQ(Saved.find("[Arbolyn]"), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("[Main Window]"), std::string::npos) << Saved;
    EXPECT_TRUE(StagingFiles().empty());

    Restart();
    EXPECT_TRUE(W->Host().HasProject());
    QWidget* Explorer = ExplorerWindow();
    EXPECT_TRUE(Explorer == nullptr || !Explorer->isVisible());
}

} // namespace
} // namespace wbtest
