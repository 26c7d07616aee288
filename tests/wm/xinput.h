// Real input through the X server, for tests on a real X server with a window
// manager (run-under-wm.sh): mouse and keys synthesised by xdotool reach the
// window manager and the program as a person's would.  Tests skip where the
// platform is not X or xdotool is missing.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <functional>

inline bool XInputAvailable() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool with the arguments, waiting for it.
inline bool Xdo(const QStringList& Arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), Arguments) == 0;
}

// Lets the program and the window manager work for the time given.
inline void Settle(int Milliseconds) {
    QElapsedTimer Timer;
    Timer.start();
    while (Timer.elapsed() < Milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Waits until the condition holds (answers whether it did), then lets what
// follows from it arrive.
inline bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 5000) {
    QElapsedTimer Timer;
    Timer.start();
    while (!Condition()) {
        if (Timer.elapsed() > Milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Longer than the window layer waits for the window manager's answers.
constexpr int SettleTime = 900;

// The window's frame and its client area as the X server has them now.
inline QMargins XFrame(QWidget* AWindow) {
    return AWindow->windowHandle() != nullptr ? AWindow->windowHandle()->frameMargins()
                                              : QMargins();
}
inline QRect XOuter(QWidget* AWindow) {
    const QRect G = AWindow->geometry();
    const QMargins M = XFrame(AWindow);
    return QRect(G.x() - M.left(), G.y() - M.top(), G.width() + M.left() + M.right(),
                 G.height() + M.top() + M.bottom());
}

inline QString XNumber(int N) {
    return QString::number(N);
}

// Drags the frame's bottom-right corner by the distance given, in steps, as a
// person resizing the window would.
inline void XDragCorner(QWidget* AWindow, int DX, int DY) {
    const QRect Outer = XOuter(AWindow);
    const int X = Outer.right(), Y = Outer.bottom() - 1;
    Xdo({"mousemove", XNumber(X), XNumber(Y), "mousedown", "1", "sleep", "0.1", "mousemove",
         XNumber(X + DX / 2), XNumber(Y + DY / 2), "sleep", "0.1", "mousemove", XNumber(X + DX),
         XNumber(Y + DY), "sleep", "0.1", "mouseup", "1"});
}

// Drags the window by its title bar by the distance given.
inline void XDragTitle(QWidget* AWindow, int DX, int DY) {
    const QRect Outer = XOuter(AWindow);
    const int X = Outer.center().x(), Y = Outer.top() + XFrame(AWindow).top() / 2;
    Xdo({"mousemove", XNumber(X), XNumber(Y), "mousedown", "1", "sleep", "0.1", "mousemove",
         XNumber(X + DX / 2), XNumber(Y + DY / 2), "sleep", "0.1", "mousemove", XNumber(X + DX),
         XNumber(Y + DY), "sleep", "0.1", "mouseup", "1"});
}

// A double click on the title bar: the window manager maximises or restores.
inline void XDoubleClickTitle(QWidget* AWindow) {
    const QRect Outer = XOuter(AWindow);
    const int X = Outer.center().x(), Y = Outer.top() + XFrame(AWindow).top() / 2;
    Xdo({"mousemove", XNumber(X), XNumber(Y), "click", "--repeat", "2", "--delay", "100", "1"});
}

// A click of the button (1 left, 3 right) at a point of the widget.
inline void XClick(QWidget* AWidget, const QPoint& At, int Button = 1) {
    const QPoint Global = AWidget->mapToGlobal(At);
    Xdo({"mousemove", XNumber(Global.x()), XNumber(Global.y()), "click", XNumber(Button)});
}

inline void XKey(const QString& Keys) {
    Xdo({"key", "--delay", "50", Keys});
}
