/*
 * Loads a tiled height field from '|'-separated size, tile and vtx records, answers ground height
 * and slope queries, draws the visible tiles and writes the terrain back as text. A size record
 * sets the cell grid and the one index buffer that all tiles share (SetSize). Each tile record
 * then builds a flat, row-major vertex grid (TTile::Build), and vtx records write colour and
 * height into that grid through TTileLocks, which keeps each buffer locked until Read returns.
 * Tiles keep a MinZ/MaxZ range that Render uses for frustum culling. Render can draw a tile only
 * when its vertex count matches the shared indices, so a size record is refused once the first
 * tile exists.
 */
#include "engine/world/e_terrain.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t MaxTileVertices = 65536;

// The vertex buffers of the tiles that vtx records write to, each locked once
// for the whole load instead of once per record; unlocked when the load ends
// however it ends.
class TTileLocks {
public:
    explicit TTileLocks(const TTileList& tiles) : Tiles(tiles) {}
    TTileLocks(const TTileLocks&) = delete;
    TTileLocks& operator=(const TTileLocks&) = delete;
    // Unlocks each buffer that Vertices locked; this runs when Read returns or unwinds, while
    // Tiles still holds those tiles.
    ~TTileLocks() {
        for (size_t i = 0; i < Locked.size(); ++i)
            if (Locked[i]) Tiles.Tile(static_cast<int>(i))->VertexBuffer->Unlock();
    }

    // The tile's vertices, or nullptr when it has no buffer or the lock fails.
    TEngineVertex* Vertices(int tileIndex) {
        const size_t i = static_cast<size_t>(tileIndex);
        if (i < Locked.size() && Locked[i]) return Locked[i];
        // Grows with nullptr entries so that a slot means "not locked yet".
        if (i >= Locked.size()) Locked.resize(i + 1, nullptr);
        const TTile* tile = Tiles.Tile(tileIndex);
        // A missing buffer or failed lock is not remembered, so every later vtx record for that
        // tile tries again.
        if (!tile->VertexBuffer) return nullptr;
        uint8_t* data = nullptr;
        if (gfx::Failed(tile->VertexBuffer->Lock(0, 0, data, 0)) || !data) return nullptr;
        Locked[i] = reinterpret_cast<TEngineVertex*>(data);
        return Locked[i];
    }

private:
    const TTileList& Tiles;
    std::vector<TEngineVertex*> Locked;
};

// A locked range of a vertex buffer, released when it goes.
class TVertexLock {
public:
    TVertexLock(const gfx::VertexBufferPtr& buffer, uint32_t first, uint32_t count, uint32_t flags)
        : Buffer(buffer) {
        // first and count are in vertices and are turned into byte offsets here. A null buffer or
        // failed lock leaves Vertices null, and every caller checks for that.
        uint8_t* data = nullptr;
        if (Buffer &&
            gfx::Succeeded(Buffer->Lock(first * EngineVertexSize, count * EngineVertexSize, data, flags)) &&
            data)
            Vertices = reinterpret_cast<TEngineVertex*>(data);
    }
    TVertexLock(const TVertexLock&) = delete;
    TVertexLock& operator=(const TVertexLock&) = delete;
    ~TVertexLock() {
        // Unlocks only what this object actually locked.
        if (Vertices) Buffer->Unlock();
    }
    TEngineVertex* Vertices = nullptr;

private:
    // Holds a reference to the caller's pointer, so that pointer must outlive the lock.
    const gfx::VertexBufferPtr& Buffer;
};

} // namespace

ETerrainFileError::ETerrainFileError(const std::string& fileName, const std::string& reason)
    : std::runtime_error("cannot read the terrain file " + fileName + ": " + reason), FileName(fileName),
      Reason(reason) {}

// Returns the text of the error the load would throw, or an empty string when the file is a
// regular file that opens for reading.
std::string TerrainFileProblem(const std::string& fileName) {
    const std::string kind = os::DescribeNonRegularFile(fileName);
    if (!kind.empty()) return ETerrainFileError(fileName, kind).what();
    if (!std::ifstream(os::ResolvePath(fileName), std::ios::binary))
        return ETerrainFileError(fileName, "it cannot be read").what();
    return {};
}

