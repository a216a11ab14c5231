// Textures on the OpenGL device: stage 0 operations, addressing, filtering,
// locking, formats and render-target textures.
#include "tests/render/gl_fixture.h"

namespace render_test {
namespace {

using namespace gfx;

constexpr uint32_t Background = 0xFF000000;

class GlTextureTest : public GlDeviceTest {
protected:
    // Sets the colour operation and both arguments of stage 0; the alpha operation is left as it
    // was.
    void SetStage(uint32_t colorOp, uint32_t arg1, uint32_t arg2) {
        Device->SetTextureStageState(0, TextureStageState::ColorOp, colorOp);
        Device->SetTextureStageState(0, TextureStageState::ColorArg1, arg1);
        Device->SetTextureStageState(0, TextureStageState::ColorArg2, arg2);
    }
};

// Per channel a x b / 255 times scale, truncated and capped at 255, with alpha forced opaque.
// Texel and Vertex: red 0x80 x 0x60 / 255 = 48, green 0xC0 x 0x90 / 255 = 108, blue 0x40; at 4x
// green 433 and blue 256 both cap at 255.
uint32_t Modulate(uint32_t a, uint32_t b, int scale = 1) {
    const auto ch = [&](int shift) {
        const int v = scale * int((a >> shift) & 0xFF) * int((b >> shift) & 0xFF) / 255;
        return uint32_t(std::min(v, 255)) << shift;
    };
    return 0xFF000000 | ch(16) | ch(8) | ch(0);
}

// Saturated per-channel sum: Texel plus Vertex gives red 0xE0, and green and blue cap at 0xFF.
uint32_t Add(uint32_t a, uint32_t b) {
    const auto ch = [&](int shift) {
        return uint32_t(std::min(int((a >> shift) & 0xFF) + int((b >> shift) & 0xFF), 255)) << shift;
    };
    return 0xFF000000 | ch(16) | ch(8) | ch(0);
}

struct StageCase {
    const char* Name;
    bool Textured;
    uint32_t Op, Arg1, Arg2;
    uint32_t Expected;
};

void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.Name;
}

constexpr uint32_t Texel = 0xFF80C040;
constexpr uint32_t Vertex = 0xFF6090FF;
constexpr uint32_t Factor = 0xFF204060;

class GlStageTest : public GlTextureTest, public ::testing::WithParamInterface<StageCase> {};

// The rectangle fills the screen; tolerance 3 covers rounding the device may do differently from
// Modulate's truncation.
TEST_P(GlStageTest, ColorOperationCombinesItsArguments) {
    const StageCase c = GetParam();
    if (c.Textured) Device->SetTexture(0, MakeTexture(4, 4, [](uint32_t, uint32_t) { return Texel; }));
    Device->SetRenderState(RenderState::TextureFactor, Factor);
    SetStage(c.Op, c.Arg1, c.Arg2);
    ClearTo(Background);
    DrawScreenRect(0, 0, Width, Height, Vertex);
    EXPECT_TRUE(PixelNear(Read().At(50, 50), c.Expected, 3)) << c.Name;
}

// EmptyTexture and Disable both expect the vertex colour untouched.
INSTANTIATE_TEST_SUITE_P(
    Operations, GlStageTest,
    ::testing::Values(
        StageCase{"Modulate", true, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, Modulate(Texel, Vertex)},
        StageCase{"EmptyTexture", false, TOP_MODULATE, TA_TEXTURE, TA_CURRENT, Vertex},
        StageCase{"SelectTexture", true, TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT, Texel},
        StageCase{"SelectDiffuse", true, TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, Vertex},
        StageCase{"Modulate2x", true, TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, Modulate(Texel, Vertex, 2)},
        StageCase{"Modulate4x", true, TOP_MODULATE4X, TA_TEXTURE, TA_DIFFUSE, Modulate(Texel, Vertex, 4)},
        StageCase{"Add", true, TOP_ADD, TA_TEXTURE, TA_DIFFUSE, Add(Texel, Vertex)},
        StageCase{"Factor", true, TOP_MODULATE, TA_TFACTOR, TA_TEXTURE, Modulate(Factor, Texel)},
        StageCase{"Disable", true, TOP_DISABLE, TA_TEXTURE, TA_CURRENT, Vertex}),
    [](const ::testing::TestParamInfo<StageCase>& test) { return std::string(test.param.Name); });

TEST_F(GlTextureTest, AlphaOperationFeedsBlending) {
    // Texture alpha 0x80 blended half over black; with the alpha taken from
    // the vertex (opaque) instead the texel shows whole.
    Device->SetTexture(0, MakeTexture(2, 2, [](uint32_t, uint32_t) { return 0x80FF8000u; }));
    Device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    Device->SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    Device->SetRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
    SetStage(TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
    ClearTo(Background);
    DrawScreenRect(0, 0, 64, Height, 0xFFFFFFFF);
    Device->SetTextureStageState(0, TextureStageState::AlphaOp, TOP_SELECTARG2);
    DrawScreenRect(64, 0, Width, Height, 0xFFFFFFFF);
    const Picture picture = Read();
    // Alpha 0x80 is about half: 0xFF x 0.5 = 0x80 red and 0x80 x 0.5 = 0x40 green over black.
    EXPECT_TRUE(PixelNear(picture.At(30, 30), 0xFF804000, 3));
    EXPECT_TRUE(PixelNear(picture.At(100, 30), 0xFFFF8000, 3));
}

// A 2x1 texture, red then blue, drawn with u from -1 to 2 over 96 pixels:
// each texel spans 16 pixels.
struct AddressCase {
    uint32_t Mode;
    // Expected colour at the middle of each 16-pixel segment; segments 0 and 1 have u in [-1, 0),
    // 2 and 3 in [0, 1), 4 and 5 in [1, 2).
    uint32_t Expected[6];
};

// Serves both for printing and for the generated test names; a mode not listed prints as Other.
const char* AddressName(uint32_t mode) {
    switch (mode) {
    case TADDRESS_WRAP:
        return "Wrap";
    case TADDRESS_MIRROR:
        return "Mirror";
    case TADDRESS_CLAMP:
        return "Clamp";
    case TADDRESS_BORDER:
        return "Border";
    default:
        return "Other";
    }
}

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << AddressName(c.Mode);
}

class GlAddressTest : public GlTextureTest, public ::testing::WithParamInterface<AddressCase> {};

// Shared by the texture and the expected tables, so a texel colour and its expectation cannot
// drift apart.
constexpr uint32_t R = 0xFFFF0000, B = 0xFF0000FF, G = 0xFF00FF00;

TEST_P(GlAddressTest, AddressModeDecidesWhatLiesOutsideZeroToOne) {
    const AddressCase c = GetParam();
    Device->SetTexture(0, MakeTexture(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? R : B; }));
    SetStage(TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
    Device->SetTextureStageState(0, TextureStageState::AddressU, c.Mode);
    Device->SetTextureStageState(0, TextureStageState::AddressV, c.Mode);
    Device->SetTextureStageState(0, TextureStageState::BorderColor, G);
    ClearTo(Background);
    // 96 pixels for u from -1 to 2 is 32 per unit and 16 per texel; v stays 0.5 inside the single
    // row.
    DrawScreenRect(16, 10, 112, 20, 0xFFFFFFFF, 0.5f, -1.0f, 0.5f, 2.0f, 0.5f);
    const Picture picture = Read();
    // Pixel 24 + 16k is the centre of segment k, away from the texel edges.
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(PixelNear(picture.At(uint32_t(24 + 16 * k), 15), c.Expected[k])) << "segment " << k;
}

// Mirror reflects [-1, 0) into blue then red; Border shows the green border colour outside [0, 1].
INSTANTIATE_TEST_SUITE_P(Modes, GlAddressTest,
                         ::testing::Values(AddressCase{TADDRESS_WRAP, {R, B, R, B, R, B}},
                                           AddressCase{TADDRESS_MIRROR, {B, R, R, B, B, R}},
                                           AddressCase{TADDRESS_CLAMP, {R, R, R, B, B, B}},
                                           AddressCase{TADDRESS_BORDER, {G, G, R, B, G, G}}),
                         [](const ::testing::TestParamInfo<AddressCase>& test) {
                             return std::string(AddressName(test.param.Mode));
                         });

TEST_F(GlTextureTest, LinearFilterBlendsNeighboursAndPointDoesNot) {
    Device->SetTexture(
        0, MakeTexture(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; }));
    SetStage(TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
    Device->SetTextureStageState(0, TextureStageState::AddressU, TADDRESS_CLAMP);
    ClearTo(Background);
    // Over 64 pixels pixel 31 samples u = 31.5 / 64, just under half, so point filtering gives
    // black there and white at 32.
    DrawScreenRect(0, 0, 64, 10, 0xFFFFFFFF); // point (the default)
    Device->SetTextureStageState(0, TextureStageState::MagFilter, TEXF_LINEAR);
    Device->SetTextureStageState(0, TextureStageState::MinFilter, TEXF_LINEAR);
    DrawScreenRect(0, 20, 64, 30, 0xFFFFFFFF);
    const Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(31, 5), 0xFF000000));
    EXPECT_TRUE(PixelNear(picture.At(32, 5), 0xFFFFFFFF));
    // Linear at pixel 32: texel coordinate 2u - 0.5 = 0.52 mixes the two texels almost equally; at
    // pixel 2 it is below 0 and the clamp keeps pure black.
    EXPECT_TRUE(PixelNear(picture.At(32, 25), 0xFF808080, 6));
    EXPECT_TRUE(PixelNear(picture.At(2, 25), 0xFF000000));
}

