// The terrain brush on tiles of a recording device, without windows.
#include "editor/core/terrainbrush.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/core/e_video.h"

#include "engine/core/e_d3ddef.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Ctrl with the left button raises the ground; adding Shift lowers it.
const TShiftState CtrlLeft{TShift::Ctrl, TShift::Left};

class TerrainBrush : public ::testing::Test {
protected:
    void SetUp() override {
        // One tile of 20 x 20 cells, one world unit each, at the origin.
        Terrain.Tiles.AddTile()->Build(0, 0, 20, 20, 20, 20);
        // The recording device must have given the tile a vertex buffer, or every lock below would
        // fail.
        ASSERT_NE(Terrain.Tiles.Tile(0)->VertexBuffer, nullptr);
    }
    // The vertex at integer ground point (x, y).
    TEngineVertex At(int x, int y) const {
        const TTile& tile = *Terrain.Tiles.Tile(0);
        uint8_t* data = nullptr;
        tile.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY);
        const TEngineVertex v = reinterpret_cast<const TEngineVertex*>(data)[y * tile.VertsX + x];
        tile.VertexBuffer->Unlock();
        return v;
    }
    // Locks with flags 0 to write; every vertex of the tile gets the colour.
    void SetColors(uint32_t color) {
        const TTile& tile = *Terrain.Tiles.Tile(0);
        uint8_t* data = nullptr;
        tile.VertexBuffer->Lock(0, 0, data, 0);
        auto* v = reinterpret_cast<TEngineVertex*>(data);
        for (int i = 0; i < tile.VertexCount(); ++i) v[i].Color = color;
        tile.VertexBuffer->Unlock();
    }

    // Members are built in declaration order and destroyed in reverse, so the recording device
    // exists before the terrain creates buffers and outlives them.
    TRecordingDeviceScope Device;
    TTerrain Terrain;
    TTerrainBrushSettings Settings;
};

// With default Settings each dab adds 0.1 at the centre, falling linearly to 0 at 10 units: 5
// units away gives 0.05. (2, 2) is about 11.3 away, so it is untouched. Two raises give 0.2, then
// three lowers give -0.1.
TEST_F(TerrainBrush, HeightFallsLinearlyFromTheCentreAndStopsAtTheRadius) {
    const TVector3D centre = Vec3Make(10, 10, 0);
    TerrainBrushApply(Terrain, CtrlLeft, centre, Settings);
    EXPECT_NEAR(At(10, 10).Z, 0.1f, 1e-6f);
    EXPECT_NEAR(At(15, 10).Z, 0.05f, 1e-6f);
    EXPECT_EQ(At(0, 10).Z, 0) << "exactly BrushRadius away";
    EXPECT_EQ(At(20, 10).Z, 0);
    EXPECT_GT(At(1, 10).Z, 0);
    EXPECT_EQ(At(2, 2).Z, 0);
    // Every move applies it once more; Shift with Ctrl lowers.
    TerrainBrushApply(Terrain, CtrlLeft, centre, Settings);
    EXPECT_NEAR(At(10, 10).Z, 0.2f, 1e-6f);
    TerrainBrushApply(Terrain, TShiftState{TShift::Ctrl, TShift::Shift, TShift::Left}, centre, Settings);
    TerrainBrushApply(Terrain, TShiftState{TShift::Ctrl, TShift::Shift, TShift::Left}, centre, Settings);
    TerrainBrushApply(Terrain, TShiftState{TShift::Ctrl, TShift::Shift, TShift::Left}, centre, Settings);
    EXPECT_NEAR(At(10, 10).Z, -0.1f, 1e-6f);
}

// Without the left button, neither height nor colour changes.
TEST_F(TerrainBrush, NothingWithoutTheLeftButton) {
    TerrainBrushApply(Terrain, TShiftState{TShift::Ctrl}, Vec3Make(10, 10, 0), Settings);
    TerrainBrushApply(Terrain, TShiftState{TShift::Ctrl, TShift::Right}, Vec3Make(10, 10, 0), Settings);
    EXPECT_EQ(At(10, 10).Z, 0);
    EXPECT_EQ(At(10, 10).Color, 0xFFFFFFFFu);
}

