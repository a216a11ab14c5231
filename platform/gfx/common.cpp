// Backend-independent parts of the device layer: result descriptions, vertex
// format sizes, the choice of backend and the Direct3D rules both backends
// share (backend_common.h).
#include "platform/gfx/backend_common.h"
#include "platform/gfx/backends.h"
#include "platform/gfx/device.h"

#include <algorithm>

namespace gfx {

const char* DescribeResult(Result r) {
    switch (r) {
    case err::WrongTextureFormat:
        return "The pixel format of the texture surface is not valid.";
    case err::UnsupportedColorOperation:
        return "The device does not support a specified texture-blending operation for color values.";
    case err::ConflictingRenderState:
        return "The currently set render states cannot be used together.";
    case err::DriverInternalError:
        return "Internal driver error.";
    case err::NotFound:
        return "The requested item was not found.";
    case err::MoreData:
        return "There is more data available than the specified buffer size can hold.";
    case err::DeviceLost:
        return "The device is lost and cannot be restored at the current time, so rendering is not possible.";
    case err::DeviceNotReset:
        return "The device is lost but can be reset and restored.";
    case err::NotAvailable:
        return "This device does not support the queried technique.";
    case err::InvalidDevice:
        return "The requested device type is not valid.";
    case err::InvalidCall:
        return "The method call is invalid. For example, a method's parameter may have an invalid value.";
    case err::OutOfVideoMemory:
        return "The graphics adapter does not have enough memory to complete the request.";
    case err::WasStillDrawing:
        return "The previous drawing operation on this surface has not finished.";
    case err::InvalidData:
        return "The data is invalid.";
    case err::OutOfMemory:
        return "Not enough memory is available to complete the request.";
    case err::InvalidArg:
        return "An invalid parameter was passed to the returning function.";
    case err::Fail:
        return "An undetermined error occurred.";
    case err::NotImplemented:
        return "The function is not implemented.";
    default:
        return "";
    }
}

// FvfStride adds the bytes of each component the format names: XYZ adds 12 (three floats) and
// XYZRHW adds 16. A normal adds 12, and point size, diffuse and specular add 4 each. Each texture
// coordinate set adds 8 (two floats). For example, XYZRHW | DIFFUSE with one set gives 16 + 4 + 8
// = 28.
uint32_t FvfStride(uint32_t fvf) {
    uint32_t size = 0;
    // A position field that is neither XYZ nor XYZRHW adds no bytes; the rest of the stride is
    // still summed.
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ:
        size += 12;
        break;
    case FVF_XYZRHW:
        size += 16;
        break;
    default:
        break;
    }
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_PSIZE) size += 4;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_SPECULAR) size += 4;
    // The texture count is a bit field: masking and shifting gives the number of sets, so a count
    // of 2 adds 16 bytes.
    size += 8 * ((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT);
    return size;
}

namespace {
// CurrentBackend is process-wide and read on each Direct3DCreate, so SetBackend affects only later
// creations. LastCreateError holds what the OpenGL path reports, for Direct3DCreateError.
Backend CurrentBackend = Backend::OpenGL;
std::string LastCreateError;
} // namespace

void SetBackend(Backend backend) {
    CurrentBackend = backend;
}
Backend GetBackend() {
    return CurrentBackend;
}

// The sdk version argument is ignored. The error is cleared first so that a recording creation,
// which never writes it, also reports an empty error.
std::unique_ptr<Direct3D> Direct3DCreate(uint32_t) {
    LastCreateError.clear();
    if (GetBackend() == Backend::Recording) return CreateRecordingDirect3D();
    std::unique_ptr<Direct3D> made = CreateOpenGLDirect3D(LastCreateError);
    // Clearing after a success keeps any text written during a successful OpenGL creation from
    // being reported.
    if (made) LastCreateError.clear();
    return made;
}

std::string Direct3DCreateError() {
    return LastCreateError;
}

// --- Rules both backends apply ---

void SetDefaultRenderStates(RenderStateArray& states, bool hasDepth) {
    // Filling with zero first means every state not named below starts at 0. The set lambda
    // indexes by the enum's numeric value. ZEnable follows hasDepth, so a device without auto
    // depth starts with the z test off. The point-size states hold FloatBits of a float, not
    // integers.
    states.fill(0);
    const auto set = [&](RenderState s, uint32_t v) { states[static_cast<uint32_t>(s)] = v; };
    set(RenderState::ZEnable, hasDepth ? ZB_TRUE : ZB_FALSE);
    set(RenderState::FillMode, FILL_SOLID);
    set(RenderState::ShadeMode, SHADE_GOURAUD);
    set(RenderState::ZWriteEnable, 1);
    set(RenderState::SrcBlend, BLEND_ONE);
    set(RenderState::DestBlend, BLEND_ZERO);
    set(RenderState::CullMode, CULL_CCW);
    set(RenderState::ZFunc, CMP_LESSEQUAL);
    set(RenderState::AlphaFunc, CMP_ALWAYS);
    set(RenderState::TextureFactor, 0xFFFFFFFFu);
    set(RenderState::Lighting, 1);
    set(RenderState::ColorVertex, 1);
    set(RenderState::LocalViewer, 1);
    set(RenderState::DiffuseMaterialSource, MCS_COLOR1);
    set(RenderState::SpecularMaterialSource, MCS_COLOR2);
    set(RenderState::AmbientMaterialSource, MCS_MATERIAL);
    set(RenderState::EmissiveMaterialSource, MCS_MATERIAL);
    set(RenderState::PointSize, FloatBits(1.0f));
    set(RenderState::PointSizeMin, FloatBits(0.0f));
    set(RenderState::PointSizeMax, FloatBits(64.0f));
    set(RenderState::PointScaleA, FloatBits(1.0f));
    set(RenderState::PointScaleB, FloatBits(0.0f));
    set(RenderState::PointScaleC, FloatBits(0.0f));
}

