// Shift+F10, the keyboard's other way to ask for a context menu: the window
// layer opens a control's popup menu on it as on the menu key.
//
// It stands apart from the rest of the layer so that a host can give its own
// windows the same key without the layer's forms.
#pragma once

class QKeyEvent;
class QWidget;

// True for Shift+F10 alone (no other modifier).
bool IsContextMenuKey(const QKeyEvent* AKey);

// Sends the control with the keyboard focus in AWindow the context-menu
// request that the menu key gives: from the keyboard, at the control's
// current item (a tree's or list's current node) or at its input cursor.
// The request goes on to the control's parents when the control takes none,
// up to the window.  False when no control of AWindow has the focus.
bool RequestContextMenu(QWidget* AWindow);

// Shift+F10 pressed in AWindow (a top-level window, or a dock window of
// one), and taken by none of its controls, becomes that request.
void WatchContextMenuKey(QWidget* AWindow);
