// platform/gfx device: the graphics device the engine draws through.
//
// One abstract device, shaped like Direct3D 8's fixed-function device, with two
// backends: OpenGL 3.3 core (what players run; also headless) and recording
// (memory only; keeps every call for tests and for measuring the engine's CPU
// cost). Both implement every method below, so the interface cannot grow
// OpenGL-isms. Backend checklist: frame (BeginScene, EndScene, Present, Clear,
// Reset), state (transforms, render states, texture stage states, textures,
// material, lights, viewport), geometry (vertex format, streams, indices, the
// three draw calls), resources (textures, buffers, render targets, depth, depth queries), and
// the Direct3D object that makes devices. The Direct3D rules both apply
// (format classes, argument checks, default states) live once, in
// backend_common.h.
//
// Conventions: row-vector, left-handed transforms with depth 0..1; surfaces and
// textures store row 0 at the top of the picture; colours are 0xAARRGGBB.
// Resources are reference counted through std::shared_ptr: whoever holds a
// pointer keeps the resource alive. A resource outliving its device stays valid
// to hold and to release, but drawing with it does nothing.
//
// Results: methods return gfx::Result; failures are negative. Drawing code in
// the engine mostly ignores them, as designed; loaders and creation check them.
#pragma once

#include "platform/gfx/types.h"
#include "platform/os/os.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gfx {

class Surface;
class Texture;
class VertexBuffer;
class IndexBuffer;
class DepthQuery;
class Device;
class Direct3D;

using SurfacePtr = std::shared_ptr<Surface>;
using TexturePtr = std::shared_ptr<Texture>;
using VertexBufferPtr = std::shared_ptr<VertexBuffer>;
using IndexBufferPtr = std::shared_ptr<IndexBuffer>;
using DepthQueryPtr = std::shared_ptr<DepthQuery>;
using DevicePtr = std::shared_ptr<Device>;

struct PresentParameters {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    Format BackBufferFormat = Format::Unknown;
    uint32_t BackBufferCount = 0;
    uint32_t MultiSampleType = 0;
    gfx::SwapEffect SwapEffect = gfx::SwapEffect::Discard;
    os::WindowHandle DeviceWindow = nullptr;
    bool Windowed = false;
    bool EnableAutoDepthStencil = false;
    Format AutoDepthStencilFormat = Format::Unknown;
    uint32_t Flags = 0;
    uint32_t FullScreenRefreshRateInHz = 0;
    uint32_t FullScreenPresentationInterval = 0;
};

