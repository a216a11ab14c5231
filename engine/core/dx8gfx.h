// Dx8gfx: the process's one graphics device, its window, and the error class
// of device failures.
//
// TD3D8 owns the Direct3D object, the device and, when the caller gives no
// window, a window of its own ("attached"). The game opens it through e_video
// with a 1024 x 768 windowed device; the editor opens it with OpenOnHost on
// the OpenGL context of its Qt viewport.
// Failures throw ED3D8Error, which deliberately does not derive from
// std::exception: handlers test for it by type.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/recording/recording_device.h"
#include "platform/os/os.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ED3D8Error {
public:
    explicit ED3D8Error(std::string message) : Message(std::move(message)) {}
    // "DXError: " and the description of the code ("Unknown Error" without one).
    static ED3D8Error CreateFromResult(gfx::Result result);
    std::string Message;
};

// Display modes of Open.
enum : int { D3D8_MODE_FULLSCREEN = 0, D3D8_MODE_WINDOWED = 1, D3D8_MODE_MONITOR_WINDOW = 2 };

class TD3D8 {
public:
    // Creates the Direct3D object; throws ED3D8Error "Cannot create DirectX 8.1
    // device" when there is no usable OpenGL.
    TD3D8();
    ~TD3D8();
    TD3D8(const TD3D8&) = delete;
    TD3D8& operator=(const TD3D8&) = delete;

    // Creates the device (or resets it when one exists on the same adapter).
    // window may be nullptr: TD3D8 then makes its own. device receives the new
    // device when one was created and is left alone on a reset. Returns true
    // exactly when mode is 0 (full screen). Throws ED3D8Error on failure.
    bool Open(os::WindowHandle window, int width, int height, int bitsPerPixel, int mode, bool depthBuffer,
              int32_t adapter, gfx::DevicePtr& device);
    // Creates the device on the OpenGL context a host toolkit has made current
    // (the editor's viewport) instead of on a window: a width x height back
    // buffer that Present draws stretched into the host's framebuffer. A device
    // opened before is released first. Throws ED3D8Error on failure (no
    // current context, or one below OpenGL 3.3 core).
    void OpenOnHost(const gfx::ExternalSurface& host, int width, int height, bool depthBuffer,
                    gfx::DevicePtr& device);
    // Shows or hides the window; re-creates an attached window that was closed.
    void Show(bool visible);
    // Destroys an attached window, then releases the device.
    void Close();

    std::unique_ptr<gfx::Direct3D> Direct3D;
    gfx::DevicePtr Device;
    os::WindowHandle Handle = nullptr;
    bool OwnsWindow = false;
    int32_t Adapter = 0;
    os::Rect WindowRect;
    bool FullScreen = false;
    gfx::PresentParameters PresentParams;
    std::function<void(bool)> OnShow;
    // Whether Open shows a window it makes. The game leaves it hidden until its
    // first picture is presented, so nobody sees an empty black window.
    bool ShowWhenOpened = true;
    // The depth buffer's format: lockable for the game (its flares read it),
    // plain for the editor, which sets it before opening.
    gfx::Format DepthBufferFormat = gfx::Format::D16Lockable;

    // The attached window's client area: the back buffer follows it (a device
    // reset to the new size, counted in ResetCount), so the picture is never
    // stretched. Full screen here covers the desktop at its own mode; F11 and
    // Alt+Enter on the window toggle it.
    void ResizeBackBuffer(int width, int height);
    void SetDesktopFullScreen(bool on);
    bool DesktopFullScreen = false;
    uint64_t ResetCount = 0;

    // Steps of Open, public for tests.
    os::WindowHandle CreateAttachedWindow(int width, int height, bool windowed);
    bool FillPresentParams(os::WindowHandle window, int width, int height, int bitsPerPixel, bool fullScreen,
                           bool depthBuffer, int32_t adapter, gfx::PresentParameters& params);
    void DestroyOwnWindow();
    intptr_t WindowProc(os::WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

private:
    // An attached window reaches this object through a weak reference, since
    // the window may outlive it (the destructor leaves the window alone); it
    // then answers as a plain window.
    std::shared_ptr<TD3D8*> Self = std::make_shared<TD3D8*>(this);
};

// The one TD3D8, constructed on first call (may throw ED3D8Error).
TD3D8& D3D8Instance();
// True once D3D8Instance has made the object.
bool D3D8InstanceExists();
// Frees the object (program end).
void FreeD3D8Instance();

// Makes device the engine's current device (the one GetDevice hands out) for
// the life of the object and gives the previous one back afterwards. Tools
// and tests that draw or load on a device of their own (a recording device,
// or a test's OpenGL device) go through this, never through D3D8Instance's
// fields. Scopes nest; the TD3D8 object is made on the recording backend when
// it does not exist yet, so no window or OpenGL is needed.
class TDeviceScope {
public:
    explicit TDeviceScope(gfx::DevicePtr device);
    ~TDeviceScope();
    TDeviceScope(const TDeviceScope&) = delete;
    TDeviceScope& operator=(const TDeviceScope&) = delete;

private:
    gfx::DevicePtr Previous;
};

// A new recording device (memory only: no window, no OpenGL) made the
// engine's current device for the life of the object. depth
// gfx::Format::Unknown makes a device without a depth buffer.
class TRecordingDeviceScope {
public:
    explicit TRecordingDeviceScope(uint32_t width = 64, uint32_t height = 64,
                                   gfx::Format depth = gfx::Format::D16Lockable);

    const gfx::RecordingDevicePtr Device;

private:
    TDeviceScope Scope;
};

// The monitors seen at start-up (at most 8), for display mode 2.
struct TMonitor {
    int Display = 0;
    os::Rect Bounds;
};
const std::vector<TMonitor>& Monitors();
