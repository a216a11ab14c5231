// Internal to platform/gfx: the factories of the two backends.
#pragma once

#include "platform/gfx/device.h"

namespace gfx {

// nullptr when OpenGL 3.3 core cannot be had here.
std::unique_ptr<Direct3D> CreateOpenGLDirect3D();
std::unique_ptr<Direct3D> CreateRecordingDirect3D();

} // namespace gfx
