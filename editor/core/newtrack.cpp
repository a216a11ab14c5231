/*
 * Validates New Track settings, builds a flat terrain from them, and copies the textures a track
 * names into its folder. NewTrackProblem is the one check, and MakeFlatTerrain refuses any
 * settings it rejects, so a dialog can show the sentence and the builder relies on the same
 * limits. MakeFlatTerrain sets the tile counts, builds one shared index buffer and adds tiles row
 * by row. It raises each tile's vertices to BaseHeight through a locked vertex buffer.
 * CopyTexturesInto passes every tile and light texture through one cache of copies, so a file
 * named many times is copied once and all its users point at that copy.
 */
#include "editor/core/newtrack.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/textfile.h"
#include "engine/world/e_textures.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <cmath>
#include <map>

namespace {

std::string Number(int64_t n) {
    // Thousands separated by commas, as the sentences say them.
    std::string digits = std::to_string(n), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each group of three counted from the right: "4194304" gets one at i
        // 1 and i 4, giving 4,194,304.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Whether path lies in folder itself (not below it).
bool InFolder(const std::string& folder, const std::string& path) {
    const std::string relative = os::RelativePath(folder, path);
    // A direct child's relative path has no separator, while anything deeper has one.
    return relative.find('/') == std::string::npos && relative.find('\\') == std::string::npos;
}

// The file's bytes, or false.
bool ReadBytes(const std::string& path, std::string& bytes) {
    // The read is capped at 256 MiB.
    return ReadTextFile(path, bytes, uint64_t(256) << 20);
}

} // namespace

std::string NewTrackProblem(const TNewTrackSettings& s) {
    if (s.TilesX < 1 || s.TilesY < 1 || s.TilesX > MaxNewTrackTiles || s.TilesY > MaxNewTrackTiles)
        return "A track has 1 to " + std::to_string(MaxNewTrackTiles) + " tiles each way.";
    if (s.Cells < 1 || s.Cells > MaxNewTrackCells)
        return "A tile has 1 to " + std::to_string(MaxNewTrackCells) +
               " cells each way (its vertices share one 16-bit index buffer).";
    // The range is negated rather than tested as out of range, so a NaN size, which fails every
    // comparison, is refused.
    if (!(s.TileSize >= MinNewTrackTileSize && s.TileSize <= MaxNewTrackTileSize))
        return "A tile is 1 to 10000 units wide.";
    if (!(std::fabs(s.BaseHeight) <= MaxNewTrackHeight))
        return "The ground's height lies within -10000 to 10000.";
    // The first factor is 64-bit so the product cannot overflow int: 256 * 256 tiles of 256 * 256
    // vertices is 2^32. The default 4 x 4 tiles of 16 cells give 16 * 289 = 4624.
    const int64_t vertices = int64_t(s.TilesX) * s.TilesY * (s.Cells + 1) * (s.Cells + 1);
    if (vertices > MaxTerrainVertices)
        return Number(vertices) + " vertices are more than the " + Number(MaxTerrainVertices) +
               " a terrain may have: fewer tiles or cells.";
    return {};
}

std::unique_ptr<TTerrain> MakeFlatTerrain(const TNewTrackSettings& s) {
    if (!NewTrackProblem(s).empty()) return nullptr;
    auto terrain = std::make_unique<TTerrain>();
    terrain->TileSizeX = terrain->TileSizeY = s.TileSize;
    terrain->CellsX = terrain->CellsY = s.Cells;
    // Each cell is two triangles: 16 cells give 17 * 17 = 289 vertices and 512 triangles.
    terrain->TileVertexCount = (s.Cells + 1) * (s.Cells + 1);
    terrain->TileTriangleCount = s.Cells * s.Cells * 2;
    terrain->BuildIndexBuffer(s.Cells, s.Cells, terrain->IndexBuffer);
    const gfx::TexturePtr texture =
        s.GroundTexture.empty() ? gfx::TexturePtr() : TextureManager.GetTexture(s.GroundTexture);
    for (int y = 0; y < s.TilesY; ++y) {
        for (int x = 0; x < s.TilesX; ++x) {
            TTile* tile = terrain->Tiles.AddTile();
            tile->Build(x, y, s.Cells, s.Cells, s.TileSize, s.TileSize);
            tile->Texture = texture;
            tile->TextureName = s.GroundTexture;
            // Only a nonzero height needs the buffer edited; a tile without a vertex buffer, or
            // whose lock fails, keeps the heights Build gave it.
            if (s.BaseHeight == 0 || !tile->VertexBuffer) continue;
            uint8_t* data = nullptr;
            if (gfx::Failed(tile->VertexBuffer->Lock(0, 0, data, 0)) || !data) continue;
            auto* vertices = reinterpret_cast<TEngineVertex*>(data);
            for (int i = 0; i < tile->VertexCount(); ++i) vertices[i].Z = s.BaseHeight;
            tile->VertexBuffer->Unlock();
            // Bounds are recomputed because the vertices' Z has changed.
            tile->UpdateBounds();
        }
    }
    return terrain;
}

bool CopyTexturesInto(const std::string& folder, TTerrain& terrain, TLightList& lights,
                      std::vector<std::string>& copied, std::string& error) {
    const std::string target = os::ExpandFileName(folder);
    // Each outside texture is copied once, whoever names it.
    std::map<std::string, std::string> copies; // expanded source -> copy
    const auto copyOf = [&](const std::string& name, std::string& copy) {
        if (name.empty()) return true;
        const std::string source = os::ExpandFileName(name);
        // An empty name, a file already in the folder, or a missing source returns true with copy
        // left empty, which retarget takes as keep the name.
        if (InFolder(target, source) || !os::FileExists(source)) return true; // nothing to carry
        if (const auto found = copies.find(source); found != copies.end()) {
            copy = found->second;
            return true;
        }
        std::string bytes;
        if (!ReadBytes(os::ResolvePath(source), bytes)) {
            error = "The texture \"" + name + "\" cannot be read to copy it into the track's folder.";
            return false;
        }
        const std::string file = os::ExtractFileName(source);
        const size_t dot = file.rfind('.');
        const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
        const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
        // Candidates go name, stem-2, stem-3 and so on; an existing file with the same bytes is
        // reused instead of written, and a different one is passed over, so "grass.bmp" held by
        // another picture leads to "grass-2.bmp".
        for (int n = 1;; ++n) {
            const std::string candidate =
                os::JoinPath(target, n == 1 ? file : stem + "-" + std::to_string(n) + ext);
            std::string existing;
            if (os::FileExists(candidate)) {
                if (!ReadBytes(os::ResolvePath(candidate), existing) || existing != bytes) continue;
            } else {
                std::string why;
                if (!os::WriteFileAtomically(candidate, bytes, why)) {
                    error = "The texture \"" + name + "\" cannot be copied into the track's folder: " + why;
                    return false;
                }
                // Only newly written files are listed, not reused ones.
                copied.push_back(candidate);
            }
            copies[source] = candidate;
            copy = candidate;
            return true;
        }
    };
    const auto retarget = [&](gfx::TexturePtr& texture, std::string& requestedName) {
        // A loaded texture's manager name is preferred, and the stored name is used when the
        // texture is null or unnamed.
        std::string name = texture ? TextureManager.NameOf(texture.get()) : std::string();
        if (name.empty()) name = requestedName;
        std::string copy;
        if (!copyOf(name, copy)) return false;
        if (copy.empty()) return true;
        requestedName = copy;
        // Reloading from the copy keeps the pointer and the name in agreement.
        texture = TextureManager.GetTexture(copy);
        return true;
    };
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        TTile* tile = terrain.Tiles.Tile(i);
        // The walk stops at the first failure; tiles already retargeted keep their new names.
        if (!retarget(tile->Texture, tile->TextureName)) return false;
    }
    for (int i = 0; i < lights.Count(); ++i) {
        TLight* light = lights.Light(i);
        if (!retarget(light->FlareTexture, light->FlareTextureName)) return false;
        if (!retarget(light->LightTexture, light->LightTextureName)) return false;
    }
    return true;
}
