/*
 * Wraps one process-wide graphics device in TD3D8, which D3D8Instance makes on first use and
 * FreeD3D8Instance frees. Open creates a device on a given window or on one of its own, or resets
 * the existing device when the adapter is unchanged. OpenOnHost instead creates the device on the
 * OpenGL context that is current at the call. An owned window's procedure passes destroy, show,
 * size and full-screen keys to the wrapper, and changes to the back buffer size go through a
 * device Reset. TDeviceScope swaps in another device for the length of a scope.
 */
#include "engine/core/dx8gfx.h"

#include <algorithm>

namespace {

std::unique_ptr<TD3D8>& Instance() {
    static std::unique_ptr<TD3D8> instance;
    return instance;
}

constexpr uint32_t AttachedWindowedStyle = os::WS_SYSMENU;
constexpr uint32_t AttachedFullScreenStyle = os::WS_POPUP | os::WS_VISIBLE;
constexpr uint32_t GameWindowStyle =
    os::WS_POPUP | os::WS_VISIBLE | os::WS_CAPTION | os::WS_SYSMENU | os::WS_THICKFRAME | os::WS_MINIMIZEBOX;

} // namespace

ED3D8Error ED3D8Error::CreateFromResult(gfx::Result result) {
    const std::string description = gfx::DescribeResult(result);
    // An empty description gives "DXError: Unknown Error".
    return ED3D8Error("DXError: " + (description.empty() ? std::string("Unknown Error") : description));
}

TD3D8::TD3D8() {
    Direct3D = gfx::Direct3DCreate(220);
    // The platform's reason follows on a line of its own: which OpenGL was
    // found, or why there is no window system.
    if (!Direct3D) {
        const std::string why = gfx::Direct3DCreateError();
        throw ED3D8Error("Cannot create DirectX 8.1 device" + (why.empty() ? std::string() : "\r\n" + why));
    }
}

TD3D8::~TD3D8() {
    // The window is left alone; an attached one goes with the windowing system.
    Self.reset();
    Device.reset();
    Direct3D.reset();
}

intptr_t TD3D8::WindowProc(os::WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case os::WM_DESTROY:
        // The window's place is kept so Show can make a new window there. Handle is cleared only
        // for an owned window, and that null Handle tells Show to make it again.
        WindowRect = os::GetWindowRect(window);
        if (OwnsWindow) Handle = nullptr;
        if (OnShow) OnShow(false);
        os::PostQuitMessage(0);
        return 1;
    case os::WM_SHOWWINDOW:
        if (OnShow) OnShow(wParam != 0);
        return 0;
    case os::WM_SIZE:
        // lParam carries the client width in its low 16 bits and the height in the high 16 bits:
        // (600 << 16) | 800 gives 800 x 600.
        ResizeBackBuffer(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case os::WM_KEYDOWN:
    case os::WM_SYSKEYDOWN:
        // A key-down of VK_F1 + 10, or a system key-down of Return, toggles desktop full screen;
        // the key still goes on to DefWindowProc.
        if ((msg == os::WM_KEYDOWN && wParam == os::VK_F1 + 10) ||
            (msg == os::WM_SYSKEYDOWN && wParam == os::VK_RETURN))
            SetDesktopFullScreen(!DesktopFullScreen);
        return os::DefWindowProc(window, msg, wParam, lParam);
    default:
        return os::DefWindowProc(window, msg, wParam, lParam);
    }
}

os::WindowHandle TD3D8::CreateAttachedWindow(int width, int height, bool windowed) {
    const uint32_t style = windowed ? AttachedWindowedStyle : AttachedFullScreenStyle;
    os::Rect rect{0, 0, width, height};
    // AdjustWindowRect grows the rectangle by the frame of style, so the client area comes out
    // width x height.
    os::AdjustWindowRect(rect, style);
    const os::WindowHandle window = os::CreateWindow(
        "", style, 0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top,
        [self = std::weak_ptr<TD3D8*>(Self)](os::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
            if (const auto d3d = self.lock()) return (*d3d)->WindowProc(w, msg, wp, lp);
            return os::DefWindowProc(w, msg, wp, lp);
        });
    if (!window) throw ED3D8Error("Error creating attached window");
    return window;
}

