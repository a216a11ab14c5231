// The OpenGL device as an object: creation, default states, getters, reset,
// several devices, resources that outlive their device, bad arguments, and
// state caching against the re-apply-everything switch.
#include "tests/render/gl_fixture.h"

#include "platform/gfx/gl/gl_debug.h"
#include "platform/gfx/recording/recording_device.h"

#include <cstring>

namespace render_test {
namespace {

using namespace gfx;

// This runs without the device fixture, so it chooses the offscreen video and the OpenGL backend
// itself before creating the Direct3D object.
TEST(GlDirect3DTest, ReportsTheDesktopModeAndRejectsOtherAdapters) {
    os::UseOffscreenVideo();
    SetBackend(Backend::OpenGL);
    auto d3d = Direct3DCreate(220);
    ASSERT_TRUE(d3d);
    DisplayMode mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, mode), Ok);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    // The desktop mode is reported as X8R8G8B8 with a non-zero size.
    EXPECT_EQ(mode.Format, Format::X8R8G8B8);
    // Only adapter 0 is accepted.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, mode), err::InvalidCall);
    PresentParameters params;
    DevicePtr device;
    // Default PresentParameters with no window are refused, and the output pointer stays empty.
    EXPECT_EQ(d3d->CreateDevice(0, DevType::Hal, nullptr, 0, params, device), err::InvalidCall);
    EXPECT_FALSE(device);
}

// Pairs a render state with the value it must hold on a fresh device.
struct StateCase {
    RenderState State;
    uint32_t Value;
};

TEST_F(GlDeviceTest, StartsWithDirect3DsDefaultStates) {
    const StateCase states[] = {{RenderState::ZEnable, ZB_TRUE},
                                {RenderState::ZWriteEnable, 1},
                                {RenderState::ZFunc, CMP_LESSEQUAL},
                                {RenderState::FillMode, FILL_SOLID},
                                {RenderState::ShadeMode, SHADE_GOURAUD},
                                {RenderState::CullMode, CULL_CCW},
                                {RenderState::AlphaBlendEnable, 0},
                                {RenderState::SrcBlend, BLEND_ONE},
                                {RenderState::DestBlend, BLEND_ZERO},
                                {RenderState::AlphaTestEnable, 0},
                                {RenderState::Lighting, 1},
                                {RenderState::Ambient, 0},
                                {RenderState::ColorVertex, 1},
                                {RenderState::NormalizeNormals, 0},
                                {RenderState::DiffuseMaterialSource, MCS_COLOR1},
                                {RenderState::SpecularMaterialSource, MCS_COLOR2},
                                {RenderState::AmbientMaterialSource, MCS_MATERIAL},
                                {RenderState::EmissiveMaterialSource, MCS_MATERIAL},
                                {RenderState::SpecularEnable, 0},
                                {RenderState::PointSize, FloatBits(1.0f)},
                                {RenderState::PointSizeMin, FloatBits(0.0f)},
                                {RenderState::PointSizeMax, FloatBits(64.0f)},
                                {RenderState::PointSpriteEnable, 0},
                                {RenderState::PointScaleEnable, 0},
                                {RenderState::PointScaleA, FloatBits(1.0f)},
                                {RenderState::PointScaleB, FloatBits(0.0f)},
                                {RenderState::PointScaleC, FloatBits(0.0f)}};
    for (const StateCase& s : states) {
        // No default in the table equals this starting value, so a getter that writes nothing
        // fails the comparison.
        uint32_t value = 0xDEADBEEF;
        ASSERT_EQ(Device->GetRenderState(s.State, value), Ok);
        EXPECT_EQ(value, s.Value) << "render state " << static_cast<uint32_t>(s.State);
    }
    const std::pair<TextureStageState, uint32_t> stage0[] = {
        {TextureStageState::ColorOp, TOP_MODULATE},   {TextureStageState::ColorArg1, TA_TEXTURE},
        {TextureStageState::ColorArg2, TA_CURRENT},   {TextureStageState::AlphaOp, TOP_SELECTARG1},
        {TextureStageState::AlphaArg1, TA_TEXTURE},   {TextureStageState::AlphaArg2, TA_CURRENT},
        {TextureStageState::TexCoordIndex, 0},        {TextureStageState::AddressU, TADDRESS_WRAP},
        {TextureStageState::AddressV, TADDRESS_WRAP}, {TextureStageState::MagFilter, TEXF_POINT},
        {TextureStageState::MinFilter, TEXF_POINT},   {TextureStageState::MipFilter, TEXF_NONE}};
    for (const auto& [type, expected] : stage0) {
        uint32_t value = 0;
        ASSERT_EQ(Device->GetTextureStageState(0, type, value), Ok);
        EXPECT_EQ(value, expected) << "stage state " << static_cast<uint32_t>(type);
    }
    uint32_t op = 0;
    // Stage 1 starts with ColorOp disabled, unlike stage 0.
    Device->GetTextureStageState(1, TextureStageState::ColorOp, op);
    EXPECT_EQ(op, TOP_DISABLE);
    Matrix world;
    // World starts as the identity, with 1 on the diagonal and 0 in the translation row.
    Device->GetTransform(TransformType::World, world);
    EXPECT_EQ(world.m[0][0], 1.0f);
    EXPECT_EQ(world.m[3][0], 0.0f);
    Material material;
    Device->GetMaterial(material);
    // The default material is all zero.
    EXPECT_EQ(material.Diffuse.r, 0.0f);
    bool enabled = true;
    EXPECT_EQ(Device->GetLightEnable(0, enabled), err::InvalidCall); // never set
    uint32_t fvf = 1;
    // No vertex format is set until SetVertexShader is called, so the getter reports 0.
    Device->GetVertexShader(fvf);
    EXPECT_EQ(fvf, 0u);
}

