/*
 * Exercises MessageDlg along both of its paths: answered by a function installed through
 * SetDialogAnswerer, and answered by the modal QMessageBox itself. The answerer outlives a single
 * call, so the first test removes it when done and the second clears it again before opening the
 * real box. There MessageDlg blocks until the box closes, so the inspection is queued on a timer
 * beforehand and runs inside the dialog's event loop.
 */
#include "tests/vcl/events.h"
#include "vcl/dialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageDlgTest, TheAnswererAnswersInPlaceOfTheDialog) {
    std::vector<std::string> Asked;
    int Answer = mrYes;
    // Answer is captured by reference, so assigning mrNo below changes the next reply without a
    // new installation. The function must be removed before these locals go out of scope.
    SetDialogAnswerer([&](const std::string& Caption, const std::string& Msg) {
        Asked.push_back(Caption + "|" + Msg);
        return Answer;
    });
    EXPECT_EQ(MessageDlg("File, a.pas, is not open.  Open now?", mtConfirmation, {mbYes, mbNo}, 0),
              mrYes);
    Answer = mrNo;
    EXPECT_EQ(MessageDlg("<b>x</b>", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
    SetDialogAnswerer(nullptr);
    EXPECT_EQ(Asked, (std::vector<std::string>{"Confirm|File, a.pas, is not open.  Open now?",
                                               "Confirm|<b>x</b>"}));
}

// The one test of the real dialog: it is inspected and answered with Escape
// once it is the active modal widget.
TEST(MessageDlgTest, TheRealConfirmationDialog) {
    SetDialogAnswerer(nullptr);
    struct {
        QString Title, Text;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        Qt::TextFormat Format = Qt::AutoText;
        QStringList Buttons;
        QString Default;
        bool Seen = false;
    } Seen;
    // A std::function, because the lambda has to name itself: while no message box is the active
    // modal widget, it queues itself again and returns.
    std::function<void()> Answer = [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr) {
            QTimer::singleShot(0, Answer);
            return;
        }
        Seen.Seen = true;
        Seen.Title = Box->windowTitle();
        Seen.Text = Box->text();
        Seen.Icon = Box->icon();
        Seen.Format = Box->textFormat();
        for (QAbstractButton* B : Box->buttons())
            Seen.Buttons << B->text();
        if (Box->defaultButton() != nullptr)
            Seen.Default = Box->defaultButton()->text();
        // Escape ends the modal loop, so everything to be compared has been copied out by now.
        SendKey(Box, Qt::Key_Escape);
    };
    QTimer::singleShot(0, Answer);
    int Result =
        MessageDlg("File, <i>a</i>.pas, is not open.  Open now?", mtConfirmation, {mbYes, mbNo}, 0);
    ASSERT_TRUE(Seen.Seen);
    // Escape counts as No, although no Cancel button was offered.
    EXPECT_EQ(Result, mrNo);
    EXPECT_EQ(Seen.Title, "Confirm");
    EXPECT_EQ(Seen.Text, "File, <i>a</i>.pas, is not open.  Open now?");
    EXPECT_EQ(Seen.Icon, QMessageBox::Question);
    EXPECT_EQ(Seen.Format, Qt::PlainText);
    // Sorted so that the comparison does not depend on the order in which the box lists its
    // buttons.
    Seen.Buttons.sort();
    EXPECT_EQ(Seen.Buttons, (QStringList{"&No", "&Yes"}));
    EXPECT_EQ(Seen.Default, "&Yes");
}

} // namespace
