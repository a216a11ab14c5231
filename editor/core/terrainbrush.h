// terrainbrush: the circular brush of "terrain" mode, which raises, lowers and
// colours the vertices of the terrain under the mouse.
//
// Units: world units on the ground plane; a vertex's Z is its height and its
// Color a 0xAARRGGBB value. A vertex strictly closer than the radius to the
// brush centre (measured in x and y only) gets the weight radius - distance;
// each application changes it once, so a stroke grows with the number of mouse
// moves, not with time. Normals are left as the tiles were built. Plain C++ on
// the engine, no Qt: the terrain window (TForm7) applies it on every move.
#pragma once

#include "editor/core/edithistory.h"
#include "editor/core/shiftstate.h"
#include "engine/core/kvvector3d.h"
#include "engine/world/e_terrain.h"

#include <cstdint>
#include <string>

// What a drag in "terrain" mode does. Standard is the brush of old: raise and
// lower with Ctrl (and Shift), otherwise paint the vertex colour. The shaping
// kinds move heights toward a goal by t = min(1, weight * HeightStrength *
// ShapeRate) per dab: Flatten toward the height under the press, SetHeight
// toward TargetHeight, Smooth toward the mean of the vertex and the terrain
// one cell away on each side. Texture gives the tile under the brush's centre
// PaintTexture.
enum class TTerrainBrushKind { Standard, Flatten, Smooth, SetHeight, Texture };
constexpr float ShapeRate = 10.0f;

struct TTerrainBrushSettings {
    float BrushRadius = 10.0f;
    float ColorStrength = 0.001f; // colour blend per world unit of weight
    float HeightStrength = 0.01f; // height change per world unit of weight
    uint32_t PaintColor = 0xFFFF00FF;
    TTerrainBrushKind Kind = TTerrainBrushKind::Standard;
    float TargetHeight = 0;       // SetHeight's goal, and Flatten's once pressed
    gfx::TexturePtr PaintTexture; // Texture's, from the texture cache
    std::string PaintTextureName; // as requested, kept when it did not load
};

// The name of a brush kind as the terrain window lists it.
const char* BrushKindName(TTerrainBrushKind kind);

// One application at centre g. Nothing without Left in shift. Ctrl raises
// (Ctrl with Shift lowers); otherwise colours blend toward PaintColor (toward
// white with Shift). Only the tiles the brush's circle reaches are locked (and
// so uploaded again), all of them before any vertex changes: when one cannot
// be locked the dab changes nothing and returns -1 with the reason in error
// (when given). stroke, when given, is told of each vertex before it changes.
// Returns the number of tiles changed.
int TerrainBrushApply(TTerrain& terrain, TShiftState shift, const TVector3D& g,
                      const TTerrainBrushSettings& settings, TTerrainStroke* stroke = nullptr,
                      std::string* error = nullptr);

// One colour byte moved toward target by t (0 to 1 moves it all the way):
// computed on 0..1 floats and truncated, so 0 halfway toward 255 gives 127.
uint8_t BlendColorChannel(uint8_t value, uint8_t target, float t);
uint32_t BlendColor(uint32_t color, uint32_t target, float t);
