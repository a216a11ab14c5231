// The benchmark frame of the OpenGL device, shared by gl_device_bench (the
// device alone) and gl_plain_bench (the device beside plain OpenGL).
//
// One frame at 1024x768: 16 textured terrain tiles of 32x32 cells drawn from
// vertex and index buffers (indexed triangle lists of the engine's vertex,
// 0x152), 1000 alpha-blended quads (2000 triangles) drawn from memory one quad
// a call as the engine's quads are, and a 128x128 render-target pass that is
// then multiplied over the frame (blend ZERO / SRCCOLOR). Every frame ends by
// reading one pixel back, so the time counts the rasteriser's work too.
//
// SceneData is plain memory (positions, colours, texels, matrices), so the
// plain-OpenGL program draws exactly the same geometry.
#pragma once

#include "platform/gfx/d3dx.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace bench_scene {

// The frame's size, used for both the back buffer and the projection's aspect ratio (1024/768,
// about 1.33).
constexpr uint32_t FrameWidth = 1024;
constexpr uint32_t FrameHeight = 768;
constexpr int TileCount = 16;
constexpr int Cells = 32;
// A tile of 32 by 32 cells has 33 by 33 = 1089 vertices and 32 * 32 * 2 = 2048 triangles, two per
// cell; 1089 vertices stay within the 16-bit indices.
constexpr int TileVertexCount = (Cells + 1) * (Cells + 1);
constexpr int TileTriangleCount = Cells * Cells * 2;
constexpr int QuadCount = 1000;
constexpr int TargetSize = 128;
constexpr int TextureSize = 64;

// Nine four-byte fields: a position, a normal, a colour as 0xAARRGGBB and texture coordinates.
struct EngineVertex {
    float X, Y, Z;
    float NX, NY, NZ;
    uint32_t Diffuse;
    float U, V;
};
// The memcpy into vertex buffers and every stride passed to the device use sizeof(EngineVertex),
// so a change to the field layout changes both.
static_assert(sizeof(EngineVertex) == 36);

using Quad = std::array<EngineVertex, 4>; // a triangle strip

// A single index list serves all 16 tiles, because every tile has the same grid; the four terrain
// textures are shared as texture t % 4.
struct SceneData {
    std::vector<EngineVertex> Tiles[TileCount];
    std::vector<uint16_t> TileIndices;
    std::vector<Quad> Quads;           // blended, in world space
    std::vector<Quad> TargetQuads;     // drawn into the render target, in clip space
    Quad Overlay;                      // the whole screen, in clip space
    std::vector<uint32_t> Textures[4]; // terrain, 0xAARRGGBB
    std::vector<uint32_t> QuadTexture;
    gfx::Matrix View, Projection;
};

// The corners come in strip order (x0,y0), (x0,y1), (x1,y0), (x1,y1), so two triangles cover the
// rectangle. V is 1 at y0 and 0 at y1, so the texture's first row lies at the top in clip space.
inline Quad ClipQuad(float x0, float y0, float x1, float y1, uint32_t color) {
    return Quad{
        EngineVertex{x0, y0, 0.5f, 0, 0, -1, color, 0, 1}, EngineVertex{x0, y1, 0.5f, 0, 0, -1, color, 0, 0},
        EngineVertex{x1, y0, 0.5f, 0, 0, -1, color, 1, 1}, EngineVertex{x1, y1, 0.5f, 0, 0, -1, color, 1, 0}};
}