TEST_F(GlTextureTest, LockReturnsWhatWasWrittenAndOpaqueFormatsReadAlphaOne) {
    TexturePtr texture = MakeTexture(
        8, 4, [](uint32_t x, uint32_t y) { return 0x40000000u | x << 16 | y; }, Format::X8R8G8B8);
    ASSERT_TRUE(texture);
    LockedRect locked;
    const Rect area{2, 1, 6, 3};
    // The lock's Bits point at (2, 1), so row one is y = 2 and element 1 is x = 3, written as
    // 0x40030002 but read back with alpha 0xFF.
    ASSERT_EQ(texture->LockRect(0, locked, &area, LOCK_READONLY), Ok);
    const auto* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.Bits) + locked.Pitch);
    EXPECT_EQ(row[1], 0xFF000000u | 3u << 16 | 2u);                        // (3, 2)
    EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), err::InvalidCall); // already locked
    EXPECT_EQ(texture->UnlockRect(0), Ok);
    EXPECT_EQ(texture->UnlockRect(0), err::InvalidCall);
    const Rect outside{6, 0, 9, 2};
    // Right edge 9 passes the width of 8.
    EXPECT_EQ(texture->LockRect(0, locked, &outside, 0), err::InvalidCall);

    // An opaque format samples with alpha 1 whatever was written.
    Device->SetTexture(0, texture);
    Device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    Device->SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    Device->SetRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
    SetStage(TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
    // Texel (5, 2) holds 0x050002; if its written alpha 0x40 were used, the blue clear would show
    // through.
    ClearTo(0xFF0000FF);
    DrawScreenRect(0, 0, 8, 4, 0xFFFFFFFF);
    EXPECT_TRUE(PixelNear(Read().At(5, 2), 0xFF050002));
}

