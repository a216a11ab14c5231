// The track files as a whole: the line rules every reader shares, the
// writers' formats, and whole folders written and read back.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/core/fields.h"
#include "engine/core/textfile.h"
#include "engine/world/e_content.h"
#include "engine/world/e_control.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/image.h"
#include "platform/os/paths.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::Fixture;
using testing_support::ReadFile;
using testing_support::TempDir;

// Collects every line TLineReader yields from text, with the terminators stripped.
std::vector<std::string> LinesOf(std::string_view text) {
    std::vector<std::string> lines;
    TLineReader reader(text);
    for (std::string_view line; reader.Next(line);) lines.emplace_back(line);
    return lines;
}

TEST(TrackLines, EndAtCrLfLfOrALoneCr) {
    using L = std::vector<std::string>;
    struct Case {
        const char* Text;
        L Lines;
    };
    // A terminator at the very end adds no empty last line. CR LF is one terminator, but LF
    // followed by CR is two, which leaves an empty line between them.
    const Case cases[] = {
        {"", L{}},
        {"a", L{"a"}},
        {"a\r\nb\r\n", L{"a", "b"}},
        {"a\nb", L{"a", "b"}},
        {"a\rb\r", L{"a", "b"}},
        {"a\r\rb", L{"a", "", "b"}},
        {"a\n\rb", L{"a", "", "b"}},
        {"\r\n\r\n", L{"", ""}},
        {"x|y\r\n\r\nz", L{"x|y", "", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.Text)));
        EXPECT_EQ(LinesOf(c.Text), c.Lines);
    }
    // LineNumber counts the lines handed out so far, 2 here. Once the text ends, Next keeps
    // returning false rather than restarting.
    TLineReader reader("a\r\nb");
    std::string_view line;
    ASSERT_TRUE(reader.Next(line));
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(reader.LineNumber(), 2);
    EXPECT_FALSE(reader.Next(line));
    EXPECT_FALSE(reader.Next(line));
}

// ReadTextFile must return the bytes unchanged: an embedded NUL, a lone CR and a byte above 127
// all survive.
TEST(TrackLines, FilesAreReadWholeAndExactly) {
    TempDir dir;
    const std::string bytes("a\0b\r\n\xE9\r", 7);
    std::string text = "old";
    ASSERT_TRUE(ReadTextFile(dir.Write("f.txt", bytes), text));
    EXPECT_EQ(text, bytes);
    ASSERT_TRUE(ReadTextFile(dir.Write("empty.txt", ""), text));
    EXPECT_EQ(text, "");
    text = "kept";
    // A failed read, of an absent file or of a folder, leaves the output string as it was.
    EXPECT_FALSE(ReadTextFile(dir / "missing.txt", text));
    EXPECT_FALSE(ReadTextFile(dir.Path().string(), text));
    EXPECT_EQ(text, "kept");
    // Windows spelling: another letter case and backslashes.
    dir.Write("Sub/File.TXT", "x");
    // The lookup accepts another letter case and backslash separators for a file written as
    // Sub/File.TXT.
    ASSERT_TRUE(ReadTextFile(dir / "sub\\file.txt", text));
    EXPECT_EQ(text, "x");
}

// UTF-16 of an ASCII or Latin text, little- or big-endian, with or without a mark.
std::string Utf16(std::u16string_view text, bool little, bool marked) {
    // The optional mark comes first. Each UTF-16 code unit is then written as two bytes in the
    // chosen order, so a character beyond 16 bits arrives as its two surrogate units.
    std::string bytes;
    if (marked) bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t c : text) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        bytes += little ? lo : hi;
        bytes += little ? hi : lo;
    }
    return bytes;
}

