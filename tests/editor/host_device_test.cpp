// The device wrapper opened on an OpenGL context that Qt owns, as the
// viewport opens it: the back buffer is drawn stretched into the host's
// framebuffer, and the host's framebuffer stays bound afterwards.
#include "engine/core/dx8gfx.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <memory>

namespace {

// The device wrapper is process-wide: whatever a test changes of it (the depth
// format, an open device) is put back in the teardown, whether the test passed
// or stopped at a failed assertion.
class HostDevice : public ::testing::Test {
protected:
    void SetUp() override {
        Context.setFormat(QSurfaceFormat::defaultFormat());
        ASSERT_TRUE(Context.create());
        Surface.setFormat(Context.format());
        Surface.create();
        ASSERT_TRUE(Context.makeCurrent(&Surface));
        PreviousDepthFormat = D3D8Instance().DepthBufferFormat;
    }
    void TearDown() override {
        TD3D8& d3d = D3D8Instance();
        d3d.DepthBufferFormat = PreviousDepthFormat;
        if (d3d.Device) d3d.Close();
        Target.reset();
        Context.doneCurrent();
    }

    QOpenGLContext Context;
    QOffscreenSurface Surface;
    std::unique_ptr<QOpenGLFramebufferObject> Target;
    gfx::Format PreviousDepthFormat{};
};

TEST_F(HostDevice, OpenOnHostPresentsTheBackBufferStretchedIntoTheHostFramebuffer) {
    Target = std::make_unique<QOpenGLFramebufferObject>(64, 48);
    ASSERT_TRUE(Target->isValid());

    gfx::ExternalSurface host;
    host.TargetFramebuffer = [&] { return static_cast<uint32_t>(Target->handle()); };
    host.TargetSize = [](int& width, int& height) {
        width = 64;
        height = 48;
    };
    TD3D8& d3d = D3D8Instance();
    d3d.DepthBufferFormat = gfx::Format::D16;
    gfx::DevicePtr device;
    d3d.OpenOnHost(host, 32, 24, true, device);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(d3d.Device, device);
    EXPECT_EQ(d3d.Handle, nullptr);
    EXPECT_EQ(d3d.PresentParams.BackBufferWidth, 32u);

    // Left half red, right half blue in the 32 x 24 back buffer.
    const gfx::Rect left{0, 0, 16, 24}, right{16, 0, 32, 24};
    device->Clear(1, &left, gfx::CLEAR_TARGET, 0xFFFF0000, 1, 0);
    device->Clear(1, &right, gfx::CLEAR_TARGET, 0xFF0000FF, 1, 0);
    ASSERT_TRUE(gfx::Succeeded(device->Present()));

    GLint bound = 0;
    Context.extraFunctions()->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), Target->handle());
    const QImage picture = Target->toImage();
    ASSERT_EQ(picture.size(), QSize(64, 48));
    EXPECT_EQ(picture.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(picture.pixel(58, 40) & 0xFFFFFF, 0x0000FFu);

    // The plain depth buffer cannot be read back.
    gfx::SurfacePtr depth;
    ASSERT_TRUE(gfx::Succeeded(device->GetDepthStencilSurface(depth)));
    gfx::LockedRect locked;
    EXPECT_TRUE(gfx::Failed(depth->LockRect(locked, nullptr, gfx::LOCK_READONLY)));

    device.reset();
    d3d.Close();
    EXPECT_EQ(d3d.Device, nullptr);
}

} // namespace
