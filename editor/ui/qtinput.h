// qtinput: Qt's keyboard and mouse state in the editing code's terms: the
// shift state of a mouse event and Windows virtual-key codes.
#pragma once

#include "editor/core/shiftstate.h"

#include <Qt>

// Shift, Alt and Ctrl from modifiers; Left, Right and Middle from buttons (the
// buttons held at the event, so a release no longer holds its button).
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// The Windows virtual-key code of a Qt key (Page Up 33, Page Down 34, the
// arrows 37 to 40, letters and digits as their upper-case ASCII code, ...);
// 0 for a key without one.
int VirtualKeyOf(int qtKey);
