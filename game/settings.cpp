/*
 * Reads and writes the game's settings file, made of name:value lines and # comment lines.
 * ReadSettings checks each line on its own and turns a bad one into a warning that names the file
 * and line, keeping the earlier value. FormatSettings writes every setting back in the same form.
 * TSettingsStore holds the path, the settings in use and the last written copy, and its Save
 * writes only when the two differ.
 */
#include "game/settings.h"

#include "engine/core/fields.h"
#include "game/records.h"
#include "platform/os/files.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Settings files are a few kilobytes; anything much larger is not one.
constexpr uint64_t MaxSettingsBytes = 1 << 20;

// The index in this array is the number stored in TSettings::Camera; CameraCount must match the
// array's length.
constexpr const char* CameraNames[] = {"follow", "top", "low", "chase"};
constexpr int CameraCount = 4;

// Carriage returns are trimmed only at the end, so files with CRLF line ends read the same as
// others.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// There is always at least one field: "" gives one empty field, "a,,b" gives three with an empty
// middle, and a trailing comma adds an empty last field.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(Trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// value is written only when the text parses and lies within low to high inclusive.
bool ReadInt(std::string_view text, int32_t low, int32_t high, int32_t& value) {
    int32_t v = 0;
    if (!ParseInteger(text, v) || v < low || v > high) return false;
    value = v;
    return true;
}

// Only exactly "0" or "1" is accepted; anything else, such as "true", fails and leaves value as it
// was.
bool ReadFlag(std::string_view text, bool& value) {
    if (text == "0" || text == "1") {
        value = text == "1";
        return true;
    }
    return false;
}

// A colour as the command line's light word takes it: $AARRGGBB, 0x... or decimal.
bool ReadColour(std::string_view text, uint32_t& value) {
    int32_t v = 0;
    if (!ParseCommandLineInteger(text, v)) return false;
    // The bits of the parsed signed value are kept as the colour.
    value = static_cast<uint32_t>(v);
    return true;
}

// Reads one "name:value" line into settings; "" or the reason it cannot.
std::string ReadLine(std::string_view name, std::string_view value, TSettings& settings) {
    // Each branch checks all of its input before it writes to settings, so a rejected line leaves
    // them unchanged. Settings that take one value use value whole, not the split fields.
    const std::vector<std::string_view> fields = SplitFields(value);
    if (name == "window") {
        int32_t width = 0, height = 0;
        if (fields.size() != 2 || !ReadInt(fields[0], 64, 16384, width) ||
            !ReadInt(fields[1], 64, 16384, height))
            return "window needs a width and a height of 64 to 16384 pixels";
        settings.WindowWidth = width;
        settings.WindowHeight = height;
    } else if (name == "position") {
        int32_t x = 0, y = 0;
        if (fields.size() != 2 || !ReadInt(fields[0], -100000, 100000, x) ||
            !ReadInt(fields[1], -100000, 100000, y))
            return "position needs two whole numbers";
        settings.HasPosition = true;
        settings.WindowX = x;
        settings.WindowY = y;
    } else if (name == "fullscreen") {
        if (!ReadFlag(value, settings.FullScreen)) return "fullscreen is 0 or 1";
    } else if (name == "camera") {
        // The whole value is compared with each name, so the name must match exactly, case
        // included.
        for (int i = 0; i < CameraCount; ++i)
            if (value == CameraNames[i]) {
                settings.Camera = i;
                return {};
            }
        return "camera is follow, top, low or chase";
    } else if (name == "light") {
        if (!ReadColour(value, settings.Ambient)) return "light is a colour $AARRGGBB";
    } else if (name == "snow") {
        if (!ReadFlag(value, settings.Snow)) return "snow is 0 or 1";
    } else if (name == "volume") {
        int32_t volume = 0;
        if (!ReadInt(value, 0, 100, volume)) return "volume is 0 to 100";
        settings.Volume = volume;
    } else if (name == "mute") {
        if (!ReadFlag(value, settings.Muted)) return "mute is 0 or 1";
    } else if (name == "key") {
        TAction action;
        if (fields.empty() || !ActionFromName(fields[0], action))
            return "key needs an action's name first (see the list in the file's head)";
        std::vector<uint16_t> keys;
        // Empty fields are skipped, so key:ACTION alone or with trailing commas gives the action
        // no keys. One unknown key name rejects the whole line, and the action keeps its keys.
        for (size_t i = 1; i < fields.size(); ++i) {
            if (fields[i].empty()) continue;
            uint16_t key = 0;
            if (!KeyFromName(fields[i], key)) return "no key is named \"" + std::string(fields[i]) + "\"";
            keys.push_back(key);
        }
        settings.Keys.SetKeys(action, std::move(keys));
    } else {
        return "unknown setting \"" + std::string(name) + "\"";
    }
    return {};
}

std::string Printable(std::string_view text) {
    std::string out;
    // At most 60 characters are kept, and control and non-ASCII bytes become ?, so a warning never
    // carries raw bytes from the file.
    for (const char c : text.substr(0, 60)) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    return out;
}

} // namespace