TEST(TrackText, MarksAreSkippedAndUtf16IsReadAs8BitText) {
    struct Case {
        std::string Bytes;
        std::string Text;
        std::string Note; // "" when the text is taken as it is
    };
    // The common note for little-endian UTF-16 with a mark; some cases extend it.
    const std::string utf16Note = "is UTF-16 (little-endian); read as 8-bit text";
    // A bare EF BB is too short to be the UTF-8 mark and is kept as text. A missing mark is still
    // detected as UTF-16. é maps to E9 and € to 80 in Windows-1252, while 中 has no byte there and
    // becomes "?". A surrogate pair becomes one "?", and an odd trailing byte is dropped.
    const Case cases[] = {
        {"size:1|1|1|1\r\n", "size:1|1|1|1\r\n", ""},
        {"\xEF\xBB\xBFsize:1", "size:1", "starts with a UTF-8 byte-order mark, which was skipped"},
        {"\xEF\xBB", "\xEF\xBB", ""},
        {Utf16(u"tile:a|0|0\r\n", true, true), "tile:a|0|0\r\n", utf16Note},
        {Utf16(u"tile:a", false, true), "tile:a", "is UTF-16 (big-endian); read as 8-bit text"},
        {Utf16(u"tile:a", true, false), "tile:a",
         "is UTF-16 (little-endian, without a byte-order mark); read as 8-bit text"},
        {Utf16(u"caf\u00E9 \u20AC \u4E2D", true, true), "caf\xE9 \x80 ?",
         utf16Note + ", 1 character without a Windows-1252 byte became \"?\""},
        {Utf16(u"\U0001F600!", true, true), "?!",
         utf16Note + ", 1 character without a Windows-1252 byte became \"?\""},
        {Utf16(u"ab", true, true) + "c", "ab", utf16Note + " (its odd last byte dropped)"},
        // 8-bit text with NUL bytes here and there is not taken for UTF-16.
        {std::string("a\0b\r\n\xE9\r", 7), std::string("a\0b\r\n\xE9\r", 7), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Bytes));
        std::string note;
        EXPECT_EQ(DecodeTrackText(c.Bytes, note), c.Text);
        EXPECT_EQ(note, c.Note);
    }
}

// One warning past the limit only counts; the last one says how many more there were.
TEST(TrackWarnings, PastTheLimitOnlyTheCountGrows) {
    TLoadWarnings warnings;
    for (size_t i = 0; i < TLoadWarnings::MaxItems; ++i) warnings.Add("f.txt", int(i + 1), "skipped");
    EXPECT_TRUE(warnings.Full());
    ASSERT_EQ(warnings.All().size(), TLoadWarnings::MaxItems);
    EXPECT_EQ(warnings.All().back(), "f.txt:1000: skipped");
    // Once more warnings arrive, the last slot holds a count instead of the final warning. The
    // dropped f.txt:1000 plus these five make 6, and the size stays at MaxItems.
    for (int i = 0; i < 5; ++i) warnings.Add("g.txt", i, "skipped");
    ASSERT_EQ(warnings.All().size(), TLoadWarnings::MaxItems);
    EXPECT_EQ(warnings.All()[998], "f.txt:999: skipped");
    EXPECT_EQ(warnings.All().back(), "6 more warnings were left out");

    // What a whole file came to is kept past the limit, before the count.
    warnings.AddSummary("g.txt", 7, "a file has at most 5 records; the rest are skipped");
    warnings.Add("g.txt", 8, "skipped");
    ASSERT_EQ(warnings.All().size(), TLoadWarnings::MaxItems + 1);
    EXPECT_EQ(warnings.All()[TLoadWarnings::MaxItems - 1],
              "g.txt:7: a file has at most 5 records; the rest are skipped");
    EXPECT_EQ(warnings.All().back(), "7 more warnings were left out");
}

// Declared here because tests above its definition read tile vertices through it.
std::vector<TEngineVertex> VerticesOf(const TTile& tile);

// Each test gets a recording device, fresh engine content and a temporary folder for its files.
class TrackFilesTest : public ::testing::Test {
protected:
    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Dir;
};

// A byte-order mark or UTF-16 no longer hides the records of a file saved by
// a Windows text editor: every reader takes them, and says what it did.
TEST_F(TrackFilesTest, EncodedFilesLoadTheirRecordsWithAWarning) {
    // Two tiles and a vtx record that sets vertex 3 of tile 1 to height 2.5. The same records are
    // fed once behind a UTF-8 mark and once as marked UTF-16.
    const std::string terrain = "size:10|10|1|1\r\ntile:|0|0\r\ntile:|1|0\r\nvtx:1|3|$FF00FF00|2.5\r\n";
    for (const std::string& bytes :
         {"\xEF\xBB\xBF" + terrain,
          Utf16(u"size:10|10|1|1\r\ntile:|0|0\r\ntile:|1|0\r\nvtx:1|3|$FF00FF00|2.5\r\n", true, true)}) {
        TLoadWarnings warnings;
        TTerrain loaded;
        loaded.LoadFromFile(Dir.Write("terrain.txt", bytes), &warnings);
        ASSERT_EQ(loaded.Tiles.Count(), 2);
        EXPECT_EQ(VerticesOf(*loaded.Tiles.Tile(1))[3].Z, 2.5f);
        // Each encoding gives exactly one warning, and it begins with the file's path followed by
        // ": ".
        ASSERT_EQ(warnings.All().size(), 1u);
        EXPECT_EQ(warnings.All()[0].find(Dir / "terrain.txt: "), 0u) << warnings.All()[0];
    }
    TLoadWarnings warnings;
    // vertices.txt is big-endian UTF-16 and lines.txt has a UTF-8 mark. Both still load, with one
    // warning for each file.
    ControlLayer.LoadFromFiles(Dir.Write("vertices.txt", Utf16(u"0,0\r\n10,0\r\n", false, true)),
                               Dir.Write("lines.txt", "\xEF\xBB\xBF"
                                                      "0,1\r\n"),
                               &warnings);
    EXPECT_EQ(ControlLayer.Vertices->Count(), 2);
    EXPECT_EQ(ControlLayer.Lines->Count(), 1);
    EXPECT_EQ(warnings.All().size(), 2u);
}