// The generator has a fixed seed, so every run, and both programs sharing this header, get the
// same quads.
inline SceneData MakeScene() {
    SceneData s;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // A 4x4 field of tiles, each 16 units square, gently rolling.
    for (int t = 0; t < TileCount; ++t) {
        // Each tile spans 32 cells of 0.5 units, that is 16 units, so the tiles meet edge to edge
        // over -32..32. For example, t = 5 gives ox = oz = -16. Vertices on a shared edge are
        // repeated, one copy per tile.
        const float ox = float(t % 4) * 16.0f - 32.0f, oz = float(t / 4) * 16.0f - 32.0f;
        for (int j = 0; j <= Cells; ++j)
            for (int i = 0; i <= Cells; ++i) {
                const float x = ox + float(i) * 0.5f, z = oz + float(j) * 0.5f;
                const float y = 0.6f * std::sin(x * 0.3f) * std::cos(z * 0.25f);
                // The grey level (i + j) % 56 + 200 runs from 200 to 255 and is copied into R, G
                // and B. For example, i + j = 60 gives 204, which is 0xFFCCCCCC. U and V run from
                // 0 to 8 across a tile, so each texture repeats 8 times.
                const uint32_t shade = 0xFF000000u | uint32_t(200 + (i + j) % 56) * 0x010101u;
                s.Tiles[t].push_back({x, y, z, 0, 1, 0, shade, float(i) * 0.25f, float(j) * 0.25f});
            }
    }
    for (int j = 0; j < Cells; ++j)
        for (int i = 0; i < Cells; ++i) {
            // Per cell, a is the corner at row j and column i, b is the next column, c is the next
            // row and d is diagonal. Cell (0,0) gives a=0, b=1, c=33, d=34, and triangles (0,33,1)
            // and (1,33,34).
            const uint16_t a = uint16_t(j * (Cells + 1) + i), b = uint16_t(a + 1),
                           c = uint16_t(a + Cells + 1), d = uint16_t(c + 1);
            for (uint16_t index : {a, c, b, b, c, d}) s.TileIndices.push_back(index);
        }
    for (int q = 0; q < QuadCount; ++q) {
        // The centres lie in x, z in [-30,30) and y in [0.5,6.5), with half-size r in [0.3,0.9).
        // Reordering these unit() calls changes every quad that follows.
        const float x = unit(random) * 60.0f - 30.0f, y = 0.5f + unit(random) * 6.0f,
                    z = unit(random) * 60.0f - 30.0f;
        const float r = 0.3f + unit(random) * 0.6f;
        // Alpha runs from 64 to 223, above a fixed warm colour.
        const uint32_t color = (uint32_t(64 + unit(random) * 160) << 24) | 0x00FFE0C0u;
        s.Quads.push_back(Quad{EngineVertex{x - r, y - r, z, 0, 0, -1, color, 0, 1},
                               EngineVertex{x - r, y + r, z, 0, 0, -1, color, 0, 0},
                               EngineVertex{x + r, y - r, z, 0, 0, -1, color, 1, 1},
                               EngineVertex{x + r, y + r, z, 0, 0, -1, color, 1, 0}});
    }
    for (int q = 0; q < 4; ++q) {
        // Quads 0.4 wide, 0.45 apart: q = 0 covers x from -0.9 to -0.5 and q = 3 covers 0.45 to
        // 0.85. The colour steps from 0xFF808080 to 0xFFE0E0E0 and never carries into alpha.
        const float x = -0.9f + 0.45f * float(q);
        s.TargetQuads.push_back(ClipQuad(x, -0.6f, x + 0.4f, 0.6f, 0xFF808080u + uint32_t(q) * 0x202020u));
    }
    s.Overlay = ClipQuad(-1, -1, 1, 1, 0xFFFFFFFF);
    for (int t = 0; t < 4; ++t)
        for (int y = 0; y < TextureSize; ++y)
            for (int x = 0; x < TextureSize; ++x) {
                // The x ^ y pattern is scaled by t + 3 and kept to a byte. Red is v, green is 255
                // - v, and blue is t * 60.
                const uint32_t v = uint32_t((x ^ y) * (t + 3)) & 0xFF;
                s.Textures[t].push_back(0xFF000000u | v << 16 | (255 - v) << 8 | uint32_t(t * 60));
            }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // This gives a round spot with white colour and alpha falling with distance from the
            // centre. Texel (7,7) has d ≈ 0.088, so alpha is 232. The corner has d ≈ 1.33, which
            // is clamped to alpha 0.
            const float d = std::hypot(float(x) - 7.5f, float(y) - 7.5f) / 8.0f;
            const uint32_t a = uint32_t(std::max(0.0f, 1.0f - d) * 255.0f);
            s.QuadTexture.push_back(a << 24 | 0x00FFFFFFu);
        }
    // A left-handed camera at (0,18,-40) looking at the origin, with a 0.9 radian field of view
    // and a depth range of 1 to 200.
    s.View = gfx::MatrixLookAtLH({0.0f, 18.0f, -40.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    s.Projection = gfx::MatrixPerspectiveFovLH(0.9f, float(FrameWidth) / float(FrameHeight), 1.0f, 200.0f);
    return s;
}

// The scene's resources on a device, made once.
struct DeviceScene {
    // There is one vertex buffer per tile and one shared index buffer. BackBuffer and Depth are
    // kept so the frame can return to them after the render-target pass.
    gfx::VertexBufferPtr Tiles[TileCount];
    gfx::IndexBufferPtr Indices;
    gfx::TexturePtr Textures[4];
    gfx::TexturePtr QuadTexture;
    gfx::TexturePtr Target;
    gfx::SurfacePtr TargetSurface, BackBuffer, Depth;
};

inline gfx::TexturePtr UploadTexture(gfx::Device& device, int size, const std::vector<uint32_t>& pixels) {
    gfx::TexturePtr texture;
    device.CreateTexture(uint32_t(size), uint32_t(size), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                         texture);
    gfx::LockedRect locked;
    texture->LockRect(0, locked, nullptr, 0);
    // The copy goes row by row because the locked pitch can be wider than size * 4. pixels must
    // hold size * size values.
    for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.Bits) + y * locked.Pitch, pixels.data() + y * size,
                    size_t(size) * 4);
    texture->UnlockRect(0);
    return texture;
}

