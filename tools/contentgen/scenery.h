// contentgen scenery: what surrounds the test2 road: the terrain tiles with
// heights and painted colours, the placed objects and the lights.
//
// World units, z up, headings in radians, colours 0xAARRGGBB. The road and a
// margin beside it lie flat (with a gentle swell of about a unit over the
// whole track); hills rise beyond, and the ground climbs outside the 0..200
// by 0..210 area. The road's course is painted into the vertex colours
// (grey, darker in the wheel tracks, a red start line behind the start).
// Everything is drawn from fixed seeds.
#pragma once

#include "tools/contentgen/track.h"

#include <cstdint>
#include <string>
#include <vector>

namespace contentgen {

extern const char* const SnowTileName;
extern const char* const GrassTileName;
extern const char* const RockTileName;
extern const char* const LampPatchName;
extern const char* const LampFlareName;

struct TTilePlan {
    int GridX = 0, GridY = 0;
    std::string Texture;          // file name in the track folder
    std::vector<uint32_t> Colors; // per vertex, row by row from the tile's first vertex
    std::vector<float> Heights;   // per vertex, as written (two decimals)
};

struct TTerrainPlan {
    float TileSize = 20;
    int Cells = 10; // per tile side
    std::vector<TTilePlan> Tiles;

    // Bilinear height of the planned vertices at (x, y); 0 outside every tile.
    double HeightAt(double x, double y) const;
};

struct TPlacedObject {
    std::string Mesh; // file name in the objects folder
    double X = 0, Y = 0, Z = 0;
    double Turn = 0; // about the vertical (the objects.txt third angle)
};

struct TPlacedLight {
    double X = 0, Y = 0, Z = 0, Angle = 0;
    uint32_t Color = 0xFFFFFFFF;
    double ExtentX = 0, ExtentY = 0, FlareSize = 0;
    std::string LightTexture, FlareTexture; // file names in the track folder
};

TTerrainPlan PlanTerrain(const TTrackDesign& design);
std::vector<TPlacedObject> PlaceObjects(const TTrackDesign& design, const TTerrainPlan& terrain);
std::vector<TPlacedLight> PlaceLights(const TTrackDesign& design, const TTerrainPlan& terrain,
                                      const std::vector<TPlacedObject>& objects);

} // namespace contentgen
