// The terrain: reading terrain.txt into tiles, the shared index buffer, height
// queries and the draw sequence.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/core/textfile.h"
#include "engine/world/e_content.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/image.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// Copies a tile's vertices out through a read-only lock; the size comes from VertexCount, and an
// empty vector is returned when the tile has no buffer or the lock fails.
std::vector<TEngineVertex> VerticesOf(const TTile& tile) {
    std::vector<TEngineVertex> vertices(static_cast<size_t>(tile.VertexCount()));
    uint8_t* data = nullptr;
    if (!tile.VertexBuffer || gfx::Failed(tile.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY))) return {};
    std::memcpy(vertices.data(), data, vertices.size() * sizeof(TEngineVertex));
    tile.VertexBuffer->Unlock();
    return vertices;
}

// The buffer holds 16-bit indices, so the index count is its byte size halved; an empty vector is
// returned for a null buffer or a failed lock.
std::vector<uint16_t> IndicesOf(const gfx::IndexBufferPtr& buffer) {
    uint8_t* data = nullptr;
    if (!buffer || gfx::Failed(buffer->Lock(0, 0, data, gfx::LOCK_READONLY))) return {};
    std::vector<uint16_t> indices(buffer->GetDesc().Size / 2);
    std::memcpy(indices.data(), data, indices.size() * 2);
    buffer->Unlock();
    return indices;
}

class TerrainTest : public ::testing::Test {
protected:
    // Writes text as terrain.txt of the temporary folder and loads it.
    void Load(const std::string& text) { Terrain.LoadFromFile(Dir.Write("terrain.txt", text), &Warnings); }

    // Device and Content are declared before Terrain, so the terrain's buffers and textures are
    // released before the device and content scopes end.
    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Dir;
    TTerrain Terrain;
    // Warnings collect across every Load of a test; tests that load several times reset them
    // before each load.
    TLoadWarnings Warnings;
};

TEST_F(TerrainTest, OneTileOfEightByEightCells) {
    // The size record gives tile size x, tile size y, then cells x and cells y: 8 by 8 cells give
    // 9 by 9 = 81 vertices, 8·8·2 = 128 triangles, and a spacing of 10 / 8 = 1.25.
    Load("size:10.00|10.00|8|8\r\ntile:|0|0\r\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 1);
    const TTile& tile = *Terrain.Tiles.Tile(0);
    EXPECT_EQ(tile.VertexCount(), 81);
    EXPECT_EQ(Terrain.TileVertexCount, 81);
    EXPECT_EQ(Terrain.TileTriangleCount, 128);
    const std::vector<TEngineVertex> v = VerticesOf(tile);
    ASSERT_EQ(v.size(), 81u);
    // Vertices are stored row by row, vertex r·9 + c, with U and V running from 0 to 1 across the
    // tile.
    for (int r = 0; r <= 8; ++r) {
        for (int c = 0; c <= 8; ++c) {
            const TEngineVertex& vertex = v[static_cast<size_t>(r * 9 + c)];
            EXPECT_FLOAT_EQ(vertex.X, 1.25f * static_cast<float>(c));
            EXPECT_FLOAT_EQ(vertex.Y, 1.25f * static_cast<float>(r));
            EXPECT_EQ(vertex.Z, 0.0f);
            EXPECT_EQ(vertex.Color, 0xFFFFFFFFu);
            EXPECT_FLOAT_EQ(vertex.U, static_cast<float>(c) / 8);
            EXPECT_FLOAT_EQ(vertex.V, static_cast<float>(r) / 8);
        }
    }
    // The far corner is exactly 10, since 1.25 · 8 has no rounding error.
    EXPECT_EQ(v.back().X, 10.0f);
    EXPECT_EQ(v.back().Y, 10.0f);

    const std::vector<uint16_t> indices = IndicesOf(Terrain.IndexBuffer);
    ASSERT_EQ(indices.size(), 128u * 3);
    // The first cell, then the cell of row 1, column 2.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
              (std::vector<uint16_t>{0, 1, 10, 0, 10, 9}));
    // The cell of row 1, column 2 starts at index (1·8 + 2)·6 = 60, and its corner vertex is 1·9 +
    // 2 = 11; both cells split the same way: (corner, right, below-right) and (corner,
    // below-right, below).
    const size_t cell = (1 * 8 + 2) * 6;
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + cell, indices.begin() + cell + 6),
              (std::vector<uint16_t>{11, 12, 21, 11, 21, 20}));
    EXPECT_TRUE(Warnings.All().empty());
}

