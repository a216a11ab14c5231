// terrain.txt: load, draw (with and without the grid), ask heights, and check
// that what the writer makes of a loaded terrain loads back into the same text.
#include "engine/core/textfile.h"
#include "engine/world/e_terrain.h"
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <limits>

namespace {

// The vertex limit is a 2048th of the game's (a tile of up to 44 by 44 cells),
// so that no run builds large buffers: the limit is met the same way at any
// size, and a grid too large for it is still read and refused.
// Terrains of up to half of it are also written back and read again.
constexpr int64_t FuzzVertexLimit = 1 << 11;
constexpr int64_t MaxRoundTripVertices = 1 << 10;

void AskHeights(const TTerrain& terrain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile& tile = *terrain.Tiles.Tile(i);
        const float points[][2] = {{tile.OriginX + tile.SizeX * 0.5f, tile.OriginY + tile.SizeY * 0.5f},
                                   {tile.OriginX + tile.SizeX * 0.999f, tile.OriginY + tile.SizeY * 0.001f},
                                   {tile.OriginX, tile.OriginY},
                                   {nan, tile.OriginY},
                                   {tile.OriginX + tile.SizeX, tile.OriginY + tile.SizeY}};
        for (const auto& p : points) {
            TVector3D normal;
            float height = 0;
            tile.HeightAt(normal, height, p[0], p[1]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::RecordingDevice& device = fuzz::EngineDevice();
    const std::string file = fuzz::Hold("terrain.txt", data, size);

    TTerrain terrain;
    terrain.VertexLimit = FuzzVertexLimit;
    TLoadWarnings warnings;
    terrain.LoadFromFile(file, &warnings);
    device.BeginScene();
    terrain.Render();
    terrain.ShowGrid = true;
    terrain.Render();
    device.EndScene();
    AskHeights(terrain);

    int64_t vertices = 0;
    for (int i = 0; i < terrain.Tiles.Count(); ++i) vertices += terrain.Tiles.Tile(i)->VertexCount();
    fuzz::Check(vertices <= FuzzVertexLimit, "the terrain keeps to its vertex limit");

    if (vertices <= MaxRoundTripVertices) {
        const std::string written = FormatTerrain(terrain, fuzz::Folder());
        TTerrain back;
        back.LoadFromFile(fuzz::Hold("written.txt", written));
        fuzz::Check(back.Tiles.Count() == terrain.Tiles.Count(), "a written terrain has as many tiles");
        fuzz::CheckSameText(FormatTerrain(back, fuzz::Folder()), written,
                            "a written terrain reads back unchanged");
    }
    fuzz::EndRun();
    return 0;
}