inline DeviceScene MakeDeviceScene(gfx::Device& device, const SceneData& s) {
    DeviceScene d;
    uint8_t* data = nullptr;
    for (int t = 0; t < TileCount; ++t) {
        // 1089 vertices * 36 bytes = 39204 bytes per tile.
        const uint32_t bytes = uint32_t(s.Tiles[t].size() * sizeof(EngineVertex));
        device.CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, gfx::FVF_ENGINE_VERTEX, gfx::Pool::Managed,
                                  d.Tiles[t]);
        d.Tiles[t]->Lock(0, 0, data, 0);
        std::memcpy(data, s.Tiles[t].data(), bytes);
        d.Tiles[t]->Unlock();
    }
    // 32 * 32 cells * 6 indices * 2 bytes = 12288 bytes.
    const uint32_t indexBytes = uint32_t(s.TileIndices.size() * 2);
    device.CreateIndexBuffer(indexBytes, gfx::USAGE_WRITEONLY, gfx::Format::Index16, gfx::Pool::Managed,
                             d.Indices);
    d.Indices->Lock(0, 0, data, 0);
    std::memcpy(data, s.TileIndices.data(), indexBytes);
    d.Indices->Unlock();
    for (int t = 0; t < 4; ++t) d.Textures[t] = UploadTexture(device, TextureSize, s.Textures[t]);
    d.QuadTexture = UploadTexture(device, 16, s.QuadTexture);
    // The target has no alpha channel; only its colour is used, multiplied over the frame.
    device.CreateTexture(TargetSize, TargetSize, 1, gfx::USAGE_RENDERTARGET, gfx::Format::X8R8G8B8,
                         gfx::Pool::Default, d.Target);
    d.Target->GetSurfaceLevel(0, d.TargetSurface);
    device.GetBackBuffer(0, d.BackBuffer);
    device.GetDepthStencilSurface(d.Depth);
    return d;
}

