/*
 * Sends each mouse or key press and its release synchronously through QApplication, so the
 * target's handlers have run when a call returns. SendText makes one SendKey call per code point,
 * and Settle runs what the handlers queued. The senders watch their target through a QPointer,
 * because a handler may delete it midway.
 */
#include "host/workbench/uievents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace workbench {

void SendClick(QWidget* Target, QPoint Pos, Qt::MouseButton Button) {
    QPointer<QWidget> Guard(Target);
    QPointF Local(Pos);
    QPointF Global(Target->mapToGlobal(Pos));
    QMouseEvent Press(QEvent::MouseButtonPress, Local, Local, Global, Button, Button,
                      Qt::NoModifier);
    QApplication::sendEvent(Target, &Press);
    // The press may have run a modal dialog or removed the widget.
    if (!Guard)
        return;
    // Qt wants the buttons held after the event: Button for the press, none for the release.
    QMouseEvent Release(QEvent::MouseButtonRelease, Local, Local, Global, Button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Target, &Release);
}

void SendKey(QWidget* Target, int Key, Qt::KeyboardModifiers Modifiers, const QString& Text) {
    QPointer<QWidget> Guard(Target);
    QKeyEvent Press(QEvent::KeyPress, Key, Modifiers, Text);
    QApplication::sendEvent(Target, &Press);
    if (!Guard)
        return;
    QKeyEvent Release(QEvent::KeyRelease, Key, Modifiers, Text);
    QApplication::sendEvent(Target, &Release);
}

void SendText(QWidget* Target, const QString& Text) {
    QPointer<QWidget> Guard(Target);
    // UCS-4 keeps a character outside the BMP in one key press instead of two surrogate halves.
    const QList<uint> CodePoints = Text.toUcs4();
    for (uint C : CodePoints) {
        if (!Guard)
            return;
        QString One = QString::fromUcs4(reinterpret_cast<const char32_t*>(&C), 1);
        int Key = Qt::Key_unknown;
        // Qt's codes for printable ASCII equal the upper-case character: 'a' (0x61) gives 0x41,
        // Qt::Key_A.
        if (C < 0x80 && QChar(C).isPrint())
            Key = QChar(C).toUpper().unicode();
        SendKey(Target, Key, Qt::NoModifier, One);
    }
}

void Settle() {
    // A few rounds: a queued call may queue another (commit, then close the
    // editor, then delete it).
    for (int Round = 0; Round < 4; ++Round) {
        QApplication::processEvents(QEventLoop::AllEvents);
        // processEvents leaves deleteLater requests pending, so they are delivered explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace workbench
