// Synthetic input as a host or a person would send it, for the offscreen
// platform (no QTest: the events go through QCoreApplication like real ones).
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

inline void SendKey(QWidget* ATarget, int AKey, const QString& AText = QString(),
                    Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    QKeyEvent Press(QEvent::KeyPress, AKey, AModifiers, AText);
    QCoreApplication::sendEvent(ATarget, &Press);
    QKeyEvent Release(QEvent::KeyRelease, AKey, AModifiers, AText);
    QCoreApplication::sendEvent(ATarget, &Release);
}

inline void SendMouse(QWidget* ATarget, QEvent::Type AType, const QPoint& APos,
                      Qt::MouseButton AButton = Qt::LeftButton) {
    Qt::MouseButtons Buttons = AType == QEvent::MouseButtonRelease ? Qt::NoButton : AButton;
    QMouseEvent Event(AType, QPointF(APos), QPointF(ATarget->mapToGlobal(APos)), AButton, Buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(ATarget, &Event);
}

inline void Click(QWidget* ATarget, const QPoint& APos, Qt::MouseButton AButton = Qt::LeftButton) {
    SendMouse(ATarget, QEvent::MouseButtonPress, APos, AButton);
    SendMouse(ATarget, QEvent::MouseButtonRelease, APos, AButton);
}

inline void DoubleClick(QWidget* ATarget, const QPoint& APos) {
    Click(ATarget, APos);
    SendMouse(ATarget, QEvent::MouseButtonDblClick, APos);
    SendMouse(ATarget, QEvent::MouseButtonRelease, APos);
}

inline void SendContextMenu(QWidget* ATarget, const QPoint& APos) {
    QContextMenuEvent Event(QContextMenuEvent::Mouse, APos, ATarget->mapToGlobal(APos));
    QCoreApplication::sendEvent(ATarget, &Event);
}

// Lets queued work run (the label editor commits after one loop turn).
inline void ProcessEvents() {
    for (int I = 0; I < 3; ++I)
        QCoreApplication::processEvents();
}