TEST_F(GlTextureTest, MipChainLevelsHalveDownToOnePixel) {
    TexturePtr texture;
    // Zero levels asks for the full chain: 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, seven levels.
    ASSERT_EQ(Device->CreateTexture(64, 16, 0, 0, Format::A8R8G8B8, Pool::Managed, texture), Ok);
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    SurfaceDesc desc;
    ASSERT_EQ(texture->GetLevelDesc(6, desc), Ok);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    ASSERT_EQ(texture->GetLevelDesc(2, desc), Ok);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 4u);
    // Level 7 is one past the last, so queries on it fail.
    EXPECT_EQ(texture->GetLevelDesc(7, desc), err::InvalidCall);
    SurfacePtr level;
    EXPECT_EQ(texture->GetSurfaceLevel(7, level), err::InvalidCall);
    ASSERT_EQ(texture->GetSurfaceLevel(2, level), Ok);
    EXPECT_EQ(level->GetDesc().Width, 16u);

    TexturePtr three;
    ASSERT_EQ(Device->CreateTexture(64, 64, 3, 0, Format::A8R8G8B8, Pool::Managed, three), Ok);
    // An explicit count of 3 is kept as given.
    EXPECT_EQ(three->GetLevelCount(), 3u);
}

TEST_F(GlTextureTest, CreationRejectsImpossibleSizesAndFormats) {
    TexturePtr texture;
    // Zero width is rejected; an oversized texture may fail either as an invalid call or for lack
    // of memory, and in both cases the pointer stays empty.
    EXPECT_EQ(Device->CreateTexture(0, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, texture), err::InvalidCall);
    const Result huge = Device->CreateTexture(1u << 20, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture);
    EXPECT_TRUE(huge == err::InvalidCall || huge == err::OutOfVideoMemory);
    EXPECT_FALSE(texture);
    EXPECT_EQ(Device->CreateTexture(16, 16, 1, 0, Format::D16, Pool::Managed, texture), err::InvalidCall);
    // 4 x 4 halves to 2 x 2 and 1 x 1, three levels, so asking for four fails.
    EXPECT_EQ(Device->CreateTexture(4, 4, 4, 0, Format::A8R8G8B8, Pool::Managed, texture), err::InvalidCall)
        << "4 x 4 has three levels, as on the recording device";
    for (Format f : {Format::R5G6B5, Format::X1R5G5B5, Format::A1R5G5B5, Format::A4R4G4B4})
        EXPECT_EQ(Device->CreateTexture(16, 16, 1, 0, f, Pool::Managed, texture), Ok);
}

