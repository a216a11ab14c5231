// bindings: every key and mouse binding of the editor in one table. The tool
// panel binds its menu commands' shortcuts from KeyBindings, the status bar's
// one-line hint and the F1 help are made from MouseBindings and KeyBindings,
// so the help always says what is bound (no second list to drift).
//
// Keys are written as Qt's portable key sequences read them ("Ctrl+Shift+S");
// mouse gestures as the user makes them ("Ctrl-drag"). A mouse binding of mode
// None holds in every mode. Plain C++, no Qt.
#pragma once

#include "editor/core/statusline.h"

#include <span>
#include <string>
#include <vector>

// The commands the menus carry out.
enum class TCommand {
    NewTrack,
    OpenTrack,
    SaveTrack,
    SaveTrackAs,
    Drive,
    Quit,
    Undo,
    Redo,
    Delete,
    MeshesMode,
    ControlMode,
    LightsMode,
    TerrainMode,
    RaceMode,
    GateEarlier,
    GateLater,
    Help
};

struct TKeyBinding {
    TCommand Command;
    const char* Keys; // a command may have more than one
    const char* Does;
};

struct TMouseBinding {
    TEditMode Mode; // None: every mode
    const char* Gesture;
    const char* Does;
};

std::span<const TKeyBinding> KeyBindings();
std::span<const TMouseBinding> MouseBindings();

// The keys of command, in the table's order.
std::vector<std::string> KeysOf(TCommand command);

// The help of mode: the mouse bindings of that mode and of every mode, then
// the keys, one "gesture or keys: what it does" a line (UTF-8).
std::vector<std::string> HelpLines(TEditMode mode);