bool TerrainCellsUsable(int32_t cellsX, int32_t cellsY) {
    if (cellsX < 1 || cellsY < 1) return false;
    // Widened to 64 bits so huge counts cannot overflow. 255 by 255 cells gives 256*256 = 65536
    // vertices and passes; 256 by 255 gives 65792 and fails. The cap keeps every vertex index
    // within the 16-bit index buffer.
    return (int64_t(cellsX) + 1) * (int64_t(cellsY) + 1) <= MaxTileVertices;
}

TTile* TTileList::AddTile() {
    return GetObject(AddObject(std::make_unique<TTile>()));
}

void TTile::Build(int32_t gridX, int32_t gridY, int32_t cellsX, int32_t cellsY, float sizeX, float sizeY) {
    // Geometry is recorded even when no buffer can be made, so HeightAt's bounds test and culling
    // still see the tile.
    SizeX = sizeX;
    SizeY = sizeY;
    MinZ = MaxZ = 0;
    VertsX = cellsX + 1;
    VertsY = cellsY + 1;
    GridX = gridX;
    GridY = gridY;
    // Tiles sit on a grid of their own size: grid x -2 with size 50 puts the origin at -100.
    OriginX = static_cast<float>(gridX) * sizeX;
    OriginY = static_cast<float>(gridY) * sizeY;

    VertexBuffer.reset();
    const gfx::DevicePtr device = GetDevice();
    // Without a device or with an unusable grid the tile has no buffer, and Render skips it.
    if (!device || !TerrainCellsUsable(cellsX, cellsY)) return;
    const uint32_t count = static_cast<uint32_t>(VertexCount());
    if (!CreatedOrLogged(device->CreateVertexBuffer(count * EngineVertexSize, gfx::USAGE_WRITEONLY,
                                                    EngineVertexFormat, gfx::Pool::Managed, VertexBuffer),
                         "A terrain tile's vertex buffer"))
        VertexBuffer.reset();
    // A failed creation left the buffer null, so this lock yields nothing and Build stops before
    // writing.
    const TVertexLock lock(VertexBuffer, 0, count, 0);
    if (!lock.Vertices) return;
    const float stepX = sizeX / static_cast<float>(cellsX);
    const float stepY = sizeY / static_cast<float>(cellsY);
    TEngineVertex* v = lock.Vertices;
    // Row-major order, vertex r*VertsX + c; BuildIndexBuffer, HeightAt and the vtx records all
    // rely on this numbering.
    for (int32_t r = 0; r <= cellsY; ++r) {
        for (int32_t c = 0; c <= cellsX; ++c, ++v) {
            *v = TEngineVertex{};
            v->X = stepX * static_cast<float>(c) + OriginX;
            v->Y = stepY * static_cast<float>(r) + OriginY;
            v->Color = 0xFFFFFFFF;
            // The texture spans the tile once: with 4 cells, column 1 gets U = 0.25.
            v->U = static_cast<float>(c) / static_cast<float>(cellsX);
            v->V = static_cast<float>(r) / static_cast<float>(cellsY);
        }
    }
}

void TTile::UpdateBounds() {
    MinZ = MaxZ = 0;
    const uint32_t count = static_cast<uint32_t>(std::max(VertexCount(), 0));
    // A tile without vertices keeps the range 0 to 0.
    if (count == 0) return;
    const TVertexLock lock(VertexBuffer, 0, count, gfx::LOCK_READONLY);
    if (!lock.Vertices) return;
    MinZ = MaxZ = lock.Vertices[0].Z;
    for (uint32_t k = 1; k < count; ++k) {
        // A height that is not a number does not widen the range (no triangle
        // through it draws); when the first is one the range is not a number
        // and the tile is never culled.
        MinZ = std::min(MinZ, lock.Vertices[k].Z);
        MaxZ = std::max(MaxZ, lock.Vertices[k].Z);
    }
}

