/*
 * On xcb both helpers open their own display connection, send synthetic events and close it; on
 * other platforms they fall back to Qt calls. The close request goes through the root window, keys
 * straight to the top-level window holding Window. Only the key helper then runs the event loop.
 */
#include "workbenchfixture.h"

#include <QGuiApplication>
#include <QTest>

// Last: Xlib's macros would rename Qt's enumerators.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace wbtest {

void CloseAsTheWindowManagerWould(QWidget* Window) {
    if (QGuiApplication::platformName() != "xcb") {
        Window->close();
        return;
    }
    Display* D = XOpenDisplay(nullptr);
    // A failed assertion returns from this helper only; the caller carries on.
    ASSERT_NE(D, nullptr);
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = Window->window()->winId();
    E.xclient.message_type = XInternAtom(D, "_NET_CLOSE_WINDOW", False);
    E.xclient.format = 32;
    E.xclient.data.l[0] = CurrentTime;
    E.xclient.data.l[1] = 2; // from a person's tool, as a pager or the title bar
    // Window managers select these masks on the root window; with an empty mask the message would
    // miss them.
    XSendEvent(D, DefaultRootWindow(D), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &E);
    XFlush(D);
    XCloseDisplay(D);
}

void PressKey(QWidget* Window, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
    if (QGuiApplication::platformName() != "xcb") {
        QTest::keyClick(Window, Key, Modifiers);
        return;
    }
    // Key_C gives XK_a + 2, which is XK_c. The last branch suits Latin-1 keys such as digits,
    // whose Qt and X values agree.
    KeySym Sym = Key == Qt::Key_Menu                    ? XK_Menu
                 : Key == Qt::Key_F10                   ? XK_F10
                 : Key >= Qt::Key_A && Key <= Qt::Key_Z ? KeySym(XK_a + (Key - Qt::Key_A))
                                                        : KeySym(Key);
    Display* D = XOpenDisplay(nullptr);
    ASSERT_NE(D, nullptr);
    unsigned State = 0;
    if (Modifiers & Qt::ControlModifier)
        State |= ControlMask;
    if (Modifiers & Qt::ShiftModifier)
        State |= ShiftMask;
    for (int Type : {KeyPress, KeyRelease}) {
        XEvent E{};
        E.xkey.type = Type;
        E.xkey.display = D;
        E.xkey.window = Window->window()->winId();
        E.xkey.root = DefaultRootWindow(D);
        E.xkey.subwindow = 0;
        E.xkey.time = CurrentTime;
        E.xkey.same_screen = True;
        E.xkey.state = State;
        E.xkey.keycode = XKeysymToKeycode(D, Sym);
        XSendEvent(D, E.xkey.window, True, Type == KeyPress ? KeyPressMask : KeyReleaseMask, &E);
    }
    XFlush(D);
    XCloseDisplay(D);
    // The events come back over Qt's own connection, so its loop must run to deliver them.
    QTest::qWait(50);
}

} // namespace wbtest
