/*
 * Reacts to a message box's Show event by printing a line and queuing the click or key that
 * answers it. Answers leave FAnswers in the order they were queued, and error displays use none
 * up. The filter returns false throughout, so the boxes still get their events.
 */
#include "host/workbench/dialoganswerer.h"

#include "host/workbench/uievents.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

namespace workbench {

namespace {

QString Plain(QString Caption) {
    return Caption.remove('&').trimmed();
}

// Tries the captions first, ignoring case and the "&" mark, so "&Yes" matches "Yes". The standard
// button is the fallback, and the result is null when the box lacks that too.
QAbstractButton* ButtonOf(QMessageBox* Box, const QString& Caption,
                          QMessageBox::StandardButton Standard) {
    for (QAbstractButton* B : Box->buttons())
        if (Plain(B->text()).compare(Caption, Qt::CaseInsensitive) == 0)
            return B;
    return Box->button(Standard);
}

} // namespace

DialogAnswerer::DialogAnswerer(Printer APrint, QObject* AParent)
    : QObject(AParent), FPrint(std::move(APrint)) {}

void DialogAnswerer::Queue(const std::string& Answer) {
    FAnswers.push_back(Answer);
}

bool DialogAnswerer::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::Show)
        return false;
    auto* Box = qobject_cast<QMessageBox*>(Watched);
    if (Box == nullptr)
        return false;
    // Becomes null if the box is destroyed, which the queued calls test before touching it.
    QPointer<QMessageBox> Guard(Box);
    std::string Text = Box->text().toStdString();
    if (Box->icon() == QMessageBox::Critical && Box->windowTitle() == "Error") {
        FPrint("error display: " + Text);
        QMetaObject::invokeMethod(
            Box,
            [Guard] {
                if (Guard)
                    SendKey(Guard, Qt::Key_Escape);
            },
            Qt::QueuedConnection);
        return false;
    }
    // A confirmation with no answer left in the queue is declined.
    std::string Answer = "no";
    if (!FAnswers.empty()) {
        Answer = FAnswers.front();
        // Taken now, not in the queued call, so the printed answer is the one applied.
        FAnswers.pop_front();
    }
    FPrint("dialog: " + Text + " -> " + Answer);
    // Queued: the box's own loop must be running before it is answered.
    QMetaObject::invokeMethod(
        Box,
        [Guard, Answer] {
            if (!Guard)
                return;
            if (Answer == "escape") {
                SendKey(Guard, Qt::Key_Escape);
                return;
            }
            QAbstractButton* B = Answer == "yes" ? ButtonOf(Guard, "Yes", QMessageBox::Yes)
                                                 : ButtonOf(Guard, "No", QMessageBox::No);
            if (B != nullptr)
                B->click();
            else
                SendKey(Guard, Qt::Key_Escape);
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace workbench