// A 2D image: a level of a texture, the back buffer or a depth buffer.
// Colour surfaces lock as 32-bit 0xAARRGGBB rows; 16-bit depth surfaces of
// Format::D16Lockable lock for reading as one unsigned 16-bit depth (depth *
// 65535) per pixel. Only the rectangle asked for is read back. Rows are Pitch
// bytes apart, row 0 at the top.
class Surface {
public:
    virtual ~Surface() = default;
    virtual SurfaceDesc GetDesc() const = 0;
    // rect nullptr locks the whole surface.
    virtual Result LockRect(LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class Texture {
public:
    virtual ~Texture() = default;
    virtual uint32_t GetLevelCount() const = 0;
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc& desc) const = 0;
    virtual Result GetSurfaceLevel(uint32_t level, SurfacePtr& surface) = 0;
    // Colour textures lock as 32-bit 0xAARRGGBB rows; unlocking uploads.
    virtual Result LockRect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

struct VertexBufferDesc {
    uint32_t Size = 0;
    uint32_t Usage = 0;
    uint32_t Fvf = 0;
    gfx::Pool Pool = gfx::Pool::Default;
};

// Vertex and index buffers keep a system-memory copy: locking returns it
// (reading works whatever the usage), unlocking uploads the locked range. A
// lock with LOCK_DISCARD gives the buffer new storage that only the locked range
// fills: as in Direct3D, the rest draws undefined vertices until written again
// (reading through a lock still returns the system copy).
class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    virtual VertexBufferDesc GetDesc() const = 0;
    // size 0 locks from offset to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

struct IndexBufferDesc {
    uint32_t Size = 0;
    uint32_t Usage = 0;
    gfx::Format Format = gfx::Format::Index16;
    gfx::Pool Pool = gfx::Pool::Default;
};

class IndexBuffer {
public:
    virtual ~IndexBuffer() = default;
    virtual IndexBufferDesc GetDesc() const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

// A point tested against the depth surface: the pixel (column, row; row 0 at
// the top) and the point's depth, 0 near to 1 far.
struct DepthProbe {
    Point Pixel;
    float Depth = 0;
};

// Depth tests of a few points that do not wait for the drawing before them,
// in the manner of Direct3D 9's occlusion queries: Issue places the tests in
// the command stream, against the depth as drawn so far; GetData hands their
// verdicts over once the device has drawn that far. A frame that issues its
// tests after its scene and collects them in the next frame does not wait for
// the device.
class DepthQuery {
public:
    static constexpr uint32_t MaxProbes = 64;

    virtual ~DepthQuery() = default;
    // Tests each probe against the device's current depth surface, which must
    // be Format::D16Lockable (a surface a lock can read): a probe is hidden when
    // its Depth * 65535 is at or beyond the depth a lock reads at its pixel.
    // Replaces the verdicts of an earlier Issue. Fails with InvalidCall without
    // such a surface, for a pixel outside it, no probes or more than MaxProbes.
    virtual Result Issue(const DepthProbe* probes, uint32_t count) = 0;
    // The verdicts of the last Issue in its order: hidden[i] 1 when hidden,
    // else 0. WasStillDrawing while the device has not drawn that far, unless
    // wait; InvalidCall without a successful Issue or when count is not the
    // Issue's. The verdicts stay until the next Issue.
    virtual Result GetData(uint8_t* hidden, uint32_t count, bool wait) = 0;
};

class Device {
public:
    virtual ~Device() = default;

    // Frame.
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Shows the back buffer in the device window (stretched to its client area),
    // hands it to the host toolkit, or, headless, keeps it for reading.
    virtual Result Present() = 0;
    // rects nullptr (count 0) clears the whole viewport.
    virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;
    virtual Result Reset(PresentParameters& params) = 0;

    // State.
    virtual Result SetTransform(TransformType type, const Matrix& matrix) = 0;
    virtual Result GetTransform(TransformType type, Matrix& matrix) = 0;
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual Result GetRenderState(RenderState state, uint32_t& value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
    virtual Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t& value) = 0;
    // An empty texture samples as opaque white.
    virtual Result SetTexture(uint32_t stage, const TexturePtr& texture) = 0;
    virtual Result GetTexture(uint32_t stage, TexturePtr& texture) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result GetMaterial(Material& material) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result GetLight(uint32_t index, Light& light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result GetLightEnable(uint32_t index, bool& enable) = 0;
    virtual Result SetViewport(const Viewport& viewport) = 0;
    virtual Result GetViewport(Viewport& viewport) = 0;

    // Geometry. The vertex "shader" is a flexible vertex format (FVF_*).
    virtual Result SetVertexShader(uint32_t fvf) = 0;
    virtual Result GetVertexShader(uint32_t& fvf) = 0;
    virtual Result SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t stride) = 0;
    virtual Result SetIndices(const IndexBufferPtr& buffer, uint32_t baseVertexIndex) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                   uint32_t stride) = 0;

    // Resources.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, TexturePtr& texture) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      VertexBufferPtr& buffer) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IndexBufferPtr& buffer) = 0;
    virtual Result GetBackBuffer(uint32_t index, SurfacePtr& surface) = 0;
    virtual Result GetRenderTarget(SurfacePtr& surface) = 0;
    virtual Result GetDepthStencilSurface(SurfacePtr& surface) = 0;
    // target nullptr keeps the current colour target; depth nullptr draws
    // without a depth buffer. The viewport becomes the whole target.
    virtual Result SetRenderTarget(const SurfacePtr& target, const SurfacePtr& depth) = 0;
    // A depth query of this device (see DepthQuery).
    virtual Result CreateDepthQuery(DepthQueryPtr& query) = 0;

    // A note in the command stream for debuggers and recordings (the recording
    // backend keeps it as a call; OpenGL passes it to a debug context). Helpers
    // such as the font mark what they draw with it.
    virtual void SetMarker(const std::string& text) = 0;
};

// Makes devices. Create one with Direct3DCreate.
class Direct3D {
public:
    virtual ~Direct3D() = default;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) = 0;
    // The device draws into a back buffer of the parameters' size and presents
    // to params.DeviceWindow (or to focusWindow when that is empty).
    virtual Result CreateDevice(uint32_t adapter, DevType type, os::WindowHandle focusWindow,
                                uint32_t behaviorFlags, PresentParameters& params, DevicePtr& device) = 0;
};

enum class Backend { OpenGL, Recording };

// The backend Direct3DCreate makes from now on (OpenGL unless told otherwise).
void SetBackend(Backend backend);
Backend GetBackend();

// The Direct3D object of the current backend, or nullptr when it cannot work
// here (no usable OpenGL). sdkVersion is accepted for its shape.
std::unique_ptr<Direct3D> Direct3DCreate(uint32_t sdkVersion);
// Why the last Direct3DCreate gave nothing (the windowing system's error, or
// the OpenGL version and renderer found instead of 3.3 core); "" after a
// success.
std::string Direct3DCreateError();

// A host toolkit that owns the OpenGL context (the editor's Qt viewport). The
// context must be current whenever the device is used.
struct ExternalSurface {
    // The framebuffer object to present into, and its size in pixels.
    std::function<uint32_t()> TargetFramebuffer;
    std::function<void(int& width, int& height)> TargetSize;
};

// Creates an OpenGL device on the current context of a host toolkit: no window
// of its own; Present draws the back buffer stretched into the host's target.
Result CreateDeviceOnCurrentContext(const ExternalSurface& host, PresentParameters& params,
                                    DevicePtr& device);

// Writes a colour surface (back buffer or render target) as a PNG file; on
// failure why (when given) says what went wrong, with the system's reason.
Result SaveSurfaceToPng(Surface& surface, const std::string& path, std::string* why = nullptr);

} // namespace gfx
