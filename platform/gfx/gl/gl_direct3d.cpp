// The Direct3D object of the OpenGL backend: display mode, device creation on
// an SDL window or on a host toolkit's context, and the apply-all switch.
#include "platform/gfx/backends.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/os/os_sdl.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace gfx {

namespace gl {

namespace {

// True only when the variable exists and its first character is '1', so "1" and "10" turn the flag
// on while "0", "true" or an empty value leave it off.
bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '1';
}

// The static reads the environment once, on the first call, and later changes to the variable are
// not seen. Because it returns a reference, SetApplyAllStates and ApplyAllStates share this one
// process-wide flag.
bool& ApplyAllFlag() {
    static bool flag = EnvironmentFlag("CINDERPIKE_GL_APPLY_ALL");
    return flag;
}

// These SDL attributes are process-wide and are read by the next SDL_GL_CreateContext.
// DescribeFallbackContext resets them to defaults, so every core-context request calls this again
// right before creating its context. The debug flag is on only when CINDERPIKE_GL_DEBUG starts
// with '1'.
void RequestCoreContext() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS,
                        EnvironmentFlag("CINDERPIKE_GL_DEBUG") ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    // New contexts share no objects with whatever context happens to be current.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// What a context made without any version request reports: its version and
// renderer, or why not even that could be made. The window must be usable
// for OpenGL.
std::string DescribeFallbackContext(SDL_Window* window) {
    // This also wipes the 3.3 core request for every later context in the process, so the next
    // core request must set it again.
    SDL_GL_ResetAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return std::string("no OpenGL context at all could be made (") + SDL_GetError() + ")";
    // glGetString can return null, and then the text reads "an unknown one" instead of failing.
    const auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("an unknown one");
    };
    const std::string found = "this system offers OpenGL " + text(GL_VERSION) + " on " + text(GL_RENDERER);
    // The context is released from the thread before it is deleted. Restoring a previously current
    // context is left to the caller.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    return found;
}

// Whether this video driver gives OpenGL 3.3 core contexts; tried once. When
// it does not, why holds a sentence naming what was found instead.
bool CoreContextAvailable(std::string& why) {
    // The cache is -1 before the first probe, 0 for no and 1 for yes, and it is kept with reason
    // for the life of the process. Later calls only copy reason into why, and reason stays empty
    // after a success.
    static int available = -1;
    static std::string reason;
    if (available < 0) {
        // Set to 0 before probing, so every failure path below ends as "not available" and is
        // never retried.
        available = 0;
        if (SDL_GL_LoadLibrary(nullptr) != 0) {
            reason = std::string("the OpenGL library cannot be loaded (") + SDL_GetError() + ")";
        } else {
            // This hidden 1×1 window exists only to hold the test context.
            SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!window) {
                reason = std::string("no window for OpenGL can be made (") + SDL_GetError() + ")";
            } else {
                // The probe saves the caller's current window and context so it does not leave
                // them unbound.
                SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
                SDL_GLContext previous = SDL_GL_GetCurrentContext();
                RequestCoreContext();
                if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
                    // epoxy_gl_version reads the context just made current and reports
                    // major*10+minor. A 3.3 context gives 33 and passes, while a driver that
                    // returned 3.0 gives 30 and fails.
                    available = epoxy_gl_version() >= 33 ? 1 : 0;
                    SDL_GL_MakeCurrent(window, nullptr);
                    SDL_GL_DeleteContext(context);
                }
                // This is also reached when context creation itself failed, because available is
                // still 0.
                if (available == 0) reason = "OpenGL 3.3 core is needed; " + DescribeFallbackContext(window);
                if (previous) SDL_GL_MakeCurrent(previousWindow, previous);
                SDL_DestroyWindow(window);
            }
            // This balances the successful SDL_GL_LoadLibrary above on both the window and
            // no-window paths.
            SDL_GL_UnloadLibrary();
        }
    }
    why = reason;
    return available == 1;
}

