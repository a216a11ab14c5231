// A track from nothing, without windows: the limits New Track refuses with a
// reason, the flat terrain it makes, and a new track saved into a new folder,
// moved and opened again with nothing missing: every texture it names that
// lay outside the folder was copied in and is named plainly. Drawn on a
// recording device.
#include "editor/core/newtrack.h"
#include "editor/core/trackdocument.h"
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_textures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

class NewTrack : public ::testing::Test {
protected:
    void SetUp() override { Document.MeshFolder = (fs::path(CINDERPIKE_BIN_DIR) / "data/objects").string(); }

    TRecordingDeviceScope Device;
    TEngineContentScope Content;
    TempDir Temp;
    TTrackDocument Document;
};

TEST_F(NewTrack, SettingsBeyondTheReadersLimitsAreRefusedWithTheReason) {
    struct Case {
        const char* What;
        TNewTrackSettings Settings;
        const char* Reason; // part of it, "" when the settings are fine
    };
    const auto with = [](auto change) {
        TNewTrackSettings s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"the defaults", TNewTrackSettings{}, ""},
        {"one tile of one cell", with([](auto& s) { s.TilesX = s.TilesY = s.Cells = 1; }), ""},
        {"no tiles", with([](auto& s) { s.TilesX = 0; }), "1 to 256 tiles"},
        {"257 tiles down", with([](auto& s) { s.TilesY = 257; }), "1 to 256 tiles"},
        {"256 cells: 66049 vertices a tile", with([](auto& s) { s.Cells = 256; }), "1 to 255 cells"},
        {"255 cells is the most", with([](auto& s) { s.TilesX = s.TilesY = 8, s.Cells = 255; }), ""},
        {"a tile too small", with([](auto& s) { s.TileSize = 0.5f; }), "1 to 10000 units"},
        {"a tile of no number", with([](auto& s) { s.TileSize = std::nanf(""); }), "1 to 10000 units"},
        {"a height of no number", with([](auto& s) { s.BaseHeight = std::nanf(""); }), "-10000 to 10000"},
        {"too many vertices", with([](auto& s) { s.TilesX = s.TilesY = 100, s.Cells = 64; }),
         "42,250,000 vertices are more than the 4,194,304"},
    };
    for (const Case& c : cases) {
        const std::string problem = NewTrackProblem(c.Settings);
        if (*c.Reason == 0)
            EXPECT_EQ(problem, "") << c.What;
        else
            EXPECT_NE(problem.find(c.Reason), std::string::npos) << c.What << ": " << problem;
        std::string error;
        const uint64_t before = Document.ChangeNumber();
        EXPECT_EQ(Document.NewTrack(c.Settings, error), *c.Reason == 0) << c.What;
        if (*c.Reason != 0) EXPECT_EQ(Document.ChangeNumber(), before) << c.What << ": nothing changes";
    }
}

TEST_F(NewTrack, IsAFlatUntitledTrackWithEmptyLayers) {
    TNewTrackSettings s;
    s.TilesX = 3;
    s.TilesY = 2;
    s.TileSize = 40;
    s.Cells = 4;
    s.BaseHeight = 1.5f;
    std::string error;
    ASSERT_TRUE(Document.NewTrack(s, error)) << error;
    EXPECT_EQ(Document.Folder(), "");
    EXPECT_EQ(Document.TrackName(), "untitled");
    EXPECT_TRUE(Document.Modified());
    EXPECT_EQ(Document.Control.Vertices->Count(), 0);
    EXPECT_EQ(Document.Objects.Count(), 0);
    EXPECT_EQ(Document.Lights.Count(), 0);
    const TTerrain& terrain = Document.Terrain();
    ASSERT_EQ(terrain.Tiles.Count(), 6);
    EXPECT_EQ(terrain.CellsX, 4);
    // The last tile ends at (120, 80); every point of the ground is 1.5 high.
    const TTile& last = *terrain.Tiles.Tile(5);
    EXPECT_EQ(last.OriginX + last.SizeX, 120);
    EXPECT_EQ(last.OriginY + last.SizeY, 80);
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, {60.5f, 40.5f}, {119.0f, 79.0f}}) {
        TVector3D normal{};
        float height = -1;
        bool inside = false;
        for (int i = 0; i < terrain.Tiles.Count() && !inside; ++i)
            inside = terrain.Tiles.Tile(i)->HeightAt(normal, height, x, y);
        EXPECT_TRUE(inside) << x << "," << y;
        EXPECT_FLOAT_EQ(height, 1.5f) << x << "," << y;
    }
    // Like an opened track, a new one starts a history of its own.
    EXPECT_FALSE(Document.CanUndo());
}

