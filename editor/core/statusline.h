// statusline: the texts of the tool panel's status line: the editing mode,
// the ground point under the mouse in the viewport (x and y in world units,
// and the terrain's height there) and a one-line hint of what the mode's
// mouse bindings do. Numbers have two decimals, as the track files keep them.
// Plain C++ on the engine, no Qt: the tool panel shows the texts, the
// viewport reports the ground point on every mouse move.
#pragma once

#include "engine/core/kvvector3d.h"

#include <string>

class TTerrain;

// The editing mode: the radio button selected on the tool panel (none at start).
// Race edits the start, the gates and the laps of the track's race.
enum class TEditMode { None, Control, Meshes, Lights, Terrain, Race };

// As the mode's radio button says: "Meshes", "Control", "lights", "terrain",
// "race"; "no mode" for none.
const char* ModeName(TEditMode mode);
// What the mouse does in the viewport in mode, in one line (UTF-8).
const char* ModeHint(TEditMode mode);

// The height of the terrain at (x, y): that of the first tile holding the
// point. false off the terrain.
bool TerrainHeightAt(const TTerrain& terrain, float x, float y, float& height);
// "x 12.34  y -5.00  height 0.75", or "x 12.34  y -5.00  off the terrain"
// (also without a terrain).
std::string GroundPointText(const TVector3D& ground, const TTerrain* terrain);
