/*
 * Stores the explorer window's bounds, state and visibility in the project's desktop file and
 * brings them back. The add-in notifier calls LoadDesktop and SaveDesktop whether or not the
 * window exists: loading creates it when ivCreate is set in the file, while saving without a
 * window writes no keys. SaveWindowState and LoadWindowState share one section and must agree on
 * its keys, which hold the restored bounds as position and size even when the window is minimized
 * or maximized.
 */
#include "desktop/desktop.h"

#include "expert/arbolynexpert.h"
#include "explorer/arbolyn.h"
#include "vcl/inifiles.h"
#include "vcl/windows.h"

void TArbolynExpert::LoadDesktop(const std::string& FileName) {
    TIniFile Desktop(FileName);
    if (Desktop.ReadBool(sDesktopSection, ivCreate, false)) {
        Application->CreateForm(Arbolyn);
        Arbolyn->LoadWindowState(&Desktop);
    } else if (Arbolyn) {
        // A window left open from before is hidden when this file does not ask for one.
        Arbolyn->Hide();
    }
}

void TArbolynExpert::SaveDesktop(const std::string& FileName) {
    TIniFile Desktop(FileName);
    if (Arbolyn)
        Arbolyn->SaveWindowState(&Desktop);
}

void TArbolyn::SaveWindowState(TIniFile* Desktop) {
    // A hidden window writes no key, so ivVisible is true whenever it is written here.
    if (!Visible())
        return;
    const int State = int(WindowState());
    Desktop->WriteBool(sDesktopSection, ivCreate, true);
    Desktop->WriteBool(sDesktopSection, ivVisible, Visible());
    Desktop->WriteInteger(sDesktopSection, ivState, State);
    if (State == wsNormal) {
        Desktop->WriteInteger(sDesktopSection, ivLeft, Left());
        Desktop->WriteInteger(sDesktopSection, ivTop, Top());
        Desktop->WriteInteger(sDesktopSection, ivWidth, Width());
        Desktop->WriteInteger(sDesktopSection, ivHeight, Height());
        return;
    }
    // Outside the normal state the window's own bounds are not the restored ones, so those come
    // from the placement. Its edges become sizes: left 100 and right 332 are stored as width 232.
    TWindowPlacement Placement{};
    Placement.length = sizeof(Placement);
    GetWindowPlacement(this, &Placement);
    const TRect& Normal = Placement.rcNormalPosition;
    Desktop->WriteInteger(sDesktopSection, ivLeft, Normal.left);
    Desktop->WriteInteger(sDesktopSection, ivTop, Normal.top);
    Desktop->WriteInteger(sDesktopSection, ivWidth, Normal.right - Normal.left);
    Desktop->WriteInteger(sDesktopSection, ivHeight, Normal.bottom - Normal.top);
    Desktop->WriteInteger(sDesktopSection, ivMaxLeft, Placement.ptMaxPosition.x);
    Desktop->WriteInteger(sDesktopSection, ivMaxTop, Placement.ptMaxPosition.y);
    if (State == wsMaximized) {
        Desktop->WriteInteger(sDesktopSection, ivMaxWidth, Width());
        Desktop->WriteInteger(sDesktopSection, ivMaxHeight, Height());
    }
}

void TArbolyn::LoadWindowState(TIniFile* Desktop) {
    if (!Desktop->ReadBool(sDesktopSection, ivCreate, false))
        return;
    SetPosition(poDesigned);
    const bool AVisible = Desktop->ReadBool(sDesktopSection, ivVisible, false);
    const int State = Desktop->ReadInteger(sDesktopSection, ivState, 0);
    // A missing key leaves that bound as the window has it now.
    const int ALeft = Desktop->ReadInteger(sDesktopSection, ivLeft, Left());
    const int ATop = Desktop->ReadInteger(sDesktopSection, ivTop, Top());
    const int AWidth = Desktop->ReadInteger(sDesktopSection, ivWidth, Width());
    const int AHeight = Desktop->ReadInteger(sDesktopSection, ivHeight, Height());

    // The values come from a file that may have been edited, or saved on a
    // larger screen: the window comes back on the screen's available area,
    // where it was when it fits there.
    const TAnyBounds Stored{ALeft, ATop, AWidth, AHeight};
    const QRect Normal = FitIntoArea(Stored, WorkAreaOf(Stored), LeastSize());

    TWindowPlacement Placement{};
    Placement.length = sizeof(Placement);
    Placement.flags = 0;
    // The right edge is left plus width because QRect::right() is one less: 100 and 232 must give
    // 332, or each save and load would shrink the window by a pixel.
    Placement.rcNormalPosition = {Normal.left(), Normal.top(), Normal.left() + Normal.width(),
                                  Normal.top() + Normal.height()};
    Placement.ptMaxPosition = {
        Desktop->ReadInteger(sDesktopSection, ivMaxLeft, -GetSystemMetrics(SM_CXFRAME)),
        Desktop->ReadInteger(sDesktopSection, ivMaxTop, -GetSystemMetrics(SM_CYFRAME))};
    // A state the file should not hold is restored as the normal one.
    Placement.showCmd = State == wsMinimized   ? SW_SHOWMINIMIZED
                        : State == wsMaximized ? SW_SHOWMAXIMIZED
                                               : SW_SHOWNORMAL;
    SetWindowPlacement(this, &Placement);

    // The placement carries only the maximized corner, so the size is applied afterwards, at the
    // position the window then has.
    if (State == wsMaximized) {
        const int MaxWidth = Desktop->ReadInteger(sDesktopSection, ivMaxWidth, Width());
        const int MaxHeight = Desktop->ReadInteger(sDesktopSection, ivMaxHeight, Height());
        SetBounds(Left(), Top(), MaxWidth, MaxHeight);
    }
    // Comes last so that the stored visibility decides, whatever showCmd did.
    SetVisible(AVisible);
}
