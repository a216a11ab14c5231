// Placeholder until the recording backend lands.
#include "platform/gfx/backends.h"
namespace gfx {
std::unique_ptr<Direct3D> CreateRecordingDirect3D() { return nullptr; }
} // namespace gfx
