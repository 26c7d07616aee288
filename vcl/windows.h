// Window placement and system metrics in the platform's terms.
#pragma once

class TForm;

struct TPoint {
    int x, y;
};
struct TRect {
    int left, top, right, bottom;
};
struct TWindowPlacement {
    unsigned length;
    unsigned flags;
    unsigned showCmd;
    TPoint ptMinPosition;
    TPoint ptMaxPosition;
    TRect rcNormalPosition;
};

constexpr unsigned SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3;
constexpr int SM_CXFRAME = 32, SM_CYFRAME = 33;

// The restored rectangle is the window's normal outer bounds, also while it is
// minimised or maximised.  False for no form.
bool GetWindowPlacement(TForm* Form, TWindowPlacement* Placement);
// Sets the restored bounds and the show state (a maximised window goes to the
// maximised position); visibility is left as it is.  False for no form or an
// unknown show command.
bool SetWindowPlacement(TForm* Form, const TWindowPlacement* Placement);
int GetSystemMetrics(int Index);