// Unit tests of drawing code run on the recording device; it must start where
// the device players run starts.
TEST_F(GlDeviceTest, StartsWithTheRecordingDevicesStates) {
    PresentParameters params;
    params.BackBufferWidth = Width;
    params.BackBufferHeight = Height;
    params.EnableAutoDepthStencil = true;
    params.AutoDepthStencilFormat = Format::D16Lockable;
    // The recording device is built at this test's size with a lockable 16-bit depth buffer, since
    // whether a depth buffer exists decides the ZEnable default, as the two-device test shows.
    auto recording = CreateRecordingDevice(params);
    ASSERT_TRUE(recording);
    // Every render state index below 256 is compared, unused ones included, so the two devices
    // must agree on those as well.
    for (uint32_t state = 0; state < 256; ++state) {
        uint32_t gl = 0, rec = 0;
        ASSERT_EQ(Device->GetRenderState(static_cast<RenderState>(state), gl), Ok);
        ASSERT_EQ(recording->GetRenderState(static_cast<RenderState>(state), rec), Ok);
        EXPECT_EQ(gl, rec) << "render state " << state;
    }
    // Eight stages times 32 state types are compared.
    for (uint32_t stage = 0; stage < 8; ++stage)
        for (uint32_t type = 0; type < 32; ++type) {
            uint32_t gl = 0, rec = 0;
            ASSERT_EQ(Device->GetTextureStageState(stage, static_cast<TextureStageState>(type), gl), Ok);
            ASSERT_EQ(recording->GetTextureStageState(stage, static_cast<TextureStageState>(type), rec), Ok);
            EXPECT_EQ(gl, rec) << "stage " << stage << " state " << type;
        }
    // Enabling light 2 without setting it makes each device create its default light, and the two
    // are then compared byte for byte.
    ASSERT_EQ(Device->LightEnable(2, true), Ok);
    ASSERT_EQ(recording->LightEnable(2, true), Ok);
    Light gl, rec;
    ASSERT_EQ(Device->GetLight(2, gl), Ok);
    ASSERT_EQ(recording->GetLight(2, rec), Ok);
    EXPECT_EQ(std::memcmp(&gl, &rec, sizeof gl), 0) << "the default light";
}

