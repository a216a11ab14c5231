// Screen-space quads and the overlay view on the OpenGL device, as the splash
// screen, the console and the light map use them.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_view.h"
#include "tests/render/gl_fixture.h"

#include <gtest/gtest.h>

namespace render_test {
namespace {

class QuadRenderTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        ASSERT_TRUE(Device);
        Engine = std::make_unique<TDeviceScope>(Device);
        Device->SetRenderState(gfx::RenderState::Lighting, 0);
        Device->SetRenderState(gfx::RenderState::ZEnable, 0);
    }
    void TearDown() override {
        Engine.reset();
        GlDeviceTest::TearDown();
    }

    // Draws a white quad placed by QuadSetRect in overlay units on black.
    Picture DrawQuad(float x, float y, float width, float height) {
        Device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1, 0);
        Device->BeginScene();
        ResetWorld();
        SetOverlayView();
        TEngineQuad quad;
        QuadInit(quad);
        QuadSetRect(quad, x, y, width, height, 0);
        QuadSetup(*Device);
        QuadDraw(quad, *Device, nullptr);
        Device->EndScene();
        return Read();
    }

    std::unique_ptr<TDeviceScope> Engine;
};

TEST_F(QuadRenderTest, AQuadCoversExactlyItsRectangle) {
    // 0.25..0.75 by 0.25..0.5 of the 128 by 96 back buffer: pixels 32..95 by 24..47.
    const Picture picture = DrawQuad(0.5f, 0.375f, 0.5f, 0.25f);
    ASSERT_EQ(picture.Width, Width);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const bool inside = x >= 32 && x < 96 && y >= 24 && y < 48;
            ASSERT_EQ(Red(picture.At(x, y)) > 128, inside) << x << "," << y;
        }
}

TEST_F(QuadRenderTest, TheOverlayUnitSquareFillsTheViewport) {
    const Picture picture = DrawQuad(0.5f, 0.5f, 1, 1);
    EXPECT_EQ(picture.Count(0xFFFFFFFF), int(Width * Height)); // every pixel, corners included
}

} // namespace
} // namespace render_test
