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

// What a track looks like beyond its course; the defaults are test2's.
struct TTrackStyle {
    std::string Barrier = "fence.x"; // the barrier model along the walls
    int Pines = 70, Rocks = 12;
    bool Cabins = true;
    double LampSpacing = 50;  // lamp posts along the lap, alternating sides
    double LampSetback = 2.5; // from the road's edge
    bool Glows = true;        // coloured lights beside the road
    uint32_t Seed = 401;      // of the scattered pines and rocks
    double Hills = 7;         // height of the hills off the road
    uint32_t HillSeed = 301;
};

TTerrainPlan PlanTerrain(const TTrackDesign& design, const TTrackStyle& style = {});
std::vector<TPlacedObject> PlaceObjects(const TTrackDesign& design, const TTerrainPlan& terrain,
                                        const TTrackStyle& style = {});
std::vector<TPlacedLight> PlaceLights(const TTrackDesign& design, const TTerrainPlan& terrain,
                                      const std::vector<TPlacedObject>& objects,
                                      const TTrackStyle& style = {});

} // namespace contentgen
