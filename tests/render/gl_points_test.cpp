// Point lists on the OpenGL device: squares of a fixed or distance-scaled
// size, clamped, and textured whole or as sprites.
#include "tests/render/gl_fixture.h"

#include <algorithm>
#include <cmath>

namespace render_test {
namespace {

using namespace gfx;

constexpr float Pi = 3.14159265f;
// Drawn compares against this exactly, so anything a point leaves differs from it.
constexpr uint32_t Background = 0xFF000000;

struct ScreenPoint {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    float U, V;
};

// Field order must match FVF_XYZ | FVF_PSIZE | FVF_DIFFUSE: the size sits between position and
// colour.
struct SpacePoint {
    float X, Y, Z;
    float Size;
    uint32_t Diffuse;
};

// The bounding box of the pixels that differ from the background.
struct Box {
    // Starting X0 high and X1 at -1 lets the first drawn pixel set both; with nothing drawn Count
    // stays 0 and Width() is negative.
    int X0 = 1 << 20, Y0 = 1 << 20, X1 = -1, Y1 = -1, Count = 0;
    int Width() const { return X1 - X0 + 1; }
    int Height() const { return Y1 - Y0 + 1; }
};

// Tolerance 0 makes any change from black count, including dim ones.
Box Drawn(const Picture& picture) {
    Box box;
    for (uint32_t y = 0; y < picture.Height; ++y)
        for (uint32_t x = 0; x < picture.Width; ++x)
            if (!Near(picture.At(x, y), Background, 0)) {
                box.X0 = std::min(box.X0, int(x)), box.X1 = std::max(box.X1, int(x));
                box.Y0 = std::min(box.Y0, int(y)), box.Y1 = std::max(box.Y1, int(y));
                ++box.Count;
            }
    return box;
}

class GlPointsTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        Unlit();
        ClearTo(Background);
    }

    // A white pre-transformed point at depth 0.5 and rhw 1, so x and y are pixels.
    void DrawScreenPoint(float x, float y, float u = 0, float v = 0) {
        const ScreenPoint p{x, y, 0.5f, 1, 0xFFFFFFFF, u, v};
        Device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        ASSERT_EQ(Device->DrawPrimitiveUP(PrimitiveType::PointList, 1, &p, sizeof p), Ok);
    }
};

TEST_F(GlPointsTest, FixedSizePointCoversThatManyPixelsSquare) {
    // Render states hold floats by their bit pattern, hence FloatBits.
    Device->SetRenderState(RenderState::PointSize, FloatBits(6.0f));
    DrawScreenPoint(40, 30);
    Box box = Drawn(Read());
    EXPECT_EQ(box.Width(), 6);
    EXPECT_EQ(box.Height(), 6);
    EXPECT_EQ(box.Count, 36);
    // A 6-pixel point centred at 40 covers 37 to 42.
    EXPECT_EQ(box.X0, 37);
    EXPECT_EQ(box.Y0, 27);

    // The default size is one pixel.
    Device->SetRenderState(RenderState::PointSize, FloatBits(1.0f));
    ClearTo(Background);
    // Pixel 90 has its centre at 90.5, so a one-pixel point there lights exactly that pixel.
    DrawScreenPoint(90.5f, 60.5f);
    box = Drawn(Read());
    EXPECT_EQ(box.Count, 1);
    EXPECT_EQ(box.X0, 90);
    EXPECT_EQ(box.Y0, 60);
}

struct ScaleCase {
    float A, B, C;
    float Size;     // state, or the vertex's own when PerVertex
    float Distance; // from the eye
    bool PerVertex;
    float Max;
    int Expected;
};

// "QuadraticAt4", "ConstantAt8", ...: the distance term in use, the eye
// distance, and what else the case tries.
std::string ScaleName(const ScaleCase& c) {
    // The term is the first non-zero of A, B and C; Clamped marks a maximum under the default 64.
    const char* term = c.A != 0 ? "Constant" : c.B != 0 ? "Linear" : "Quadratic";
    return term + std::string("At") + std::to_string(static_cast<int>(c.Distance)) +
           (c.PerVertex ? "OwnSize" : "") + (c.Max < 64 ? "Clamped" : "");
}

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << ScaleName(c);
}

class GlPointScaleTest : public GlPointsTest, public ::testing::WithParamInterface<ScaleCase> {};

