// Whether a host toolkit has an OpenGL context current, asked of the EGL or
// GLX library the host already loaded (a library not loaded has no context).
#include "platform/gfx/gl/gl_device.h"

#include <dlfcn.h>

namespace gfx::gl {

namespace {

bool CurrentContextIn(const char* library, const char* function) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return false;
    using GetCurrentContext = void* (*)();
    const auto get = reinterpret_cast<GetCurrentContext>(dlsym(handle, function));
    const bool current = get && get() != nullptr;
    dlclose(handle);
    return current;
}

} // namespace

bool HasCurrentContext() {
    return CurrentContextIn("libEGL.so.1", "eglGetCurrentContext") ||
           CurrentContextIn("libGLX.so.0", "glXGetCurrentContext") ||
           CurrentContextIn("libGL.so.1", "glXGetCurrentContext");
}

} // namespace gfx::gl
