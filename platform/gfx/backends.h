// Internal to platform/gfx: the factories of the two backends.
#pragma once

#include "platform/gfx/device.h"

namespace gfx {

// nullptr when OpenGL 3.3 core cannot be had here; why then says what was
// found instead.
std::unique_ptr<Direct3D> CreateOpenGLDirect3D(std::string& why);
std::unique_ptr<Direct3D> CreateRecordingDirect3D();

} // namespace gfx
