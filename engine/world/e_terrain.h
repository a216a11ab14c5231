// e_terrain: the ground of a track, rectangular tiles on a regular grid of the
// ground plane, each a mesh of CellsX by CellsY cells (two triangles a cell)
// with its own texture stretched once over the tile and a height and a colour
// at every vertex.
//
// Units: world x and y span the ground, z (a vertex's Z) is the height, up.
// Tile g of the grid starts at (GridX * TileSizeX, GridY * TileSizeY); tiles
// are independent and repeat the vertices of shared edges. Vertex (row r,
// column c) of a tile has index r * VertsX + c and lives in the tile's vertex
// buffer as a TEngineVertex; all tiles share one 16-bit index buffer, so a tile
// holds at most 65536 vertices.
//
// terrain.txt, one record a line: "size:" tile size x | y | cells x | y;
// "tile:" texture name (relative to the file's folder) | grid x | grid y;
// "vtx:" tile index | vertex index | colour ($ hex or decimal) | height. Keys
// ignore ASCII case, other keys are skipped, missing or unparsable fields take
// their defaults (0, colour opaque white). Records that cannot apply are
// skipped: vtx records naming a missing tile or vertex; tile records while the
// size is unusable (cells below 1 or more than 65536 vertices a tile, which
// also builds no index buffer); size records after the first tile of a file.
// Heights and tile sizes beyond MaxTerrainExtent either way are clamped to it.
// The optional warnings hear, with file and line, of all of this and of
// everything else taken without being what the format asks: fields that are
// missing or do not read, lines of no known record, a size record repeated,
// two tiles at one grid position, a texture name refused or cut short, and a
// file that makes no tile.
//
// Texture names go through os::NameInFolder: they stay inside the terrain
// file's folder. A terrain holds at most MaxTerrainTiles tiles,
// MaxTilesAtOnePlace of them at one grid position, and MaxTerrainVertices
// vertices: the tile records that would pass these are skipped before
// anything is made.
//
// Owners: the driving session (loads, draws every frame, the car asks
// HeightAt), the editor's terrain window (draws with ShowGrid, edits vertex
// buffers, saves with FormatTerrain), the track inspector.
#pragma once

#include "engine/core/e_sys.h"
#include "engine/core/kvvector3d.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TLoadWarnings;
class TViewFrustum;

// terrain.txt could not be read at all. The game lets it end the session; the
// editor and the track inspector show Message().
class ETerrainFileError : public std::runtime_error {
public:
    ETerrainFileError(const std::string& fileName, const std::string& reason);
    std::string FileName;
    std::string Reason;
};

class TTile {
public:
    // Sets the fields and creates the vertex buffer: a flat (Z 0), white tile
    // whose texture coordinates run from (0, 0) at the first vertex to (1, 1)
    // at the last. Without a device, or when the buffer cannot be made, the
    // tile has no vertex buffer.
    void Build(int32_t gridX, int32_t gridY, int32_t cellsX, int32_t cellsY, float sizeX, float sizeY);
    // True when (x, y) lies strictly inside the tile; then height is the
    // bilinear height there and normal the unit normal of the cell's second
    // triangle. Outside, normal and height are left alone. Locks the vertex
    // buffer once; if that fails the outputs are left alone but the answer is
    // still true.
    bool HeightAt(TVector3D& normal, float& height, float x, float y) const;
    int32_t VertexCount() const { return VertsX * VertsY; }
    // Sets MinZ and MaxZ from the vertex buffer's heights.
    void UpdateBounds();

    int32_t VertsX = 0;
    int32_t VertsY = 0;
    gfx::TexturePtr Texture; // from the texture cache; may be empty
    gfx::VertexBufferPtr VertexBuffer;
    int32_t GridX = 0;
    int32_t GridY = 0;
    float OriginX = 0;
    float OriginY = 0;
    float SizeX = 0;
    float SizeY = 0;
    // A range holding every height, for culling: Build sets (0, 0) and the
    // loader widens it; code that changes heights afterwards calls UpdateBounds.
    float MinZ = 0;
    float MaxZ = 0;
    // The name the texture was requested under ("" when the record named
    // none), kept also when the texture did not load.
    std::string TextureName;
};

