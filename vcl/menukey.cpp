#include "vcl/menukey.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

bool IsContextMenuKey(const QKeyEvent* AKey) {
    return AKey->key() == Qt::Key_F10 &&
           (AKey->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

// The one platform whose system turns Shift+F10 into a context-menu request
// itself: asking there too would open the menu twice.
static bool PlatformAsksItself() {
    return QGuiApplication::platformName() == QLatin1String("windows");
}

bool RequestContextMenu(QWidget* AWindow) {
    QWidget* Focus = QApplication::focusWidget();
    if (AWindow == nullptr || Focus == nullptr || !Focus->isEnabled() ||
        (Focus != AWindow && !AWindow->isAncestorOf(Focus)))
        return false;
    // Where the platform puts the menu key's request: the middle of the
    // control's input cursor, which an item view answers with its current
    // item.
    const QPoint Pos = Focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent Request(QContextMenuEvent::Keyboard, Pos, Focus->mapToGlobal(Pos),
                              Qt::NoModifier);
    QCoreApplication::sendEvent(Focus, &Request);
    return true;
}

namespace {

// Sees the keys that the window's controls left: a key a control does not
// take goes on to its parents, up to the window.
class TContextMenuKeyWatch : public QObject {
public:
    explicit TContextMenuKeyWatch(QWidget* AWindow) : QObject(AWindow), FWindow(AWindow) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* E) override {
        if (AWatched == FWindow && E->type() == QEvent::KeyPress && !PlatformAsksItself() &&
            IsContextMenuKey(static_cast<QKeyEvent*>(E)) && RequestContextMenu(FWindow)) {
            E->accept();
            return true;
        }
        return false;
    }

private:
    QWidget* FWindow;
};

} // namespace

void WatchContextMenuKey(QWidget* AWindow) {
    // Once a window: a second watch would ask twice.
    static const char* const Watched = "vclContextMenuKey";
    if (AWindow == nullptr || AWindow->property(Watched).toBool())
        return;
    AWindow->setProperty(Watched, true);
    AWindow->installEventFilter(new TContextMenuKeyWatch(AWindow));
}
