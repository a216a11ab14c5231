// newtrack: a track from nothing. The settings of New Track (tiles across and
// down, the tile's size, the cells of a tile, the ground's height and
// texture), the limits the terrain reader puts on them, and the flat terrain
// they make; and, for saving, the textures a track names that lie outside its
// folder, copied in so the folder plays wherever it is moved.
//
// Units: world units for sizes and heights; the terrain starts at the origin
// and covers TilesX * TileSize by TilesY * TileSize. Plain C++ on the engine,
// no Qt: the tool panel's New Track dialog fills the settings, the track
// document makes the track, and Save Track copies the textures.
#pragma once

#include "engine/world/e_lights.h"
#include "engine/world/e_terrain.h"

#include <memory>
#include <string>
#include <vector>

struct TNewTrackSettings {
    int TilesX = 4;
    int TilesY = 4;
    float TileSize = 50; // world units, square tiles
    int Cells = 16;      // cells across and down a tile
    float BaseHeight = 0;
    std::string GroundTexture; // a picture's path, "" for none (white)
};

// The limits, as the terrain reader takes them: a tile of at most 65536
// vertices (cells up to 255), at most MaxTerrainVertices in all, tiles of 1 to
// 10000 units, 1 to 256 tiles each way, a height within +-10000.
constexpr int MaxNewTrackTiles = 256;
constexpr int MaxNewTrackCells = 255;
constexpr float MinNewTrackTileSize = 1;
constexpr float MaxNewTrackTileSize = 10000;
constexpr float MaxNewTrackHeight = 10000;

// "" when the settings make a track, else why not in a sentence ("1,000,000
// vertices are more than the 4,194,304 a terrain may have.").
std::string NewTrackProblem(const TNewTrackSettings& settings);

// A flat terrain of the settings on the current device (every vertex at
// BaseHeight and white, every tile with the ground texture); nullptr when the
// settings have a problem.
std::unique_ptr<TTerrain> MakeFlatTerrain(const TNewTrackSettings& settings);

// Copies every texture that terrain's tiles and lights' lights name and that
// lies outside folder into folder (under its own file name, or the name with
// "-2", "-3"... when a different file already has it), and makes the tiles
// and lights name the copies, so the track's files name them plainly. copied
// lists the files written. false with a reason when a texture cannot be read
// or copied; what was copied before stays, and nothing is renamed for it.
bool CopyTexturesInto(const std::string& folder, TTerrain& terrain, TLightList& lights,
                      std::vector<std::string>& copied, std::string& error);