bool TTile::HeightAt(TVector3D& normal, float& height, float x, float y) const {
    const float lx = x - OriginX;
    const float ly = y - OriginY;
    // Strictly inside: points on a tile's border, and NaN coordinates, fail every comparison and
    // are not on this tile.
    if (!(lx > 0 && lx < SizeX && ly > 0 && ly < SizeY)) return false;
    // A tile too small to have a cell still counts as ground, but height and normal are left as
    // the caller passed them.
    if (VertsX < 2 || VertsY < 2) return true;
    // Position in cells: lx 30 on a 100-wide tile of 4 cells gives gx 1.2, so cell 1 with fx 0.2.
    const float gx = lx / SizeX * static_cast<float>(VertsX - 1);
    const float gy = ly / SizeY * static_cast<float>(VertsY - 1);
    int32_t ix = static_cast<int32_t>(gx);
    int32_t iy = static_cast<int32_t>(gy);
    const float fx = gx - static_cast<float>(ix);
    const float fy = gy - static_cast<float>(iy);
    // Float rounding can put gx on the last vertex column; clamping keeps the cell, and its +1
    // neighbours, inside the grid.
    ix = std::clamp(ix, 0, VertsX - 2);
    iy = std::clamp(iy, 0, VertsY - 2);

    // Lock only the rows of the cell: from P00 to P11.
    const uint32_t first = static_cast<uint32_t>(iy * VertsX + ix);
    // VertsX + 2 vertices from P00 reach P10 at 1, P01 at VertsX and P11 at VertsX + 1.
    const TVertexLock lock(VertexBuffer, first, static_cast<uint32_t>(VertsX) + 2, gfx::LOCK_READONLY);
    // A failed lock still reports the point as on the ground, with height and normal unchanged.
    if (!lock.Vertices) return true;
    const TEngineVertex& v00 = lock.Vertices[0];
    const TEngineVertex& v10 = lock.Vertices[1];
    const TEngineVertex& v01 = lock.Vertices[VertsX];
    const TEngineVertex& v11 = lock.Vertices[VertsX + 1];
    const TVector3D p00 = Vec3Make(v00.X, v00.Y, v00.Z);
    const TVector3D p01 = Vec3Make(v01.X, v01.Y, v01.Z);
    const TVector3D p11 = Vec3Make(v11.X, v11.Y, v11.Z);

    // Bilinear blend of the four corners: at fx = fy = 0.5 the result is their average.
    height = ((1 - fx) * v00.Z + fx * v10.Z) * (1 - fy) + fy * ((1 - fx) * v01.Z + fx * v11.Z);
    // Taken from the triangle P00, P01, P11. On a flat cell of side s, (0,-s,0) x (s,0,0) =
    // (0,0,s*s), so the normal points up +z.
    normal = Vec3Cross(Vec3Sub(p00, p01), Vec3Sub(p11, p01));
    Vec3Normalize(normal);
    return true;
}

bool TTerrain::SizeUsable() const {
    return TerrainCellsUsable(CellsX, CellsY);
}

bool TTerrain::SetSize(float sizeX, float sizeY, int32_t cellsX, int32_t cellsY) {
    // The values are stored even when unusable, so later warnings can quote the cell counts.
    TileSizeX = sizeX;
    TileSizeY = sizeY;
    CellsX = cellsX;
    CellsY = cellsY;
    // Dropped first, so an unusable size leaves no index buffer behind.
    IndexBuffer.reset();
    if (!SizeUsable()) {
        TileVertexCount = 0;
        TileTriangleCount = 0;
        return false;
    }
    // 4 by 4 cells gives 25 vertices and 32 triangles per tile.
    TileVertexCount = (cellsX + 1) * (cellsY + 1);
    TileTriangleCount = cellsX * cellsY * 2;
    // A grid whose one tile is past the vertex limit makes no tile, so it
    // needs no indices (only a lowered limit, the fuzz target's, meets this).
    if (TileVertexCount <= VertexLimit) BuildIndexBuffer(cellsX, cellsY, IndexBuffer);
    return true;
}