TEST_F(GlDeviceTest, KeepsWhatItIsGivenAndRejectsWhatItCannotTake) {
    // Only Range is set on this point light, to see that it round-trips.
    Light light;
    light.Type = LightType::Point;
    light.Range = 7;
    ASSERT_EQ(Device->SetLight(3, light), Ok);
    Light back;
    ASSERT_EQ(Device->GetLight(3, back), Ok);
    EXPECT_EQ(back.Range, 7.0f);
    // Enabling a light never set gives the default white directional light.
    ASSERT_EQ(Device->LightEnable(9, true), Ok);
    ASSERT_EQ(Device->GetLight(9, back), Ok);
    EXPECT_EQ(back.Type, LightType::Directional);
    EXPECT_EQ(back.Diffuse.r, 1.0f);
    bool enabled = false;
    ASSERT_EQ(Device->GetLightEnable(9, enabled), Ok);
    EXPECT_TRUE(enabled);

    // Type 7 is outside the light types and is refused.
    light.Type = static_cast<LightType>(7);
    EXPECT_EQ(Device->SetLight(0, light), err::InvalidCall);
    // Render state 100000, stage 8, transform 17 and texture stage 8 are out of range, and a
    // format with colour but no position is refused.
    EXPECT_EQ(Device->SetRenderState(static_cast<RenderState>(100000), 1), err::InvalidCall);
    EXPECT_EQ(Device->SetTextureStageState(8, TextureStageState::ColorOp, TOP_ADD), err::InvalidCall);
    EXPECT_EQ(Device->SetTransform(static_cast<TransformType>(17), MatrixIdentity()), err::InvalidCall);
    EXPECT_EQ(Device->SetVertexShader(FVF_DIFFUSE), err::InvalidCall); // no position
    EXPECT_EQ(Device->SetTexture(8, nullptr), err::InvalidCall);
    // Unknown render states are kept and otherwise ignored.
    EXPECT_EQ(Device->SetRenderState(static_cast<RenderState>(200), 5), Ok);
    uint32_t value = 0;
    Device->GetRenderState(static_cast<RenderState>(200), value);
    EXPECT_EQ(value, 5u);

    // A fresh fixture device has no vertex format (see the defaults test), so this draw fails
    // before any vertex is read.
    const ScreenVertex triangle[3] = {};
    EXPECT_EQ(Device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(ScreenVertex)),
              err::InvalidCall); // no vertex format yet

    // Scenes do not nest: a second BeginScene fails, and so does an EndScene with no scene open.
    EXPECT_EQ(Device->BeginScene(), Ok);
    EXPECT_EQ(Device->BeginScene(), err::InvalidCall);
    EXPECT_EQ(Device->EndScene(), Ok);
    EXPECT_EQ(Device->EndScene(), err::InvalidCall);
    // A marker is accepted and changes nothing that the test checks.
    Device->SetMarker("a marker no one reads");
    SurfacePtr surface;
    // Only back buffer 0 exists.
    EXPECT_EQ(Device->GetBackBuffer(1, surface), err::InvalidCall);
}

TEST_F(GlDeviceTest, PresentKeepsThePictureHeadless) {
    ClearTo(0xFF123456);
    // A headless Present leaves the back buffer as it was, so the clear colour reads back with a
    // tolerance of 0.
    ASSERT_EQ(Device->Present(), Ok);
    EXPECT_TRUE(PixelNear(Read().At(5, 5), 0xFF123456, 0));
    SurfacePtr back;
    Device->GetBackBuffer(0, back);
    EXPECT_EQ(back->GetDesc().Width, Width);
    EXPECT_EQ(back->GetDesc().Format, Format::X8R8G8B8);
    // The X8R8G8B8 back buffer has no alpha, so alpha reads as 0xFF.
    EXPECT_EQ(Alpha(Read().At(5, 5)), 0xFF);
}

TEST_F(GlDeviceTest, ResetResizesTheBuffersAndRestoresDefaultStates) {
    // These states are changed before Reset so that afterwards Lighting shows they went back to
    // their defaults.
    Device->SetRenderState(RenderState::Lighting, 0);
    Device->SetRenderState(RenderState::CullMode, CULL_NONE);
    gfx::PresentParameters params;
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 32;
    params.BackBufferFormat = Format::X8R8G8B8;
    params.Windowed = true;
    params.EnableAutoDepthStencil = true;
    params.AutoDepthStencilFormat = Format::D16Lockable;
    params.DeviceWindow = Window;
    // A Reset to 64 by 32 resizes the back buffer, the depth buffer and the viewport together.
    ASSERT_EQ(Device->Reset(params), Ok);
    uint32_t value = 0;
    Device->GetRenderState(RenderState::Lighting, value);
    EXPECT_EQ(value, 1u);
    Viewport viewport;
    Device->GetViewport(viewport);
    EXPECT_EQ(viewport.Width, 64u);
    EXPECT_EQ(viewport.Height, 32u);
    SurfacePtr depth;
    ASSERT_EQ(Device->GetDepthStencilSurface(depth), Ok);
    EXPECT_EQ(depth->GetDesc().Width, 64u);
    ClearTo(0xFF00FF00);
    Unlit();
    DrawScreenRect(0, 0, 10, 10, 0xFFFF0000);
    const Picture picture = Read();
    EXPECT_EQ(picture.Width, 64u);
    EXPECT_EQ(picture.Height, 32u);
    // The 10 by 10 rect lights 100 pixels and the green clear fills the other 64*32 - 100, so the
    // whole new buffer is drawn and read.
    EXPECT_EQ(picture.Count(0xFFFF0000), 100);
    EXPECT_EQ(picture.Count(0xFF00FF00), 64 * 32 - 100);
}