TEST_F(TerrainTest, SecondTileStartsWhereTheFirstEnds) {
    // The grid x of 1 puts the second tile's origin at 1 · 10 = 10.
    Load("size:10.00|10.00|8|8\r\ntile:|0|0\r\ntile:|1|0\r\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 2);
    const TTile& second = *Terrain.Tiles.Tile(1);
    EXPECT_EQ(second.GridX, 1);
    EXPECT_EQ(second.OriginX, 10.0f);
    EXPECT_EQ(second.OriginY, 0.0f);
    const std::vector<TEngineVertex> a = VerticesOf(*Terrain.Tiles.Tile(0));
    const std::vector<TEngineVertex> b = VerticesOf(second);
    // The second tile's first column, vertex r·9, lies exactly on the first tile's last column,
    // vertex r·9 + 8, so the tiles meet without a gap.
    for (size_t r = 0; r <= 8; ++r) {
        EXPECT_EQ(b[r * 9].X, a[r * 9 + 8].X);
        EXPECT_EQ(b[r * 9].Y, a[r * 9 + 8].Y);
    }
    // Indices past either end of the tile list give a null pointer, not an error.
    EXPECT_EQ(Terrain.Tiles.Tile(2), nullptr);
    EXPECT_EQ(Terrain.Tiles.Tile(-1), nullptr);
}

TEST_F(TerrainTest, KeysIgnoreCaseAndUnknownLinesAreSkippedWithAWarning) {
    // One cell gives four vertices; a vtx record is tile | vertex | colour | height, where a "$"
    // marks a hexadecimal colour.
    Load("SIZE:4.00|4.00|1|1\r\n\r\nnote:hello\r\nno colon here\r\nTiLe:|0|0\r\nVtx:0|3|$FF00FF00|2.50\r\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 1);
    const std::vector<TEngineVertex> v = VerticesOf(*Terrain.Tiles.Tile(0));
    EXPECT_EQ(v[3].Color, 0xFF00FF00u);
    EXPECT_EQ(v[3].Z, 2.5f);
    // A blank line is nothing; a line of no known record is named.
    ASSERT_EQ(Warnings.All().size(), 2u);
    EXPECT_NE(Warnings.All()[0].find(":3: \"note\" is not a record of a terrain file"), std::string::npos)
        << Warnings.All()[0];
    EXPECT_NE(Warnings.All()[1].find(":4: \"no colon here\" is not a record"), std::string::npos)
        << Warnings.All()[1];
}

TEST_F(TerrainTest, LinesEndAtCrLfLfOrALoneCrInEveryRecord) {
    // Line 4 is empty (LF then CR), line 5 a vtx record with an extra field,
    // line 6 one cut short by a lone CR, which starts line 7.
    Load("size:4|4|1|1\rtile:|0|0\r\nvtx:0|1|$FF|1\n\rvtx:0|2|$FE|2|extra|fields\r\nvtx:0|3\rvtx:0|9|$0|0");
    ASSERT_EQ(Terrain.Tiles.Count(), 1);
    const std::vector<TEngineVertex> v = VerticesOf(*Terrain.Tiles.Tile(0));
    EXPECT_EQ(v[1].Color, 0xFFu);
    EXPECT_EQ(v[1].Z, 1.0f);
    EXPECT_EQ(v[2].Color, 0xFEu);
    EXPECT_EQ(v[2].Z, 2.0f);
    EXPECT_EQ(v[3].Color, 0xFFFFFFFFu);
    EXPECT_EQ(v[3].Z, 0.0f);
    ASSERT_EQ(Warnings.All().size(), 2u);
    EXPECT_NE(Warnings.All()[0].find(":6: vtx record: colour and height are missing"), std::string::npos)
        << Warnings.All()[0];
    EXPECT_NE(Warnings.All()[1].find(":7: vtx record names vertex 9"), std::string::npos)
        << Warnings.All()[1];
}

TEST_F(TerrainTest, VertexRecordFieldsAndTheirDefaults) {
    struct Case {
        const char* Record;
        uint32_t Color;
        float Height;
    };
    // Each case loads a fresh single-cell tile and applies one record to vertex 1; vertex 0 checks
    // that no other vertex changed.
    const Case cases[] = {
        {"vtx:0|1|$FF00FF00|1.23", 0xFF00FF00u, 1.23f},
        {"vtx:0|1|$ff0000|-0.5", 0x00FF0000u, -0.5f},
        {"vtx:0|1|255|2", 255u, 2.0f},               // decimal colour
        {"vtx:0|1|-16777216|0", 0xFF000000u, 0.0f},  // negative decimal
        {"vtx:0|1|green|abc", 0xFFFFFFFFu, 0.0f},    // unparsable: white, 0
        {"vtx:0|1|$|1e3", 0xFFFFFFFFu, 1000.0f},     // "$" alone does not parse
        {"vtx:0|1|$123456789|7", 0xFFFFFFFFu, 7.0f}, // nine hex digits do not parse
        {"vtx:0|1", 0xFFFFFFFFu, 0.0f},              // missing fields
        {"vtx:0|1|$0|1e39", 0u, 0.0f},               // not a finite float: 0
        {"vtx:|1|$0|3", 0u, 3.0f},                   // empty tile index: tile 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Record);
        Load(std::string("size:4|4|1|1\ntile:|0|0\n") + c.Record + "\n");
        const std::vector<TEngineVertex> v = VerticesOf(*Terrain.Tiles.Tile(0));
        EXPECT_EQ(v[1].Color, c.Color);
        EXPECT_EQ(v[1].Z, c.Height);
        EXPECT_EQ(v[0].Color, 0xFFFFFFFFu);
    }
    // Without a size or tile record, the vtx record has no tile to change, and this load also
    // drops the tiles of the previous case.
    Load("vtx:|||\n");
    EXPECT_EQ(Terrain.Tiles.Count(), 0);

    // A key without a colon is the whole line: "vtx" alone is a record of
    // defaults, tile 0, vertex 0, white, height 0.
    Load("size:4|4|1|1\ntile:|0|0\nvtx:0|0|$FF00FF00|5\nVtx\n");
    const std::vector<TEngineVertex> v = VerticesOf(*Terrain.Tiles.Tile(0));
    // Records apply in file order, so the bare Vtx line resets vertex 0, which the line before had
    // made green at height 5.
    EXPECT_EQ(v[0].Color, 0xFFFFFFFFu);
    EXPECT_EQ(v[0].Z, 0.0f);
}

TEST_F(TerrainTest, VertexRecordsForMissingTilesOrVerticesAreSkippedAndReported) {
    Load("size:4|4|1|1\ntile:|0|0\nvtx:1|0|$FF|1\nvtx:0|4|$FF|1\nvtx:0|-1|$FF|1\nvtx:-1|0|$FF|1\nvtx:0|3|$FF|"
         "1\n");
    const std::vector<TEngineVertex> v = VerticesOf(*Terrain.Tiles.Tile(0));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].Color, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].Z, 0.0f);
    }
    EXPECT_EQ(v[3].Color, 0xFFu);
    // Every warning starts with the terrain file's full path, then ":<line>: ".
    const std::string file = Dir / "terrain.txt";
    ASSERT_EQ(Warnings.All().size(), 4u);
    EXPECT_EQ(Warnings.All()[0].rfind(file + ":3: ", 0), 0u) << Warnings.All()[0];
    EXPECT_NE(Warnings.All()[0].find("tile 1"), std::string::npos);
    EXPECT_EQ(Warnings.All()[1].rfind(file + ":4: ", 0), 0u) << Warnings.All()[1];
    EXPECT_NE(Warnings.All()[1].find("vertex 4"), std::string::npos);
    EXPECT_EQ(Warnings.All()[3].rfind(file + ":6: ", 0), 0u) << Warnings.All()[3];
}

