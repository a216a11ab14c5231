// Placeholder until the OpenGL backend lands.
#include "platform/gfx/backends.h"
namespace gfx {
std::unique_ptr<Direct3D> CreateOpenGLDirect3D() { return nullptr; }
Result CreateDeviceOnCurrentContext(const ExternalSurface&, PresentParameters&, DevicePtr&) { return err::NotAvailable; }
} // namespace gfx
