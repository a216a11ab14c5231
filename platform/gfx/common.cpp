// Backend-independent parts of the device layer: result descriptions, vertex
// format sizes and the choice of backend.
#include "platform/gfx/device.h"

namespace gfx {

const char* DescribeResult(Result r) {
    switch (r) {
    case err::WrongTextureFormat: return "The pixel format of the texture surface is not valid.";
    case err::UnsupportedColorOperation: return "The device does not support a specified texture-blending operation for color values.";
    case err::ConflictingRenderState: return "The currently set render states cannot be used together.";
    case err::DriverInternalError: return "Internal driver error.";
    case err::NotFound: return "The requested item was not found.";
    case err::MoreData: return "There is more data available than the specified buffer size can hold.";
    case err::DeviceLost: return "The device is lost and cannot be restored at the current time, so rendering is not possible.";
    case err::DeviceNotReset: return "The device is lost but can be reset and restored.";
    case err::NotAvailable: return "This device does not support the queried technique.";
    case err::InvalidDevice: return "The requested device type is not valid.";
    case err::InvalidCall: return "The method call is invalid. For example, a method's parameter may have an invalid value.";
    case err::OutOfVideoMemory: return "The graphics adapter does not have enough memory to complete the request.";
    case err::WasStillDrawing: return "The previous drawing operation on this surface has not finished.";
    case err::InvalidData: return "The data is invalid.";
    case err::OutOfMemory: return "Not enough memory is available to complete the request.";
    case err::InvalidArg: return "An invalid parameter was passed to the returning function.";
    case err::Fail: return "An undetermined error occurred.";
    case err::NotImplemented: return "The function is not implemented.";
    default: return "";
    }
}

uint32_t FvfStride(uint32_t fvf) {
    uint32_t size = 0;
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: size += 12; break;
    case FVF_XYZRHW: size += 16; break;
    default: break;
    }
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_PSIZE) size += 4;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_SPECULAR) size += 4;
    size += 8 * ((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
    return size;
}

namespace {
Backend CurrentBackend = Backend::OpenGL;
}

void SetBackend(Backend backend) { CurrentBackend = backend; }
Backend GetBackend() { return CurrentBackend; }

} // namespace gfx

#include "platform/gfx/backends.h"

namespace gfx {

std::unique_ptr<Direct3D> Direct3DCreate(uint32_t) {
    return GetBackend() == Backend::Recording ? CreateRecordingDirect3D() : CreateOpenGLDirect3D();
}

} // namespace gfx

