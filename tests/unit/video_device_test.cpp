// The device wrapper and the video face of the game, on the recording backend.
#include "engine/core/cwin32.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/world/e_content.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/image.h"
#include "platform/gfx/recording/recording_device.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Each test starts with no engine instance, the recording backend selected and the platform video
// layer initialised. Each test ends by closing video, freeing the instance, switching back to
// OpenGL and draining queued messages. The draining keeps a close or quit posted in one test from
// reaching the next.
class VideoDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // Freeing first discards any instance left from before, so the first D3D8Instance() call
        // in a test builds a fresh one.
        FreeD3D8Instance();
        gfx::SetBackend(gfx::Backend::Recording);
        std::string error;
        ASSERT_TRUE(os::InitVideo(error)) << error;
    }
    void TearDown() override {
        CloseVideo();
        FreeD3D8Instance();
        gfx::SetBackend(gfx::Backend::OpenGL);
        os::Message m;
        while (os::PeekMessage(m)) {
        }
    }
};

// GetDevice writes the current device into its argument. With nothing open, it overwrites the
// non-null recording device with null. Neither it, VideoWindow, nor begin/end scene may create the
// instance as a side effect.
TEST_F(VideoDevice, GetDeviceBeforeOpenConstructsNothing) {
    gfx::DevicePtr device = gfx::CreateRecordingDevice(gfx::PresentParameters{16, 16});
    GetDevice(device);
    EXPECT_EQ(device, nullptr);
    EXPECT_FALSE(D3D8InstanceExists());
    EXPECT_EQ(VideoWindow(), nullptr);
    VideoBeginScene(); // harmless without a device
    VideoEndScene();
    EXPECT_FALSE(D3D8InstanceExists());
}

// In full-screen mode, the colour depth picks the back-buffer format: 15 gives X1R5G5B5, 16 gives
// R5G6B5, and 24 or 32 give X8R8G8B8. Presentation is immediate, and 8 bits makes
// FillPresentParams return false.
TEST_F(VideoDevice, PresentParametersForEachDepthBitsAndMode) {
    TD3D8& d3d = D3D8Instance();
    gfx::PresentParameters params;
    struct Case {
        int Bits;
        bool Ok;
        gfx::Format Expected;
    };
    const Case fullScreen[] = {{15, true, gfx::Format::X1R5G5B5},
                               {16, true, gfx::Format::R5G6B5},
                               {24, true, gfx::Format::X8R8G8B8},
                               {32, true, gfx::Format::X8R8G8B8},
                               {8, false, gfx::Format::Unknown}};
    for (const Case& c : fullScreen) {
        EXPECT_EQ(d3d.FillPresentParams(nullptr, 640, 480, c.Bits, true, false, 0, params), c.Ok) << c.Bits;
        if (c.Ok) {
            EXPECT_EQ(params.BackBufferFormat, c.Expected);
            EXPECT_EQ(params.FullScreenPresentationInterval, gfx::PRESENT_INTERVAL_IMMEDIATE);
            EXPECT_FALSE(params.Windowed);
        }
    }
    // The fifth argument false gives windowed presentation with flip swapping and a zero interval.
    // The sixth argument true turns on the depth buffer. Its format is lockable 16-bit unless
    // DepthBufferFormat is set, and with the sixth argument false no depth buffer is made.
    ASSERT_TRUE(d3d.FillPresentParams(nullptr, 1024, 768, 32, false, true, 0, params));
    EXPECT_TRUE(params.Windowed);
    EXPECT_EQ(params.BackBufferWidth, 1024u);
    EXPECT_EQ(params.SwapEffect, gfx::SwapEffect::Flip);
    EXPECT_EQ(params.FullScreenPresentationInterval, 0u);
    EXPECT_TRUE(params.EnableAutoDepthStencil);
    EXPECT_EQ(params.AutoDepthStencilFormat, gfx::Format::D16Lockable); // the game's flares read it
    d3d.DepthBufferFormat = gfx::Format::D16;                           // as the editor sets it
    ASSERT_TRUE(d3d.FillPresentParams(nullptr, 800, 600, 32, false, true, 0, params));
    EXPECT_EQ(params.AutoDepthStencilFormat, gfx::Format::D16);
    ASSERT_TRUE(d3d.FillPresentParams(nullptr, 800, 600, 32, false, false, 0, params));
    EXPECT_FALSE(params.EnableAutoDepthStencil);
}