bool TD3D8::FillPresentParams(os::WindowHandle window, int width, int height, int bitsPerPixel,
                              bool fullScreen, bool depthBuffer, int32_t adapter,
                              gfx::PresentParameters& params) {
    params = gfx::PresentParameters{};
    params.BackBufferWidth = static_cast<uint32_t>(width);
    params.BackBufferHeight = static_cast<uint32_t>(height);
    params.BackBufferCount = 0;
    params.SwapEffect = gfx::SwapEffect::Flip;
    params.DeviceWindow = window;
    params.Windowed = !fullScreen;
    if (depthBuffer) {
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = DepthBufferFormat;
    }
    // Full screen takes the back buffer format from bitsPerPixel: 15 gives X1R5G5B5, 16 gives
    // R5G6B5, and 24 or 32 give X8R8G8B8; any other depth fails. Windowed uses the adapter's
    // current display format and fails when that cannot be read.
    if (fullScreen) {
        params.FullScreenRefreshRateInHz = 0;
        params.FullScreenPresentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
        switch (bitsPerPixel) {
        case 15:
            params.BackBufferFormat = gfx::Format::X1R5G5B5;
            break;
        case 16:
            params.BackBufferFormat = gfx::Format::R5G6B5;
            break;
        case 24:
        case 32:
            params.BackBufferFormat = gfx::Format::X8R8G8B8;
            break;
        default:
            return false;
        }
        return true;
    }
    gfx::DisplayMode mode;
    if (!Direct3D || gfx::Failed(Direct3D->GetAdapterDisplayMode(static_cast<uint32_t>(adapter), mode)))
        return false;
    params.BackBufferFormat = mode.Format;
    return true;
}

void TD3D8::DestroyOwnWindow() {
    if (OwnsWindow && Handle) os::DestroyWindow(Handle);
}

bool TD3D8::Open(os::WindowHandle window, int width, int height, int bitsPerPixel, int mode, bool depthBuffer,
                 int32_t adapter, gfx::DevicePtr& device) {
    // A new device is made when there is none or the adapter changed; otherwise the existing
    // device is Reset with the new parameters.
    const bool recreate = !Device || adapter != Adapter;
    if (recreate) {
        DestroyOwnWindow();
        // A null window means the wrapper makes one and owns it; any earlier owned window has just
        // been destroyed.
        OwnsWindow = window == nullptr;
        if (OwnsWindow) window = CreateAttachedWindow(width, height, mode == D3D8_MODE_WINDOWED);
        Handle = window;
    }

    if (mode == D3D8_MODE_MONITOR_WINDOW) {
        const auto& monitors = Monitors();
        // An adapter outside the monitor list falls back to display 0.
        const int display = adapter >= 0 && adapter < static_cast<int32_t>(monitors.size())
                                ? monitors[static_cast<size_t>(adapter)].Display
                                : 0;
        os::SetWindowClientRect(window, 0, 0, width, height);
        os::SetWindowFullscreen(window, os::FullscreenMode::Exclusive, display);
    } else if (mode == D3D8_MODE_FULLSCREEN) {
        // Exclusive full screen is the window's state here, not the device's.
        os::SetWindowClientRect(window, 0, 0, width, height);
        os::SetWindowFullscreen(window, os::FullscreenMode::Exclusive, 0);
    } else if (mode == D3D8_MODE_WINDOWED && OwnsWindow) {
        os::SetWindowStyle(window, ShowWhenOpened ? GameWindowStyle : GameWindowStyle & ~os::WS_VISIBLE);
        os::Rect rect{0, 0, width, height};
        os::AdjustWindowRect(rect, os::GetWindowStyle(window));
        os::SetWindowClientRect(window, 0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top);
        if (ShowWhenOpened) os::ShowWindow(window, true);
    }

    gfx::PresentParameters params;
    // Only D3D8_MODE_FULLSCREEN gets full-screen parameters; the monitor-window and windowed modes
    // use windowed ones.
    if (!FillPresentParams(window, width, height, bitsPerPixel, mode == D3D8_MODE_FULLSCREEN, depthBuffer,
                           adapter, params))
        throw ED3D8Error("Error creating device parameters");
    PresentParams = params;

    gfx::Result result;
    if (recreate) {
        // The old device is dropped before the new one is created, so after a failed creation
        // Device stays null.
        Device.reset();
        gfx::DevicePtr created;
        result = Direct3D->CreateDevice(static_cast<uint32_t>(adapter), gfx::DevType::Hal, window,
                                        gfx::CREATE_SOFTWARE_VERTEXPROCESSING, params, created);
        if (gfx::Succeeded(result)) {
            Device = created;
            device = created;
        }
    } else {
        result = Device->Reset(params);
    }
    if (gfx::Failed(result)) throw ED3D8Error::CreateFromResult(result);

    Adapter = adapter;
    FullScreen = mode == D3D8_MODE_FULLSCREEN;
    // Returns true only for D3D8_MODE_FULLSCREEN; failures throw instead of returning.
    return FullScreen;
}

