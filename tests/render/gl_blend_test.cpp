// What reaches the frame on the OpenGL device: blend factors, alpha test,
// fill and shade modes.
#include "tests/render/gl_fixture.h"

namespace render_test {
namespace {

using namespace gfx;

// Every channel of Frame is 0x80, about one half, so a DESTCOLOR factor roughly halves the source
// and an INVDESTCOLOR factor does the same.
constexpr uint32_t Frame = 0xFF808080;
// Source is drawn over the whole frame in most tests; its red, green and blue are 0xFF, 0x40 and
// 0x20.
constexpr uint32_t Source = 0x80FF4020; // alpha one half

// One row of the factor table: Src and Dest go to SrcBlend and DestBlend, and Expected is the
// pixel read back at (40, 40).
struct BlendCase {
    const char* Name;
    uint32_t Src, Dest;
    uint32_t Expected;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << c.Name;
}

class GlBlendTest : public GlDeviceTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(GlBlendTest, FactorsCombineSourceAndFrame) {
    const BlendCase c = GetParam();
    // VertexAlpha lets the vertex's 0x80 alpha reach the blend; without it the SRCALPHA rows see
    // an alpha of one, as the untextured-alpha test below shows.
    VertexAlpha();
    Device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    Device->SetRenderState(RenderState::SrcBlend, c.Src);
    Device->SetRenderState(RenderState::DestBlend, c.Dest);
    ClearTo(Frame);
    DrawScreenRect(0, 0, Width, Height, Source);
    EXPECT_TRUE(PixelNear(Read().At(40, 40), c.Expected, 2)) << c.Name;
}

// Worked rows with Frame at 0x80: Add gives 0xFF+0x80 saturating to 0xFF, 0x40+0x80 = 0xC0 and
// 0x20+0x80 = 0xA0; Alpha takes half of each, so 0x80+0x40 = 0xC0, 0x20+0x40 = 0x60 and 0x10+0x40
// = 0x50; InverseSource scales 0x40 by 0xBF/0xFF to 0x30. Every expected alpha is 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Factors, GlBlendTest,
    ::testing::Values(BlendCase{"MultiplyBySource", BLEND_ZERO, BLEND_SRCCOLOR, 0xFF802010},
                      BlendCase{"MultiplyByFrame", BLEND_DESTCOLOR, BLEND_ZERO, 0xFF802010},
                      BlendCase{"Add", BLEND_ONE, BLEND_ONE, 0xFFFFC0A0},
                      BlendCase{"Alpha", BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFFC06050},
                      BlendCase{"Replace", BLEND_ONE, BLEND_ZERO, 0xFFFF4020},
                      BlendCase{"InverseSource", BLEND_INVSRCCOLOR, BLEND_ZERO, 0xFF00301C},
                      BlendCase{"InverseFrame", BLEND_INVDESTCOLOR, BLEND_ONE, 0xFFFFA090},
                      // The back buffer has no alpha: it reads as one.
                      BlendCase{"FrameAlpha", BLEND_DESTALPHA, BLEND_ZERO, 0xFFFF4020},
                      BlendCase{"InverseFrameAlpha", BLEND_INVDESTALPHA, BLEND_ONE, Frame}),
    [](const ::testing::TestParamInfo<BlendCase>& test) { return std::string(test.param.Name); });

// Blending is off by default, so SrcBlend ZERO with DestBlend ONE, which would keep Frame, has no
// effect and the source colour replaces the frame.
TEST_F(GlDeviceTest, BlendingOffIgnoresTheFactors) {
    Device->SetRenderState(RenderState::SrcBlend, BLEND_ZERO);
    Device->SetRenderState(RenderState::DestBlend, BLEND_ONE);
    ClearTo(Frame);
    DrawScreenRect(0, 0, Width, Height, Source);
    EXPECT_TRUE(PixelNear(Read().At(40, 40), 0xFFFF4020));
}

TEST_F(GlDeviceTest, UntexturedAlphaComesFromTheEmptyTextureUnlessTheStageSaysOtherwise) {
    Device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    Device->SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    Device->SetRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
    ClearTo(Frame);
    // This rect is drawn before VertexAlpha: the expected 0xFFFF4020 shows its alpha acting as
    // one, so SRCALPHA/INVSRCALPHA just replaces the frame.
    DrawScreenRect(0, 0, 64, Height, Source);
    VertexAlpha();
    // After VertexAlpha the same colour blends half and half, giving 0xFFC06050 as in the Alpha
    // row above.
    DrawScreenRect(64, 0, Width, Height, Source);
    const Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(30, 40), 0xFFFF4020));
    EXPECT_TRUE(PixelNear(picture.At(100, 40), 0xFFC06050));
}