class GlDirect3D final : public Direct3D {
public:
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) override {
        // Only adapter 0 is supported.
        if (adapter != 0) return err::InvalidCall;
        SDL_DisplayMode desktop{};
        // When the query fails or reports a non-positive size, the mode falls back to a fixed
        // 1024×768 at 60 Hz in a 24-bit RGB format.
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
            desktop.w = 1024;
            desktop.h = 768;
            desktop.refresh_rate = 60;
            desktop.format = SDL_PIXELFORMAT_RGB888;
        }
        mode.Width = static_cast<uint32_t>(desktop.w);
        mode.Height = static_cast<uint32_t>(desktop.h);
        mode.RefreshRate = static_cast<uint32_t>(desktop.refresh_rate);
        const int bits = SDL_BITSPERPIXEL(desktop.format);
        // Bits per pixel choose the format: 16 gives R5G6B5, 15 gives X1R5G5B5, and anything else
        // gives X8R8G8B8, including the fallback's 24.
        mode.Format = bits == 16 ? Format::R5G6B5 : bits == 15 ? Format::X1R5G5B5 : Format::X8R8G8B8;
        return Ok;
    }

    Result CreateDevice(uint32_t adapter, DevType, os::WindowHandle focusWindow, uint32_t,
                        PresentParameters& params, DevicePtr& device) override {
        // The device is cleared first, so every failed return leaves it empty.
        device.reset();
        if (adapter != 0) return err::InvalidCall;
        // A DeviceWindow in the parameters takes precedence over the focus window.
        const os::WindowHandle window = params.DeviceWindow ? params.DeviceWindow : focusWindow;
        SDL_Window* native = os::NativeWindow(window);
        if (!native) return err::InvalidCall;
        RequestCoreContext();
        SDL_GLContext context = SDL_GL_CreateContext(native);
        if (!context) return err::NotAvailable;
        PresentTarget target;
        target.Window = native;
        target.WindowToken = os::RetainNativeWindow(window);
        target.Context = context;
        const char* driver = SDL_GetCurrentVideoDriver();
        // A target counts as headless only under SDL's "offscreen" video driver. A null driver
        // name counts as not headless.
        target.Headless = driver && std::strcmp(driver, "offscreen") == 0;
        auto created = std::make_shared<GlDevice>(std::move(target));
        const Result r = created->Init(params);
        // When Init fails, the new device is dropped and device stays empty.
        if (Failed(r)) return r;
        device = std::move(created);
        return Ok;
    }
};

} // namespace

// The flag is process-wide and applies to every device from its next PrepareDraw and BindLayout
// on.
void SetApplyAllStates(bool on) {
    ApplyAllFlag() = on;
}
bool ApplyAllStates() {
    return ApplyAllFlag();
}

} // namespace gl

std::unique_ptr<Direct3D> CreateOpenGLDirect3D(std::string& why) {
    // Both checks fill why when they fail, and a null result means the OpenGL backend cannot be
    // used.
    if (!os::InitVideo(why)) return nullptr;
    if (!gl::CoreContextAvailable(why)) return nullptr;
    return std::make_unique<gl::GlDirect3D>();
}

Result CreateDeviceOnCurrentContext(const ExternalSurface& host, PresentParameters& params,
                                    DevicePtr& device) {
    device.reset();
    // The device uses the host's already-current context and needs the same version of 33 or more
    // as the probe. The flag below marks that no SDL window or context of this backend is
    // involved.
    if (!gl::HasCurrentContext() || epoxy_gl_version() < 33) return err::NotAvailable;
    gl::PresentTarget target;
    target.HostMode = true;
    target.Host = host;
    auto created = std::make_shared<gl::GlDevice>(std::move(target));
    const Result r = created->Init(params);
    if (Failed(r)) return r;
    device = std::move(created);
    return Ok;
}

} // namespace gfx
