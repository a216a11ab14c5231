// platform/gfx recording backend: the gfx::Device in memory only.
//
// Every state is stored and read back as Direct3D 8 would (its default states
// from creation and after Reset), buffers and textures are plain memory, and
// every call that changes the device, creates a resource or draws is kept in
// order as a CallRecord. Unit tests assert draw sequences on the records and
// their strings; benchmarks switch to counting mode to measure the engine's CPU
// cost per call without rasterising and without allocating per call.
//
// Surfaces: the back buffer (X8R8G8B8, read back with alpha 0xFF), render-target
// texture levels, and the depth surface (one uint16 per pixel; only
// Format::D16Lockable locks). Clear writes colour and depth (z * 65535 rounded)
// into the current target and depth within the viewport; draws check their
// arguments and the bound buffers but never rasterise. Draw calls fail outside
// BeginScene/EndScene, as on Direct3D 8.
//
// Queries (Get*, GetBackBuffer, ...) change nothing and are not recorded unless
// SetRecordQueries(true). Resources get ids in creation order (#1 is the back
// buffer, #2 the automatic depth surface when there is one); strings name them
// as "#n". Resources stay valid after the device is gone.
//
// String forms (FormatCall):
//   SetRenderState(Lighting, 0)          booleans and counts in decimal, colour
//   SetRenderState(SrcBlend, SrcAlpha)   states in 0x hex, float states as
//   SetRenderState(PointSize, 1.5)       floats, enumerated values by name
//   SetTextureStageState(0, ColorOp, SelectArg1)
//   SetTexture(0, #3)  SetTexture(0, null)
//   DrawPrimitiveUP(TriangleStrip, 2, stride 36)
//   DrawIndexedPrimitive(TriangleList, 0, 4, 0, 2)
//   Clear(0, Target|ZBuffer, 0xff000000, 1, 0)
//   SetMarker(DrawText ...)
//   CreateTexture(64, 64, 1, 0x0, A8R8G8B8, Managed) = #3
//   CreateDepthQuery() = #4
// A failed call ends in " -> " and the result's name, e.g. " -> InvalidCall".
#pragma once

#include "platform/gfx/device.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

enum class CallKind : uint8_t {
    BeginScene,
    EndScene,
    Present,
    Clear,
    Reset,
    SetTransform,
    SetRenderState,
    SetTextureStageState,
    SetTexture,
    SetMaterial,
    SetLight,
    LightEnable,
    SetViewport,
    SetVertexShader,
    SetStreamSource,
    SetIndices,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    CreateTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    SetRenderTarget,
    SetMarker,
    CreateDepthQuery,
    // Queries, recorded only with SetRecordQueries(true).
    GetTransform,
    GetRenderState,
    GetTextureStageState,
    GetTexture,
    GetMaterial,
    GetLight,
    GetLightEnable,
    GetViewport,
    GetVertexShader,
    GetBackBuffer,
    GetRenderTarget,
    GetDepthStencilSurface,
    Count
};

constexpr size_t CallKindCount = static_cast<size_t>(CallKind::Count);

const char* CallKindName(CallKind kind);

// One recorded call. Args hold its numeric arguments in the order of the
// method's parameters (enums as their values, floats as their bits, resources
// as ids, 0 for none); Data holds the bytes of a struct argument (Matrix,
// Material, Light, Viewport) or DrawPrimitiveUP's vertices; Text holds
// SetMarker's text.
struct CallRecord {
    CallKind Kind = CallKind::BeginScene;
    Result Outcome = Ok;
    std::array<uint32_t, 6> Args{};
    std::vector<uint8_t> Data;
    std::string Text;

    float ArgFloat(size_t i) const {
        float f;
        std::memcpy(&f, &Args[i], sizeof f);
        return f;
    }
    // The struct argument (Matrix, Material, Light or Viewport) of the call.
    template <typename T> T Payload() const {
        T value{};
        if (Data.size() == sizeof(T)) std::memcpy(&value, Data.data(), sizeof(T));
        return value;
    }
};

std::string FormatCall(const CallRecord& record);

class RecordingDevice final : public Device {
public:
    enum class Mode {
        Full,     // keep every call as a record and count it
        CountOnly // only count calls per kind; Clear leaves the surfaces' memory alone
    };