TEST_F(TerrainTest, UnusableSizesBuildNoIndexBufferAndSkipTheirTiles) {
    struct Case {
        const char* Size;
        bool Usable;
    };
    // A tile has (cells x + 1)·(cells y + 1) vertices, and that count must fit 16-bit indices:
    // 256·256 = 65536 fits, 256·257 = 65792 does not, and (65535 + 1)·2 = 131072 does not; the
    // huge counts, decimal or "$" hexadecimal, must be refused without overflowing.
    const Case cases[] = {
        {"size:10|10|0|8", false},
        {"size:10|10|8|-1", false},
        {"size:10|10||", false},       // also says the two cell counts are missing
        {"size:10|10|255|255", true},  // exactly 65536 vertices
        {"size:10|10|255|256", false}, // 65792 vertices
        {"size:10|10|65535|1", false}, // 131072 vertices
        {"size:10|10|2147483647|2147483647", false},
        {"size:10|10|$7FFFFFFF|1", false},
        {"size:10|10|1|1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        // The list is reset so that each case's warning count stands alone.
        Warnings = TLoadWarnings();
        // Each case loads two tiles and a vtx record after its size record, so an unusable size
        // shows up as skipped tiles and extra warnings.
        Load(std::string(c.Size) + "\ntile:|0|0\ntile:|1|0\nvtx:0|0|$0|1\n");
        EXPECT_EQ(Terrain.IndexBuffer != nullptr, c.Usable);
        EXPECT_EQ(Terrain.Tiles.Count(), c.Usable ? 2 : 0);
        if (!c.Usable) {
            EXPECT_EQ(Terrain.TileVertexCount, 0);
            EXPECT_EQ(Terrain.TileTriangleCount, 0);
            // The size record, both tile records, the vertex record and the
            // terrain left empty.
            EXPECT_EQ(Warnings.All().size(), std::string(c.Size).ends_with("||") ? 6u : 5u);
            EXPECT_NE(Warnings.All().back().find(": no tile record made a tile; the terrain is empty"),
                      std::string::npos);
        }
    }
}

TEST_F(TerrainTest, TileRecordsNeedAPrecedingSizeAndLaterSizesAreIgnored) {
    Load("tile:|0|0\nsize:4|4|1|1\ntile:|0|0\nsize:8|8|2|2\ntile:|1|1\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 2);
    EXPECT_EQ(Terrain.CellsX, 1);
    EXPECT_EQ(Terrain.TileSizeX, 4.0f);
    EXPECT_EQ(Terrain.Tiles.Tile(1)->VertexCount(), 4);
    EXPECT_EQ(Terrain.Tiles.Tile(1)->OriginX, 4.0f);
    ASSERT_EQ(Warnings.All().size(), 2u);
    EXPECT_NE(Warnings.All()[0].find(":1: tile record"), std::string::npos) << Warnings.All()[0];
    EXPECT_NE(Warnings.All()[1].find(":4: size record after"), std::string::npos) << Warnings.All()[1];

    // Two size records before the first tile: the second counts.
    Load("size:4|4|1|1\nsize:8|8|2|2\ntile:|0|0\n");
    // The second record's 2 by 2 cells give 3·3 = 9 vertices and 8 triangles.
    EXPECT_EQ(Terrain.Tiles.Tile(0)->VertexCount(), 9);
    EXPECT_EQ(Terrain.TileTriangleCount, 8);
}

TEST_F(TerrainTest, ReloadingReplacesTheTilesAndKeepsTheSizeUntilANewSizeRecord) {
    // The second load has no size record, so it keeps 4 units and one cell: grid x 2 lies at 8,
    // and the index buffer stays the same object.
    Load("size:4|4|1|1\ntile:|0|0\ntile:|1|0\n");
    const gfx::IndexBufferPtr indexBuffer = Terrain.IndexBuffer;
    Load("tile:|2|0\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 1);
    EXPECT_EQ(Terrain.Tiles.Tile(0)->OriginX, 8.0f);
    EXPECT_EQ(Terrain.IndexBuffer, indexBuffer);
}

TEST_F(TerrainTest, AFileThatCannotBeReadThrowsNamingTheFile) {
    // A good load comes first, so the check after the failed load shows that a failed load leaves
    // no tiles.
    Load("size:4|4|1|1\ntile:|0|0\n");
    const std::string missing = Dir / "nothing.txt";
    try {
        Terrain.LoadFromFile(missing);
        FAIL() << "no error";
    } catch (const ETerrainFileError& e) {
        EXPECT_EQ(e.FileName, missing);
        EXPECT_EQ(e.Reason, "no such file");
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    EXPECT_EQ(Terrain.Tiles.Count(), 0);
    try {
        // The temporary folder itself is passed, to reach the folder case.
        Terrain.LoadFromFile(Dir.Path().string());
        FAIL() << "no error";
    } catch (const ETerrainFileError& e) {
        EXPECT_EQ(e.Reason, "it is a folder");
    }
}

TEST_F(TerrainTest, TileTexturesAreRequestedBesideTheTerrainFile) {
    // A 2 by 2 picture is written to disk, so at least one tile texture can load.
    gfx::Image image;
    image.Width = image.Height = 2;
    image.Pixels.assign(4, 0xFF00FF00);
    std::filesystem::create_directories(Dir / "tex");
    ASSERT_TRUE(gfx::WriteImageFile(Dir / "tex/grass.bmp", image));
    // Texture names are taken relative to the terrain file's folder: two spellings of one file, a
    // file that is not there, and an empty name.
    Load("size:4|4|1|1\ntile:tex\\Grass.bmp|0|0\ntile:tex/grass.bmp|1|0\ntile:missing.bmp|2|0\ntile:|3|0\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 4);
    const TTile& first = *Terrain.Tiles.Tile(0);
    ASSERT_NE(first.Texture, nullptr);
    const std::string folder = Dir.Path().string() + "/";
    // Names are cleaned before the cache sees them: "\\" becomes "/".
    EXPECT_EQ(first.TextureName, folder + "tex/Grass.bmp");
    EXPECT_EQ(TextureManager.NameOf(first.Texture.get()), folder + "tex/Grass.bmp");
    // Another spelling of the same name is the same cache entry.
    EXPECT_EQ(Terrain.Tiles.Tile(1)->Texture, first.Texture);
    EXPECT_EQ(Terrain.Tiles.Tile(2)->Texture, nullptr);
    EXPECT_EQ(Terrain.Tiles.Tile(2)->TextureName, folder + "missing.bmp");
    EXPECT_EQ(Terrain.Tiles.Tile(3)->Texture, nullptr);
    EXPECT_EQ(Terrain.Tiles.Tile(3)->TextureName, "");
    // An empty texture name gives no texture and no warning.
    ASSERT_EQ(Warnings.All().size(), 1u);
    EXPECT_NE(Warnings.All()[0].find(":4: texture " + folder + "missing.bmp did not load"), std::string::npos)
        << Warnings.All()[0];
}

TEST_F(TerrainTest, WithoutADeviceTilesHaveNoBuffersAndVertexRecordsAreSkipped) {
    // With the device gone, tiles are still made from their records but get no buffers; the vtx
    // record is skipped with the single warning, and Render and HeightAt must still run.
    D3D8Instance().Device.reset();
    Load("size:4|4|1|1\ntile:|0|0\nvtx:0|0|$0|1\n");
    ASSERT_EQ(Terrain.Tiles.Count(), 1);
    EXPECT_EQ(Terrain.IndexBuffer, nullptr);
    EXPECT_EQ(Terrain.Tiles.Tile(0)->VertexBuffer, nullptr);
    EXPECT_EQ(Warnings.All().size(), 1u);
    Terrain.Render();
    TVector3D normal = Vec3Make(7, 7, 7);
    float height = 7;
    // HeightAt still answers inside the tile, but it leaves the height as the caller set it.
    EXPECT_TRUE(Terrain.Tiles.Tile(0)->HeightAt(normal, height, 1, 1));
    EXPECT_EQ(height, 7.0f);
}

// Whatever a file holds that is not what the format asks is taken as the
// format's defaults say, and named with its line.
TEST_F(TerrainTest, GarbageIsTakenWithAWarningNamingItsLine) {
    struct Case {
        std::string Text;
        int Tiles;
        std::vector<std::string> Warnings; // after "<file>:", in order
    };
    const std::string empty = " no tile record made a tile; the terrain is empty";
    const Case cases[] = {
        {"size:nan|nan|2|2\ntile:|0|0\n",
         1,
         {"1: size record: tile size x \"nan\" and tile size y \"nan\" are not numbers; each takes its "
          "default"}},
        {"size:4|4|1|1\ntile:|1e39|1e39\n",
         1,
         {"2: tile record: grid x \"1e39\" and grid y \"1e39\" are not numbers; each takes its default"}},
        {"size:4|4|1|1\ntile:|0|0\nvtx:0|0|$FFFFFFFF|abc\nvtx:0|1|$FFFFFFFF\n",
         1,
         {"3: vtx record: height \"abc\" is not a number; it takes its default",
          "4: vtx record: height is missing; it takes its default"}},
        {"size:4|4|1|1\nsize:8|8|1|1\ntile:|0|0\nsize:4.00|4|1|1\n",
         1,
         {"2: size record replaces the one of line 1",
          "4: size record after the first tile record; ignored"}},
        {"size:4|4|1|1\nSIZE:4.00|4.0|1|1\ntile:|0|0\n", 1, {"2: size record repeats the one of line 1"}},
        {"size:4|4|1|1\ntile:|0|0\ntile:|1|0\ntile:|0|0\n",
         3,
         {"4: tile at grid 0, 0 lies on the tile of line 2; both are drawn, and the ground's height is the "
          "first "
          "one's"}},
        // A pile of tiles at one place: four are kept.
        {"size:4|4|1|1\n" +
             [] {
                 std::string tiles;
                 for (int i = 0; i < 7; ++i) tiles += "tile:|2|3\n";
                 return tiles;
             }(),
         4,
         {"3: tile at grid 2, 3 lies on the tile of line 2; both are drawn, and the ground's height is the "
          "first "
          "one's",
          "4: tile at grid 2, 3 lies on the tile of line 2; both are drawn, and the ground's height is the "
          "first "
          "one's",
          "5: tile at grid 2, 3 lies on the tile of line 2; both are drawn, and the ground's height is the "
          "first "
          "one's",
          "6: 3 tile records from here on are skipped: at most 4 tiles lie at one grid position"}},
        {"size:3e38|4|1|1\ntile:|0|0\nvtx:0|3|$FF|-340000000000000000000000000000000000000.00\n",
         1,
         {"1: size record: tile size x 3e+38 lies beyond 1e+06 either way; it is taken as 1e+06",
          "3: vtx record: height -3.4e+38 lies beyond 1e+06 either way; it is taken as -1e+06"}},
        {"\x01\x02 not a terrain \xFF\n\n",
         0,
         {"1: \"?? not a terrain \xFF\" is not a record of a terrain file (size, tile or vtx); skipped",
          empty}},
        {"", 0, {empty}},
    };
    // Warnings are reset for each case, so the whole list must match exactly and in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Warnings = TLoadWarnings();
        Load(c.Text);
        EXPECT_EQ(Terrain.Tiles.Count(), c.Tiles);
        std::vector<std::string> expected;
        for (const std::string& w : c.Warnings) expected.push_back(Dir / "terrain.txt" + ":" + w);
        EXPECT_EQ(Warnings.All(), expected);
    }
}

// Heights far beyond any ground are clamped, so the ground under the car
// always has a finite height and a unit normal.
TEST_F(TerrainTest, AbsurdHeightsAreClampedAndTheGroundStaysFinite) {
    // Two by two cells give nine vertices; each gets about 3.4e38 with alternating sign, far past
    // the clamp, so each gives one warning.
    std::string text = "size:100|100|2|2\ntile:|0|0\n";
    for (int k = 0; k < 9; ++k)
        text += "vtx:0|" + std::to_string(k) + "|$FFFFFFFF|" + (k % 2 ? "" : "-") +
                "340000000000000000000000000000000000000.00\n";
    Load(text);
    ASSERT_EQ(Warnings.All().size(), 9u);
    // Points from 1 to 99 in steps of 7 stay strictly inside the 100-unit tile, where HeightAt
    // must answer.
    for (float x = 1; x < 100; x += 7)
        for (float y = 1; y < 100; y += 7) {
            TVector3D normal;
            float height = 0;
            ASSERT_TRUE(Terrain.Tiles.Tile(0)->HeightAt(normal, height, x, y));
            EXPECT_TRUE(std::isfinite(height));
            EXPECT_LE(std::fabs(height), MaxTerrainExtent);
            EXPECT_NEAR(Vec3Length(normal), 1.0f, 1e-5f) << x << ", " << y;
        }
}

// Two tiles of 2 by 2 cells, 2 units each, so a row has three vertices; vertices 4 and 5 are the
// points (2, 2) and (4, 2).
class HeightAtTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        // Tile 0 at the origin, 4 by 4 units of 2 by 2 cells; in its cell
        // (row 0, column 1) the corners P01 and P11 (row 1) are raised to 2.
        // Tile 1 starts at x = 4.
        Load("size:4|4|2|2\ntile:|0|0\ntile:|1|0\nvtx:0|4|$FFFFFFFF|2\nvtx:0|5|$FFFFFFFF|2\n");
    }
};

TEST_F(HeightAtTest, InsideIsStrictAtEveryEdge) {
    const TTile& tile = *Terrain.Tiles.Tile(0);
    struct Case {
        float X, Y;
        bool Inside;
    };
    // Points on any edge, x or y equal to 0 or 4, and points beyond count as outside; for them the
    // height and normal must stay as they were.
    const Case cases[] = {{0, 1, false},     {4, 1, false},          {1, 0, false},
                          {1, 4, false},     {-1, 1, false},         {1, 5, false},
                          {0.001f, 1, true}, {3.999f, 3.999f, true}, {2, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
        TVector3D normal = Vec3Make(9, 9, 9);
        float height = 9;
        EXPECT_EQ(tile.HeightAt(normal, height, c.X, c.Y), c.Inside);
        if (!c.Inside) {
            EXPECT_EQ(height, 9.0f);
            EXPECT_EQ(normal.X, 9.0f);
        }
    }
    // The shared edge belongs to neither tile; the caller asks the next one.
    TVector3D normal;
    float height = 0;
    // x = 4 is also tile 1's left edge, so it is outside there as well; only 4.5 is inside.
    EXPECT_FALSE(Terrain.Tiles.Tile(1)->HeightAt(normal, height, 4, 1));
    EXPECT_TRUE(Terrain.Tiles.Tile(1)->HeightAt(normal, height, 4.5f, 1));
}

TEST_F(HeightAtTest, InterpolatesTheCellAndGivesItsSecondTrianglesNormal) {
    const TTile& tile = *Terrain.Tiles.Tile(0);
    TVector3D normal;
    float height = -1;
    // Cell (row 0, column 1) spans x 2 to 4 and y 0 to 2, and both its y = 2 corners are at 2, so
    // its height equals y: 1 at y = 1 and 0.5 at y = 0.5.
    ASSERT_TRUE(tile.HeightAt(normal, height, 3, 1));
    EXPECT_FLOAT_EQ(height, 1.0f);
    // The cell rises by 2 over 2 units of y: normal (0, -1, 1) / sqrt 2.
    EXPECT_NEAR(normal.X, 0.0f, 1e-6f);
    EXPECT_NEAR(normal.Y, -0.70710677f, 1e-6f);
    EXPECT_NEAR(normal.Z, 0.70710677f, 1e-6f);

    ASSERT_TRUE(tile.HeightAt(normal, height, 3, 0.5f));
    EXPECT_FLOAT_EQ(height, 0.5f);

    // The neighbouring cell (column 0) shares only the raised P11 corner: at
    // its middle the height is a quarter of it, and the normal is still that
    // of its second triangle (P00, P01, P11), which P11 tilts.
    ASSERT_TRUE(tile.HeightAt(normal, height, 1, 1));
    EXPECT_FLOAT_EQ(height, 0.5f);
    EXPECT_NEAR(normal.X, -0.70710677f, 1e-6f);
    EXPECT_NEAR(normal.Y, 0.0f, 1e-6f);

    // Below the raised row the cell falls back to 0.
    ASSERT_TRUE(tile.HeightAt(normal, height, 3, 3.5f));
    EXPECT_FLOAT_EQ(height, 0.5f);

    // A level cell answers straight up.
    ASSERT_TRUE(Terrain.Tiles.Tile(1)->HeightAt(normal, height, 5, 1));
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(normal.X, 0.0f);
    EXPECT_EQ(normal.Y, 0.0f);
    EXPECT_EQ(normal.Z, 1.0f);
}

TEST_F(TerrainTest, RenderDrawsEachTileWithTheSharedIndicesAndTheGridOnTop) {
    Load("size:4|4|1|1\ntile:|0|0\ntile:|1|0\n");
    // Formats a resource as "#" followed by its recording-device id, as the call strings show it.
    const auto id = [](const auto& resource) {
        std::string text = "#";
        text += std::to_string(gfx::RecordingDevice::IdOf(resource.get()));
        return text;
    };
    const std::string indices = id(Terrain.IndexBuffer);
    const std::string tile0 = id(Terrain.Tiles.Tile(0)->VertexBuffer);
    const std::string tile1 = id(Terrain.Tiles.Tile(1)->VertexBuffer);

    // BeginScene is called before the log is cleared, so only Render's own calls are logged.
    Device.Device->BeginScene();
    Device.Device->ClearLog();
    Terrain.Render();
    const std::vector<std::string> plain = Device.Device->CallStrings();
    Device.Device->ClearLog();
    Terrain.ShowGrid = true;
    Terrain.Render();
    const std::vector<std::string> grid = Device.Device->CallStrings();
    Device.Device->EndScene();

    // Each single-cell tile is drawn as 4 vertices and 2 triangles with the shared indices, and
    // its texture is null because the tiles name none.
    const std::vector<std::string> expectedPlain = {
        "SetRenderState(ZEnable, 1)",
        "SetRenderState(AlphaBlendEnable, 0)",
        "SetTextureStageState(0, AddressU, Mirror)",
        "SetTextureStageState(0, AddressV, Mirror)",
        "SetVertexShader(0x152)",
        "SetIndices(" + indices + ", 0)",
        "SetStreamSource(0, " + tile0 + ", stride 36)",
        "SetTexture(0, null)",
        "DrawIndexedPrimitive(TriangleList, 0, 4, 0, 2)",
        "SetStreamSource(0, " + tile1 + ", stride 36)",
        "SetTexture(0, null)",
        "DrawIndexedPrimitive(TriangleList, 0, 4, 0, 2)",
        "SetIndices(null, 0)",
    };
    EXPECT_EQ(plain, expectedPlain);

    const std::vector<std::string> gridPass = {
        "SetRenderState(ZEnable, 0)",
        "SetRenderState(FillMode, Wireframe)",
        "SetTexture(0, null)",
        "DrawIndexedPrimitive(TriangleList, 0, 4, 0, 2)",
        "SetRenderState(FillMode, Solid)",
    };
    // With the grid, the wireframe pass follows each tile's draw: the setup and tile 0 (the first
    // nine calls), a grid pass, tile 1's three calls, a grid pass, then the indices are unset.
    std::vector<std::string> expectedGrid(expectedPlain.begin(), expectedPlain.begin() + 9);
    expectedGrid.insert(expectedGrid.end(), gridPass.begin(), gridPass.end());
    expectedGrid.insert(expectedGrid.end(), expectedPlain.begin() + 9, expectedPlain.begin() + 12);
    expectedGrid.insert(expectedGrid.end(), gridPass.begin(), gridPass.end());
    expectedGrid.push_back("SetIndices(null, 0)");
    EXPECT_EQ(grid, expectedGrid);
    // Every call logged since the last ClearLog, the grid render and EndScene, must have
    // succeeded.
    for (const gfx::CallRecord& call : Device.Device->Calls())
        EXPECT_EQ(call.Outcome, gfx::Ok) << FormatCall(call);
}

// Without the grid, tiles of one texture are drawn together (each texture
// set once), in list order within the group; with it, in list order.
TEST_F(TerrainTest, RenderGroupsTheTilesByTexture) {
    Load("size:4|4|1|1\ntile:|0|0\ntile:|1|0\ntile:|2|0\ntile:|3|0\ntile:|4|0\n");
    gfx::TexturePtr rock, snow;
    ASSERT_EQ(Device.Device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, rock),
              gfx::Ok);
    ASSERT_EQ(Device.Device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, snow),
              gfx::Ok);
    // Tiles 0 and 2 get the rock texture, 1 and 4 the snow texture, and tile 3 none.
    const gfx::TexturePtr textures[] = {rock, snow, rock, nullptr, snow};
    for (int i = 0; i < 5; ++i) Terrain.Tiles.Tile(i)->Texture = textures[i];

    // The tiles in the order drawn, and how often the texture changed.
    const auto drawn = [&](int& textureChanges) {
        Device.Device->BeginScene();
        Device.Device->ClearLog();
        Terrain.Render();
        Device.Device->EndScene();
        std::vector<int> tiles;
        textureChanges = 0;
        // The texture starts at ~0u, which no id here matches, so the first SetTexture counts as a
        // change.
        uint32_t texture = ~0u;
        for (const gfx::CallRecord& c : Device.Device->Calls()) {
            if (c.Kind == gfx::CallKind::SetTexture && c.Args[1] != texture) {
                texture = c.Args[1];
                ++textureChanges;
            }
            if (c.Kind != gfx::CallKind::SetStreamSource) continue;
            for (int i = 0; i < Terrain.Tiles.Count(); ++i)
                if (c.Args[1] == gfx::RecordingDevice::IdOf(Terrain.Tiles.Tile(i)->VertexBuffer.get()))
                    tiles.push_back(i);
        }
        return tiles;
    };
    int changes = 0;
    const std::vector<int> grouped = drawn(changes);
    // Three textures (rock, snow and none) give exactly three changes when tiles are grouped,
    // against five in list order; the order of the groups is not fixed, so each texture's tiles
    // are checked on their own.
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(grouped.size(), 5u);
    // Each texture's tiles in a run, in list order.
    std::vector<int> runs[3];
    for (int tile : grouped) {
        const gfx::Texture* t = Terrain.Tiles.Tile(tile)->Texture.get();
        runs[t == rock.get() ? 0 : t == snow.get() ? 1 : 2].push_back(tile);
    }
    EXPECT_EQ(runs[0], (std::vector<int>{0, 2}));
    EXPECT_EQ(runs[1], (std::vector<int>{1, 4}));
    EXPECT_EQ(runs[2], (std::vector<int>{3}));

    Terrain.ShowGrid = true;
    // With the grid shown, the tiles are drawn in list order instead.
    EXPECT_EQ(drawn(changes), (std::vector<int>{0, 1, 2, 3, 4}));
}

// Given a view, tiles wholly outside it are not drawn; their heights count.
TEST_F(TerrainTest, RenderWithAViewDrawsOnlyTheTilesItCanSee) {
    // A row of four 10-unit tiles; the third has a pit 60 deep in its middle.
    std::string text = "size:10|10|2|2\n";
    for (int x = 0; x < 4; ++x) text += "tile:|" + std::to_string(x) + "|0\n";
    // Vertex 4 is the middle of tile 2's 3 by 3 vertices, so the pit reaches −60 there.
    text += "vtx:2|4|$FFFFFFFF|-60\n";
    Load(text);
    ASSERT_EQ(Terrain.Tiles.Count(), 4);
    // Each tile's height range is found when it loads, from its lowest and highest vertex.
    EXPECT_EQ(Terrain.Tiles.Tile(2)->MinZ, -60);
    EXPECT_EQ(Terrain.Tiles.Tile(2)->MaxZ, 0);
    EXPECT_EQ(Terrain.Tiles.Tile(0)->MinZ, 0);

    const auto drawnTiles = [&](const TViewFrustum* view) {
        Device.Device->BeginScene();
        Device.Device->ClearLog();
        Terrain.Render(view);
        Device.Device->EndScene();
        std::vector<int> tiles;
        for (const gfx::CallRecord& c : Device.Device->CallsOf(gfx::CallKind::SetStreamSource))
            for (int i = 0; i < Terrain.Tiles.Count(); ++i)
                if (c.Args[1] == gfx::RecordingDevice::IdOf(Terrain.Tiles.Tile(i)->VertexBuffer.get()))
                    tiles.push_back(i);
        return tiles;
    };
    // Looking straight down from 20 above (5, 5): 40 degrees of view reach
    // about 7.3 units each way at the ground, so tiles 0 and 1 show there; the
    // view widens below the ground, where the pit of tile 2 reaches into it.
    const TViewFrustum low(gfx::MatrixLookAtLH({5, 5, 20}, {5, 5, 0}, {0, -1, 0}),
                           gfx::MatrixPerspectiveFovLH(0.7f, 1, 0.5f, 1000));
    // Tile 3, at x 30 to 40, lies outside the view; without a view every tile is drawn.
    EXPECT_EQ(drawnTiles(&low), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(drawnTiles(nullptr), (std::vector<int>{0, 1, 2, 3}));
    // The grid's states reach across tiles: with it shown every tile is drawn.
    Terrain.ShowGrid = true;
    EXPECT_EQ(drawnTiles(&low), (std::vector<int>{0, 1, 2, 3}));
    Terrain.ShowGrid = false;

    // Heights changed after loading count once the tile is told.
    Terrain.Tiles.Tile(2)->UpdateBounds();
    // When the heights have not changed, UpdateBounds keeps the −60 found at load.
    EXPECT_EQ(Terrain.Tiles.Tile(2)->MinZ, -60);
    uint8_t* data = nullptr;
    // Writing a height through the buffer does not change MinZ until UpdateBounds is called; once
    // it is, tile 2 is level and falls out of the view.
    ASSERT_EQ(Terrain.Tiles.Tile(2)->VertexBuffer->Lock(0, 0, data, 0), gfx::Ok);
    reinterpret_cast<TEngineVertex*>(data)[4].Z = 0;
    Terrain.Tiles.Tile(2)->VertexBuffer->Unlock();
    Terrain.Tiles.Tile(2)->UpdateBounds();
    EXPECT_EQ(Terrain.Tiles.Tile(2)->MinZ, 0);
    EXPECT_EQ(drawnTiles(&low), (std::vector<int>{0, 1}));
}

} // namespace
