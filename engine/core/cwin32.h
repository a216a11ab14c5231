// CWin32: a plain hidden window with a replaceable message hook, and the error
// class of window failures.
//
// EWindowError deliberately does not derive from std::exception: handlers test
// for it by type, as for ED3D8Error. The unit's main window is made on first
// use of MainWindow() (nothing in either program shows it).
#pragma once

#include "platform/os/os.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class EWindowError {
public:
    explicit EWindowError(std::string message) : Message(std::move(message)) {}
    std::string Message;
};

// Called first for every message of a TWindow window; when it sets handled,
// its result is the answer and nothing else happens.
using TWindowHook =
    std::function<intptr_t(os::WindowHandle, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled)>;

extern std::string WindowClassName; // "KVWindow"
extern TWindowHook WindowHook;      // unassigned in both programs

class TWindow {
public:
    // Creates the hidden window; throws EWindowError "Cannot Create Window".
    TWindow();
    // Leaves the window itself alone.
    ~TWindow() = default;

    os::WindowHandle Handle = nullptr;
    uint32_t Style = 0;
};

TWindow& MainWindow();