// A new track on a picture outside any track, with a light whose textures lie
// elsewhere too: saved into a new folder, every texture is copied in and named
// plainly; the folder moved elsewhere opens with no warning.
TEST_F(NewTrack, TexturesFromOutsideAreCopiedSoAMovedFolderOpensClean) {
    const fs::path pictures = Temp.Path() / "pictures";
    fs::create_directories(pictures);
    const fs::path test2 = fs::path(CINDERPIKE_BIN_DIR) / "data/tracks/test2";
    fs::copy_file(test2 / "snow.bmp", pictures / "ground.bmp");
    fs::copy_file(test2 / "lamp_flare.tga", pictures / "flare.tga");
    TNewTrackSettings s;
    s.TilesX = s.TilesY = 2;
    s.GroundTexture = (pictures / "ground.bmp").string();
    std::string error;
    ASSERT_TRUE(Document.NewTrack(s, error)) << error;
    TLight* light = Document.Lights.AddLight();
    light->X = light->Y = 20;
    light->FlareTextureName = (pictures / "flare.tga").string();
    light->FlareTexture = TextureManager.GetTexture(light->FlareTextureName);
    light->LightTextureName = s.GroundTexture; // the same picture twice: one copy
    light->LightTexture = TextureManager.GetTexture(light->LightTextureName);
    ASSERT_NE(light->FlareTexture, nullptr);
    Document.Changed(TLayer::Lights);

    // A file of the same name but other bytes is already there: the copy takes another name.
    const fs::path folder = Temp.Path() / "made" / "mytrack";
    Temp.Write("made/mytrack/ground.bmp", "not this picture");
    std::vector<std::string> copied;
    ASSERT_TRUE(Document.Save(folder.string(), error, &copied)) << error;
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_EQ(ReadFile((folder / "ground-2.bmp").string()), ReadFile((pictures / "ground.bmp").string()));
    EXPECT_TRUE(fs::exists(folder / "flare.tga"));
    const std::string terrain = ReadFile((folder / "terrain.txt").string());
    EXPECT_NE(terrain.find("tile:ground-2.bmp|0|0\r\n"), std::string::npos) << terrain.substr(0, 80);
    EXPECT_EQ(ReadFile((folder / "lights.txt").string()).find(".."), std::string::npos);
    EXPECT_FALSE(Document.Modified());

    // Saved again, nothing more is copied.
    ASSERT_TRUE(Document.Save(folder.string(), error, &copied)) << error;
    EXPECT_TRUE(copied.empty());

    fs::rename(folder, Temp.Path() / "moved");
    fs::remove_all(pictures);
    TTrackReport report;
    ASSERT_TRUE(Document.Open((Temp.Path() / "moved").string(), report, error)) << error;
    EXPECT_TRUE(report.Warnings.All().empty()) << report.Warnings.All().front();
    ASSERT_EQ(Document.Terrain().Tiles.Count(), 4);
    EXPECT_NE(Document.Terrain().Tiles.Tile(0)->Texture, nullptr);
    ASSERT_EQ(Document.Lights.Count(), 1);
    EXPECT_NE(Document.Lights.Light(0)->FlareTexture, nullptr);
}

} // namespace
