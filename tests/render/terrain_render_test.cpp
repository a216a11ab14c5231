// The terrain on the OpenGL device, seen from above as the player sees it:
// textures stretched once over their tiles, vertex colours, and the editor's
// grid overlay.
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/image.h"
#include "tests/render/engine_gl_fixture.h"
#include "tests/support/test_support.h"

#include <string>

namespace render_test {
namespace {

constexpr float Pi = 3.14159265f;

class TerrainRenderTest : public EngineGlTest {
protected:
    void SetUp() override {
        EngineGlTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());

        // Tile 0: left half red, right half yellow, white vertices. Tile 1: a
        // white texture under blue vertices, one of them green.
        gfx::Image halves;
        halves.Width = 4;
        halves.Height = 4;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) halves.Pixels.push_back(x < 2 ? 0xFFFF0000 : 0xFFFFFF00);
        ASSERT_TRUE(gfx::WriteImageFile(Dir / "halves.bmp", halves));
        gfx::Image white;
        white.Width = white.Height = 2;
        white.Pixels.assign(4, 0xFFFFFFFF);
        ASSERT_TRUE(gfx::WriteImageFile(Dir / "white.bmp", white));
        std::string text = "size:10.00|10.00|2|2\r\ntile:halves.bmp|0|0\r\ntile:white.bmp|1|0\r\n";
        for (int k = 0; k < 9; ++k)
            text += "vtx:1|" + std::to_string(k) + "|" + (k == 8 ? "$FF00FF00" : "$FF0000FF") + "|0.00\r\n";
        Terrain.LoadFromFile(Dir.Write("terrain.txt", text));
        ASSERT_EQ(Terrain.Tiles.Count(), 2);
        ASSERT_TRUE(Terrain.Tiles.Tile(0)->Texture);
    }

    void TearDown() override {
        Terrain.Tiles.Clear();
        EngineGlTest::TearDown();
    }

    // Looking straight down on the middle of the two tiles, as the driving
    // session draws the terrain: identity world, lighting off.
    Picture Frame() {
        ClearTo(0xFF000000);
        Device->BeginScene();
        View = gfx::MatrixLookAtLH({10, 5, 8}, {10, 5, 0}, {0, -1, 0});
        Projection = gfx::MatrixPerspectiveFovLH(Pi / 2, float(Width) / float(Height), 0.5f, 1000.0f);
        Device->SetTransform(gfx::TransformType::View, View);
        Device->SetTransform(gfx::TransformType::Projection, Projection);
        Device->SetTransform(gfx::TransformType::World, gfx::MatrixIdentity());
        Device->SetRenderState(gfx::RenderState::Lighting, 0);
        Terrain.Render();
        Device->EndScene();
        return Read();
    }

    // The pixel showing ground point (x, y).
    uint32_t At(const Picture& picture, float x, float y) {
        gfx::Viewport viewport;
        Device->GetViewport(viewport);
        const gfx::Vector3 p = gfx::Vec3Project({x, y, 0}, viewport, Projection, View, gfx::MatrixIdentity());
        return picture.At(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y));
    }

    testing_support::TempDir Dir;
    TTerrain Terrain;
    gfx::Matrix View, Projection;
};

TEST_F(TerrainRenderTest, TilesShowTheirTexturesOnceAndTheirVertexColours) {
    const Picture picture = Frame();
    // The texture's left half lies on the low-x half of the first tile.
    EXPECT_TRUE(PixelNear(At(picture, 2.5f, 2.5f), 0xFFFF0000, 4));
    EXPECT_TRUE(PixelNear(At(picture, 2.5f, 7.5f), 0xFFFF0000, 4));
    EXPECT_TRUE(PixelNear(At(picture, 7.5f, 2.5f), 0xFFFFFF00, 4));
    EXPECT_TRUE(PixelNear(At(picture, 7.5f, 7.5f), 0xFFFFFF00, 4));
    // The second tile: blue vertices over white, turning green toward its last
    // vertex (the high-x, high-y corner).
    EXPECT_TRUE(PixelNear(At(picture, 11, 1), 0xFF0000FF, 4));
    const uint32_t nearGreen = At(picture, 19.5f, 9.5f);
    EXPECT_GT(Green(nearGreen), 200);
    EXPECT_LT(Blue(nearGreen), 60);
    const uint32_t between = At(picture, 17.5f, 7.5f);
    EXPECT_GT(Green(between), 40);
    EXPECT_GT(Blue(between), 40);
    // Beyond the terrain the clear colour stays.
    EXPECT_TRUE(PixelNear(At(picture, 10, 11.5f), 0xFF000000, 1));
    EXPECT_TRUE(PixelNear(At(picture, 10, -1.5f), 0xFF000000, 1));
    EXPECT_EQ(picture.Count(0xFFFFFFFF, 8), 0);
}

TEST_F(TerrainRenderTest, TheGridDrawsEveryCellEdgeInTheVertexColours) {
    Terrain.ShowGrid = true;
    const Picture picture = Frame();
    // White lines of the first tile cross its texture: along y = 5 and across
    // each cell's diagonal.
    const auto whiteNear = [&](float x, float y) {
        gfx::Viewport viewport;
        Device->GetViewport(viewport);
        const gfx::Vector3 p = gfx::Vec3Project({x, y, 0}, viewport, Projection, View, gfx::MatrixIdentity());
        int found = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                found +=
                    Near(picture.At(uint32_t(int(p.x) + dx), uint32_t(int(p.y) + dy)), 0xFFFFFFFF, 8) ? 1 : 0;
        return found > 0;
    };
    EXPECT_TRUE(whiteNear(2.5f, 5));
    EXPECT_TRUE(whiteNear(7.5f, 5));
    EXPECT_TRUE(whiteNear(2.5f, 2.5f));
    EXPECT_TRUE(whiteNear(5, 7.5f));
    EXPECT_FALSE(whiteNear(1.25f, 3.75f));
    EXPECT_TRUE(PixelNear(At(picture, 1.25f, 3.75f), 0xFFFF0000, 4));
    // The second tile's grid has its blue vertex colours.
    EXPECT_FALSE(whiteNear(12.5f, 5));
    EXPECT_GT(picture.Count(0xFFFFFFFF, 8), 100);
}

} // namespace
} // namespace render_test
