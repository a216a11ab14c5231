/*
 * Holds every key and mouse binding of the editor in two static tables and answers queries over
 * them: the whole tables as spans, the key strings of one command, and the help lines of an edit
 * mode. Each query scans the tables front to back, so table order is the order in which menus and
 * help show the entries. All strings are literals, so spans and pointers taken from them stay
 * valid for the whole program.
 */
#include "editor/core/bindings.h"

namespace {

// A command may have several rows (Redo has Ctrl+Shift+Z and Ctrl+Y), and KeysOf returns them in
// row order; Does is the text the help shows after the keys.
const TKeyBinding Keys[] = {
    {TCommand::NewTrack, "Ctrl+N", "New Track: a flat track of a size you choose"},
    {TCommand::OpenTrack, "Ctrl+O", "Open Track: the five files of a track folder"},
    {TCommand::SaveTrack, "Ctrl+S", "Save Track (asks for a folder the first time)"},
    {TCommand::SaveTrackAs, "Ctrl+Shift+S", "Save Track As: into another folder"},
    {TCommand::Drive, "F5", "Drive: the game on the track as it is now"},
    {TCommand::Quit, "Ctrl+Q", "Quit"},
    {TCommand::Undo, "Ctrl+Z", "Undo the last edit"},
    {TCommand::Redo, "Ctrl+Shift+Z", "Redo"},
    {TCommand::Redo, "Ctrl+Y", "Redo"},
    {TCommand::Delete, "Del", "Delete the current object, vertex, light or gate"},
    {TCommand::MeshesMode, "Ctrl+1", "Meshes mode: place and move objects"},
    {TCommand::ControlMode, "Ctrl+2", "Control mode: walls of vertices and lines"},
    {TCommand::LightsMode, "Ctrl+3", "lights mode: place and size lights"},
    {TCommand::TerrainMode, "Ctrl+4", "terrain mode: shape and paint the ground"},
    {TCommand::RaceMode, "Ctrl+5", "race mode: the start, the gates and the laps"},
    {TCommand::GateEarlier, "Ctrl+[", "race mode: the current gate one place earlier in the driving order"},
    {TCommand::GateLater, "Ctrl+]", "race mode: the current gate one place later"},
    {TCommand::Help, "F1", "This help"},
};

// Rows are grouped by mode; rows of TEditMode::None appear in every mode's help, after that mode's
// own rows.
const TMouseBinding Mouse[] = {
    {TEditMode::Meshes, "Drag", "move the current object"},
    {TEditMode::Meshes, "Shift-drag", "turn it by the mouse's x"},
    {TEditMode::Meshes, "Double-click a model in Form4", "place one"},
    {TEditMode::Control, "Click", "pick a vertex"},
    {TEditMode::Control, "Drag", "move the vertex"},
    {TEditMode::Control, "Ctrl-drag", "draw a line from a vertex, a line it splits or empty ground"},
    {TEditMode::Lights, "Click", "pick a light"},
    {TEditMode::Lights, "Ctrl-click", "new light"},
    {TEditMode::Lights, "Drag", "move the light"},
    {TEditMode::Lights, "Shift-drag", "its height"},
    {TEditMode::Lights, "Middle- or Alt-drag", "its flare"},
    {TEditMode::Lights, "Shift+middle-drag", "its extents"},
    {TEditMode::Terrain, "Drag",
     "the terrain window's brush: paint, flatten, smooth, set height or tile texture"},
    {TEditMode::Terrain, "Shift-drag", "paint white"},
    {TEditMode::Terrain, "Ctrl-drag", "raise"},
    {TEditMode::Terrain, "Ctrl+Shift-drag", "lower"},
    {TEditMode::Race, "Drag the start", "move it"},
    {TEditMode::Race, "Shift-drag", "turn the start to face the mouse"},
    {TEditMode::Race, "Ctrl-drag", "draw a new gate after the current one (gate 1 is the start/finish line)"},
    {TEditMode::Race, "Drag a gate's end", "move that end"},
    {TEditMode::Race, "Drag a gate", "move the gate"},
    {TEditMode::Race, "Click empty ground", "place the start (when there is none); no gate current"},
    {TEditMode::None, "Right-drag", "pan"},
    {TEditMode::None, "Wheel, Page Up / Page Down", "camera height"},
    {TEditMode::None, "Arrow keys in the view", "move the camera"},
};

} // namespace

// The array converts to a span over all of its rows; nothing is copied.
std::span<const TKeyBinding> KeyBindings() {
    return Keys;
}

std::span<const TMouseBinding> MouseBindings() {
    return Mouse;
}

// A linear scan; a command with no row gives an empty vector, and Redo gives {"Ctrl+Shift+Z",
// "Ctrl+Y"}.
std::vector<std::string> KeysOf(TCommand command) {
    std::vector<std::string> keys;
    for (const TKeyBinding& binding : Keys)
        if (binding.Command == command) keys.emplace_back(binding.Keys);
    return keys;
}

// Three passes: the mode's own gestures, then the every-mode gestures, then every key row
// regardless of mode. For Race that is 6 mouse lines, 3 shared ones and 18 key lines.
std::vector<std::string> HelpLines(TEditMode mode) {
    std::vector<std::string> lines;
    for (const TMouseBinding& binding : Mouse)
        if (binding.Mode == mode) lines.push_back(std::string(binding.Gesture) + ": " + binding.Does);
    for (const TMouseBinding& binding : Mouse)
        if (binding.Mode == TEditMode::None)
            lines.push_back(std::string(binding.Gesture) + ": " + binding.Does);
    for (const TKeyBinding& binding : Keys) lines.push_back(std::string(binding.Keys) + ": " + binding.Does);
    return lines;
}
