/*
 * Keeps a table of every driving action with its settings-file name and default keys, plus a table
 * of key names, and converts between actions, keys and names both ways. ActionName and
 * ActionFromName search the action table. KeyName and KeyFromName handle letters, digits and
 * F1..F24 by arithmetic on the key code and look every other key up in KeyNames, comparing names
 * in any ASCII case. The TKeyBindings constructor copies each action's defaults into the slot its
 * enum value indexes, and SetKeys, IsBound and Held then work on those lists.
 */
#include "game/keybindings.h"

#include "platform/os/asciitext.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cctype>

namespace {

// One row of the action table: the action, its settings-file name and its default keys in the
// order listed.
struct TActionEntry {
    TAction Action;
    const char* Name;
    std::vector<uint16_t> Keys;
};

// Turns an F-key number counted from 1 into its key code, taking the codes as consecutive as
// KeyName also does: F(1) is VK_F1 and F(8) is VK_F1 + 7.
constexpr uint16_t F(int n) {
    return static_cast<uint16_t>(os::VK_F1 + n - 1);
}

// The defaults, in the order of the README's key table.
const std::vector<TActionEntry>& Actions() {
    using namespace os;
    // Built on the first call and kept for the program's life. Each TAction before Count has
    // exactly one row. A key may sit in several rows, as VK_GAMEPAD_A does for accelerate and
    // new_race.
    static const std::vector<TActionEntry> actions = {
        {TAction::Accelerate, "accelerate", {VK_UP, VK_GAMEPAD_RIGHT_TRIGGER, VK_GAMEPAD_A}},
        {TAction::Brake, "brake", {VK_DOWN, VK_GAMEPAD_LEFT_TRIGGER, VK_GAMEPAD_B}},
        {TAction::SteerLeft, "steer_left", {VK_LEFT, VK_GAMEPAD_LEFT_THUMBSTICK_LEFT, VK_GAMEPAD_DPAD_LEFT}},
        {TAction::SteerRight,
         "steer_right",
         {VK_RIGHT, VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT, VK_GAMEPAD_DPAD_RIGHT}},
        {TAction::CameraUp, "camera_up", {VK_PRIOR}},
        {TAction::CameraDown, "camera_down", {VK_NEXT}},
        {TAction::CameraNear, "camera_near", {VK_ADD}},
        {TAction::CameraFar, "camera_far", {VK_SUBTRACT}},
        {TAction::CameraFollow, "camera_follow", {F(1)}},
        {TAction::CameraTop, "camera_top", {F(2)}},
        {TAction::CameraLow, "camera_low", {F(3)}},
        {TAction::CameraChase, "camera_chase", {F(8)}},
        {TAction::CameraNext, "camera_next", {VK_GAMEPAD_RIGHT_SHOULDER}},
        {TAction::CameraPrevious, "camera_previous", {VK_GAMEPAD_LEFT_SHOULDER}},
        {TAction::NightBlue, "night_blue", {F(4)}},
        {TAction::NightCyan, "night_cyan", {F(5)}},
        {TAction::NightYellow, "night_yellow", {F(6)}},
        {TAction::Daylight, "daylight", {F(7)}},
        {TAction::Snow, "snow", {'S', VK_GAMEPAD_VIEW}},
        {TAction::PutBack, "put_back", {'R', VK_GAMEPAD_Y}},
        {TAction::NewRace, "new_race", {VK_RETURN, VK_GAMEPAD_A}},
        {TAction::Pause, "pause", {VK_SPACE}},
        {TAction::Replay, "replay", {'P'}},
        {TAction::Ghost, "ghost", {'G'}},
        {TAction::SaveReplay, "save_replay", {VK_F12}},
        {TAction::TrackList, "track_list", {F(9)}},
        {TAction::Mute, "mute", {'M'}},
        {TAction::VolumeUp, "volume_up", {VK_MULTIPLY}},
        {TAction::VolumeDown, "volume_down", {VK_DIVIDE}},
        {TAction::Console, "console", {VK_TAB}},
        {TAction::Quit, "quit", {VK_ESCAPE, VK_GAMEPAD_MENU}},
    };
    return actions;
}

// A key may have several rows: VK_RETURN has "Enter" and "Return", and both are read. KeyName
// takes the first match, so it writes "Enter".
struct TKeyNameEntry {
    uint16_t Key;
    const char* Name;
};

// Names of the keys that are not a letter, a digit or F1..F24; the first
// name of a key is the one written.
constexpr TKeyNameEntry KeyNames[] = {
    {os::VK_UP, "Up"},
    {os::VK_DOWN, "Down"},
    {os::VK_LEFT, "Left"},
    {os::VK_RIGHT, "Right"},
    {os::VK_PRIOR, "PageUp"},
    {os::VK_NEXT, "PageDown"},
    {os::VK_HOME, "Home"},
    {os::VK_END, "End"},
    {os::VK_INSERT, "Insert"},
    {os::VK_DELETE, "Delete"},
    {os::VK_SPACE, "Space"},
    {os::VK_RETURN, "Enter"},
    {os::VK_RETURN, "Return"},
    {os::VK_TAB, "Tab"},
    {os::VK_ESCAPE, "Escape"},
    {os::VK_BACK, "Backspace"},
    {os::VK_SHIFT, "Shift"},
    {os::VK_CONTROL, "Ctrl"},
    {os::VK_MENU, "Alt"},
    {os::VK_PAUSE, "Pause"},
    {os::VK_ADD, "Keypad+"},
    {os::VK_SUBTRACT, "Keypad-"},
    {os::VK_MULTIPLY, "Keypad*"},
    {os::VK_DIVIDE, "Keypad/"},
    {os::VK_DECIMAL, "Keypad."},
    {os::VK_OEM_PLUS, "Equals"},
    {os::VK_OEM_MINUS, "Minus"},
    {os::VK_OEM_COMMA, "Comma"},
    {os::VK_OEM_PERIOD, "Period"},
    {os::VK_GAMEPAD_A, "PadA"},
    {os::VK_GAMEPAD_B, "PadB"},
    {os::VK_GAMEPAD_X, "PadX"},
    {os::VK_GAMEPAD_Y, "PadY"},
    {os::VK_GAMEPAD_LEFT_SHOULDER, "PadLeftShoulder"},
    {os::VK_GAMEPAD_RIGHT_SHOULDER, "PadRightShoulder"},
    {os::VK_GAMEPAD_LEFT_TRIGGER, "PadLeftTrigger"},
    {os::VK_GAMEPAD_RIGHT_TRIGGER, "PadRightTrigger"},
    {os::VK_GAMEPAD_DPAD_UP, "PadUp"},
    {os::VK_GAMEPAD_DPAD_DOWN, "PadDown"},
    {os::VK_GAMEPAD_DPAD_LEFT, "PadLeft"},
    {os::VK_GAMEPAD_DPAD_RIGHT, "PadRight"},
    {os::VK_GAMEPAD_MENU, "PadStart"},
    {os::VK_GAMEPAD_VIEW, "PadBack"},
    {os::VK_GAMEPAD_LEFT_THUMBSTICK_BUTTON, "PadLeftStickButton"},
    {os::VK_GAMEPAD_RIGHT_THUMBSTICK_BUTTON, "PadRightStickButton"},
    {os::VK_GAMEPAD_LEFT_THUMBSTICK_UP, "PadLeftStickUp"},
    {os::VK_GAMEPAD_LEFT_THUMBSTICK_DOWN, "PadLeftStickDown"},
    {os::VK_GAMEPAD_LEFT_THUMBSTICK_LEFT, "PadLeftStickLeft"},
    {os::VK_GAMEPAD_LEFT_THUMBSTICK_RIGHT, "PadLeftStickRight"},
};

} // namespace