void TD3D8::OpenOnHost(const gfx::ExternalSurface& host, int width, int height, bool depthBuffer,
                       gfx::DevicePtr& device) {
    // Any earlier device and owned window are discarded. The device draws into the host's surface,
    // so no window is kept.
    DestroyOwnWindow();
    OwnsWindow = false;
    Handle = nullptr;
    Device.reset();

    gfx::PresentParameters params;
    // Windowed parameters for adapter 0, so the back buffer takes the format of that adapter's
    // current display mode.
    if (!FillPresentParams(nullptr, width, height, 32, false, depthBuffer, 0, params))
        throw ED3D8Error("Error creating device parameters");
    PresentParams = params;
    gfx::DevicePtr created;
    const gfx::Result result = gfx::CreateDeviceOnCurrentContext(host, params, created);
    if (gfx::Failed(result)) throw ED3D8Error::CreateFromResult(result);
    Device = created;
    device = created;
    Adapter = 0;
    FullScreen = false;
}

void TD3D8::Show(bool visible) {
    if (visible) {
        if (OwnsWindow && !Handle) {
            // An owned window that was destroyed is made again with a 640 x 480 client area, at
            // the place stored on WM_DESTROY.
            Handle = CreateAttachedWindow(640, 480, true);
            os::SetWindowClientRect(Handle, WindowRect.Left, WindowRect.Top, 640, 480);
        }
        os::ShowWindow(Handle, true);
    } else {
        os::ShowWindow(Handle, false);
    }
}

void TD3D8::ResizeBackBuffer(int width, int height) {
    if (!Device || width <= 0 || height <= 0) return; // minimised: keep the last size
    if (PresentParams.BackBufferWidth == static_cast<uint32_t>(width) &&
        PresentParams.BackBufferHeight == static_cast<uint32_t>(height))
        return;
    gfx::PresentParameters params = PresentParams;
    params.BackBufferWidth = static_cast<uint32_t>(width);
    params.BackBufferHeight = static_cast<uint32_t>(height);
    // A failed reset keeps the old buffers, which Present then stretches.
    if (gfx::Failed(Device->Reset(params))) return;
    PresentParams = params;
    // ResetCount counts only the resizes whose Reset succeeded.
    ++ResetCount;
}

void TD3D8::SetDesktopFullScreen(bool on) {
    // Nothing happens without a window or when the state is already as asked. A failed switch
    // leaves DesktopFullScreen as it was.
    if (!Handle || on == DesktopFullScreen) return;
    if (!os::SetWindowFullscreen(Handle, on ? os::FullscreenMode::Desktop : os::FullscreenMode::Windowed, 0))
        return;
    DesktopFullScreen = on;
    // Not every windowing system reports the new size as an event; take it now.
    int width = 0, height = 0;
    os::GetClientSize(Handle, width, height);
    ResizeBackBuffer(width, height);
}

void TD3D8::Close() {
    // Only the device and an owned window go; the wrapper and its Direct3D object stay, so Open
    // can be called again.
    DestroyOwnWindow();
    Device.reset();
}

TD3D8& D3D8Instance() {
    if (!Instance()) Instance() = std::make_unique<TD3D8>();
    return *Instance();
}

bool D3D8InstanceExists() {
    return Instance() != nullptr;
}

void FreeD3D8Instance() {
    Instance().reset();
}

TDeviceScope::TDeviceScope(gfx::DevicePtr device) {
    // When there is no wrapper, one is made while the Recording backend is selected, and the
    // earlier backend is then set back.
    if (!D3D8InstanceExists()) {
        const gfx::Backend backend = gfx::GetBackend();
        gfx::SetBackend(gfx::Backend::Recording);
        D3D8Instance();
        gfx::SetBackend(backend);
    }
    TD3D8& d3d = D3D8Instance();
    // The current device is kept in Previous for the destructor to put back, so scopes nest. If
    // the wrapper has been freed in the meantime, nothing is put back.
    Previous = std::move(d3d.Device);
    d3d.Device = std::move(device);
}

TDeviceScope::~TDeviceScope() {
    if (D3D8InstanceExists()) D3D8Instance().Device = std::move(Previous);
}

namespace {

gfx::RecordingDevicePtr MakeRecordingDevice(uint32_t width, uint32_t height, gfx::Format depth) {
    gfx::PresentParameters params;
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = gfx::Format::X8R8G8B8;
    params.Windowed = true;
    // A depth of Format::Unknown means no depth buffer.
    params.EnableAutoDepthStencil = depth != gfx::Format::Unknown;
    params.AutoDepthStencilFormat = depth;
    return gfx::CreateRecordingDevice(params);
}

} // namespace

TRecordingDeviceScope::TRecordingDeviceScope(uint32_t width, uint32_t height, gfx::Format depth)
    : Device(MakeRecordingDevice(width, height, depth)), Scope(Device) {}

const std::vector<TMonitor>& Monitors() {
    static const std::vector<TMonitor> monitors = [] {
        std::vector<TMonitor> list;
        // Displays are read once, on the first call, and at most 8 of them; later changes are not
        // seen.
        const int count = std::min(os::GetDisplayCount(), 8);
        for (int i = 0; i < count; ++i) list.push_back(TMonitor{i, os::GetDisplayBounds(i)});
        return list;
    }();
    return monitors;
}