TEST_F(GlDeviceTest, ResourcesOutliveTheirDevice) {
    // Texel (x, y) holds x in green and y in blue, so texel (1, 0) reads 0xFF000100.
    TexturePtr texture = MakeTexture(4, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 8 | y; });
    TexturePtr target;
    ASSERT_EQ(Device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, Format::A8R8G8B8, Pool::Default, target),
              Ok);
    VertexBufferPtr vertices;
    ASSERT_EQ(Device->CreateVertexBuffer(64, 0, ScreenFvf, Pool::Managed, vertices), Ok);
    IndexBufferPtr indices;
    ASSERT_EQ(Device->CreateIndexBuffer(64, 0, Format::Index16, Pool::Managed, indices), Ok);
    // Surfaces and bindings are taken while the device is alive, so they stay held across its
    // release.
    SurfacePtr back, depth, level;
    Device->GetBackBuffer(0, back);
    Device->GetDepthStencilSurface(depth);
    texture->GetSurfaceLevel(0, level);
    Device->SetTexture(0, texture);
    Device->SetStreamSource(0, vertices, sizeof(ScreenVertex));

    // This releases the fixture's device and Direct3D object while the resources above are still
    // held.
    Device.reset();
    D3D.reset();

    // Memory copies still lock; what lived only in OpenGL fails cleanly.
    LockedRect locked;
    // The texture and buffers keep a memory copy, so they still lock and return their contents.
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Ok);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.Bits)[1], 0xFF000100u);
    EXPECT_EQ(texture->UnlockRect(0), Ok);
    uint8_t* data = nullptr;
    EXPECT_EQ(vertices->Lock(0, 0, data, 0), Ok);
    EXPECT_EQ(vertices->Unlock(), Ok);
    EXPECT_EQ(indices->Lock(0, 0, data, 0), Ok);
    EXPECT_EQ(indices->Unlock(), Ok);
    // The back buffer and depth surface have no memory copy, so locking them fails.
    EXPECT_EQ(back->LockRect(locked, nullptr, LOCK_READONLY), err::InvalidCall);
    EXPECT_EQ(depth->LockRect(locked, nullptr, LOCK_READONLY), err::InvalidCall);
    // The level's description is still available after its device is gone.
    EXPECT_EQ(level->GetDesc().Width, 4u);
    // Each resource is then released with its device already gone.
    texture.reset();
    target.reset();
    vertices.reset();
    indices.reset();
    back.reset();
    depth.reset();
    level.reset();
}