void TTerrain::BuildIndexBuffer(int32_t cellsX, int32_t cellsY, gfx::IndexBufferPtr& indexBuffer) const {
    indexBuffer.reset();
    const gfx::DevicePtr device = GetDevice();
    if (!device || !TerrainCellsUsable(cellsX, cellsY)) return;
    // Six 16-bit indices per cell, two bytes each.
    const uint32_t indexCount = static_cast<uint32_t>(cellsX) * static_cast<uint32_t>(cellsY) * 6;
    if (!CreatedOrLogged(device->CreateIndexBuffer(indexCount * 2, gfx::USAGE_WRITEONLY, gfx::Format::Index16,
                                                   gfx::Pool::Managed, indexBuffer),
                         "The terrain's index buffer")) {
        indexBuffer.reset();
        return;
    }
    uint8_t* data = nullptr;
    if (gfx::Failed(indexBuffer->Lock(0, 0, data, 0)) || !data) return;
    uint16_t* index = reinterpret_cast<uint16_t*>(data);
    const uint16_t w = static_cast<uint16_t>(cellsX + 1);
    for (int32_t y = 0; y < cellsY; ++y) {
        for (int32_t x = 0; x < cellsX; ++x) {
            // Two triangles per cell. With 2 cells across, w = 3, and cell (0,0) gives 0,1,4 and
            // 0,4,3.
            const uint16_t corner = static_cast<uint16_t>(x + y * w);
            const uint16_t below = static_cast<uint16_t>(x + (y + 1) * w);
            *index++ = corner;
            *index++ = static_cast<uint16_t>(corner + 1);
            *index++ = static_cast<uint16_t>(below + 1);
            *index++ = corner;
            *index++ = static_cast<uint16_t>(below + 1);
            *index++ = below;
        }
    }
    indexBuffer->Unlock();
}

