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
// The least size a user can drag a window to.
constexpr int SM_CXMINTRACK = 34, SM_CYMINTRACK = 35;

// The restored rectangle is the window's normal outer bounds, also while it is
// minimised or maximised.  False for no form.
bool GetWindowPlacement(TForm* Form, TWindowPlacement* Placement);
// Sets the restored bounds and the show state (a maximised window goes to the
// maximised position); visibility is left as it is.  False for no form or an
// unknown show command.  Any integers are taken, as a file may hold them: the
// restored rectangle is put on the available area of the screen it lies most
// on (kept where it fits, else moved in, cut to the area only where it is
// larger, and never below the window's least size); the maximised position
// lets a window of that area's size stand past its edges by the sizing frame
// at most.
bool SetWindowPlacement(TForm* Form, const TWindowPlacement* Placement);
int GetSystemMetrics(int Index);