// Size = viewport height * size * sqrt(1 / (A + B d + C d^2)), clamped.
TEST_P(GlPointScaleTest, ScaledSizeFollowsTheDistanceFormula) {
    const ScaleCase c = GetParam();
    Device->SetTransform(TransformType::Projection,
                         MatrixPerspectiveFovLH(Pi / 2, float(Width) / Height, 0.5f, 100.0f));
    Device->SetRenderState(RenderState::PointScaleEnable, 1);
    Device->SetRenderState(RenderState::PointScaleA, FloatBits(c.A));
    Device->SetRenderState(RenderState::PointScaleB, FloatBits(c.B));
    Device->SetRenderState(RenderState::PointScaleC, FloatBits(c.C));
    // With a per-vertex size the state is set to 99, which would clamp to 64, so a 12-pixel result
    // shows the vertex's 0.25 won.
    Device->SetRenderState(RenderState::PointSize, FloatBits(c.PerVertex ? 99.0f : c.Size));
    Device->SetRenderState(RenderState::PointSizeMax, FloatBits(c.Max));
    const SpacePoint p{0, 0, c.Distance, c.Size, 0xFFFFFFFF};
    if (c.PerVertex) {
        Device->SetVertexShader(FVF_XYZ | FVF_PSIZE | FVF_DIFFUSE);
        ASSERT_EQ(Device->DrawPrimitiveUP(PrimitiveType::PointList, 1, &p, sizeof p), Ok);
    } else {
        // Without a per-vertex size this vertex leaves the size to the PointSize state.
        const ColorVertex v{0, 0, c.Distance, 0xFFFFFFFF, 0, 0};
        Device->SetVertexShader(ColorFvf);
        ASSERT_EQ(Device->DrawPrimitiveUP(PrimitiveType::PointList, 1, &v, sizeof v), Ok);
    }
    const Box box = Drawn(Read());
    EXPECT_NEAR(box.Width(), c.Expected, 1);
    EXPECT_NEAR(box.Height(), c.Expected, 1);
}

// Worked: 96 x 0.5 x sqrt(1 / 16) = 12; 96 x 2 / 2 = 96 clamps to 20; 96 x 0.01 / 50 = 0.02 still
// draws one pixel.
INSTANTIATE_TEST_SUITE_P(
    Formula, GlPointScaleTest,
    ::testing::Values(ScaleCase{0, 0, 1, 0.5f, 4, false, 64, 12},   // 96 * 0.5 / 4
                      ScaleCase{0, 0, 1, 0.5f, 8, false, 64, 6},    // twice as far
                      ScaleCase{1, 0, 0, 0.125f, 8, false, 64, 12}, // constant
                      ScaleCase{0, 1, 0, 0.25f, 4, false, 64, 12},  // 96 * 0.25 / 2
                      ScaleCase{0, 0, 1, 0.25f, 2, true, 64, 12},   // the vertex's size
                      ScaleCase{0, 0, 1, 2.0f, 2, false, 20, 20},   // clamped to the maximum
                      ScaleCase{0, 0, 1, 0.01f, 50, false, 64, 1}), // never under a pixel
    [](const ::testing::TestParamInfo<ScaleCase>& test) { return ScaleName(test.param); });

TEST_F(GlPointsTest, MaximumSizeDefaultsTo64AndMayBeRaised) {
    // 80 is over the default maximum, so the point is clamped to 64 until PointSizeMax is raised;
    // centred at 64, an 80-pixel point spans 24 to 103 and fits.
    Device->SetRenderState(RenderState::PointSize, FloatBits(80.0f));
    DrawScreenPoint(64, 48);
    EXPECT_EQ(Drawn(Read()).Width(), 64);
    Device->SetRenderState(RenderState::PointSizeMax, FloatBits(1024.0f));
    ClearTo(Background);
    DrawScreenPoint(64, 48);
    EXPECT_EQ(Drawn(Read()).Width(), 80);
}

TEST_F(GlPointsTest, SpriteSpansTheTextureAndPlainPointsTakeTheVertexCoordinate) {
    // Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
    const uint32_t quadrant[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Device->SetTexture(0, MakeTexture(2, 2, [&](uint32_t x, uint32_t y) { return quadrant[y * 2 + x]; }));
    Device->SetTextureStageState(0, TextureStageState::ColorOp, TOP_SELECTARG1);
    // A 16-pixel sprite at (64, 48) covers 56 to 71 by 40 to 55; the probes at 58 and 70, 42 and
    // 54 fall in its four quarters, whatever the vertex coordinate.
    Device->SetRenderState(RenderState::PointSize, FloatBits(16.0f));
    Device->SetRenderState(RenderState::PointSpriteEnable, 1);
    DrawScreenPoint(64, 48, 0.75f, 0.75f);
    Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(58, 42), quadrant[0]));
    EXPECT_TRUE(PixelNear(picture.At(70, 42), quadrant[1]));
    EXPECT_TRUE(PixelNear(picture.At(58, 54), quadrant[2]));
    EXPECT_TRUE(PixelNear(picture.At(70, 54), quadrant[3]));

    Device->SetRenderState(RenderState::PointSpriteEnable, 0);
    ClearTo(Background);
    // Without sprites every pixel takes the vertex coordinate (0.75, 0.25), texel (1, 0), so all
    // 256 pixels are green.
    DrawScreenPoint(64, 48, 0.75f, 0.25f);
    picture = Read();
    EXPECT_EQ(picture.Count(quadrant[1]), 16 * 16);
}

TEST_F(GlPointsTest, PointsAreNeverCulled) {
    // Two 4-pixel points under opposite cull modes must both land: 2 x 16 = 32 pixels.
    Device->SetRenderState(RenderState::CullMode, CULL_CW);
    Device->SetRenderState(RenderState::PointSize, FloatBits(4.0f));
    DrawScreenPoint(20, 20);
    Device->SetRenderState(RenderState::CullMode, CULL_CCW);
    DrawScreenPoint(60, 20);
    EXPECT_EQ(Drawn(Read()).Count, 32);
}

} // namespace
} // namespace render_test