TEST_F(GlTextureTest, RenderTargetTextureIsDrawnIntoAndSampledTheRightWayUp) {
    TexturePtr target;
    // Pool::Default with USAGE_RENDERTARGET makes level 0 usable as a colour target.
    ASSERT_EQ(Device->CreateTexture(128, 128, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, target),
              Ok);
    SurfacePtr targetSurface, backBuffer, depth;
    ASSERT_EQ(target->GetSurfaceLevel(0, targetSurface), Ok);
    Device->GetBackBuffer(0, backBuffer);
    Device->GetDepthStencilSurface(depth);

    // The depth buffer is smaller than the target, so the pass goes without.
    EXPECT_EQ(Device->SetRenderTarget(targetSurface, depth), err::InvalidCall);
    ASSERT_EQ(Device->SetRenderTarget(targetSurface, nullptr), Ok);
    SurfacePtr current;
    Device->GetRenderTarget(current);
    EXPECT_EQ(current, targetSurface);
    Viewport viewport;
    Device->GetViewport(viewport);
    // Setting a target resets the viewport to its size.
    EXPECT_EQ(viewport.Width, 128u);
    EXPECT_EQ(viewport.Height, 128u);
    // Top half red, bottom-left quarter green, bottom-right blue.
    Device->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    DrawScreenRect(0, 0, 128, 64, 0xFFFF0000);
    DrawScreenRect(0, 64, 64, 128, 0xFF00FF00);
    // Reading the target surface directly checks the drawing before any sampling.
    const Picture drawn = ReadSurface(*targetSurface);
    ASSERT_EQ(drawn.Width, 128u);
    EXPECT_TRUE(PixelNear(drawn.At(10, 10), 0xFFFF0000));
    EXPECT_TRUE(PixelNear(drawn.At(10, 100), 0xFF00FF00));
    EXPECT_TRUE(PixelNear(drawn.At(100, 100), 0xFF0000FF));

    // Back to the back buffer, the target stretched over the whole viewport.
    ASSERT_EQ(Device->SetRenderTarget(backBuffer, depth), Ok);
    Device->GetViewport(viewport);
    EXPECT_EQ(viewport.Width, Width);
    Device->SetTexture(0, target);
    SetStage(TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
    ClearTo(Background);
    DrawScreenRect(0, 0, Width, Height, 0xFFFFFFFF);
    const Picture picture = Read();
    // Red at the top of the screen shows the target is sampled without a vertical flip.
    EXPECT_TRUE(PixelNear(picture.At(Width / 2, Height / 4), 0xFFFF0000));
    EXPECT_TRUE(PixelNear(picture.At(Width / 4, Height * 3 / 4), 0xFF00FF00));
    EXPECT_TRUE(PixelNear(picture.At(Width * 3 / 4, Height * 3 / 4), 0xFF0000FF));

    // Only level 0 of a render-target texture is a target; plain textures never.
    TexturePtr plain = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0u; });
    SurfacePtr plainSurface;
    plain->GetSurfaceLevel(0, plainSurface);
    // Level 0 of a texture made without the render-target usage is rejected as a target.
    EXPECT_EQ(Device->SetRenderTarget(plainSurface, nullptr), err::InvalidCall);
}

TEST_F(GlTextureTest, RenderTargetWithoutDepthIgnoresDepthAndKeepsColourTarget) {
    SurfacePtr backBuffer;
    Device->GetBackBuffer(0, backBuffer);
    ClearTo(Background);
    // The red rectangle at depth 0.2 is drawn while the depth buffer is still set.
    DrawScreenRect(0, 0, 64, 64, 0xFFFF0000, 0.2f);
    // nullptr target keeps the colour target; nullptr depth turns depth off.
    ASSERT_EQ(Device->SetRenderTarget(nullptr, nullptr), Ok);
    SurfacePtr current, depth;
    Device->GetRenderTarget(current);
    EXPECT_EQ(current, backBuffer);
    EXPECT_EQ(Device->GetDepthStencilSurface(depth), err::NotFound);
    EXPECT_FALSE(depth);
    // Green at depth 0.9 lands over the nearer red, which only holds with depth testing gone.
    DrawScreenRect(0, 0, 64, 64, 0xFF00FF00, 0.9f);
    EXPECT_TRUE(PixelNear(Read().At(30, 30), 0xFF00FF00));
    // Clearing depth with no depth surface is an invalid call.
    EXPECT_EQ(Device->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), err::InvalidCall);
}

} // namespace
} // namespace render_test