class TTileList : public TObjectList<TTile> {
public:
    TTile* AddTile();
    // nullptr outside the list.
    TTile* Tile(int index) const { return GetObject(index); }
};

// The most vertices of all tiles together: 222 times test2's 18,876, about
// 150 MB of vertex data.
constexpr int64_t MaxTerrainVertices = int64_t(1) << 22;
// The most tiles: 3.3 times test2 tiled 64 times (9,984). Each tile costs
// about 2 KB besides its vertices (its buffer on the device) and a draw when
// in view, so a flood of tiny tiles is refused by this count long before
// memory runs short.
constexpr int MaxTerrainTiles = 32768;
// The most tiles at one grid position: each one draws over the one before,
// so a pile costs its height in drawing and shows no more than its top.
constexpr int MaxTilesAtOnePlace = 4;
// The largest tile size and height, either way: far beyond any ground, and
// small enough that a cell's slope (cross products of its edges) stays finite.
constexpr float MaxTerrainExtent = 1e6f;

class TTerrain {
public:
    TTerrain() = default;
    TTerrain(const TTerrain&) = delete;
    TTerrain& operator=(const TTerrain&) = delete;

    // Replaces the tiles with those of fileName. The index buffer and size
    // stay until the file's size record. Throws ETerrainFileError when the
    // file cannot be read (the tiles are already cleared then).
    void LoadFromFile(const std::string& fileName, TLoadWarnings* warnings = nullptr);
    // Draws every tile with the current device; the caller keeps the world
    // transform at identity and chooses lighting. With ShowGrid a wireframe
    // follows each tile, and depth testing stays off afterwards. Given a view,
    // tiles whose bounds (x and y of the tile, MinZ to MaxZ) lie outside it are
    // not drawn. Without the grid the tiles go in groups of one texture (they
    // are opaque and do not overlap, so the order changes no pixel), which
    // binds each texture once.
    void Render(const TViewFrustum* view = nullptr) const;
    // The height and normal of the first tile (in list order) that holds the
    // ground point (x, y); false, changing nothing, when none does.
    bool HeightAt(TVector3D& normal, float& height, float x, float y) const;
    // indexBuffer := a new buffer of the cell grid's triangles (empty when it
    // cannot be made; unfilled when it cannot be locked).
    void BuildIndexBuffer(int32_t cellsX, int32_t cellsY, gfx::IndexBufferPtr& indexBuffer) const;

    // The most vertices LoadFromFile builds (MaxTerrainVertices; the fuzz
    // target lowers it to keep each run short).
    int64_t VertexLimit = MaxTerrainVertices;

    int32_t TileTriangleCount = 0;
    int32_t TileVertexCount = 0;
    gfx::IndexBufferPtr IndexBuffer;
    TTileList Tiles;
    float TileSizeX = 0;
    float TileSizeY = 0;
    int32_t CellsX = 0;
    int32_t CellsY = 0;
    bool ShowGrid = false;

private:
    // The tiles Render draws this frame, kept to avoid allocating per frame.
    mutable std::vector<const TTile*> DrawOrder;

    // LoadFromFile's reading of the file's text.
    void Read(const std::string& fileName, std::string_view text, TLoadWarnings* warnings);
    // Applies one size record; false when the cell grid cannot make tiles.
    bool SetSize(float sizeX, float sizeY, int32_t cellsX, int32_t cellsY);
    bool SizeUsable() const;
};

// True when tiles of cellsX by cellsY cells fit the 16-bit index buffer.
bool TerrainCellsUsable(int32_t cellsX, int32_t cellsY);

// The message LoadFromFile would raise for fileName when that file cannot be
// read at all, or "" when it opens. The game checks its track with it before
// it opens its window.
std::string TerrainFileProblem(const std::string& fileName);

// The editor's terrain.txt of terrain, to be written into folder: the size,
// one tile record per tile with its texture name relative to folder, then
// every vertex of every tile in order; reals with two decimals, CR LF.
std::string FormatTerrain(const TTerrain& terrain, const std::string& folder);