namespace {

// The note that ends the warning of a name refused for climbing out of the
// track: tracks of older editors named textures beside the track folder.
std::string RefusalHint(const os::TFolderName& found) {
    // Matches wording in the refusal text that NameInFolder returns.
    return found.Refused.find("climbs out") != std::string::npos ||
                   found.Refused.find("absolute") != std::string::npos
               ? "; save the track again from the editor to bring the texture into its folder"
               : "";
}

bool IsBlank(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// value clamped to +-limit; what, the field's name, goes into a warning when
// it was beyond.
float ClampField(float value, float limit, const char* what, std::string& warning) {
    // NaN fails this test and comes out as +limit, because NaN < 0 is false.
    if (std::fabs(value) <= limit) return value;
    const float clamped = value < 0 ? -limit : limit;
    char text[160];
    // snprintf cuts the text to the buffer, so a long field name cannot overrun it.
    std::snprintf(text, sizeof text, "%s %g lies beyond %g either way; it is taken as %g", what,
                  static_cast<double>(value), static_cast<double>(limit), static_cast<double>(clamped));
    warning = text;
    return clamped;
}

} // namespace

void TTerrain::LoadFromFile(const std::string& fileName, TLoadWarnings* warnings) {
    // Emptied first, so a failed read leaves no tiles while the error is thrown.
    Tiles.Clear();
    std::string text, readError;
    if (!ReadTrackFile(fileName, text, readError, warnings)) throw ETerrainFileError(fileName, readError);
    try {
        Read(fileName, text, warnings);
    } catch (const std::bad_alloc&) {
        // By now Read's TTileLocks have unlocked every buffer, so the tiles can be released.
        Tiles.Clear();
        throw ETerrainFileError(fileName, "there is not enough memory to load its " +
                                              std::to_string(text.size()) + " bytes");
    }
}

void TTerrain::Read(const std::string& fileName, std::string_view text, TLoadWarnings* warnings) {
    const os::TFolderListings listings;
    const std::string folder = os::ExtractFilePath(fileName);
    // Adds unconditionally; callers test quiet() first where a full list should only count.
    const auto warn = [&](int line, const std::string& reason) {
        if (warnings) warnings->Add(fileName, line, reason);
    };
    // Declared before any tile exists and destroyed when Read ends, so buffers stay locked across
    // all vtx records.
    TTileLocks locks(Tiles);
    // Past the warnings' limit only the count goes on: no text is built.
    const auto quiet = [&] {
        if (!warnings || !warnings->Full()) return false;
        warnings->Add(std::string());
        return true;
    };
    TFieldProblems fields;
    const auto warnFields = [&](int line, const char* record) {
        // Reports the record's field problems in one warning and clears them, so the next record
        // starts fresh.
        if (!fields.Any()) return;
        if (!quiet()) warn(line, std::string(record) + " record: " + fields.Text());
        fields.Clear();
    };
    const auto setVertex = [&](int line, int32_t tileIndex, int32_t vertexIndex, uint32_t color,
                               float height) {
        TTile* tile = Tiles.Tile(tileIndex);
        // quiet() is consulted only when the record is going to be skipped, so a full warning list
        // still counts those skips.
        if ((!tile || vertexIndex < 0 || vertexIndex >= tile->VertexCount()) && quiet()) return;
        if (!tile) {
            warn(line,
                 "vtx record names tile " + std::to_string(tileIndex) + ", which does not exist; skipped");
            return;
        }
        if (vertexIndex < 0 || vertexIndex >= tile->VertexCount()) {
            warn(line, "vtx record names vertex " + std::to_string(vertexIndex) + " of tile " +
                           std::to_string(tileIndex) + ", which has " + std::to_string(tile->VertexCount()) +
                           " vertices; skipped");
            return;
        }
        // The first vtx record for a tile locks its buffer; later records reuse that lock.
        TEngineVertex* vertices = locks.Vertices(tileIndex);
        if (!vertices) {
            warn(line, "the vertices of tile " + std::to_string(tileIndex) +
                           " cannot be written; vtx record skipped");
            return;
        }
        // Heights far beyond any ground would make the slope's cross products
        // overflow, and the car's ground normal would not be a number.
        if (std::fabs(height) > MaxTerrainExtent) {
            std::string clamped;
            height = ClampField(height, MaxTerrainExtent, "vtx record: height", clamped);
            if (!quiet()) warn(line, clamped);
        }
        vertices[vertexIndex].Color = color;
        vertices[vertexIndex].Z = height;
        // The range only grows while loading: a height written twice keeps its
        // first value in it, which culls less but never wrongly.
        tile->MinZ = std::min(tile->MinZ, height);
        tile->MaxZ = std::max(tile->MaxZ, height);
    };
    int64_t vertices = 0;  // of the tiles made so far
    int sizeLine = 0;      // of the size record in force
    int64_t tilesPast = 0; // tile records past MaxTerrainTiles
    int firstPast = 0;     // the line of the first of them
    struct TPlace {
        int Line;  // of the first tile there
        int Tiles; // tile records there so far
    };
    std::unordered_map<uint64_t, TPlace> placed; // by grid position
    int64_t stackedPast = 0;                     // tile records past MaxTilesAtOnePlace at their place
    int firstStackedPast = 0;
    TFieldScanner records(text, '|');
    while (!records.AtEnd()) {
        // vtx records, by far the most numerous, are parsed straight from the scanner instead of
        // being split into fields.
        if (records.NextLineStartsWith("vtx:")) {
            const int32_t tileIndex = records.Integer(0);
            const int32_t vertexIndex = records.Integer(0);
            const uint32_t color = records.HexColor();
            const float height = records.Real(0);
            records.SkipRestOfLine();
            // One bit per field, in record order; the vertex is still written with whatever values
            // the scanner returned.
            if (records.BadFields() != 0) {
                static const char* const Names[] = {"tile", "vertex", "colour", "height"};
                for (int i = 0; i < 4; ++i)
                    if (records.BadFields() & (1u << i)) fields.Note(Names[i], records.FieldText(i));
                warnFields(records.LineNumber(), "vtx");
            }
            // Applies the values the scanner returned, so even a record with bad fields writes one
            // vertex.
            setVertex(records.LineNumber(), tileIndex, vertexIndex, color, height);
            continue;
        }

        const int lineNumber = records.LineNumber();
        std::string_view line = records.RestOfLine();
        std::string_view key, field;
        TakeField(line, ':', key);
        if (SameTextAscii(key, "vtx")) {
            // "vtx" without a colon: a record whose fields all take their defaults.
            for (const char* name : {"tile", "vertex", "colour", "height"}) fields.Note(name, "");
            warnFields(lineNumber, "vtx");
            // Acts as a record of all defaults: tile 0, vertex 0, opaque white, height 0.
            setVertex(lineNumber, 0, 0, 0xFFFFFFFF, 0);
        } else if (SameTextAscii(key, "tile")) {
            std::string_view name;
            // The texture name comes first, then grid x and grid y; missing grid fields take 0.
            TakeField(line, '|', name);
            TakeField(line, '|', field);
            const int32_t gridX = fields.Integer(field, "grid x", 0);
            TakeField(line, '|', field);
            const int32_t gridY = fields.Integer(field, "grid y", 0);
            warnFields(lineNumber, "tile");
            // Tiles cannot be built without a usable size record in force, so each such tile
            // record is skipped.
            if (!SizeUsable()) {
                if (quiet()) continue;
                warn(lineNumber, "tile record without a usable size record (cells " + std::to_string(CellsX) +
                                     " by " + std::to_string(CellsY) + "); skipped");
                continue;
            }
            // Tiles beyond the count are refused before anything is made.
            if (Tiles.Count() >= MaxTerrainTiles) {
                // Tiles past the limit are only counted and reported once at the end, from the
                // first such line.
                if (tilesPast++ == 0) firstPast = lineNumber;
                continue;
            }
            // Counts vertices of tiles already made, so the limit holds across the whole terrain.
            if (vertices + TileVertexCount > VertexLimit) {
                if (quiet()) continue;
                warn(lineNumber, "tile record skipped: its " + std::to_string(TileVertexCount) +
                                     " vertices would take the terrain past " + std::to_string(VertexLimit) +
                                     " vertices");
                continue;
            }
            // Tiles stacked at one place all draw (the later ones over the
            // earlier), but a pile of them only costs: past a few, they are
            // refused.
            const uint64_t cell = uint64_t(uint32_t(gridX)) << 32 | uint32_t(gridY);
            // An existing entry keeps its first line, which the overlap warning quotes.
            auto [first, fresh] = placed.emplace(cell, TPlace{lineNumber, 0});
            // Refused records are counted too, so once a place is full every later tile there is
            // refused.
            if (++first->second.Tiles > MaxTilesAtOnePlace) {
                if (stackedPast++ == 0) firstStackedPast = lineNumber;
                continue;
            }
            // Only a record that lands on an occupied place gets the overlap warning.
            if (!fresh && !quiet())
                warn(lineNumber, "tile at grid " + std::to_string(gridX) + ", " + std::to_string(gridY) +
                                     " lies on the tile of line " + std::to_string(first->second.Line) +
                                     "; both are drawn, and the ground's height is the first one's");
            // Counted as soon as the tile is made, even if Build cannot create its buffer.
            vertices += TileVertexCount;
            TTile* tile = Tiles.AddTile();
            tile->Build(gridX, gridY, CellsX, CellsY, TileSizeX, TileSizeY);
            // An empty name would name the folder itself, which never loads.
            if (name.empty()) continue;
            const os::TFolderName found = os::NameInFolder(folder, name);
            if (!found.Cleaned.empty() && !quiet())
                warn(lineNumber, "texture name " + QuoteField(name) + ": " + found.Cleaned);
            if (!found.Refused.empty()) {
                // The refused name is still kept, cut at any control character and at
                // MaxPathBytes, so FormatTerrain writes it back; no texture is loaded for it.
                tile->TextureName = os::JoinPath(
                    folder, std::string(os::NameBeforeControl(name).substr(0, os::MaxPathBytes)));
                if (!quiet())
                    warn(lineNumber, "texture " + QuoteField(name) + " is refused: " + found.Refused +
                                         RefusalHint(found));
                continue;
            }
            tile->TextureName = found.Path;
            TextureManager.GetTexture(tile->TextureName, tile->Texture);
            if (!tile->Texture && !quiet())
                warn(lineNumber, "texture " + tile->TextureName + " did not load" +
                                     TextureFailureNote(tile->TextureName));
        } else if (SameTextAscii(key, "size")) {
            TakeField(line, '|', field);
            float sizeX = fields.Real(field, "tile size x", 0);
            TakeField(line, '|', field);
            float sizeY = fields.Real(field, "tile size y", 0);
            TakeField(line, '|', field);
            const int32_t cellsX = fields.Integer(field, "cells x", 0);
            TakeField(line, '|', field);
            const int32_t cellsY = fields.Integer(field, "cells y", 0);
            warnFields(lineNumber, "size");
            // Tiles larger than any ground would make the slope's cross
            // products overflow, as heights would.
            for (float* size : {&sizeX, &sizeY}) {
                std::string clamped;
                *size = ClampField(*size, MaxTerrainExtent,
                                   size == &sizeX ? "size record: tile size x" : "size record: tile size y",
                                   clamped);
                if (!clamped.empty() && !quiet()) warn(lineNumber, clamped);
            }
            // The tiles already built use the old grid, and Render's shared indices must match
            // every tile.
            if (Tiles.Count() > 0) {
                if (!quiet()) warn(lineNumber, "size record after the first tile record; ignored");
                continue;
            }
            // The message tells a harmless repeat from a change of values.
            if (sizeLine > 0 && !quiet())
                warn(lineNumber,
                     (sizeX == TileSizeX && sizeY == TileSizeY && cellsX == CellsX && cellsY == CellsY
                          ? "size record repeats the one of line "
                          : "size record replaces the one of line ") +
                         std::to_string(sizeLine));
            sizeLine = lineNumber;
            // A failed SetSize still stands, so the tile records after it are skipped by the size
            // check above.
            if (!SetSize(sizeX, sizeY, cellsX, cellsY) && !quiet())
                warn(lineNumber, "size record of " + std::to_string(cellsX) + " by " +
                                     std::to_string(cellsY) +
                                     " cells cannot make tiles (1 to 65536 vertices a tile); the tile "
                                     "records that follow it are skipped");
        } else if (!IsBlank(key) && !quiet()) {
            warn(lineNumber,
                 QuoteField(key) + " is not a record of a terrain file (size, tile or vtx); skipped");
        }
    }
    const auto summary = [&](int line, const std::string& reason) {
        if (warnings) warnings->AddSummary(fileName, line, reason);
    };
    if (stackedPast > 0)
        summary(firstStackedPast, std::to_string(stackedPast) + " tile record" +
                                      (stackedPast == 1 ? "" : "s") + " from here on are skipped: at most " +
                                      std::to_string(MaxTilesAtOnePlace) + " tiles lie at one grid position");
    if (tilesPast > 0)
        summary(firstPast, std::to_string(tilesPast) + " tile record" + (tilesPast == 1 ? "" : "s") +
                               " from here on are skipped: a terrain has at most " +
                               std::to_string(MaxTerrainTiles) + " tiles");
    // Reported even when every record warned, so an empty terrain is always pointed out.
    if (Tiles.Count() == 0 && warnings)
        warnings->AddSummary(fileName + ": no tile record made a tile; the terrain is empty");
}

bool TTerrain::HeightAt(TVector3D& normal, float& height, float x, float y) const {
    for (int i = 0; i < Tiles.Count(); ++i)
        if (Tiles.Tile(i)->HeightAt(normal, height, x, y)) return true;
    return false;
}

void TTerrain::Render(const TViewFrustum* view) const {
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    device->SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_TRUE);
    device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    // Mirrored addressing for both texture axes.
    device->SetTextureStageState(0, gfx::TextureStageState::AddressU, gfx::TADDRESS_MIRROR);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressV, gfx::TADDRESS_MIRROR);
    device->SetVertexShader(EngineVertexFormat);
    // One index buffer serves every tile, because all tiles share one cell grid.
    device->SetIndices(IndexBuffer, 0);
    const uint32_t vertexCount = static_cast<uint32_t>(TileVertexCount);
    const uint32_t triangleCount = static_cast<uint32_t>(TileTriangleCount);
    DrawOrder.clear();
    for (int i = 0; i < Tiles.Count(); ++i) {
        const TTile* tile = Tiles.Tile(i);
        // A tile built without a device, or for another cell grid than the
        // shared indices, has nothing those indices could draw.
        if (!IndexBuffer || !tile->VertexBuffer || tile->VertexCount() != TileVertexCount) continue;
        // The grid's wireframe leaves depth testing off for the tiles after it,
        // so with the grid shown every tile is drawn, as the states require.
        if (view && !ShowGrid &&
            !view->BoxVisible(Vec3Make(tile->OriginX, tile->OriginY, tile->MinZ),
                              Vec3Make(tile->OriginX + tile->SizeX, tile->OriginY + tile->SizeY, tile->MaxZ)))
            continue;
        DrawOrder.push_back(tile);
    }
    // The grid needs the tiles in list order (depth testing goes off after the
    // first wireframe); without it, tiles of one texture go together.
    if (!ShowGrid)
        std::stable_sort(DrawOrder.begin(), DrawOrder.end(), [](const TTile* a, const TTile* b) {
            return std::less<const gfx::Texture*>()(a->Texture.get(), b->Texture.get());
        });
    for (const TTile* tile : DrawOrder) {
        // Only the vertex stream and texture change per tile; counts come from the shared grid.
        device->SetStreamSource(0, tile->VertexBuffer, EngineVertexSize);
        device->SetTexture(0, tile->Texture);
        device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, vertexCount, 0, triangleCount);
        if (ShowGrid) {
            device->SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
            device->SetRenderState(gfx::RenderState::FillMode, gfx::FILL_WIREFRAME);
            device->SetTexture(0, nullptr);
            device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, vertexCount, 0, triangleCount);
            // Fill mode is restored here, but depth testing stays off for the tiles that follow.
            device->SetRenderState(gfx::RenderState::FillMode, gfx::FILL_SOLID);
        }
    }
    // Unbinds the shared indices once all tiles are drawn.
    device->SetIndices(nullptr, 0);
}

