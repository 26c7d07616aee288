/*
 * Converts between a form's geometry and a flat placement record, and answers a few fixed metrics.
 * Reading copies the form's normal bounds, show state and two positions out. Writing turns the
 * stored corners back into a size, fits them to a screen and hands everything to the form in one
 * SetPlacement call.
 */
#include "vcl/windows.h"
#include "vcl/forms.h"

#include <cstdint>

bool GetWindowPlacement(TForm* Form, TWindowPlacement* Placement) {
    if (Form == nullptr || Placement == nullptr)
        return false;
    QRect Normal = Form->NormalBounds();
    Placement->length = sizeof(TWindowPlacement);
    Placement->flags = 0;
    switch (Form->WindowState()) {
    case wsMinimized:
        Placement->showCmd = SW_SHOWMINIMIZED;
        break;
    case wsMaximized:
        Placement->showCmd = SW_SHOWMAXIMIZED;
        break;
    default:
        Placement->showCmd = SW_SHOWNORMAL;
        break;
    }
    Placement->ptMinPosition = {Form->MinPosition().x(), Form->MinPosition().y()};
    Placement->ptMaxPosition = {Form->MaxPosition().x(), Form->MaxPosition().y()};
    // Right and bottom are exclusive: x 100 and width 300 store right 400, where QRect::right()
    // would give 399. SetWindowPlacement relies on this when it subtracts.
    Placement->rcNormalPosition = {Normal.x(), Normal.y(), Normal.x() + Normal.width(),
                                   Normal.y() + Normal.height()};
    return true;
}

bool SetWindowPlacement(TForm* Form, const TWindowPlacement* Placement) {
    if (Form == nullptr || Placement == nullptr)
        return false;
    TWindowState State;
    switch (Placement->showCmd) {
    case SW_SHOWNORMAL:
        State = wsNormal;
        break;
    case SW_SHOWMINIMIZED:
        State = wsMinimized;
        break;
    case SW_SHOWMAXIMIZED:
        State = wsMaximized;
        break;
    // Leaves before State is read or the form is changed.
    default:
        return false;
    }
    const TRect& R = Placement->rcNormalPosition;
    // Widened before subtracting: left -2000000000 and right 2000000000 span 4000000000, which
    // overflows a 32-bit int.
    const TAnyBounds Stored{R.left, R.top, std::int64_t(R.right) - R.left,
                            std::int64_t(R.bottom) - R.top};
    const QRect Normal = FitIntoArea(Stored, WorkAreaOf(Stored), Form->LeastSize());
    // Looked up again from the fitted rectangle, whose area then sizes the maximised window; only
    // the resulting top left corner is kept.
    const QRect Area = WorkAreaOf({Normal.x(), Normal.y(), Normal.width(), Normal.height()});
    const QPoint Max = FitIntoArea({Placement->ptMaxPosition.x, Placement->ptMaxPosition.y,
                                    Area.width(), Area.height()},
                                   Form->MaximisedArea(Normal))
                           .topLeft();
    Form->SetPlacement(Normal, QPoint(Placement->ptMinPosition.x, Placement->ptMinPosition.y), Max,
                       State);
    return true;
}

int GetSystemMetrics(int Index) {
    // Qt does not tell the window manager's frame width before a window is
    // shown; the sizing frame is a small fixed number.
    switch (Index) {
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXMINTRACK:
        return 136;
    case SM_CYMINTRACK:
        return 39;
    default:
        return 0;
    }
}
