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

TEST(HostDevice, OpenOnHostPresentsTheBackBufferStretchedIntoTheHostFramebuffer) {
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    auto target = std::make_unique<QOpenGLFramebufferObject>(64, 48);
    ASSERT_TRUE(target->isValid());

    gfx::ExternalSurface host;
    host.TargetFramebuffer = [&] { return static_cast<uint32_t>(target->handle()); };
    host.TargetSize = [](int& width, int& height) {
        width = 64;
        height = 48;
    };
    TD3D8& d3d = D3D8Instance();
    const gfx::Format previous = d3d.DepthBufferFormat;
    d3d.DepthBufferFormat = gfx::Format::D16;
    gfx::DevicePtr device;
    d3d.OpenOnHost(host, 32, 24, true, device);
    d3d.DepthBufferFormat = previous;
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
    context.extraFunctions()->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), target->handle());
    const QImage picture = target->toImage();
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
    target.reset();
    context.doneCurrent();
}

} // namespace
