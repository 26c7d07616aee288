/*
 * Converts between a form's own geometry and state and a plain placement record, so a record
 * filled from a form can later be handed back to restore it. The form holds all the state and
 * nothing is kept here between calls. The metrics lookup stands apart and needs no form.
 */
#include "vcl/windows.h"
#include "vcl/forms.h"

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
    // Right and bottom lie one past the last pixel, unlike QRect::right(): x 100 with width 300
    // gives 400, and SetWindowPlacement gets 300 back as 400 - 100.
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
    default:
        // Leaves before the form is touched, and keeps State from being read unset below.
        return false;
    }
    const TRect& R = Placement->rcNormalPosition;
    // The record's length and flags are not consulted.
    Form->SetPlacement(QRect(R.left, R.top, R.right - R.left, R.bottom - R.top),
                       QPoint(Placement->ptMinPosition.x, Placement->ptMinPosition.y),
                       QPoint(Placement->ptMaxPosition.x, Placement->ptMaxPosition.y), State);
    return true;
}

int GetSystemMetrics(int Index) {
    // Qt does not tell the window manager's frame width before a window is
    // shown; the sizing frame is a small fixed number.
    switch (Index) {
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    default:
        // Zero means an unsupported index, not a measured size.
        return 0;
    }
}