// Files held in memory read through the same entry and decoding as files on
// the disk, only while they are held; other paths still come from the disk.
TEST_F(TrackFilesTest, FilesHeldInMemoryReadLikeFilesOnTheDisk) {
    // Nothing exists on disk at this path; it can only be read while the holder has it.
    const std::string vertices = Dir / "held/vertices.txt";
    const std::string lines = Dir.Write("lines.txt", "0,1\r\n");
    TLoadWarnings warnings;
    {
        // The holder's scope ends before the checks. The loaded layer must keep its data after the
        // held text is gone.
        TTrackFilesInMemory held;
        held.Set(vertices, "\xEF\xBB\xBF"
                           "0,0\r\n10,0\r\n");
        // vertices come from memory and lines from the disk. Both go through the same decoding, so
        // the held file's mark is skipped and reported.
        ControlLayer.LoadFromFiles(vertices, lines, &warnings);
    }
    EXPECT_EQ(ControlLayer.Vertices->Count(), 2);
    EXPECT_EQ(ControlLayer.Lines->Count(), 1);
    ASSERT_EQ(warnings.All().size(), 1u);
    EXPECT_EQ(warnings.All()[0], vertices + ": starts with a UTF-8 byte-order mark, which was skipped");

    std::string text, reason;
    // Reading the held path again, after its holder is gone, reaches the disk and fails as an
    // absent file.
    EXPECT_FALSE(ReadTrackFile(vertices, text, reason, nullptr)) << "gone with its holder";
    EXPECT_EQ(reason, "no such file");
}

TEST_F(TrackFilesTest, TerrainIsWrittenInTheEditorsFormat) {
    TTerrain terrain;
    // A 2 by 2 tile has (2 + 1) × (2 + 1) = 9 vertices, written as vtx 0 to 8.
    terrain.LoadFromFile(Dir.Write("terrain.txt", "size:10|10|2|2\ntile:|3|-1\n"));
    uint8_t* data = nullptr;
    // The vertex buffer is edited directly, so FormatTerrain must read the heights and colours
    // back from the buffer.
    ASSERT_EQ(terrain.Tiles.Tile(0)->VertexBuffer->Lock(0, 0, data, 0), gfx::Ok);
    auto* v = reinterpret_cast<TEngineVertex*>(data);
    v[1].Z = 12.3f;
    v[2].Z = -0.5f;
    v[3].Z = -0.001f;
    v[4].Color = 0;
    v[5].Color = 0x00ABCDEF;
    terrain.Tiles.Tile(0)->VertexBuffer->Unlock();
    // Sizes and heights are written with two decimals, so −0.001 rounds to 0.00 with no minus
    // sign. Colours are hexadecimal without leading zeros, so 0 is $0. Every line ends in CR LF.
    EXPECT_EQ(FormatTerrain(terrain, Dir.Path().string()), "size:10.00|10.00|2|2\r\n"
                                                           "tile:|3|-1\r\n"
                                                           "vtx:0|0|$FFFFFFFF|0.00\r\n"
                                                           "vtx:0|1|$FFFFFFFF|12.30\r\n"
                                                           "vtx:0|2|$FFFFFFFF|-0.50\r\n"
                                                           "vtx:0|3|$FFFFFFFF|0.00\r\n"
                                                           "vtx:0|4|$0|0.00\r\n"
                                                           "vtx:0|5|$ABCDEF|0.00\r\n"
                                                           "vtx:0|6|$FFFFFFFF|0.00\r\n"
                                                           "vtx:0|7|$FFFFFFFF|0.00\r\n"
                                                           "vtx:0|8|$FFFFFFFF|0.00\r\n");

    TTerrain empty;
    // An empty terrain writes its size line and nothing else.
    EXPECT_EQ(FormatTerrain(empty, Dir.Path().string()), "size:0.00|0.00|0|0\r\n");
}