    // Made by CreateRecordingDevice, which checks the parameters.
    class Passkey {
        explicit Passkey() = default;
        friend class RecordingDevice;
    };
    RecordingDevice(Passkey, PresentParameters& params);
    ~RecordingDevice() override;
    // As CreateRecordingDevice, and writes the size and format chosen back into
    // params.
    static std::shared_ptr<RecordingDevice> Create(PresentParameters& params);
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    Result Reset(PresentParameters& params) override;

    Result SetTransform(TransformType type, const Matrix& matrix) override;
    Result GetTransform(TransformType type, Matrix& matrix) override;
    Result SetRenderState(RenderState state, uint32_t value) override;
    Result GetRenderState(RenderState state, uint32_t& value) override;
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override;
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t& value) override;
    Result SetTexture(uint32_t stage, const TexturePtr& texture) override;
    Result GetTexture(uint32_t stage, TexturePtr& texture) override;
    Result SetMaterial(const Material& material) override;
    Result GetMaterial(Material& material) override;
    Result SetLight(uint32_t index, const Light& light) override;
    Result GetLight(uint32_t index, Light& light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result GetLightEnable(uint32_t index, bool& enable) override;
    Result SetViewport(const Viewport& viewport) override;
    Result GetViewport(Viewport& viewport) override;

    Result SetVertexShader(uint32_t fvf) override;
    Result GetVertexShader(uint32_t& fvf) override;
    Result SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t stride) override;
    Result SetIndices(const IndexBufferPtr& buffer, uint32_t baseVertexIndex) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                           uint32_t stride) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, TexturePtr& texture) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              VertexBufferPtr& buffer) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                             IndexBufferPtr& buffer) override;
    Result GetBackBuffer(uint32_t index, SurfacePtr& surface) override;
    Result GetRenderTarget(SurfacePtr& surface) override;
    Result GetDepthStencilSurface(SurfacePtr& surface) override;
    Result SetRenderTarget(const SurfacePtr& target, const SurfacePtr& depth) override;
    // Its queries test the current depth surface's memory at Issue and are ready at once.
    Result CreateDepthQuery(DepthQueryPtr& query) override;

    void SetMarker(const std::string& text) override;

    // The log.
    void SetMode(Mode mode) { CurrentMode = mode; }
    Mode GetMode() const { return CurrentMode; }
    void SetRecordQueries(bool record) { RecordQueries = record; }
    const std::vector<CallRecord>& Calls() const { return Log; }
    std::vector<std::string> CallStrings() const;
    std::vector<CallRecord> CallsOf(CallKind kind) const;
    std::vector<std::string> CallStringsOf(CallKind kind) const;
    // Calls of a kind since the last ClearLog, in either mode.
    uint64_t CountOf(CallKind kind) const { return Counters[static_cast<size_t>(kind)]; }
    uint64_t TotalCount() const;
    // Forgets the records and the counters; states and resources stay.
    void ClearLog();

    // What is bound for drawing from buffers, for tests to read back.
    VertexBufferPtr BoundStream(uint32_t stream, uint32_t* stride = nullptr) const;
    IndexBufferPtr BoundIndices() const;

    // The id the log uses for a resource of this device (0 for anything else).
    static uint32_t IdOf(const Texture* texture);
    static uint32_t IdOf(const Surface* surface);
    static uint32_t IdOf(const VertexBuffer* buffer);
    static uint32_t IdOf(const IndexBuffer* buffer);

private:
    struct State;
    std::unique_ptr<State> S;
    std::vector<CallRecord> Log;
    std::array<uint64_t, CallKindCount> Counters{};
    Mode CurrentMode = Mode::Full;
    bool RecordQueries = false;
    Result Created = Ok;

    bool Counting(CallKind kind) {
        ++Counters[static_cast<size_t>(kind)];
        return CurrentMode == Mode::Full && (kind < CallKind::GetTransform || RecordQueries);
    }
    CallRecord& Record(CallKind kind, Result outcome, std::initializer_list<uint32_t> args);
    Result ApplyParameters(PresentParameters& params);
    void ResetStates();
};

using RecordingDevicePtr = std::shared_ptr<RecordingDevice>;

// A recording device with a back buffer of the parameters' size (a zero size
// takes the client size of params.DeviceWindow); nullptr when the size is zero
// without a window or larger than 16384 on a side. Needs no window or OpenGL.
RecordingDevicePtr CreateRecordingDevice(const PresentParameters& params);

// The Direct3D object whose CreateDevice makes RecordingDevices. Also what
// Direct3DCreate returns after SetBackend(Backend::Recording).
std::unique_ptr<Direct3D> CreateRecordingDirect3D();

} // namespace gfx
