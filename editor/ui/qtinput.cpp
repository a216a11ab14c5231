/*
 * Translates Qt's modifier and mouse-button flags into the editor's TShiftState, and Qt key codes
 * into the platform's virtual-key codes, for the editing code.
 */
#include "editor/ui/qtinput.h"

#include "platform/os/os.h"

// Each flag is tested on its own, so any mix comes through; Meta and any other mouse buttons are
// dropped.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState state;
    if (modifiers & Qt::ShiftModifier) state.Include(TShift::Shift);
    if (modifiers & Qt::AltModifier) state.Include(TShift::Alt);
    if (modifiers & Qt::ControlModifier) state.Include(TShift::Ctrl);
    if (buttons & Qt::LeftButton) state.Include(TShift::Left);
    if (buttons & Qt::RightButton) state.Include(TShift::Right);
    if (buttons & Qt::MiddleButton) state.Include(TShift::Middle);
    return state;
}

int VirtualKeyOf(int qtKey) {
    // Letters, digits and F1 to F12 are contiguous ranges on both sides, so they map by offset:
    // Qt::Key_C gives 'A' + 2, that is 'C', and F3 gives VK_F1 + 2.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return os::VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return os::VK_BACK;
    case Qt::Key_Tab:
        return os::VK_TAB;
    case Qt::Key_Return:
    // The main Return key and the keypad Enter both map to the same code.
    case Qt::Key_Enter:
        return os::VK_RETURN;
    case Qt::Key_Shift:
        return os::VK_SHIFT;
    case Qt::Key_Control:
        return os::VK_CONTROL;
    case Qt::Key_Alt:
        return os::VK_MENU;
    case Qt::Key_Pause:
        return os::VK_PAUSE;
    case Qt::Key_CapsLock:
        return os::VK_CAPITAL;
    case Qt::Key_Escape:
        return os::VK_ESCAPE;
    case Qt::Key_Space:
        return os::VK_SPACE;
    case Qt::Key_PageUp:
        return os::VK_PRIOR;
    case Qt::Key_PageDown:
        return os::VK_NEXT;
    case Qt::Key_End:
        return os::VK_END;
    case Qt::Key_Home:
        return os::VK_HOME;
    case Qt::Key_Left:
        return os::VK_LEFT;
    case Qt::Key_Up:
        return os::VK_UP;
    case Qt::Key_Right:
        return os::VK_RIGHT;
    case Qt::Key_Down:
        return os::VK_DOWN;
    case Qt::Key_Insert:
        return os::VK_INSERT;
    case Qt::Key_Delete:
        return os::VK_DELETE;
    // Any other key, punctuation included, gives 0, so callers can tell that it has no code.
    default:
        return 0;
    }
}