TEST_F(TrackFilesTest, TerrainTextureNamesAreWrittenRelativeToTheWrittenFile) {
    gfx::Image image;
    image.Width = image.Height = 1;
    image.Pixels = {0xFF808080};
    std::filesystem::create_directories(Dir / "track/tex");
    ASSERT_TRUE(gfx::WriteImageFile(Dir / "track/tex/rock.bmp", image));
    TTerrain terrain;
    // rock.bmp exists and is written with a backslash; lost.bmp does not exist. Both names must
    // still be written.
    terrain.LoadFromFile(
        Dir.Write("track/terrain.txt", "size:1|1|1|1\ntile:tex\\rock.bmp|0|0\ntile:lost.bmp|1|0\n"));
    ASSERT_NE(terrain.Tiles.Tile(0)->Texture, nullptr);
    struct Case {
        std::string Folder;
        std::string Rock;
        std::string Lost;
    };
    // Names are written relative to the folder passed in. A trailing slash changes nothing, a
    // folder below the texture's climbs up with "..", and the backslash comes out as "/".
    const Case cases[] = {
        {Dir / "track", "tex/rock.bmp", "lost.bmp"},
        {Dir / "track/", "tex/rock.bmp", "lost.bmp"},
        {Dir / "track/tex", "rock.bmp", "../lost.bmp"},
        {Dir / "elsewhere/deeper", "../../track/tex/rock.bmp", "../../track/lost.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        const std::string text = FormatTerrain(terrain, c.Folder);
        const std::vector<std::string> lines = LinesOf(text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "tile:" + c.Rock + "|0|0");
        EXPECT_EQ(lines[2], "tile:" + c.Lost + "|1|0");
    }
}

// Loads a track folder the way the game does.
struct TLoadedTrack {
    TTerrain Terrain;
    TLoadWarnings Warnings;

    // Loads terrain, then control vertices and lines, then objects with meshes from the fixture
    // mesh folder. Every warning goes into Warnings.
    explicit TLoadedTrack(const std::string& folder) {
        Terrain.LoadFromFile(folder + "/terrain.txt", &Warnings);
        ControlLayer.LoadFromFiles(folder + "/vertices.txt", folder + "/lines.txt", &Warnings);
        MeshObjects.LoadFromFile(folder + "/objects.txt", Fixture("good/meshes"), &Warnings);
    }
};

// Copies a tile's vertices out through a read-only lock. It returns an empty vector when the tile
// has no buffer or the lock fails.
std::vector<TEngineVertex> VerticesOf(const TTile& tile) {
    std::vector<TEngineVertex> vertices(static_cast<size_t>(tile.VertexCount()));
    uint8_t* data = nullptr;
    if (!tile.VertexBuffer || gfx::Failed(tile.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY))) return {};
    std::memcpy(vertices.data(), data, vertices.size() * sizeof(TEngineVertex));
    tile.VertexBuffer->Unlock();
    return vertices;
}

// Writes the four track files through WriteTextFileAtomically. A failing ASSERT here ends only
// this helper, so the calling test goes on and its later checks show what went missing.
void WriteTrack(const TTerrain& terrain, const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::string error;
    ASSERT_TRUE(WriteTextFileAtomically(folder + "/terrain.txt", FormatTerrain(terrain, folder), error))
        << error;
    ASSERT_TRUE(WriteTextFileAtomically(folder + "/vertices.txt", FormatVertices(ControlLayer), error))
        << error;
    ASSERT_TRUE(WriteTextFileAtomically(folder + "/lines.txt", FormatLines(ControlLayer), error)) << error;
    ASSERT_TRUE(WriteTextFileAtomically(folder + "/objects.txt", FormatObjects(MeshObjects), error)) << error;
}

