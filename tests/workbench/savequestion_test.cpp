// The window's question when a form to be saved (or the project file a
// renamed form needs) was changed by another program since it was read:
// Reload drops the window's changes to that file and reads it again,
// Overwrite writes over it, Cancel writes nothing and the form stays changed,
// still offered when the project closes.
#include "workbenchfixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace wbtest {
namespace {

enum class Answer { Reload, Overwrite, Cancel };

struct QuestionCase {
    const char* Name;
    const char* From; // the designer's rename
    const char* To;
    const char* Changed; // the file the other program changes
    Answer Given;
    bool ThroughClose; // asked while the project closes (Yes in Save Changes), else File > Save
};

class SaveQuestionTest : public WorkbenchTest, public testing::WithParamInterface<QuestionCase> {
protected:
    void Give(QWidget* Modal, Answer A) {
        if (A == Answer::Cancel) {
            QTest::keyClick(Modal, Qt::Key_Escape);
            return;
        }
        auto* Button = Modal->findChild<QPushButton*>(A == Answer::Reload ? "Reload" : "Overwrite");
        ASSERT_NE(Button, nullptr);
        QTest::mouseClick(Button, Qt::LeftButton);
    }
};

TEST_P(SaveQuestionTest, EachAnswerDoesWhatItSays) {
    const QuestionCase& C = GetParam();
    Start(false);
    hostcore::Host& H = W->Host();
    const std::string Unit = Path("Main.src"), Form = Path("Main.qfm");
    ASSERT_TRUE(H.OpenFile(Unit));
    H.DesignerSelect(C.From);
    ASSERT_TRUE(H.DesignerRename(C.From, C.To));
    Settle();
    const std::string Changed = Path(C.Changed);
    WriteFile(Changed, ReadFile(Changed) + "\n");
    const std::string FormBefore = ReadFile(Form), ProjectBefore = ReadFile(Project);

    std::string Question;
    if (C.ThroughClose)
        OnNextDialog([&](QWidget* Modal) {
            QTest::mouseClick(qobject_cast<QMessageBox*>(Modal)->button(QMessageBox::Yes),
                              Qt::LeftButton);
        });
    OnNextDialog([&](QWidget* Modal) {
        Question = qobject_cast<QMessageBox*>(Modal)->text().toStdString();
        Give(Modal, C.Given);
    });
    if (C.ThroughClose) {
        // Cancel keeps the project open; an error would show as a dialog of its own.
        if (C.Given == Answer::Cancel)
            Choose("FileCloseItem");
        else
            EXPECT_TRUE(W->CloseProject());
    } else {
        Activate();
        QTest::keyClick(W.get(), Qt::Key_S, Qt::ControlModifier);
    }
    Settle();
    EXPECT_EQ(Asked.back(), "ChangedOnDisk");
    EXPECT_EQ(Question.rfind(Changed + " changed on disk since it was read.", 0), 0u) << Question;

    const bool Renamed = std::string(C.From) == "MainForm";
    switch (C.Given) {
    case Answer::Overwrite:
        EXPECT_NE(ReadFile(Form).find(std::string(C.To) + ": "), std::string::npos);
        EXPECT_EQ(ReadFile(Project).find(std::string("\"") + C.To + "\"") != std::string::npos,
                  Renamed);
        if (!C.ThroughClose) {
            EXPECT_TRUE(W->TheSession().ChangedForms().empty());
        }
        break;
    case Answer::Reload:
        // Nothing written; what was reloaded is as the other program left it.
        EXPECT_EQ(ReadFile(Form), FormBefore);
        EXPECT_EQ(ReadFile(Project), ProjectBefore);
        if (C.ThroughClose)
            break;
        if (std::string(C.Changed) == "Main.qfm") {
            ASSERT_TRUE(H.IsFileOpen(Unit));
            EXPECT_NE(H.FindUnit(Unit)->Form->FindByName(C.From), nullptr);
            EXPECT_EQ(H.FindUnit(Unit)->Form->FindByName(C.To), nullptr);
            EXPECT_TRUE(W->TheSession().ChangedForms().empty());
        } else {
            // The project file read again: the form, still changed, saves next time.
            EXPECT_EQ(W->TheSession().ChangedForms(), std::vector<std::string>{Unit});
            Activate();
            QTest::keyClick(W.get(), Qt::Key_S, Qt::ControlModifier);
            Settle();
            EXPECT_NE(ReadFile(Project).find(std::string("\"") + C.To + "\""), std::string::npos);
            EXPECT_NE(ReadFile(Form).find(std::string(C.To) + ": "), std::string::npos);
        }
        break;
    case Answer::Cancel:
        EXPECT_EQ(ReadFile(Form), FormBefore);
        EXPECT_EQ(ReadFile(Project), ProjectBefore);
        ASSERT_TRUE(H.HasProject());
        EXPECT_EQ(W->TheSession().ChangedForms(), std::vector<std::string>{Unit});
        // Still offered when the project closes; No drops the changes.
        OnNextDialog([&](QWidget* Modal) {
            QTest::mouseClick(qobject_cast<QMessageBox*>(Modal)->button(QMessageBox::No),
                              Qt::LeftButton);
        });
        Choose("FileCloseItem");
        EXPECT_EQ(Asked.back(), "SaveChanges");
        EXPECT_FALSE(H.HasProject());
        EXPECT_EQ(ReadFile(Form), FormBefore);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveQuestionTest,
    testing::Values(
        QuestionCase{"FormReload", "Timer1", "Clock", "Main.qfm", Answer::Reload, false},
        QuestionCase{"FormOverwrite", "Timer1", "Clock", "Main.qfm", Answer::Overwrite, false},
        QuestionCase{"FormCancel", "Timer1", "Clock", "Main.qfm", Answer::Cancel, false},
        QuestionCase{"RenamedProjectReload", "MainForm", "NewMain", "Small.qpr", Answer::Reload,
                     false},
        QuestionCase{"RenamedProjectOverwrite", "MainForm", "NewMain", "Small.qpr",
                     Answer::Overwrite, false},
        QuestionCase{"RenamedProjectCancel", "MainForm", "NewMain", "Small.qpr", Answer::Cancel,
                     false},
        QuestionCase{"ClosingFormOverwrite", "Timer1", "Clock", "Main.qfm", Answer::Overwrite,
                     true},
        QuestionCase{"ClosingFormCancel", "Timer1", "Clock", "Main.qfm", Answer::Cancel, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace wbtest