// Linear search; an action without a row, such as Count, gives an empty view. The names are
// literals, so the view stays valid.
std::string_view ActionName(TAction action) {
    for (const TActionEntry& entry : Actions())
        if (entry.Action == action) return entry.Name;
    return {};
}

// On no match, action is left as it was.
bool ActionFromName(std::string_view name, TAction& action) {
    for (const TActionEntry& entry : Actions())
        if (os::SameTextAscii(entry.Name, name)) {
            action = entry.Action;
            return true;
        }
    return false;
}

// Uppercase letters and digits are their own ASCII codes, so 'S' gives "S". F keys are named by
// their offset, so VK_F1 + 7 gives "F8". Anything else comes from KeyNames or is empty.
std::string KeyName(uint16_t key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return std::string(1, static_cast<char>(key));
    if (key >= os::VK_F1 && key < os::VK_F1 + 24) {
        std::string name = "F";
        name += std::to_string(key - os::VK_F1 + 1);
        return name;
    }
    for (const TKeyNameEntry& entry : KeyNames)
        if (entry.Key == key) return entry.Name;
    return {};
}

// A single letter or digit in either case becomes its uppercase code: "s" gives 'S', the code the
// defaults use for snow.
bool KeyFromName(std::string_view name, uint16_t& key) {
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        key = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    // F or f followed by one or two digits: "f12" gives n = 12 and then F(12). A non-digit after
    // the F, or an n outside 1..24, returns false without trying KeyNames.
    if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        for (const char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 24) return false;
        key = F(n);
        return true;
    }
    // Any other name, in any case, is looked up in KeyNames: "pageup" gives VK_PRIOR. On failure,
    // key is untouched.
    for (const TKeyNameEntry& entry : KeyNames)
        if (os::SameTextAscii(entry.Name, name)) {
            key = entry.Key;
            return true;
        }
    return false;
}

// Each slot gets its own copy of the defaults, so SetKeys never changes the shared table.
TKeyBindings::TKeyBindings() {
    for (const TActionEntry& entry : Actions()) Bound[Index(entry.Action)] = entry.Keys;
}

// Searches the action's current list, whether that is the defaults or what SetKeys gave.
bool TKeyBindings::IsBound(TAction action, uint16_t key) const {
    const std::vector<uint16_t>& keys = Keys(action);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}