std::string FormatTerrain(const TTerrain& terrain, const std::string& folder) {
    // The size record goes first, because Read ignores a size record that follows a tile.
    std::string text = "size:" + FormatReal2(terrain.TileSizeX) + "|" + FormatReal2(terrain.TileSizeY) + "|" +
                       std::to_string(terrain.CellsX) + "|" + std::to_string(terrain.CellsY) + "\r\n";
    const std::string base = os::ExpandFileName(folder);
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile* tile = terrain.Tiles.Tile(i);
        // The texture manager's name is preferred; the stored name covers tiles whose texture did
        // not load or was refused.
        std::string name = tile->Texture ? TextureManager.NameOf(tile->Texture.get()) : std::string();
        if (name.empty()) name = tile->TextureName;
        // Written relative to the track folder, the form Read resolves with NameInFolder.
        if (!name.empty()) name = os::RelativePath(base, os::ExpandFileName(name));
        // All tile records come before any vtx record, and each vtx tile number is the tile's
        // place in this list.
        text +=
            "tile:" + name + "|" + std::to_string(tile->GridX) + "|" + std::to_string(tile->GridY) + "\r\n";
    }
    for (int i = 0; i < terrain.Tiles.Count(); ++i) {
        const TTile* tile = terrain.Tiles.Tile(i);
        const uint32_t count = static_cast<uint32_t>(tile->VertexCount());
        if (count == 0) continue;
        const TVertexLock lock(tile->VertexBuffer, 0, count, gfx::LOCK_READONLY);
        // When a buffer cannot be locked, its heights and colours are left out, and that tile
        // reloads flat.
        if (!lock.Vertices) continue;
        const std::string prefix = "vtx:" + std::to_string(i) + "|";
        // Every vertex gets a line, even on flat tiles: 4 by 4 cells write 25 vtx lines per tile.
        for (uint32_t k = 0; k < count; ++k) {
            text += prefix;
            text += std::to_string(k);
            text += '|';
            text += FormatHexColor(lock.Vertices[k].Color);
            text += '|';
            text += FormatReal2(lock.Vertices[k].Z);
            text += "\r\n";
        }
    }
    return text;
}
