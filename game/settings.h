// settings: what the player chose, kept between runs in
// $XDG_CONFIG_HOME/cinderpike/cinderpike.conf (~/.config by default).
//
// The file is text, one "name:value" a line, and describes itself in its
// first lines (FormatSettings writes them):
//   window:1024,768          the window's inside, in pixels
//   position:100,80          where the window was (absent: the desktop chooses)
//   fullscreen:0             1 starts covering the screen
//   camera:follow            follow, top, low or chase (F1, F2, F3, F8)
//   light:$FFFFFFFF          the night colour (F4 to F7), $AARRGGBB
//   snow:1                   snow falling (S)
//   volume:80                sound volume in per cent; mute:1 silences it
//   key:accelerate,Up,PadRightTrigger,PadA   an action and all its keys
// Lines that are missing keep their defaults; a line that cannot be read is
// reported (file and line) and keeps its default; blank lines and lines
// starting with '#' are skipped. The file is replaced whole when a setting
// changes; options on the command line win over it for their run and are not
// written back.
#pragma once

#include "game/keybindings.h"

#include <cstdint>
#include <string>
#include <vector>

struct TSettings {
    int32_t WindowWidth = 1024, WindowHeight = 768;
    bool HasPosition = false;
    int32_t WindowX = 0, WindowY = 0;
    bool FullScreen = false;
    int Camera = 0;                // index of the camera view: follow, top, low, chase
    uint32_t Ambient = 0xFFFFFFFF; // the night colour; white is daylight
    bool Snow = true;
    int Volume = 80; // per cent, in steps of ten
    bool Muted = false;
    TKeyBindings Keys;

    bool operator==(const TSettings&) const = default;
};

// The settings file's path (its folder is not created).
std::string SettingsFile();

// Reads settings text over the defaults in settings; each line that cannot be
// read adds a warning "FILE:LINE: reason" to warnings and changes nothing.
void ReadSettings(const std::string& text, const std::string& fileName, TSettings& settings,
                  std::vector<std::string>& warnings);
// Reads the file; a missing file leaves the defaults without a warning, an
// unreadable one adds a warning.
void LoadSettings(const std::string& path, TSettings& settings, std::vector<std::string>& warnings);
std::string FormatSettings(const TSettings& settings);
// Creates the folder as needed and replaces the file whole; false with the reason.
bool SaveSettings(const std::string& path, const TSettings& settings, std::string& error);

// The settings of a run: what the file held (with the player's changes during
// the run, which are written back) apart from what the command line set for
// this run only.
class TSettingsStore {
public:
    TSettingsStore() = default;
    // Reads the file; its warnings go to warnings. A store that was never
    // opened (or opened read-only, as scripted runs are) never writes.
    void Open(const std::string& path, bool writable, std::vector<std::string>& warnings);

    const TSettings& Current() const { return Settings; }
    // The player changed something: kept, and written at the next Save.
    TSettings& Change() { return Settings; }
    // Writes the file when anything changed since it was read or last written;
    // false with the reason when writing failed (it is not tried again until
    // the next change).
    bool Save(std::string& error);

private:
    std::string Path;
    bool Writable = false;
    TSettings Settings;
    TSettings Written;
};