TEST_F(GlDeviceTest, AlphaTestDiscardsWhatFailsTheComparison) {
    VertexAlpha();
    // With reference 0x80 and GREATER, alpha 0x40 is discarded, 0xC0 passes and 0x80 fails;
    // blending is off, so a passing pixel is written as an opaque colour.
    Device->SetRenderState(RenderState::AlphaTestEnable, 1);
    Device->SetRenderState(RenderState::AlphaFunc, CMP_GREATER);
    Device->SetRenderState(RenderState::AlphaRef, 0x80);
    ClearTo(0xFF000000);
    DrawScreenRect(0, 0, 40, 40, 0x40FF0000);
    DrawScreenRect(40, 0, 80, 40, 0xC0FF0000);
    DrawScreenRect(80, 0, 120, 40, 0x80FF0000); // equal is not greater
    Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(20, 20), 0xFF000000));
    EXPECT_TRUE(PixelNear(picture.At(60, 20), 0xFFFF0000));
    EXPECT_TRUE(PixelNear(picture.At(100, 20), 0xFF000000));

    // Under EQUAL the same 0x80 alpha that failed before now passes over the third rect.
    Device->SetRenderState(RenderState::AlphaFunc, CMP_EQUAL);
    DrawScreenRect(80, 0, 120, 40, 0x80FFFF00);
    EXPECT_TRUE(PixelNear(Read().At(100, 20), 0xFFFFFF00));
    // With the test off, even alpha 0x40 is written.
    Device->SetRenderState(RenderState::AlphaTestEnable, 0);
    DrawScreenRect(0, 0, 40, 40, 0x40FFFFFF);
    EXPECT_TRUE(PixelNear(Read().At(20, 20), 0xFFFFFFFF));
}

TEST_F(GlDeviceTest, WireframeDrawsOnlyTheEdges) {
    Device->SetRenderState(RenderState::FillMode, FILL_WIREFRAME);
    ClearTo(0xFF000000);
    // Edges through pixel centres, so each lands on one row or column.
    DrawScreenRect(20.5f, 20.5f, 99.5f, 79.5f, 0xFFFFFFFF);
    const Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(40, 30), 0xFF000000)); // inside
    EXPECT_TRUE(PixelNear(picture.At(60, 20), 0xFFFFFFFF)); // top edge
    EXPECT_TRUE(PixelNear(picture.At(20, 50), 0xFFFFFFFF)); // left edge
    // The outline is about 2*80 + 2*60 pixels less the shared corners; the upper bound leaves room
    // for the diagonal between the two triangles, which adds up to about 80, whereas a filled rect
    // would light 4800.
    const int lit = picture.Count(0xFFFFFFFF);
    EXPECT_GT(lit, 2 * 80 + 2 * 60 - 10);  // the outline ...
    EXPECT_LT(lit, 2 * 80 + 2 * 60 + 110); // ... and one diagonal, not the area

    Device->SetRenderState(RenderState::FillMode, FILL_SOLID);
    // The solid rect covers columns 20..99 and rows 20..79, so it includes every wireframe pixel
    // and the white count equals its area exactly.
    DrawScreenRect(20, 20, 100, 80, 0xFFFFFFFF);
    EXPECT_EQ(Read().Count(0xFFFFFFFF), 80 * 60);
}

TEST_F(GlDeviceTest, FlatShadingTakesTheFirstVertexColour) {
    const ScreenVertex triangle[3] = {{10, 10, 0.5f, 1, 0xFFFF0000, 0, 0},
                                      {110, 10, 0.5f, 1, 0xFF0000FF, 0, 0},
                                      {10, 90, 0.5f, 1, 0xFF0000FF, 0, 0}};
    Device->SetVertexShader(ScreenFvf);
    ClearTo(0xFF000000);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(ScreenVertex));
    // Under the default Gouraud shading, a point between the red and blue corners mixes both
    // colours.
    const uint32_t gouraud = Read().At(40, 30);
    EXPECT_GT(Red(gouraud), 40);
    EXPECT_GT(Blue(gouraud), 40);
    Device->SetRenderState(RenderState::ShadeMode, SHADE_FLAT);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(ScreenVertex));
    // Under flat shading the whole triangle takes the first vertex's red.
    EXPECT_TRUE(PixelNear(Read().At(40, 30), 0xFFFF0000));
}

} // namespace
} // namespace render_test
