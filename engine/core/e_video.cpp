/*
 * Keeps one windowed graphics device and its window behind free functions. OpenVideo opens the
 * window hidden, and the first VideoEndScene after that shows it just before presenting. Every
 * other call first checks that the device instance exists, and does nothing or returns an empty or
 * zero value when it doesn't. A function-local VideoState, shared by all calls, holds the show
 * flag, the count of presented frames, an optional frame limit and a hook run after each present.
 * VideoBeginScene and VideoEndScene bracket each frame and fetch the device afresh each time.
 */
#include "engine/core/e_video.h"

#include "engine/core/dx8gfx.h"
#include "engine/core/e_error.h"

namespace {

struct VideoState {
    bool ShowAtFirstFrame = false;
    uint64_t Frames = 0;
    uint64_t FrameLimit = 0;
    std::function<void()> FrameHook;
};

// Built on first use and independent of the device, so a limit or hook can be set before OpenVideo
// and survives CloseVideo.
VideoState& Video() {
    static VideoState state;
    return state;
}

} // namespace

bool OpenVideo() {
    try {
        gfx::DevicePtr device;
        TD3D8& d3d = D3D8Instance();
        // The window appears named, with its first picture (VideoEndScene),
        // never as an empty black window while the game loads.
        d3d.ShowWhenOpened = false;
        d3d.Open(nullptr, 1024, 768, 32, D3D8_MODE_WINDOWED, true, 0, device);
        os::SetWindowCaption(d3d.Handle, "Cinderpike");
        // Set only once Open and the caption have returned, so an open that throws never arms the
        // first-frame show.
        Video().ShowAtFirstFrame = true;
        return true;
    } catch (const ED3D8Error& e) {
        SetErrorText("Unable to Open Video\r\n" + e.Message);
    } catch (...) {
        SetErrorText("Unknown error");
    }
    return false;
}

void CloseVideo() {
    if (D3D8InstanceExists()) D3D8Instance().Close();
}

os::WindowHandle VideoWindow() {
    return D3D8InstanceExists() ? D3D8Instance().Handle : nullptr;
}

void GetDevice(gfx::DevicePtr& device) {
    device = D3D8InstanceExists() ? D3D8Instance().Device : nullptr;
}

gfx::DevicePtr GetDevice() {
    gfx::DevicePtr device;
    GetDevice(device);
    return device;
}

bool IsEngineDevice(const gfx::Device& device) {
    return D3D8InstanceExists() && D3D8Instance().Device.get() == &device;
}

void VideoBeginScene() {
    if (const gfx::DevicePtr device = GetDevice()) device->BeginScene();
}

void VideoEndScene() {
    const gfx::DevicePtr device = GetDevice();
    if (!device) return;
    device->EndScene();
    VideoState& video = Video();
    // The first picture is drawn: the window appears as it is presented.
    if (video.ShowAtFirstFrame && D3D8InstanceExists()) {
        video.ShowAtFirstFrame = false;
        D3D8Instance().Show(true);
    }
    device->Present();
    ++video.Frames;
    if (video.FrameHook) video.FrameHook();
    // Compared with ==, so the quit message is posted once, at exactly that frame; a limit at or
    // below the frames already presented never fires.
    if (video.FrameLimit != 0 && video.Frames == video.FrameLimit) os::PostQuitMessage(0);
}

void SetVideoWindowSize(int width, int height) {
    if (!D3D8InstanceExists() || !D3D8Instance().Handle || width <= 0 || height <= 0) return;
    TD3D8& d3d = D3D8Instance();
    const os::Rect at = os::GetWindowRect(d3d.Handle);
    os::SetWindowClientRect(d3d.Handle, at.Left, at.Top, width, height);
    int w = width, h = height;
    // The client size is read back because the window may not take the size asked for; the back
    // buffer follows the size it actually got.
    os::GetClientSize(d3d.Handle, w, h);
    d3d.ResizeBackBuffer(w, h);
}

void SetVideoFullScreen(bool on) {
    if (D3D8InstanceExists()) D3D8Instance().SetDesktopFullScreen(on);
}

bool VideoFullScreen() {
    return D3D8InstanceExists() && D3D8Instance().DesktopFullScreen;
}

void SetVideoWindowPosition(int x, int y) {
    if (!D3D8InstanceExists() || !D3D8Instance().Handle) return;
    int32_t w = 0, h = 0;
    os::GetClientSize(D3D8Instance().Handle, w, h);
    os::SetWindowClientRect(D3D8Instance().Handle, x, y, w, h);
}

void GetVideoSize(int& width, int& height) {
    width = height = 0;
    // With no device both stay 0; the sizes come from the back buffer, not from the window.
    if (!D3D8InstanceExists() || !D3D8Instance().Device) return;
    width = static_cast<int>(D3D8Instance().PresentParams.BackBufferWidth);
    height = static_cast<int>(D3D8Instance().PresentParams.BackBufferHeight);
}

uint64_t VideoResetCount() {
    return D3D8InstanceExists() ? D3D8Instance().ResetCount : 0;
}

uint64_t VideoFrameCount() {
    return Video().Frames;
}

void SetVideoFrameLimit(uint64_t frames) {
    Video().FrameLimit = frames;
}

void SetVideoFrameHook(std::function<void()> hook) {
    Video().FrameHook = std::move(hook);
}