// Known results read "DXError: " followed by the library's description. An unrecognised code such
// as 0x80001234 falls back to "Unknown Error". Each listed common code must have a non-empty
// description.
TEST_F(VideoDevice, ErrorTexts) {
    EXPECT_EQ(ED3D8Error::CreateFromResult(gfx::err::NotAvailable).Message,
              std::string("DXError: ") + gfx::DescribeResult(gfx::err::NotAvailable));
    EXPECT_EQ(ED3D8Error::CreateFromResult(static_cast<gfx::Result>(0x80001234)).Message,
              "DXError: Unknown Error");
    for (gfx::Result r :
         {gfx::err::InvalidCall, gfx::err::OutOfVideoMemory, gfx::err::DeviceLost, gfx::err::InvalidData})
        EXPECT_STRNE(gfx::DescribeResult(r), "");
}

// OpenVideo builds a 1024×768 windowed device on a window the instance owns.
TEST_F(VideoDevice, OpenVideoMakesAWindowedDeviceAndASecondOpenResets) {
    ASSERT_TRUE(OpenVideo()) << EngineErrorText();
    TD3D8& d3d = D3D8Instance();
    ASSERT_NE(GetDevice(), nullptr);
    EXPECT_TRUE(d3d.OwnsWindow);
    EXPECT_TRUE(os::IsWindow(VideoWindow()));
    int32_t width = 0, height = 0;
    os::GetClientSize(VideoWindow(), width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_FALSE(d3d.FullScreen);

    const gfx::DevicePtr first = d3d.Device;
    const os::WindowHandle window = d3d.Handle;
    gfx::DevicePtr untouched;
    // A second Open on the same instance works on the existing device. The device and window stay
    // the same and the back-buffer width becomes 640. The returned value and the out-pointer both
    // stay false/null.
    EXPECT_FALSE(d3d.Open(nullptr, 640, 480, 32, D3D8_MODE_WINDOWED, true, 0, untouched));
    EXPECT_EQ(untouched, nullptr); // a reset leaves the caller's reference alone
    EXPECT_EQ(d3d.Device, first);
    EXPECT_EQ(d3d.Handle, window);
    EXPECT_EQ(d3d.PresentParams.BackBufferWidth, 640u);

    // A bad full-screen depth fails before anything changes on the device.
    gfx::DevicePtr none;
    // FillPresentParams rejects 8 bits in full screen, so Open throws ED3D8Error with the
    // parameter message. The device from the first open survives.
    try {
        d3d.Open(nullptr, 640, 480, 8, D3D8_MODE_FULLSCREEN, true, 0, none);
        ADD_FAILURE() << "expected ED3D8Error";
    } catch (const ED3D8Error& e) {
        EXPECT_EQ(e.Message, "Error creating device parameters");
    }
    EXPECT_EQ(d3d.Device, first);
}

// Dispatching the injected WM_CLOSE calls OnShow(false), clears the handle and posts WM_QUIT, so
// the loop sees exactly those two messages. Close still clears the device afterwards.
TEST_F(VideoDevice, ClosingTheWindowForgetsItAndPostsQuit) {
    ASSERT_TRUE(OpenVideo());
    TD3D8& d3d = D3D8Instance();
    bool shown = true;
    d3d.OnShow = [&](bool visible) { shown = visible; };
    os::InjectClose(d3d.Handle);
    std::vector<uint32_t> taken;
    os::Message m;
    while (os::PeekMessage(m)) {
        taken.push_back(m.Msg);
        os::DispatchMessage(m);
    }
    EXPECT_EQ(taken, (std::vector<uint32_t>{os::WM_CLOSE, os::WM_QUIT}));
    EXPECT_EQ(d3d.Handle, nullptr);
    EXPECT_FALSE(shown);
    d3d.Close(); // no window left to destroy
    EXPECT_EQ(GetDevice(), nullptr);
}

TEST_F(VideoDevice, OpenOnHostWithoutAHostContextFailsAndDropsTheOldDevice) {
    // The host path needs an OpenGL context that a toolkit made current; here
    // there is none. The editor's viewport test opens it on a real one.
    ASSERT_TRUE(OpenVideo());
    TD3D8& d3d = D3D8Instance();
    const os::WindowHandle window = d3d.Handle;
    gfx::ExternalSurface host;
    host.TargetFramebuffer = [] { return 0u; };
    host.TargetSize = [](int& width, int& height) { width = height = 16; };
    gfx::DevicePtr device;
    // The failed host open leaves nothing behind. No device is returned and none is current. The
    // window the instance owned is gone, the handle is null and OwnsWindow is false. The message
    // still starts with "DXError: ".
    try {
        d3d.OpenOnHost(host, 800, 600, true, device);
        ADD_FAILURE() << "expected ED3D8Error";
    } catch (const ED3D8Error& e) {
        EXPECT_EQ(e.Message.rfind("DXError: ", 0), 0u) << e.Message;
    }
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(GetDevice(), nullptr);
    EXPECT_FALSE(os::IsWindow(window)); // the attached window went with the old device
    EXPECT_EQ(d3d.Handle, nullptr);
    EXPECT_FALSE(d3d.OwnsWindow);
}

// Messages are drained first so the check below sees only what DestroyWindow produces. Freeing the
// instance leaves its window alive. Destroying the window afterwards must post no WM_QUIT, which
// shows its messages no longer reach the freed object.
TEST_F(VideoDevice, AnAttachedWindowOutlivingTheObjectAnswersAsAPlainWindow) {
    ASSERT_TRUE(OpenVideo());
    const os::WindowHandle window = VideoWindow();
    os::Message m;
    while (os::PeekMessage(m)) {
    }
    FreeD3D8Instance(); // leaves its window alone
    ASSERT_TRUE(os::IsWindow(window));
    os::DestroyWindow(window); // reaches no freed object, so posts no quit
    std::vector<uint32_t> taken;
    while (os::PeekMessage(m)) taken.push_back(m.Msg);
    EXPECT_EQ(std::find(taken.begin(), taken.end(), os::WM_QUIT), taken.end());
}

// Monitors() lists between one and eight entries, the first on display 0 with that display's
// width. In monitor-window mode, Open does not take ownership of the caller's window. It moves the
// window to the display's top-left corner and sizes the client area to the 640×480 back buffer.
TEST_F(VideoDevice, MonitorModeCoversTheAdaptersMonitor) {
    const std::vector<TMonitor>& monitors = Monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_LE(monitors.size(), 8u);
    const os::Rect screen = os::GetDisplayBounds(0);
    EXPECT_EQ(monitors[0].Display, 0);
    EXPECT_EQ(monitors[0].Bounds.Right - monitors[0].Bounds.Left, screen.Right - screen.Left);

    // A window of the caller's, away from the monitor's corner, is moved
    // onto the monitor at the device's size.
    const os::WindowHandle window =
        os::CreateWindow("monitor", os::WS_OVERLAPPEDWINDOW, screen.Left + 200, screen.Top + 150, 320, 240,
                         [](os::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                             return os::DefWindowProc(w, msg, wp, lp);
                         });
    ASSERT_NE(window, nullptr);
    TD3D8& d3d = D3D8Instance();
    gfx::DevicePtr device;
    EXPECT_FALSE(d3d.Open(window, 640, 480, 32, D3D8_MODE_MONITOR_WINDOW, true, 0, device));
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(d3d.OwnsWindow);
    EXPECT_EQ(d3d.PresentParams.BackBufferWidth, 640u);
    const os::Rect rect = os::GetWindowRect(window);
    EXPECT_EQ(rect.Left, screen.Left);
    EXPECT_EQ(rect.Top, screen.Top);
    int32_t width = 0, height = 0;
    os::GetClientSize(window, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    d3d.Close();
    os::DestroyWindow(window);
}

// The hook sees WM_SIZE, WM_ACTIVATEAPP and WM_DESTROY in that order. When it sets handled, its 42
// becomes the dispatch result; otherwise the result here is 0. Destroying a plain TWindow posts
// WM_QUIT. The hook is cleared before the checks so later windows dispatch without it.
TEST(PlainWindow, AsksItsHookFirstAndQuitsWhenDestroyed) {
    std::string error;
    ASSERT_TRUE(os::InitVideo(error)) << error;
    std::vector<uint32_t> hooked;
    WindowHook = [&](os::WindowHandle, uint32_t msg, uintptr_t, intptr_t, bool& handled) -> intptr_t {
        hooked.push_back(msg);
        handled = msg == os::WM_SIZE;
        return 42;
    };
    {
        TWindow window;
        ASSERT_TRUE(os::IsWindow(window.Handle));
        EXPECT_EQ(window.Style, os::WS_OVERLAPPEDWINDOW);
        const auto dispatch = [&](uint32_t msg) {
            os::PostMessage(window.Handle, msg, 0, 0);
            os::Message m;
            EXPECT_TRUE(os::PeekMessage(m));
            return os::DispatchMessage(m);
        };
        EXPECT_EQ(dispatch(os::WM_SIZE), 42); // the hook's answer
        EXPECT_EQ(dispatch(os::WM_ACTIVATEAPP), 0);
        EXPECT_TRUE(os::DestroyWindow(window.Handle));
        os::Message m;
        ASSERT_TRUE(os::PeekMessage(m));
        EXPECT_EQ(m.Msg, os::WM_QUIT);
    }
    WindowHook = nullptr;
    EXPECT_EQ(hooked, (std::vector<uint32_t>{os::WM_SIZE, os::WM_ACTIVATEAPP, os::WM_DESTROY}));
    // The program's own plain window is made once, on first use, and kept.
    EXPECT_EQ(&MainWindow(), &MainWindow());
    EXPECT_TRUE(os::IsWindow(MainWindow().Handle));
}

// Projecting through the device's own view, projection, world and viewport after SetOverlayView
// and ResetWorld maps overlay 0..1 onto the 1024×768 viewport. For example, (0.5, 0.5) lands on
// (512, 384), and overlay y follows screen rows downward.
TEST_F(VideoDevice, OverlayViewMapsTheUnitSquareOntoTheViewport) {
    ASSERT_TRUE(OpenVideo());
    const gfx::DevicePtr device = GetDevice();
    SetOverlayView();
    ResetWorld();
    gfx::Matrix view, projection, world;
    device->GetTransform(gfx::TransformType::View, view);
    device->GetTransform(gfx::TransformType::Projection, projection);
    device->GetTransform(gfx::TransformType::World, world);
    gfx::Viewport viewport;
    device->GetViewport(viewport);
    struct Case {
        float X, Y, Sx, Sy;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1024, 768}, {0.5f, 0.5f, 512, 384}, {1, 0, 1024, 0}};
    for (const Case& c : cases) {
        const gfx::Vector3 p = gfx::Vec3Project({c.X, c.Y, 0}, viewport, projection, view, world);
        EXPECT_NEAR(p.x, c.Sx, 0.01) << c.X << "," << c.Y;
        EXPECT_NEAR(p.y, c.Sy, 0.01) << c.X << "," << c.Y;
    }
}

// Each TRecordingDeviceScope makes its device current and restores the previous one when it ends,
// which is null at the outermost level. While the inner scope is active, the outer device no
// longer counts as the engine's.
TEST_F(VideoDevice, DeviceScopesNestAndGiveBackThePreviousDevice) {
    EXPECT_EQ(GetDevice(), nullptr);
    {
        const TRecordingDeviceScope outer(32, 32);
        EXPECT_EQ(GetDevice(), outer.Device);
        EXPECT_TRUE(IsEngineDevice(*outer.Device));
        {
            const TRecordingDeviceScope inner(16, 16, gfx::Format::Unknown);
            EXPECT_EQ(GetDevice(), inner.Device);
            EXPECT_FALSE(IsEngineDevice(*outer.Device));
        }
        EXPECT_EQ(GetDevice(), outer.Device);
    }
    EXPECT_EQ(GetDevice(), nullptr);
}

// The setup puts something into every content store: a mesh entry for a model that fails to load,
// a light with its targets, a control vertex, and a texture from a 1×1 white BMP.
// FreeEngineContent must empty all of them and clear the light map and saved target.
TEST_F(VideoDevice, FreeingTheEngineContentEmptiesEveryListCacheAndTarget) {
    const TRecordingDeviceScope scope;
    MeshObjects.AddMeshObject("missing.x"); // the cache keeps the failed model too
    LightList.AddLight();
    LightList.InitTargets(*scope.Device);
    ControlLayer.Vertices->AddVertex(1, 2);
    gfx::Image pixel;
    pixel.Width = pixel.Height = 1;
    pixel.Pixels = {0xFFFFFFFF};
    const testing_support::TempDir dir;
    ASSERT_TRUE(gfx::WriteImageFile(dir / "white.bmp", pixel));
    ASSERT_NE(TextureManager.GetTexture(dir / "white.bmp"), nullptr);
    ASSERT_NE(LightList.LightMap, nullptr);

    FreeEngineContent();
    EXPECT_EQ(MeshObjects.Count(), 0);
    EXPECT_EQ(MeshManager.Count(), 0);
    EXPECT_EQ(LightList.Count(), 0);
    EXPECT_EQ(LightList.LightMap, nullptr);
    EXPECT_EQ(LightList.SavedTarget, nullptr);
    EXPECT_EQ(ControlLayer.Vertices->Count(), 0);
    EXPECT_EQ(TextureManager.Count(), 0);
}

} // namespace
