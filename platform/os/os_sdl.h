// Internal to platform/: the SDL window behind an os window, for the graphics
// backend that creates its OpenGL context on it.
#pragma once

#include "platform/os/os.h"

#include <memory>

struct SDL_Window;

namespace os {

// nullptr when the handle is not a live window.
SDL_Window* NativeWindow(WindowHandle window);
// Keeps the native window alive for as long as the returned token lives, even
// after the os window was destroyed (a device still presents to it).
std::shared_ptr<void> RetainNativeWindow(WindowHandle window);

} // namespace os