void SetDefaultStageStates(StageStateArray& stages) {
    // Only stage 0 starts enabled (modulate colour, select texture alpha); every other stage
    // starts disabled. TexCoordIndex equals the stage number, so stage n reads coordinate set n.
    for (uint32_t stage = 0; stage < StageCount; ++stage) {
        auto& states = stages[stage];
        states.fill(0);
        const auto set = [&](TextureStageState t, uint32_t v) { states[static_cast<uint32_t>(t)] = v; };
        set(TextureStageState::ColorOp, stage == 0 ? TOP_MODULATE : TOP_DISABLE);
        set(TextureStageState::ColorArg1, TA_TEXTURE);
        set(TextureStageState::ColorArg2, TA_CURRENT);
        set(TextureStageState::AlphaOp, stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE);
        set(TextureStageState::AlphaArg1, TA_TEXTURE);
        set(TextureStageState::AlphaArg2, TA_CURRENT);
        set(TextureStageState::TexCoordIndex, stage);
        set(TextureStageState::AddressU, TADDRESS_WRAP);
        set(TextureStageState::AddressV, TADDRESS_WRAP);
        set(TextureStageState::MagFilter, TEXF_POINT);
        set(TextureStageState::MinFilter, TEXF_POINT);
        set(TextureStageState::MipFilter, TEXF_NONE);
    }
}

// The light used when a light index is enabled before it was ever set: white diffuse with alpha 0,
// pointing along +z. Other fields keep Light's own defaults.
Light DefaultLight() {
    Light light;
    light.Type = LightType::Directional;
    light.Diffuse = ColorValue{1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = Vector3{0.0f, 0.0f, 1.0f};
    return light;
}

// Only these seven formats count as colour formats; both back buffers and CreateTexture refuse
// anything else.
bool IsColorFormat(Format format) {
    switch (format) {
    case Format::R8G8B8:
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
        return true;
    default:
        return false;
    }
}

bool IsDepthFormat(Format format) {
    switch (format) {
    case Format::D16Lockable:
    case Format::D32:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D16:
        return true;
    default:
        return false;
    }
}

// X8R8G8B8, X1R5G5B5, R5G6B5 and R8G8B8 report no alpha; only the three formats with an alpha
// field pass.
bool HasAlpha(Format format) {
    return format == Format::A8R8G8B8 || format == Format::A1R5G5B5 || format == Format::A4R4G4B4;
}

// FullMipChain counts how often the longer side halves before it reaches 1, plus one. For 256x64
// the side goes 256, 128, …, 2, which is 8 halvings, so 9 levels. For a side of 100 it goes 100,
// 50, 25, 12, 6, 3, giving 7 levels. Zero sides give 1.
uint32_t FullMipChain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

// The count is widened to 64 bits so that 3 * count for a triangle list cannot wrap. For example,
// 10 strip or fan triangles need 12 vertices and 10 line-strip segments need 11.
uint64_t VerticesOf(PrimitiveType type, uint32_t count) {
    const uint64_t n = count;
    switch (type) {
    case PrimitiveType::PointList:
        return n;
    case PrimitiveType::LineList:
        return 2 * n;
    case PrimitiveType::LineStrip:
        return n + 1;
    case PrimitiveType::TriangleList:
        return 3 * n;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return n + 2;
    }
    // Reached only for values outside the listed primitive types.
    return 0;
}

// LockArea: with no rect, the area is the whole surface. Otherwise the rect is copied out, and
// passes only when its origin is non-negative, it is non-empty and it lies within the surface;
// Right and Bottom are exclusive. On a 64x64 surface {0,0,64,64} passes and {0,0,65,64} fails.
// area is written even when the check fails. By the time of the unsigned casts, Right and Bottom
// are already positive.
bool LockArea(const Rect* rect, uint32_t width, uint32_t height, Rect& area) {
    if (!rect) {
        area = Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        return true;
    }
    area = *rect;
    return area.Left >= 0 && area.Top >= 0 && area.Left < area.Right && area.Top < area.Bottom &&
           static_cast<uint32_t>(area.Right) <= width && static_cast<uint32_t>(area.Bottom) <= height;
}

// LockRange: size 0 means through the end of the buffer, and end is exclusive. With length 100 and
// offset 40, size 0 gives end 100, while size 70 reaches 110 and fails. The sum is done in 64 bits
// so that a huge size cannot wrap back into range. An offset equal to the length fails even with
// size 0.
bool LockRange(uint32_t offset, uint32_t size, uint32_t length, uint32_t& end) {
    if (offset >= length) return false;
    const uint64_t last = size == 0 ? uint64_t{length} : uint64_t{offset} + size;
    if (last > length) return false;
    end = static_cast<uint32_t>(last);
    return true;
}

bool ViewportInside(const Viewport& viewport, uint32_t width, uint32_t height) {
    // Written so that a NaN depth fails.
    const bool depthInRange =
        viewport.MinZ >= 0.0f && viewport.MinZ <= 1.0f && viewport.MaxZ >= 0.0f && viewport.MaxZ <= 1.0f;
    // Zero width or height fails. X + Width and Y + Height are summed in 64 bits so that a large
    // origin cannot wrap into range.
    return viewport.Width > 0 && viewport.Height > 0 && uint64_t{viewport.X} + viewport.Width <= width &&
           uint64_t{viewport.Y} + viewport.Height <= height && depthInRange;
}

} // namespace gfx