TEST_F(TerrainBrush, PaintingBlendsEveryChannelTowardThePaintColourOrWhite) {
    SetColors(0x00000000);
    Settings.ColorStrength = 0.05f; // t = 0.5 at the centre
    Settings.PaintColor = 0xFFFF00FF;
    TerrainBrushApply(Terrain, TShiftState{TShift::Left}, Vec3Make(10, 10, 0), Settings);
    // Truncation: 0 + 255 * 0.5 = 127.5 becomes 127. (0, 0) is about 14.1 away, beyond the radius,
    // so it keeps its colour.
    EXPECT_EQ(At(10, 10).Color, 0x7F7F007Fu) << "0 halfway toward 255 is 127, not 128";
    EXPECT_EQ(At(10, 10).Z, 0);
    EXPECT_EQ(At(0, 0).Color, 0x00000000u);

    TerrainBrushApply(Terrain, TShiftState{TShift::Shift, TShift::Left}, Vec3Make(10, 10, 0), Settings);
    // Toward white at t = 0.5: 127 becomes 127 + 64 = 191 (0xBF) and 0 becomes 127 (0x7F).
    EXPECT_EQ(At(10, 10).Color, 0xBFBF7FBFu) << "Shift paints toward white";

    const uint32_t before = At(12, 11).Color;
    Settings.ColorStrength = 0;
    TerrainBrushApply(Terrain, TShiftState{TShift::Left}, Vec3Make(10, 10, 0), Settings);
    EXPECT_EQ(At(12, 11).Color, before) << "strength 0 changes no colour";
}

// t above 1 acts as 1, so 3 reaches 255 and 2 reaches 0. Results truncate, and t = 0 returns each
// value unchanged.
TEST(BrushBlend, ChannelsClampAndTruncate) {
    struct Case {
        uint8_t Value, Target;
        float T;
        uint8_t Expected;
    };
    const Case cases[] = {{0, 255, 0.5f, 127}, {255, 0, 0.5f, 127}, {100, 200, 0, 100}, {0, 255, 1, 255},
                          {0, 255, 3, 255},    {200, 0, 2, 0},      {37, 37, 0.7f, 37}};
    for (const Case& c : cases)
        EXPECT_EQ(BlendColorChannel(c.Value, c.Target, c.T), c.Expected)
            << int(c.Value) << "->" << int(c.Target);
    for (int value = 0; value < 256; ++value)
        EXPECT_EQ(BlendColorChannel(static_cast<uint8_t>(value), 0, 0), value) << "t = 0 keeps " << value;
}

// A dab over two tiles, one of which cannot be locked, changes neither.
TEST_F(TerrainBrush, ADabThatCannotLockEveryTileItReachesChangesNone) {
    // Tile 1 sits beside tile 0 along x. Its buffer is replaced with one created here, which the
    // brush cannot lock. A dab at x = 19 reaches both tiles.
    TTile& second = *Terrain.Tiles.AddTile();
    second.Build(1, 0, 20, 20, 20, 20); // the next tile along x
    ASSERT_TRUE(gfx::Succeeded(GetDevice()->CreateVertexBuffer(EngineVertexSize, 0, EngineVertexFormat,
                                                               gfx::Pool::Managed, second.VertexBuffer)));
    std::string error;
    // -1 and an error naming tile 1 report the failure; tile 0 must keep its heights.
    EXPECT_EQ(TerrainBrushApply(Terrain, CtrlLeft, Vec3Make(19, 10, 0), Settings, nullptr, &error), -1);
    EXPECT_EQ(At(19, 10).Z, 0) << "the first tile is untouched";
    EXPECT_NE(error.find("tile 1"), std::string::npos) << error;
    uint8_t* data = nullptr;
    // Tile 0 can be locked again, and a second Unlock fails, showing that the brush released every
    // lock it took.
    EXPECT_TRUE(gfx::Succeeded(Terrain.Tiles.Tile(0)->VertexBuffer->Lock(0, 0, data, 0)));
    Terrain.Tiles.Tile(0)->VertexBuffer->Unlock();
    EXPECT_TRUE(gfx::Failed(Terrain.Tiles.Tile(0)->VertexBuffer->Unlock())) << "no lock was left behind";
}

} // namespace