TEST_F(TrackFilesTest, AWrittenTrackReadsBackAsItWas) {
    // A copy of the fixture, saved over itself, as the editor saves a track.
    const std::string source = Dir / "track";
    // The fixture is copied so the track can be saved over itself without changing the fixture.
    std::filesystem::copy(Fixture("good/track_two_tiles"), source, std::filesystem::copy_options::recursive);
    std::vector<std::vector<TEngineVertex>> tiles;
    std::vector<std::string> textures;
    std::vector<TVector2D> vertices;
    std::vector<std::pair<int, int>> lines;
    std::vector<const TXMesh*> meshes;
    std::vector<TVector3D> places;
    {
        TLoadedTrack track(source);
        ASSERT_TRUE(track.Warnings.All().empty()) << track.Warnings.All()[0];
        ASSERT_EQ(track.Terrain.Tiles.Count(), 2);
        for (int i = 0; i < track.Terrain.Tiles.Count(); ++i) {
            tiles.push_back(VerticesOf(*track.Terrain.Tiles.Tile(i)));
            ASSERT_NE(track.Terrain.Tiles.Tile(i)->Texture, nullptr);
            // Texture names are resolved to real paths so they can be compared by file, not by
            // spelling.
            textures.push_back(os::ResolvePath(track.Terrain.Tiles.Tile(i)->TextureName));
        }
        for (int i = 0; i < ControlLayer.Vertices->Count(); ++i)
            vertices.push_back(ControlLayer.Vertices->Vertex(i)->Position);
        for (int i = 0; i < ControlLayer.Lines->Count(); ++i)
            lines.emplace_back(ControlLayer.Vertices->IndexOfObject(ControlLayer.Lines->Line(i)->V1),
                               ControlLayer.Vertices->IndexOfObject(ControlLayer.Lines->Line(i)->V2));
        for (int i = 0; i < MeshObjects.Count(); ++i) {
            meshes.push_back(MeshObjects.Objects(i)->Mesh);
            places.push_back(MeshObjects.Objects(i)->Position);
            places.push_back(MeshObjects.Objects(i)->Rotation);
        }
        WriteTrack(track.Terrain, source);
    }
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(meshes.size(), 3u);

    // Saved into its own folder, no texture name climbs out with "..".
    EXPECT_EQ(ReadFile(source + "/terrain.txt").find("tile:../"), std::string::npos);
    TLoadedTrack copy(source);
    EXPECT_TRUE(copy.Warnings.All().empty());
    ASSERT_EQ(copy.Terrain.Tiles.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TTile& tile = *copy.Terrain.Tiles.Tile(i);
        EXPECT_NE(tile.Texture, nullptr);
        EXPECT_TRUE(
            std::filesystem::equivalent(os::ResolvePath(tile.TextureName), textures[static_cast<size_t>(i)]));
        const std::vector<TEngineVertex> back = VerticesOf(*copy.Terrain.Tiles.Tile(i));
        ASSERT_EQ(back.size(), tiles[static_cast<size_t>(i)].size());
        for (size_t k = 0; k < back.size(); ++k) {
            // Vertices are compared byte for byte, so heights and colours must survive their
            // two-decimal and hex text forms unchanged.
            EXPECT_EQ(std::memcmp(&back[k], &tiles[static_cast<size_t>(i)][k], sizeof(TEngineVertex)), 0)
                << k;
        }
    }
    ASSERT_EQ(ControlLayer.Vertices->Count(), static_cast<int>(vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_EQ(ControlLayer.Vertices->Vertex(static_cast<int>(i))->Position.X, vertices[i].X);
        EXPECT_EQ(ControlLayer.Vertices->Vertex(static_cast<int>(i))->Position.Y, vertices[i].Y);
    }
    ASSERT_EQ(ControlLayer.Lines->Count(), static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        const TLine* line = ControlLayer.Lines->Line(static_cast<int>(i));
        EXPECT_EQ(ControlLayer.Vertices->IndexOfObject(line->V1), lines[i].first);
        EXPECT_EQ(ControlLayer.Vertices->IndexOfObject(line->V2), lines[i].second);
    }
    ASSERT_EQ(MeshObjects.Count(), 3);
    // Three objects share two meshes. The mesh pointers match those from before the reload,
    // because the manager hands back the meshes it already holds for those names.
    EXPECT_EQ(MeshManager.Count(), 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(MeshObjects.Objects(i)->Mesh, meshes[static_cast<size_t>(i)]);
        const TVector3D& p = places[static_cast<size_t>(2 * i)];
        const TVector3D& r = places[static_cast<size_t>(2 * i + 1)];
        EXPECT_EQ(MeshObjects.Objects(i)->Position.X, p.X);
        EXPECT_EQ(MeshObjects.Objects(i)->Position.Y, p.Y);
        EXPECT_EQ(MeshObjects.Objects(i)->Rotation.Z, r.Z);
    }

    // Writing it again changes nothing.
    std::vector<std::string> written;
    for (const char* name : {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt"})
        written.push_back(ReadFile(source + "/" + name));
    // A track written from its own reloaded copy must give byte-identical files.
    WriteTrack(copy.Terrain, source);
    size_t next = 0;
    for (const char* name : {"terrain.txt", "vertices.txt", "lines.txt", "objects.txt"})
        EXPECT_EQ(ReadFile(source + "/" + name), written[next++]) << name;

    // Written into another folder, the texture names lead back out of it,
    // and reading refuses them, saying how to bring them in.
    WriteTrack(copy.Terrain, Dir / "elsewhere");
    // Written elsewhere, the name climbs back with "../track/red.bmp".
    EXPECT_NE(ReadFile(Dir / "elsewhere/terrain.txt").find("tile:../track/red.bmp"), std::string::npos);
    TLoadedTrack moved(Dir / "elsewhere");
    ASSERT_EQ(moved.Terrain.Tiles.Count(), 2);
    // Reading refuses a name that climbs out of its folder, so the tile has no texture. Two
    // warnings result.
    EXPECT_EQ(moved.Terrain.Tiles.Tile(0)->Texture, nullptr);
    ASSERT_EQ(moved.Warnings.All().size(), 2u);
    EXPECT_NE(
        moved.Warnings.All()[0].find("terrain.txt:2: texture \"../track/red.bmp\" is refused: it climbs "
                                     "out of its folder with \"..\"; save the track again from the "
                                     "editor to bring the texture into its folder"),
        std::string::npos)
        << moved.Warnings.All()[0];
}

TEST_F(TrackFilesTest, ObjectsAreWrittenWithTheMeshFileNameAndTwoDecimals) {
    TempDir meshes;
    std::filesystem::create_directories(meshes / "trees");
    std::filesystem::copy_file(Fixture("good/meshes/plainbox.x"), meshes / "trees/pine.x");
    std::filesystem::copy_file(Fixture("good/meshes/plainbox.x"), meshes / "farm1.x");
    // Two objects use farm1.x and one uses trees/pine.x, which sits in a subfolder.
    TMeshObject* farm = MeshObjects.AddMeshObject(meshes / "farm1.x");
    farm->Position = Vec3Make(10, 20, 0);
    farm->Rotation = Vec3Make(0, 0, 1.5f);
    TMeshObject* pine = MeshObjects.AddMeshObject(meshes / "trees/pine.x");
    pine->Position = Vec3Make(-0.004f, 12.345f, -7.5f);
    MeshObjects.AddMeshObject(meshes / "farm1.x");
    const std::string text = FormatObjects(MeshObjects);
    // Only each mesh's file name is written, with no folder. Numbers have two decimals, so −0.004
    // becomes 0.00 and 12.345 becomes 12.35.
    EXPECT_EQ(text, "farm1.x,10.00,20.00,0.00,0.00,0.00,1.50\r\n"
                    "pine.x,0.00,12.35,-7.50,0.00,0.00,0.00\r\n"
                    "farm1.x,0.00,0.00,0.00,0.00,0.00,0.00\r\n");

    // Read back from the mesh folder, the pine is looked for beside the farm.
    MeshObjects.LoadFromFile(Dir.Write("objects.txt", text), meshes.Path().string());
    ASSERT_EQ(MeshObjects.Count(), 3);
    EXPECT_EQ(MeshManager.NameOf(MeshObjects.Objects(1)->Mesh), meshes.Path().string() + "/pine.x");
    // The missing pine still gets a mesh entry under that path, but with no loaded mesh inside it.
    EXPECT_EQ(MeshObjects.Objects(1)->Mesh->Mesh, nullptr);
    EXPECT_NE(MeshObjects.Objects(0)->Mesh->Mesh, nullptr);
    // Both farm objects share one mesh entry.
    EXPECT_EQ(MeshObjects.Objects(0)->Mesh, MeshObjects.Objects(2)->Mesh);

    // After Clear there are no objects, and the writer returns an empty string.
    MeshObjects.Clear();
    EXPECT_EQ(FormatObjects(MeshObjects), "");
}

} // namespace
