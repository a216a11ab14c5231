/*
 * Makes a hidden window whose messages go first to WindowHook and then to a small default
 * procedure.
 */
#include "engine/core/cwin32.h"

std::string WindowClassName = "KVWindow";
TWindowHook WindowHook;

namespace {

intptr_t TWindowProc(os::WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (WindowHook) {
        bool handled = false;
        const intptr_t result = WindowHook(window, msg, wParam, lParam, handled);
        if (handled) return result;
    }
    // WM_DESTROY ends the message loop with code 0. Size and activation messages get 0 without
    // default handling.
    switch (msg) {
    case os::WM_DESTROY:
        os::PostQuitMessage(0);
        return 0;
    case os::WM_SIZE:
    case os::WM_ACTIVATEAPP:
        return 0;
    default:
        return os::DefWindowProc(window, msg, wParam, lParam);
    }
}

} // namespace

TWindow::TWindow() {
    // Our windows carry their procedure, so there is no class to register.
    Style = os::WS_OVERLAPPEDWINDOW;
    Handle = os::CreateWindow("Window", Style, 0, 0, 0, 0, TWindowProc);
    if (!Handle) throw EWindowError("Cannot Create Window");
}

TWindow& MainWindow() {
    // As a function-local static it is made on the first call, and made again on a later call if
    // its constructor threw.
    static TWindow window;
    return window;
}
