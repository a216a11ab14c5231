/*
 * Turns editor state into the status line's texts: the mode's name, a one-line hint of its mouse
 * bindings, and the ground point under the mouse, with the terrain's height there when a tile
 * holds the point.
 */
#include "editor/core/statusline.h"

#include "engine/core/fields.h"
#include "engine/world/e_terrain.h"

// None, and any value outside the listed modes, falls through to "no mode".
const char* ModeName(TEditMode mode) {
    switch (mode) {
    case TEditMode::Meshes:
        return "Meshes";
    case TEditMode::Control:
        return "Control";
    case TEditMode::Lights:
        return "lights";
    case TEditMode::Terrain:
        return "terrain";
    case TEditMode::Race:
        return "race";
    case TEditMode::None:
        break;
    }
    return "no mode";
}

const char* ModeHint(TEditMode mode) {
    // Every mode pans with the right button; the hint names what is the mode's own.
    switch (mode) {
    case TEditMode::Meshes:
        return "Drag: move the current object \u00b7 Shift-drag: turn it by the mouse's x \u00b7 "
               "double-click a "
               "model in Form4 to place one \u00b7 Right-drag: pan";
    case TEditMode::Control:
        return "Click: pick a vertex, drag: move it \u00b7 Ctrl-drag: draw a line from a vertex, a line it "
               "splits or empty ground \u00b7 Right-drag: pan";
    case TEditMode::Lights:
        return "Click: pick \u00b7 Ctrl-click: new light \u00b7 drag: move \u00b7 Shift-drag: height \u00b7 "
               "middle- or Alt-drag: flare \u00b7 with Shift: extents \u00b7 Right-drag: pan";
    case TEditMode::Terrain:
        return "Drag: paint the brush colour \u00b7 Shift-drag: paint white \u00b7 Ctrl-drag: raise \u00b7 "
               "Ctrl+Shift-drag: lower \u00b7 Right-drag: pan";
    case TEditMode::Race:
        return "Drag the start: move it \u00b7 Shift-drag: turn it \u00b7 Ctrl-drag: new gate after the "
               "current "
               "one \u00b7 drag a gate or its end: move it \u00b7 Right-drag: pan";
    case TEditMode::None:
        break;
    }
    // None, and any value outside the modes, gets the general hint, which also names the keys that
    // choose a mode.
    return "Choose a mode: Ctrl+1 to Ctrl+5 \u00b7 Right-drag: pan \u00b7 wheel: camera height";
}

bool TerrainHeightAt(const TTerrain& terrain, float x, float y, float& height) {
    TVector3D normal;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        // Reset before each tile, so every tile's HeightAt starts from 0; the first tile that
        // holds the point wins.
        height = 0;
        if (terrain.Tiles.Tile(i)->HeightAt(normal, height, x, y)) return true;
    }
    return false;
}

std::string GroundPointText(const TVector3D& ground, const TTerrain* terrain) {
    std::string text = "x " + FormatReal2(ground.X) + "  y " + FormatReal2(ground.Y);
    float height = 0;
    // A null terrain gives the same "off the terrain" text as a point that no tile holds.
    if (terrain && TerrainHeightAt(*terrain, ground.X, ground.Y, height))
        return text + "  height " + FormatReal2(height);
    return text + "  off the terrain";
}
