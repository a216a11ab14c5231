// keybindings: which keys and controller buttons do what while driving.
//
// Every action the player can take at the wheel has a list of keys (virtual
// keys, the controller's buttons among them); the defaults are the keys the
// README's table gives, and the settings file can replace an action's list.
// A key may serve several actions (A accelerates and, after the finish,
// starts a new race). Keys have names for the settings file: "Up", "PageUp",
// "Keypad+", "F8", "S", "PadA", "PadLeftTrigger", ... (any case).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TAction : uint8_t {
    Accelerate,
    Brake,
    SteerLeft,
    SteerRight,
    CameraUp,   // the camera's offset up or back (Page Up)
    CameraDown, // Page Down
    CameraNear, // keypad +
    CameraFar,  // keypad -
    CameraFollow,
    CameraTop,
    CameraLow,
    CameraChase,
    CameraNext,
    CameraPrevious,
    NightBlue,
    NightCyan,
    NightYellow,
    Daylight,
    Snow,
    PutBack,
    NewRace,
    Pause,
    Replay,
    Ghost,
    SaveReplay,
    TrackList,
    Mute,
    VolumeUp,
    VolumeDown,
    Console,
    Quit,
    Count
};
inline constexpr size_t ActionCount = static_cast<size_t>(TAction::Count);

// The action's name in the settings file ("accelerate", "camera_chase", ...).
std::string_view ActionName(TAction action);
// False when the name is no action's.
bool ActionFromName(std::string_view name, TAction& action);

// The key's name in the settings file; "" for a key without one.
std::string KeyName(uint16_t key);
// Reads a key's name (any case); false when it names no key.
bool KeyFromName(std::string_view name, uint16_t& key);

class TKeyBindings {
public:
    // The default keys of every action.
    TKeyBindings();

    const std::vector<uint16_t>& Keys(TAction action) const { return Bound[Index(action)]; }
    void SetKeys(TAction action, std::vector<uint16_t> keys) { Bound[Index(action)] = std::move(keys); }
    bool IsBound(TAction action, uint16_t key) const;
    // True while any key of the action is down by isDown.
    template <class IsDown> bool Held(TAction action, IsDown isDown) const {
        for (const uint16_t key : Keys(action))
            if (isDown(key)) return true;
        return false;
    }

    bool operator==(const TKeyBindings&) const = default;

private:
    static size_t Index(TAction action) { return static_cast<size_t>(action); }
    std::array<std::vector<uint16_t>, ActionCount> Bound;
};