std::string SettingsFile() {
    return UserConfigFolder() + "/cinderpike.conf";
}

void ReadSettings(const std::string& text, const std::string& fileName, TSettings& settings,
                  std::vector<std::string>& warnings) {
    size_t lineNumber = 0;
    size_t start = 0;
    // A final newline ends the loop without an extra empty line, and a last line with no newline
    // is still read.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // Line numbers start at 1 and count blank and comment lines too.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const size_t colon = line.find(':');
        std::string reason;
        if (colon == std::string_view::npos) {
            reason = '"';
            reason += Printable(line);
            reason += "\" is not name:value";
        } else {
            reason = ReadLine(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)), settings);
        }
        // For example, a bad third line gives a warning such as PATH:3: volume is 0 to 100; the
        // default is kept, and reading goes on with the next line.
        if (!reason.empty())
            warnings.push_back(fileName + ":" + std::to_string(lineNumber) + ": " + reason +
                               "; the default is kept");
    }
}

void LoadSettings(const std::string& path, TSettings& settings, std::vector<std::string>& warnings) {
    std::error_code error;
    // A missing file gives no warning, and the settings keep their defaults.
    if (!std::filesystem::exists(path, error)) return;
    std::string text, reason;
    if (!os::ReadWholeFile(path, MaxSettingsBytes, text, reason)) {
        warnings.push_back(path + ": " + reason + "; the default settings are used");
        return;
    }
    ReadSettings(text, path, settings, warnings);
}

std::string FormatSettings(const TSettings& s) {
    std::string text =
        "# Cinderpike's settings: written by the game when one changes, read when it starts.\n"
        "# One name:value a line; a line that cannot be read keeps its default.\n"
        "# window:WIDTH,HEIGHT  position:X,Y  fullscreen:0|1  camera:follow|top|low|chase\n"
        "# light:$AARRGGBB (night colour)  snow:0|1  volume:0-100  mute:0|1\n"
        "# key:ACTION,KEY,KEY,... gives an action all its keys. Keys: letters, digits, F1-F24, Up, Down,\n"
        "# Left, Right, PageUp, PageDown, Home, End, Insert, Delete, Space, Enter, Tab, Escape, Backspace,\n"
        "# Shift, Ctrl, Alt, Keypad+, Keypad-, Keypad*, Keypad/, Equals, Minus, Comma, Period, and a\n"
        "# controller's PadA, PadB, PadX, PadY, PadLeftShoulder, PadRightShoulder, PadLeftTrigger,\n"
        "# PadRightTrigger, PadUp, PadDown, PadLeft, PadRight, PadStart, PadBack, PadLeftStickUp,\n"
        "# PadLeftStickDown, PadLeftStickLeft, PadLeftStickRight.\n";
    char line[128];
    std::snprintf(line, sizeof line, "window:%d,%d\n", s.WindowWidth, s.WindowHeight);
    text += line;
    if (s.HasPosition) {
        std::snprintf(line, sizeof line, "position:%d,%d\n", s.WindowX, s.WindowY);
        text += line;
    }
    // An out-of-range camera is written as follow, so the file always reads back.
    std::snprintf(line, sizeof line, "fullscreen:%d\ncamera:%s\nlight:$%08X\nsnow:%d\nvolume:%d\nmute:%d\n",
                  s.FullScreen ? 1 : 0, CameraNames[s.Camera >= 0 && s.Camera < CameraCount ? s.Camera : 0],
                  s.Ambient, s.Snow ? 1 : 0, s.Volume, s.Muted ? 1 : 0);
    text += line;
    // Every action gets a line even with no keys, and such a line reads back as no keys. Keys that
    // have no name are left out.
    for (size_t i = 0; i < ActionCount; ++i) {
        const auto action = static_cast<TAction>(i);
        text += "key:" + std::string(ActionName(action));
        for (const uint16_t key : s.Keys.Keys(action)) {
            const std::string name = KeyName(key);
            if (!name.empty()) text += "," + name;
        }
        text += "\n";
    }
    return text;
}

bool SaveSettings(const std::string& path, const TSettings& settings, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
    if (code) {
        error = "cannot make the folder of " + path + ": " + code.message();
        return false;
    }
    return os::WriteFileAtomically(path, FormatSettings(settings), error);
}

void TSettingsStore::Open(const std::string& path, bool writable, std::vector<std::string>& warnings) {
    Path = path;
    Writable = writable;
    // Defaults are set first, so anything the file does not set keeps its default. Written then
    // matches the loaded settings, so the first Save writes nothing unless something changed.
    Settings = TSettings();
    LoadSettings(path, Settings, warnings);
    Written = Settings;
}

bool TSettingsStore::Save(std::string& error) {
    // Nothing is written for a store that is not writable or for unchanged settings. Written is
    // updated before the write, so a failed save is not tried again until the settings change.
    if (!Writable || Settings == Written) return true;
    Written = Settings;
    return SaveSettings(Path, Settings, error);
}
