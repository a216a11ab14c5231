// Shared fixture of the OpenGL render tests: a hidden window, a device made the
// way the engine makes one, vertex layouts, and reading the back buffer back.
//
// Pixels are 0xAARRGGBB, row 0 at the top. Checks compare channels with a
// tolerance, never whole golden images.
#pragma once

#include "platform/gfx/d3dx.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace render_test {

// FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1
struct LitVertex {
    float X, Y, Z;
    float NX, NY, NZ;
    uint32_t Diffuse;
    float U, V;
};

// FVF_XYZ | FVF_DIFFUSE | FVF_TEX1
struct ColorVertex {
    float X, Y, Z;
    uint32_t Diffuse;
    float U, V;
};

// FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1
struct ScreenVertex {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    float U, V;
};

constexpr uint32_t LitFvf = gfx::FVF_XYZ | gfx::FVF_NORMAL | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr uint32_t ColorFvf = gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr uint32_t ScreenFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;

inline uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

using testing_support::Blue;
using testing_support::Green;
using testing_support::Red;
inline int Alpha(uint32_t c) {
    return static_cast<int>(c >> 24);
}

// True when every colour channel is within tolerance (alpha ignored).
inline bool Near(uint32_t actual, uint32_t expected, int tolerance = 2) {
    return std::abs(Red(actual) - Red(expected)) <= tolerance &&
           std::abs(Green(actual) - Green(expected)) <= tolerance &&
           std::abs(Blue(actual) - Blue(expected)) <= tolerance;
}

inline ::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance = 2) {
    if (Near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    char text[64];
    std::snprintf(text, sizeof text, "pixel 0x%08X, expected 0x%08X", actual, expected);
    return ::testing::AssertionFailure() << text;
}

// A picture read back from a colour surface.
struct Picture {
    uint32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;

    uint32_t At(uint32_t x, uint32_t y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
    // Pixels whose colour is within tolerance of the given one.
    int Count(uint32_t color, int tolerance = 2) const {
        int n = 0;
        for (uint32_t p : Pixels) n += Near(p, color, tolerance) ? 1 : 0;
        return n;
    }
};

inline Picture ReadSurface(gfx::Surface& surface) {
    Picture picture;
    const gfx::SurfaceDesc desc = surface.GetDesc();
    gfx::LockedRect locked;
    if (gfx::Failed(surface.LockRect(locked, nullptr, gfx::LOCK_READONLY))) return picture;
    picture.Width = desc.Width;
    picture.Height = desc.Height;
    picture.Pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
    for (uint32_t y = 0; y < desc.Height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.Bits) + y * locked.Pitch);
        std::copy(row, row + desc.Width, picture.Pixels.begin() + static_cast<ptrdiff_t>(y) * desc.Width);
    }
    surface.UnlockRect();
    return picture;
}

class GlDeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t Width = 128;
    static constexpr uint32_t Height = 96;

    void SetUp() override { CreateDevice(gfx::Format::D16Lockable); }

    void TearDown() override {
        Device.reset();
        D3D.reset();
        if (Window) os::DestroyWindow(Window);
    }

    void CreateDevice(gfx::Format depthFormat) {
        os::UseOffscreenVideo();
        gfx::SetBackend(gfx::Backend::OpenGL);
        D3D = gfx::Direct3DCreate(220);
        ASSERT_TRUE(D3D) << "OpenGL 3.3 core is not available";
        Window = os::CreateWindow("render test", os::WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr);
        ASSERT_TRUE(Window);
        gfx::PresentParameters params;
        params.BackBufferWidth = Width;
        params.BackBufferHeight = Height;
        params.BackBufferFormat = gfx::Format::X8R8G8B8;
        params.Windowed = true;
        params.SwapEffect = gfx::SwapEffect::Discard;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = depthFormat;
        params.DeviceWindow = Window;
        ASSERT_EQ(D3D->CreateDevice(0, gfx::DevType::Hal, Window, gfx::CREATE_SOFTWARE_VERTEXPROCESSING,
                                    params, Device),
                  gfx::Ok);
        ASSERT_TRUE(Device);
    }

    // The unlit, untextured drawing most tests start from.
    void Unlit() {
        Device->SetRenderState(gfx::RenderState::Lighting, 0);
        Device->SetRenderState(gfx::RenderState::CullMode, gfx::CULL_NONE);
    }

    // Alpha from the vertex colour: the default stage takes it from the
    // texture, which is opaque white when there is none.
    void VertexAlpha() {
        Device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
        Device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
    }

    void ClearTo(uint32_t color) {
        Device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, color, 1.0f, 0);
    }

    Picture Read() {
        gfx::SurfacePtr back;
        Device->GetBackBuffer(0, back);
        return back ? ReadSurface(*back) : Picture{};
    }

    // A screen-space rectangle [x0, x1) x [y0, y1) as two triangles.
    void DrawScreenRect(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f, float u0 = 0,
                        float v0 = 0, float u1 = 1, float v1 = 1) {
        const ScreenVertex v[4] = {{x0, y0, z, 1, color, u0, v0},
                                   {x1, y0, z, 1, color, u1, v0},
                                   {x0, y1, z, 1, color, u0, v1},
                                   {x1, y1, z, 1, color, u1, v1}};
        Device->SetVertexShader(ScreenFvf);
        ASSERT_EQ(Device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, v, sizeof(ScreenVertex)),
                  gfx::Ok);
    }

    // A texture filled by a function of the pixel position.
    template <typename F>
    gfx::TexturePtr MakeTexture(uint32_t w, uint32_t h, F color, gfx::Format format = gfx::Format::A8R8G8B8,
                                uint32_t levels = 1) {
        gfx::TexturePtr texture;
        EXPECT_EQ(Device->CreateTexture(w, h, levels, 0, format, gfx::Pool::Managed, texture), gfx::Ok);
        if (!texture) return texture;
        gfx::LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), gfx::Ok);
        for (uint32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.Bits) + y * locked.Pitch);
            for (uint32_t x = 0; x < w; ++x) row[x] = color(x, y);
        }
        EXPECT_EQ(texture->UnlockRect(0), gfx::Ok);
        return texture;
    }

    std::unique_ptr<gfx::Direct3D> D3D;
    os::WindowHandle Window = nullptr;
    gfx::DevicePtr Device;
};

} // namespace render_test
