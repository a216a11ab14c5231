// Quads, billboards and the colour and float helpers.
#include "engine/core/e_d3ddef.h"
#include "platform/gfx/d3dx.h"

#include <gtest/gtest.h>

namespace {

TEST(Quads, SetRectPlacesTheCornersInStripOrder) {
    TEngineQuad q;
    QuadInit(q);
    // With centre (0.5, 0.5), a 1 by 1 size and no turn, the corners fall on 0 and 1, so one table
    // of expected values serves for both the positions and the texture coordinates.
    QuadSetRect(q, 0.5f, 0.5f, 1, 1, 0);
    // Strip order: the two top corners left to right, then the two bottom corners. Two triangles
    // drawn as a strip then share the diagonal from corner 1 to corner 2.
    const float expected[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.V[i].X, expected[i][0]);
        EXPECT_EQ(q.V[i].Y, expected[i][1]);
        EXPECT_EQ(q.V[i].U, expected[i][0]); // the texture corners match
        EXPECT_EQ(q.V[i].V, expected[i][1]);
    }
}

TEST(Quads, TurnedQuadAndInitKeepingPositions) {
    TEngineQuad q;
    // A 2 by 1 quad round the origin, turned a quarter turn: corner 0 starts at (-1, -0.5).
    // Turning it by +90 degrees gives (-(-0.5), -1) = (0.5, -1), the value checked below.
    QuadSetRect(q, 0, 0, 2, 1, 3.14159265f / 2);
    EXPECT_NEAR(q.V[0].X, 0.5f, 1e-6f);
    EXPECT_NEAR(q.V[0].Y, -1.0f, 1e-6f);
    q.V[2].Normal = Vec3Make(0, 0, 1);
    // QuadInit on a filled quad resets colour to white and Z to 0, but the asserts require it to
    // leave X, Y and normals as they were.
    QuadInit(q);
    EXPECT_NEAR(q.V[0].X, 0.5f, 1e-6f); // positions and normals stay
    EXPECT_EQ(q.V[2].Normal.Z, 1);
    EXPECT_EQ(q.V[3].Color, 0xFFFFFFFFu);
    EXPECT_EQ(q.V[3].Z, 0);
    QuadSetColor(q, 0x111111);
    EXPECT_EQ(q.V[1].Color, 0x111111u);
}

TEST(Quads, BillboardTriangle) {
    TEngineVertex tri[3];
    tri[0].Color = 0x12345678;
    BillboardTriangle(tri, Vec3Make(1, 0, 0), Vec3Make(0, 0, 1), 0, 0, 0, 0, 2);
    // The corners lie 120 degrees apart on a circle of radius 2 in the z = 0 plane, starting on
    // +x. For example, 2 * (cos 120, sin 120) = (-1, 1.732...).
    const float expected[3][2] = {{2, 0}, {-1, 1.7320508f}, {-1, -1.7320508f}};
    const float uv[3][2] = {{0.5f, 2.1f}, {-1.0f, -0.4f}, {2.0f, -0.4f}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(tri[k].X, expected[k][0], 1e-5f);
        EXPECT_NEAR(tri[k].Y, expected[k][1], 1e-5f);
        EXPECT_NEAR(tri[k].Z, 0, 1e-6f);
        EXPECT_EQ(tri[k].U, uv[k][0]);
        EXPECT_EQ(tri[k].V, uv[k][1]);
    }
    EXPECT_EQ(tri[0].Color, 0x12345678u); // colours are left alone
}

TEST(Quads, FloatBitsAndColourConversions) {
    // The float's IEEE bits are returned, not its value converted: 1.0f is stored as 0x3F800000.
    EXPECT_EQ(FloatToDWord(1.0f), 0x3F800000u);
    // Each channel is clamped to 0..1, scaled by 255 and truncated, then packed as ARGB. Here 1.5
    // gives FF, 0.5 gives 7F, -0.2 gives 00 and alpha 1 gives FF.
    EXPECT_EQ(gfx::ColorToArgb({1.5f, 0.5f, -0.2f, 1.0f}), 0xFFFF7F00u);
    // The word unpacks as a = 0x80 (128), r = 0xFF, g = 0x40 (64) and b = 0, each divided by 255.
    const gfx::ColorValue c = gfx::ColorFromArgb(0x80FF4000);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255);
    EXPECT_EQ(gfx::ColorToArgb(gfx::ColorFromArgb(0xFFB06030)), 0xFFB06030u);
    const gfx::ColorValue mid = gfx::ColorLerp({0, 0, 0, 0}, {1, 1, 1, 1}, 0.5f);
    EXPECT_EQ(gfx::ColorToArgb(mid), 0x7F7F7F7Fu); // truncation: 0.5 gives 127
}

TEST(Quads, OverlayAndYawPitchRollMatrices) {
    // Roll of a quarter turn takes +x to +y (row vectors: v * M).
    const gfx::Matrix roll = gfx::MatrixRotationYawPitchRoll(0, 0, 1.5707964f);
    const gfx::Vector3 x = gfx::Vec3TransformCoord({1, 0, 0}, roll);
    EXPECT_NEAR(x.x, 0, 1e-6);
    EXPECT_NEAR(x.y, 1, 1e-6);
    // With row vectors the left matrix acts first. (1, 0, 0) is rolled to (0, 1, 0), then moved by
    // (5, 6, 7) to (5, 7, 7).
    const gfx::Matrix moved = gfx::MatrixMultiply(roll, gfx::MatrixTranslation(5, 6, 7));
    const gfx::Vector3 p = gfx::Vec3TransformCoord({1, 0, 0}, moved);
    EXPECT_NEAR(p.x, 5, 1e-6);
    EXPECT_NEAR(p.y, 7, 1e-6);
    EXPECT_NEAR(p.z, 7, 1e-6);
}

} // namespace