TEST_F(GlDeviceTest, TwoDevicesDrawIntoTheirOwnBackBuffers) {
    os::WindowHandle secondWindow =
        os::CreateWindow("second", os::WS_OVERLAPPEDWINDOW, 0, 0, 32, 32, nullptr);
    ASSERT_TRUE(secondWindow);
    PresentParameters params;
    params.BackBufferWidth = 32;
    params.BackBufferHeight = 32;
    // No automatic depth buffer is requested for the second device.
    params.Windowed = true;
    params.DeviceWindow = secondWindow;
    DevicePtr second;
    ASSERT_EQ(D3D->CreateDevice(0, DevType::Hal, secondWindow, 0, params, second), Ok);
    uint32_t z = 1;
    second->GetRenderState(RenderState::ZEnable, z);
    EXPECT_EQ(z, 0u); // no depth buffer, so no depth test

    // A texture of one device cannot be set on the other.
    TexturePtr foreign = MakeTexture(2, 2, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    EXPECT_EQ(second->SetTexture(0, foreign), err::InvalidCall);

    // The first device is cleared to red and the second to blue; the 8 by 8 green rect goes to the
    // first device only.
    ClearTo(0xFFFF0000);
    second->Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    DrawScreenRect(0, 0, 8, 8, 0xFF00FF00);
    SurfacePtr secondBack;
    second->GetBackBuffer(0, secondBack);
    const Picture secondPicture = ReadSurface(*secondBack);
    const Picture firstPicture = Read();
    // The second picture stays entirely blue, and the first has exactly the 64 green pixels over
    // red.
    EXPECT_EQ(secondPicture.Count(0xFF0000FF), 32 * 32);
    EXPECT_EQ(firstPicture.Count(0xFF00FF00), 64);
    EXPECT_EQ(firstPicture.Count(0xFFFF0000), int(Width * Height) - 64);
    second.reset();
    os::DestroyWindow(secondWindow);
    // The first device carries on after the second is gone.
    DrawScreenRect(8, 0, 16, 8, 0xFF00FF00);
    // Another 8 by 8 rect beside the first gives 64 + 64 = 128 green pixels.
    EXPECT_EQ(Read().Count(0xFF00FF00), 128);
}

class GlD16DeviceTest : public GlDeviceTest {
protected:
    // CreateDevice is called in place of the base SetUp, so the fixture device gets a plain D16
    // depth buffer.
    void SetUp() override { CreateDevice(Format::D16); }
};

TEST_F(GlD16DeviceTest, DepthOfFormatD16DoesNotLock) {
    ClearTo(0xFF000000);
    // The white rect writes depth 0.5 over pixels 0..9.
    DrawScreenRect(0, 0, 10, 10, 0xFFFFFFFF, 0.5f);
    SurfacePtr depth;
    ASSERT_EQ(Device->GetDepthStencilSurface(depth), Ok);
    EXPECT_EQ(depth->GetDesc().Format, Format::D16);
    LockedRect locked;
    EXPECT_EQ(depth->LockRect(locked, nullptr, LOCK_READONLY), err::InvalidCall);
    // The failed lock leaves Bits null.
    EXPECT_EQ(locked.Bits, nullptr);
    // Nor does a query read it.
    DepthQueryPtr query;
    ASSERT_EQ(Device->CreateDepthQuery(query), Ok);
    const DepthProbe probe{{5, 5}, 0.9f};
    // A probe at (5, 5) against depth 0.9 is refused for the same reason.
    EXPECT_EQ(query->Issue(&probe, 1), err::InvalidCall);
    // It still tests depth.
    DrawScreenRect(0, 0, 10, 10, 0xFFFF0000, 0.8f);
    // Red at depth 0.8 lies behind the stored 0.5 under the default LESSEQUAL test, so white
    // remains.
    EXPECT_TRUE(PixelNear(Read().At(5, 5), 0xFFFFFFFF));
}

// Draws a sequence that changes formats, textures, targets and states between
// draws, and returns the final picture.
Picture DrawStateSoup(Device& device, const TexturePtr& texture, const TexturePtr& target) {
    SurfacePtr back, depth, targetSurface;
    device.GetBackBuffer(0, back);
    device.GetDepthStencilSurface(depth);
    target->GetSurfaceLevel(0, targetSurface);
    // The first pass draws the gradient quad into the render-target texture with no depth buffer
    // bound.
    device.SetRenderTarget(targetSurface, nullptr);
    device.Clear(0, nullptr, CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    device.SetRenderState(RenderState::Lighting, 0);
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFF8000, 0, 0},
                                  {20, 0, 0.5f, 1, 0xFF00FF80, 1, 0},
                                  {0, 20, 0.5f, 1, 0xFF8000FF, 0, 1},
                                  {20, 20, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    device.SetVertexShader(ScreenFvf);
    device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));
    // Then it returns to the back buffer and its depth buffer, and clears both.
    device.SetRenderTarget(back, depth);
    device.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);

    // A perspective camera and a point light light the textured floor quads that follow.
    device.SetTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.2f, 4.0f / 3.0f, 1.0f, 50.0f));
    device.SetTransform(TransformType::View, MatrixLookAtLH({0, 2, -6}, {0, 0, 0}, {0, 1, 0}));
    device.SetRenderState(RenderState::Lighting, 1);
    device.SetRenderState(RenderState::Ambient, 0xFF202020);
    Light light;
    light.Type = LightType::Point;
    light.Diffuse = {1, 0.8f, 0.6f, 1};
    light.Position = {1, 2, -2};
    light.Range = 50;
    light.Attenuation0 = 1;
    device.SetLight(0, light);
    device.LightEnable(0, true);
    Material material;
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    device.SetMaterial(material);
    device.SetTexture(0, texture);
    // Texture coordinates run up to 3, so wrap and mirror addressing give different pictures.
    const LitVertex lit[4] = {{-2, 0, -2, 0, 1, 0, 0xFFFFFFFF, 0, 0},
                              {-2, 0, 2, 0, 1, 0, 0xFFFFFFFF, 0, 3},
                              {2, 0, -2, 0, 1, 0, 0xFFFF8080, 3, 0},
                              {2, 0, 2, 0, 1, 0, 0xFF80FF80, 3, 3}};
    device.SetVertexShader(LitFvf);
    // Each of the three draws changes world, cull mode, address mode and filter, so a device that
    // caches state must notice every change between draws.
    for (int i = 0; i < 3; ++i) {
        device.SetTransform(TransformType::World, MatrixTranslation(float(i) - 1.0f, float(i) * 0.5f, 0));
        device.SetRenderState(RenderState::CullMode, i == 1 ? CULL_CW : CULL_NONE);
        device.SetTextureStageState(0, TextureStageState::AddressU, i == 2 ? TADDRESS_MIRROR : TADDRESS_WRAP);
        device.SetTextureStageState(0, TextureStageState::MagFilter, i == 0 ? TEXF_LINEAR : TEXF_POINT);
        device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, lit, sizeof(LitVertex));
    }
    // ZERO/SRCCOLOR multiplies the frame by the overlay's colour, which here is the render-target
    // texture modulated with white, and depth testing is off.
    device.SetRenderState(RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(RenderState::SrcBlend, BLEND_ZERO);
    device.SetRenderState(RenderState::DestBlend, BLEND_SRCCOLOR);
    device.SetRenderState(RenderState::ZEnable, 0);
    device.SetTexture(0, target);
    const ScreenVertex overlay[4] = {{10, 10, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {90, 10, 0, 1, 0xFFFFFFFF, 1, 0},
                                     {10, 70, 0, 1, 0xFFFFFFFF, 0, 1},
                                     {90, 70, 0, 1, 0xFFFFFFFF, 1, 1}};
    device.SetVertexShader(ScreenFvf);
    device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, overlay, sizeof(ScreenVertex));
    device.SetRenderState(RenderState::AlphaBlendEnable, 0);
    // Points of size 5 with no texture reuse the first quad's corners.
    device.SetRenderState(RenderState::PointSize, FloatBits(5.0f));
    device.SetTexture(0, nullptr);
    device.DrawPrimitiveUP(PrimitiveType::PointList, 4, quad, sizeof(ScreenVertex));
    // Finally the lit quad is drawn again in wireframe with depth on; none of these states are
    // undone, so every run must start with a reset.
    device.SetRenderState(RenderState::FillMode, FILL_WIREFRAME);
    device.SetVertexShader(LitFvf);
    device.SetRenderState(RenderState::ZEnable, 1);
    device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, lit, sizeof(LitVertex));
    // The picture is read from the back buffer fetched at the start.
    return ReadSurface(*back);
}

