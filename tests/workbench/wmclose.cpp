#include "workbenchfixture.h"

#include <QGuiApplication>

// Last: Xlib's macros would rename Qt's enumerators.
#include <X11/Xlib.h>

namespace wbtest {

void CloseAsTheWindowManagerWould(QWidget* Window) {
    if (QGuiApplication::platformName() != "xcb") {
        Window->close();
        return;
    }
    Display* D = XOpenDisplay(nullptr);
    ASSERT_NE(D, nullptr);
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = Window->window()->winId();
    E.xclient.message_type = XInternAtom(D, "_NET_CLOSE_WINDOW", False);
    E.xclient.format = 32;
    E.xclient.data.l[0] = CurrentTime;
    E.xclient.data.l[1] = 2; // from a person's tool, as a pager or the title bar
    XSendEvent(D, DefaultRootWindow(D), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &E);
    XFlush(D);
    XCloseDisplay(D);
}

} // namespace wbtest