// One frame through the device, the way the engine draws: states set before
// each part, whether or not they changed.
inline void DrawDeviceFrame(gfx::Device& device, const SceneData& s, const DeviceScene& d) {
    using namespace gfx;
    const Matrix identity = MatrixIdentity();
    device.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF6080A0, 1.0f, 0);
    device.BeginScene();

    // The tiles' vertices are already in world space, so World stays identity, which the target
    // pass relies on too.
    device.SetTransform(TransformType::World, identity);
    device.SetTransform(TransformType::View, s.View);
    device.SetTransform(TransformType::Projection, s.Projection);
    device.SetRenderState(RenderState::Lighting, 0);
    device.SetRenderState(RenderState::CullMode, CULL_NONE);
    device.SetRenderState(RenderState::ZEnable, ZB_TRUE);
    device.SetRenderState(RenderState::ZWriteEnable, 1);
    device.SetRenderState(RenderState::AlphaBlendEnable, 0);
    device.SetTextureStageState(0, TextureStageState::ColorOp, TOP_MODULATE);
    device.SetTextureStageState(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
    device.SetTextureStageState(0, TextureStageState::AddressU, TADDRESS_MIRROR);
    device.SetTextureStageState(0, TextureStageState::AddressV, TADDRESS_MIRROR);
    device.SetVertexShader(FVF_ENGINE_VERTEX);
    device.SetIndices(d.Indices, 0);
    for (int t = 0; t < TileCount; ++t) {
        device.SetStreamSource(0, d.Tiles[t], sizeof(EngineVertex));
        device.SetTexture(0, d.Textures[t % 4]);
        device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, TileVertexCount, 0, TileTriangleCount);
    }
    // The index buffer is unbound before the quads, which draw from memory.
    device.SetIndices(nullptr, 0);

    // Quads blend by source alpha without writing depth, so they still test against the terrain
    // but never hide one another. Vertex alpha is multiplied into the texture's alpha.
    device.SetRenderState(RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    device.SetRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
    device.SetRenderState(RenderState::ZWriteEnable, 0);
    device.SetTextureStageState(0, TextureStageState::AlphaOp, TOP_MODULATE);
    device.SetTextureStageState(0, TextureStageState::AlphaArg2, TA_CURRENT);
    device.SetTextureStageState(0, TextureStageState::AddressU, TADDRESS_CLAMP);
    device.SetTextureStageState(0, TextureStageState::AddressV, TADDRESS_CLAMP);
    device.SetStreamSource(0, nullptr, 0);
    // The texture is set before every quad, as the engine does, even though it never changes.
    for (const Quad& q : s.Quads) {
        device.SetTexture(0, d.QuadTexture);
        device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q.data(), sizeof(EngineVertex));
    }

    // The target pass has no depth surface. Identity View and Projection pass the clip-space quads
    // through unchanged; with the texture off, they show their vertex colour over a white clear.
    device.SetRenderTarget(d.TargetSurface, nullptr);
    device.Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    device.SetTransform(TransformType::View, identity);
    device.SetTransform(TransformType::Projection, identity);
    device.SetRenderState(RenderState::AlphaBlendEnable, 0);
    device.SetTexture(0, nullptr);
    for (const Quad& q : s.TargetQuads)
        device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q.data(), sizeof(EngineVertex));
    device.SetRenderTarget(d.BackBuffer, d.Depth);

    // ZERO / SRCCOLOR makes the destination dest * src. Where the target is white, the frame is
    // unchanged; grey 0x80 roughly halves it. Z is off so the screen-wide quad is never rejected
    // by depth.
    device.SetRenderState(RenderState::AlphaBlendEnable, 1);
    device.SetRenderState(RenderState::SrcBlend, BLEND_ZERO);
    device.SetRenderState(RenderState::DestBlend, BLEND_SRCCOLOR);
    device.SetRenderState(RenderState::ZEnable, ZB_FALSE);
    device.SetTexture(0, d.Target);
    device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, s.Overlay.data(), sizeof(EngineVertex));
    device.SetTexture(0, nullptr);

    device.EndScene();
    device.Present();
}

// Waits for the frame by reading one pixel of the back buffer.
inline uint32_t Finish(const DeviceScene& d) {
    // Locking one back-buffer pixel for reading makes the call wait for the frame's drawing. The
    // result is 0 when the lock fails.
    gfx::LockedRect locked;
    const gfx::Rect pixel{0, 0, 1, 1};
    uint32_t value = 0;
    if (gfx::Succeeded(d.BackBuffer->LockRect(locked, &pixel, gfx::LOCK_READONLY))) {
        value = *static_cast<const uint32_t*>(locked.Bits);
        d.BackBuffer->UnlockRect();
    }
    return value;
}

// A hidden window and an OpenGL device of the frame's size.
struct DeviceHost {
    std::unique_ptr<gfx::Direct3D> D3D;
    os::WindowHandle Window = nullptr;
    gfx::DevicePtr Device;

    // Returns false at the first failure. Whatever was made before that is released by the
    // destructor. The offscreen video and the OpenGL backend are chosen before the Direct3D object
    // is made.
    bool Create() {
        os::UseOffscreenVideo();
        gfx::SetBackend(gfx::Backend::OpenGL);
        D3D = gfx::Direct3DCreate(220);
        if (!D3D) return false;
        Window = os::CreateWindow("bench", os::WS_OVERLAPPEDWINDOW, 0, 0, FrameWidth, FrameHeight, nullptr);
        if (!Window) return false;
        gfx::PresentParameters params;
        params.BackBufferWidth = FrameWidth;
        params.BackBufferHeight = FrameHeight;
        params.BackBufferFormat = gfx::Format::X8R8G8B8;
        params.Windowed = true;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = gfx::Format::D16;
        params.DeviceWindow = Window;
        params.FullScreenPresentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
        return gfx::Succeeded(D3D->CreateDevice(0, gfx::DevType::Hal, Window, 0, params, Device));
    }

    // Releases in reverse order of creation: the device before the Direct3D object, then the
    // window the device drew into.
    ~DeviceHost() {
        Device.reset();
        D3D.reset();
        if (Window) os::DestroyWindow(Window);
    }
};

} // namespace bench_scene