TEST_F(GlDeviceTest, CachedStateDrawsWhatReapplyingEverythingDraws) {
    // The checkerboard texture makes differences in filtering and addressing visible.
    TexturePtr texture =
        MakeTexture(8, 8, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF406080u; });
    TexturePtr target;
    ASSERT_EQ(Device->CreateTexture(32, 32, 1, USAGE_RENDERTARGET, Format::X8R8G8B8, Pool::Default, target),
              Ok);
    // Each run starts from the default states.
    const auto reset = [&] {
        PresentParameters params;
        params.BackBufferWidth = Width;
        params.BackBufferHeight = Height;
        params.Windowed = true;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = Format::D16Lockable;
        params.DeviceWindow = Window;
        ASSERT_EQ(Device->Reset(params), Ok);
    };
    // The global switch is saved so the test leaves it as it found it.
    const bool before = gl::ApplyAllStates();
    // The first run uses cached state, the second re-applies every state before each draw.
    gl::SetApplyAllStates(false);
    reset();
    const Picture cached = DrawStateSoup(*Device, texture, target);
    gl::SetApplyAllStates(true);
    reset();
    const Picture reapplied = DrawStateSoup(*Device, texture, target);
    gl::SetApplyAllStates(before);
    // The pictures must match in size, then every pixel is compared exactly.
    ASSERT_EQ(cached.Pixels.size(), reapplied.Pixels.size());
    int differing = 0;
    for (size_t i = 0; i < cached.Pixels.size(); ++i) differing += cached.Pixels[i] != reapplied.Pixels[i];
    EXPECT_EQ(differing, 0);
    // Exact black (tolerance 0) must remain in some places but not everywhere, so the two pictures
    // are not both empty.
    EXPECT_GT(cached.Count(0xFF000000, 0), 100);                 // background left
    EXPECT_LT(cached.Count(0xFF000000, 0), int(Width * Height)); // and something drawn
}

} // namespace
} // namespace render_test
