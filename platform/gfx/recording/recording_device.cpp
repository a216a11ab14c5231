// The recording backend: device state, memory resources and the call log.
#include "platform/gfx/recording/recording_device.h"

#include "platform/gfx/backend_common.h"
#include "platform/gfx/backends.h"
#include "platform/gfx/d3dx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>

namespace gfx {

namespace {

// The longest side accepted for the back buffer and for textures; ApplyParameters and
// CreateTexture both refuse anything larger with err::InvalidCall.
constexpr uint32_t MaxSurfaceSide = 16384;
// The number of vertex stream slots: SetStreamSource refuses stream numbers of 16 or more, and
// BoundStream returns null for them.
constexpr uint32_t StreamCount = 16;

// A surface held in memory: colour formats keep one 32-bit value per pixel, and depth formats keep
// one 16-bit value per pixel whatever their real depth size. A new colour surface starts as 0 when
// its format has alpha and as opaque black otherwise. A new depth surface starts at 0xFFFF, the
// farthest depth.
class RecSurface final : public Surface {
public:
    RecSurface(uint32_t id, const SurfaceDesc& desc) : Id(id), Desc(desc) {
        // The pixel count is computed in size_t, so the product is not formed in 32-bit
        // arithmetic.
        const size_t pixels = size_t(desc.Width) * desc.Height;
        if (IsDepthFormat(desc.Format))
            Depth.assign(pixels, 0xFFFF);
        else
            Color.assign(pixels, HasAlpha(desc.Format) ? 0u : 0xFF000000u);
    }

    SurfaceDesc GetDesc() const override { return Desc; }

    // One lock at a time, and depth surfaces can be locked only when they are D16Lockable. The
    // flags are ignored. Bits points into the surface's own vector and Pitch is a full row, so for
    // a 64-wide colour surface locked at Left 3, Top 2 the offset is 2 * 64 + 3 = 131 pixels and
    // the pitch is 256 bytes. The pointer stays valid because the vectors are never resized after
    // construction.
    Result LockRect(LockedRect& locked, const Rect* rect, uint32_t) override {
        locked = {};
        if (Locked) return err::InvalidCall;
        if (IsDepthFormat(Desc.Format) && Desc.Format != Format::D16Lockable) return err::InvalidCall;
        Rect r;
        if (!LockArea(rect, Desc.Width, Desc.Height, r)) return err::InvalidCall;
        const size_t offset = size_t(r.Top) * Desc.Width + size_t(r.Left);
        if (IsDepthFormat(Desc.Format)) {
            locked.Pitch = static_cast<int32_t>(Desc.Width * sizeof(uint16_t));
            locked.Bits = Depth.data() + offset;
        } else {
            locked.Pitch = static_cast<int32_t>(Desc.Width * sizeof(uint32_t));
            locked.Bits = Color.data() + offset;
        }
        Locked = true;
        return Ok;
    }

    // Fails when nothing is locked, so a second unlock returns err::InvalidCall.
    Result UnlockRect() override {
        if (!Locked) return err::InvalidCall;
        Locked = false;
        return Ok;
    }

    bool IsDepth() const { return IsDepthFormat(Desc.Format); }
    // Only D24S8 counts as having stencil; Clear refuses CLEAR_STENCIL for every other depth
    // format. No stencil values are stored anywhere.
    bool HasStencil() const { return Desc.Format == Format::D24S8; }

    // The caller must clip r to the surface first, because nothing is checked here. In formats
    // without alpha, the alpha byte is forced to opaque so cleared pixels match a fresh surface:
    // 0x00123456 on X8R8G8B8 is stored as 0xFF123456.
    void FillColor(const Rect& r, uint32_t color) {
        if (!HasAlpha(Desc.Format)) color |= 0xFF000000u;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::fill_n(Color.begin() + ptrdiff_t(y) * Desc.Width + r.Left, r.Right - r.Left, color);
    }

    // As with FillColor, r must already lie inside the surface.
    void FillDepth(const Rect& r, uint16_t depth) {
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::fill_n(Depth.begin() + ptrdiff_t(y) * Desc.Width + r.Left, r.Right - r.Left, depth);
    }

    // Taken from the device's NextId; IdOf reports it, so the log can name the surface.
    const uint32_t Id;
    const SurfaceDesc Desc;

private:
    std::vector<uint32_t> Color;
    std::vector<uint16_t> Depth;
    bool Locked = false;
};

// Tests the depth surface's memory at Issue: the recording device has drawn
// everything it was given by then, so the verdicts are ready at once.
class RecDepthQuery final : public DepthQuery {
public:
    // depthLink points at the device's Depth member. The device's destructor nulls it, so a query
    // that outlives the device finds no surface.
    explicit RecDepthQuery(std::shared_ptr<std::shared_ptr<RecSurface>*> depthLink)
        : DepthLink(std::move(depthLink)) {}

    // Hidden is cleared first, so a failed Issue leaves GetData failing rather than returning old
    // verdicts. Each probe locks its single pixel. A depth format other than D16Lockable, or a
    // pixel outside the surface, makes the lock fail, and then the whole Issue fails with no
    // verdicts at all.
    Result Issue(const DepthProbe* probes, uint32_t count) override {
        Hidden.clear();
        // The depth surface is read once, when Issue is called, so the query tests whatever depth
        // surface is bound at that moment.
        const SurfacePtr depth = *DepthLink ? **DepthLink : nullptr;
        if (!depth || !probes || count == 0 || count > MaxProbes) return err::InvalidCall;
        for (uint32_t i = 0; i < count; ++i) {
            const Point p = probes[i].Pixel;
            const Rect pixel{p.X, p.Y, p.X + 1, p.Y + 1};
            LockedRect locked;
            // The lock is read-only, but its rectangle is still range-checked by the surface.
            if (Failed(depth->LockRect(locked, &pixel, LOCK_READONLY))) {
                Hidden.clear();
                return err::InvalidCall;
            }
            const uint16_t value = *static_cast<const uint16_t*>(locked.Bits);
            // The pixel is unlocked before the next probe, because a surface refuses a second
            // lock.
            depth->UnlockRect();
            // A probe is hidden when its depth, scaled to 16 bits, is at or behind the stored
            // value. With 32768 stored, a probe at 0.6 gives 39321, which counts as hidden (1); a
            // probe at 0.4 gives 26214, which counts as visible (0). Equal values count as hidden.
            Hidden.push_back(probes[i].Depth * 65535.0f >= static_cast<float>(value) ? 1 : 0);
        }
        return Ok;
    }

    // count must equal the number of probes in the last successful Issue. The wait flag is ignored
    // because the verdicts already exist. The verdicts are kept, so asking again returns the same
    // bytes.
    Result GetData(uint8_t* hidden, uint32_t count, bool) override {
        if (Hidden.empty() || !hidden || count != Hidden.size()) return err::InvalidCall;
        std::copy(Hidden.begin(), Hidden.end(), hidden);
        return Ok;
    }

private:
    std::shared_ptr<std::shared_ptr<RecSurface>*> DepthLink;
    std::vector<uint8_t> Hidden;
};

// Each level is its own RecSurface with its own id, drawn from the device counter passed by
// reference. A texture with id 7 and three levels gets levels 8, 9 and 10, and leaves nextId at
// 11.
class RecTexture final : public Texture {
public:
    RecTexture(uint32_t id, uint32_t& nextId, uint32_t width, uint32_t height, uint32_t levels,
               uint32_t usage, Format format, Pool pool)
        : Id(id) {
        for (uint32_t i = 0; i < levels; ++i) {
            SurfaceDesc desc;
            desc.Format = format;
            desc.Usage = usage;
            desc.Pool = pool;
            // Each side halves per level but never drops below 1. A 64 by 16 texture gives 64x16,
            // 32x8, 16x4, 8x2, 4x1, 2x1, 1x1.
            desc.Width = std::max(1u, width >> i);
            desc.Height = std::max(1u, height >> i);
            Levels.push_back(std::make_shared<RecSurface>(nextId++, desc));
        }
    }

    uint32_t GetLevelCount() const override { return static_cast<uint32_t>(Levels.size()); }

    Result GetLevelDesc(uint32_t level, SurfaceDesc& desc) const override {
        if (level >= Levels.size()) return err::InvalidCall;
        desc = Levels[level]->Desc;
        return Ok;
    }

    // The level surface is shared rather than copied, so writes made through it show in the
    // texture.
    Result GetSurfaceLevel(uint32_t level, SurfacePtr& surface) override {
        surface.reset();
        if (level >= Levels.size()) return err::InvalidCall;
        surface = Levels[level];
        return Ok;
    }

    // The flags are passed on, but the surface ignores them.
    Result LockRect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) override {
        locked = {};
        if (level >= Levels.size()) return err::InvalidCall;
        return Levels[level]->LockRect(locked, rect, flags);
    }

    Result UnlockRect(uint32_t level) override {
        if (level >= Levels.size()) return err::InvalidCall;
        return Levels[level]->UnlockRect();
    }

    const uint32_t Id;

private:
    std::vector<std::shared_ptr<RecSurface>> Levels;
};

// Both buffer kinds: memory, a lock count, and a range check.
class BufferMemory {
public:
    explicit BufferMemory(uint32_t size) : Bytes(size) {}

    // LockRange checks offset and size against the buffer's size; the end it computes is not used
    // here. Unlike surfaces, buffers count their locks, so nested locks succeed and each one needs
    // its own Unlock.
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& data) {
        data = nullptr;
        uint32_t end = 0;
        if (!LockRange(offset, size, Size(), end)) return err::InvalidCall;
        data = Bytes.data() + offset;
        ++Locks;
        return Ok;
    }

    Result Unlock() {
        // Only an unlock that has no lock to match fails.
        if (Locks == 0) return err::InvalidCall;
        --Locks;
        return Ok;
    }

    uint32_t Size() const { return static_cast<uint32_t>(Bytes.size()); }

private:
    std::vector<uint8_t> Bytes;
    uint32_t Locks = 0;
};

class RecVertexBuffer final : public VertexBuffer {
public:
    // The memory is Desc.Size bytes, zero-filled by the vector. The lock flags are ignored.
    RecVertexBuffer(uint32_t id, const VertexBufferDesc& desc) : Id(id), Desc(desc), Memory(desc.Size) {}
    VertexBufferDesc GetDesc() const override { return Desc; }
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t) override {
        return Memory.Lock(offset, size, data);
    }
    Result Unlock() override { return Memory.Unlock(); }

    const uint32_t Id;
    const VertexBufferDesc Desc;

private:
    BufferMemory Memory;
};

class RecIndexBuffer final : public IndexBuffer {
public:
    // The same as the vertex buffer. Desc.Format decides the index size only when
    // DrawIndexedPrimitive checks ranges.
    RecIndexBuffer(uint32_t id, const IndexBufferDesc& desc) : Id(id), Desc(desc), Memory(desc.Size) {}
    IndexBufferDesc GetDesc() const override { return Desc; }
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t) override {
        return Memory.Lock(offset, size, data);
    }
    Result Unlock() override { return Memory.Unlock(); }

    const uint32_t Id;
    const IndexBufferDesc Desc;

private:
    BufferMemory Memory;
};

// Makes a resource: err::OutOfMemory instead of an exception when its memory
// cannot be had, as on the OpenGL device.
template <typename T, typename... Args> Result MakeResource(std::shared_ptr<T>& made, Args&&... args) {
    // Only std::bad_alloc is turned into a result; any other exception passes through. made is
    // reset so the caller never sees a partly made object.
    try {
        made = std::make_shared<T>(std::forward<Args>(args)...);
        return Ok;
    } catch (const std::bad_alloc&) {
        made.reset();
        return err::OutOfMemory;
    }
}

// An unset slot has a null Buffer and a Stride of 0. SetStreamSource keeps Stride nonzero whenever
// Buffer is set, which the draw calls rely on when they divide by it.
struct Stream {
    std::shared_ptr<RecVertexBuffer> Buffer;
    uint32_t Stride = 0;
};

// Enabled is kept apart from Value because LightEnable may switch on an index that was never set,
// and SetLight leaves the flag alone.
struct LightSlot {
    Light Value;
    bool Enabled = false;
};

} // namespace

// All mutable device state, held behind S so the header need not name the Rec types.
struct RecordingDevice::State {
    PresentParameters Params;
    // One counter for every object the device makes (surfaces, texture levels, buffers and
    // queries), so ids are unique across kinds. It starts at 1, which leaves IdOf's 0 for null or
    // foreign objects. Reset creates new back-buffer ids.
    uint32_t NextId = 1;
    // BackBuffer and AutoDepth are made by ApplyParameters; Target and Depth are the current
    // bindings, which SetRenderTarget changes.
    std::shared_ptr<RecSurface> BackBuffer;
    std::shared_ptr<RecSurface> AutoDepth;
    std::shared_ptr<RecSurface> Target;
    std::shared_ptr<RecSurface> Depth;
    // Where depth queries find the current depth surface; cleared when the
    // device goes, so that a query outliving it tests nothing.
    std::shared_ptr<std::shared_ptr<RecSurface>*> DepthLink =
        std::make_shared<std::shared_ptr<RecSurface>*>(&Depth);
    // True between BeginScene and EndScene; every draw call fails outside it.
    bool InScene = false;

    // View, projection and world, in that order, at the slots TransformSlot gives.
    std::array<Matrix, 3> Transforms;
    RenderStateArray RenderStates{};
    StageStateArray StageStates{};
    std::array<TexturePtr, StageCount> Textures;
    Material CurrentMaterial;
    // Indexed by the light number as given, so any 32-bit index can hold a light. GetLight and
    // GetLightEnable fail for an index that is absent.
    std::map<uint32_t, LightSlot> Lights;
    Viewport CurrentViewport;
    uint32_t Fvf = 0;
    std::array<Stream, StreamCount> Streams;
    std::shared_ptr<RecIndexBuffer> Indices;
    // Added to minIndex when DrawIndexedPrimitive checks the vertex range.
    uint32_t BaseVertex = 0;
};

namespace {

// Any other transform type yields -1, which SetTransform and GetTransform turn into
// err::InvalidCall.
int TransformSlot(TransformType type) {
    switch (type) {
    case TransformType::View:
        return 0;
    case TransformType::Projection:
        return 1;
    case TransformType::World:
        return 2;
    }
    return -1;
}

// Width and height come from the surface; the other fields stay as a default Viewport has them.
Viewport WholeSurface(const RecSurface& s) {
    Viewport v;
    v.Width = s.Desc.Width;
    v.Height = s.Desc.Height;
    return v;
}

} // namespace

// Passkey lets make_shared reach a public constructor while only members can make a key.
// ApplyParameters uses S, so this depends on S being declared, and therefore initialised, before
// Created.
RecordingDevice::RecordingDevice(Passkey, PresentParameters& params)
    : S(std::make_unique<State>()), Created(ApplyParameters(params)) {}

// The device works on a copy, so the caller's params change only on success; on failure the result
// is null and the reason is lost.
std::shared_ptr<RecordingDevice> RecordingDevice::Create(PresentParameters& params) {
    PresentParameters p = params;
    auto device = std::make_shared<RecordingDevice>(Passkey(), p);
    if (Failed(device->Created)) return nullptr;
    params = p;
    return device;
}

// Cuts the link the depth queries share, so a query kept after the device is gone fails at Issue
// instead of reading freed state.
RecordingDevice::~RecordingDevice() {
    *S->DepthLink = nullptr;
}

// Every validation failure returns before S is touched, so a failed Reset leaves the device
// exactly as it was.
Result RecordingDevice::ApplyParameters(PresentParameters& params) {
    // When either side is zero, both sides are taken from the window's client area: 0 by 600 with
    // an 800 by 600 window becomes 800 by 600.
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
        if (!params.DeviceWindow) return err::InvalidCall;
        int32_t width = 0, height = 0;
        os::GetClientSize(params.DeviceWindow, width, height);
        if (width <= 0 || height <= 0) return err::InvalidCall;
        params.BackBufferWidth = static_cast<uint32_t>(width);
        params.BackBufferHeight = static_cast<uint32_t>(height);
    }
    if (params.BackBufferWidth > MaxSurfaceSide || params.BackBufferHeight > MaxSurfaceSide)
        return err::InvalidCall;
    if (params.BackBufferFormat != Format::Unknown && !IsColorFormat(params.BackBufferFormat))
        return err::InvalidCall;
    if (params.EnableAutoDepthStencil && !IsDepthFormat(params.AutoDepthStencilFormat))
        return err::InvalidCall;
    // Unknown or any colour format is accepted, but the back buffer is always X8R8G8B8, and the
    // caller sees that in params.
    params.BackBufferFormat = Format::X8R8G8B8;
    if (params.BackBufferCount == 0) params.BackBufferCount = 1;

    S->Params = params;
    SurfaceDesc desc;
    desc.Format = Format::X8R8G8B8;
    desc.Usage = USAGE_RENDERTARGET;
    desc.Width = params.BackBufferWidth;
    desc.Height = params.BackBufferHeight;
    S->BackBuffer = std::make_shared<RecSurface>(S->NextId++, desc);
    S->AutoDepth.reset();
    // Without EnableAutoDepthStencil there is no depth surface, so depth clears fail until
    // SetRenderTarget binds one.
    if (params.EnableAutoDepthStencil) {
        desc.Format = params.AutoDepthStencilFormat;
        desc.Usage = USAGE_DEPTHSTENCIL;
        S->AutoDepth = std::make_shared<RecSurface>(S->NextId++, desc);
    }
    // Rebinding the new surfaces drops any render target or depth set earlier, and ends any open
    // scene.
    S->Target = S->BackBuffer;
    S->Depth = S->AutoDepth;
    S->InScene = false;
    // Runs after Target and Depth are set, because the default render states depend on whether a
    // depth surface exists and the viewport is sized from the target.
    ResetStates();
    return Ok;
}

// Direct3D 8's states of a new or reset device.
void RecordingDevice::ResetStates() {
    State& s = *S;
    s.Transforms.fill(MatrixIdentity());
    SetDefaultRenderStates(s.RenderStates, s.Depth != nullptr);
    SetDefaultStageStates(s.StageStates);
    s.Textures.fill(nullptr);
    s.CurrentMaterial = Material{};
    s.Lights.clear();
    s.CurrentViewport = WholeSurface(*s.Target);
    s.Fvf = 0;
    s.Streams.fill(Stream{});
    s.Indices.reset();
    s.BaseVertex = 0;
}

// Arguments beyond the record's Args capacity are dropped silently. Callers finish with the
// returned reference before the next Record.
CallRecord& RecordingDevice::Record(CallKind kind, Result outcome, std::initializer_list<uint32_t> args) {
    CallRecord& r = Log.emplace_back();
    r.Kind = kind;
    r.Outcome = outcome;
    size_t i = 0;
    for (uint32_t a : args)
        if (i < r.Args.size()) r.Args[i++] = a;
    return r;
}

// Copies the value's bytes with memcpy, so T must be trivially copyable.
template <typename T> static void StorePayload(CallRecord& r, const T& value) {
    r.Data.resize(sizeof(T));
    std::memcpy(r.Data.data(), &value, sizeof(T));
}

// Frame.

Result RecordingDevice::BeginScene() {
    // A nested BeginScene fails, and the scene stays open.
    const Result r = S->InScene ? err::InvalidCall : Ok;
    if (r == Ok) S->InScene = true;
    if (Counting(CallKind::BeginScene)) Record(CallKind::BeginScene, r, {});
    return r;
}

Result RecordingDevice::EndScene() {
    // The scene is left even when the call fails; failing here only means no scene was open.
    const Result r = S->InScene ? Ok : err::InvalidCall;
    S->InScene = false;
    if (Counting(CallKind::EndScene)) Record(CallKind::EndScene, r, {});
    return r;
}

// Nothing is swapped or changed; the call is only logged.
Result RecordingDevice::Present() {
    if (Counting(CallKind::Present)) Record(CallKind::Present, Ok, {});
    return Ok;
}

// Each failed check sets the same err::InvalidCall, so their order does not matter. A failed call
// is still logged with its outcome. The stencil value is only logged, since no surface stores
// stencil.
Result RecordingDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                              uint32_t stencil) {
    State& s = *S;
    Result r = Ok;
    if ((count > 0 && !rects) || (flags & (CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL)) == 0)
        r = err::InvalidCall;
    if ((flags & CLEAR_ZBUFFER) && !s.Depth) r = err::InvalidCall;
    if ((flags & CLEAR_STENCIL) && (!s.Depth || !s.Depth->HasStencil())) r = err::InvalidCall;
    // Counting mode measures what the caller spends; filling memory is the
    // device's own cost, so the surfaces are left as they are.
    if (r == Ok && CurrentMode == Mode::Full) {
        const Viewport& vp = s.CurrentViewport;
        const Rect whole{static_cast<int32_t>(vp.X), static_cast<int32_t>(vp.Y),
                         static_cast<int32_t>(vp.X + vp.Width), static_cast<int32_t>(vp.Y + vp.Height)};
        // z is clamped to 0..1 and rounded to 16 bits: 0.5 gives 32767.5, which lround makes
        // 32768.
        const uint16_t depth = static_cast<uint16_t>(std::lround(std::clamp(z, 0.0f, 1.0f) * 65535.0f));
        // count 0 clears the whole viewport in one pass; otherwise each rectangle is clipped to
        // the viewport, and one that misses it is skipped.
        const uint32_t n = count > 0 ? count : 1;
        for (uint32_t i = 0; i < n; ++i) {
            Rect area = whole;
            if (count > 0) {
                area.Left = std::max(area.Left, rects[i].Left);
                area.Top = std::max(area.Top, rects[i].Top);
                area.Right = std::min(area.Right, rects[i].Right);
                area.Bottom = std::min(area.Bottom, rects[i].Bottom);
            }
            if (area.Left >= area.Right || area.Top >= area.Bottom) continue;
            if (flags & CLEAR_TARGET) s.Target->FillColor(area, color);
            // The depth fill is skipped, not clipped, for an area that reaches beyond the depth
            // surface.
            if ((flags & CLEAR_ZBUFFER) && area.Right <= int32_t(s.Depth->Desc.Width) &&
                area.Bottom <= int32_t(s.Depth->Desc.Height))
                s.Depth->FillDepth(area, depth);
        }
    }
    if (Counting(CallKind::Clear)) {
        CallRecord& rec = Record(CallKind::Clear, r, {count, flags, color, FloatBits(z), stencil});
        // The rectangles are logged raw whenever they were given, even when the call failed.
        if (count > 0 && rects) {
            rec.Data.resize(sizeof(Rect) * count);
            std::memcpy(rec.Data.data(), rects, rec.Data.size());
        }
    }
    return r;
}

// The caller's params change only on success; a failed Reset logs the sizes the caller passed.
Result RecordingDevice::Reset(PresentParameters& params) {
    PresentParameters p = params;
    const Result r = ApplyParameters(p);
    if (r == Ok) params = p;
    if (Counting(CallKind::Reset))
        Record(CallKind::Reset, r, {params.BackBufferWidth, params.BackBufferHeight});
    return r;
}

// State.

Result RecordingDevice::SetTransform(TransformType type, const Matrix& matrix) {
    // The matrix goes into the log even when the type was refused.
    const int slot = TransformSlot(type);
    const Result r = slot < 0 ? err::InvalidCall : Ok;
    if (r == Ok) S->Transforms[slot] = matrix;
    if (Counting(CallKind::SetTransform))
        StorePayload(Record(CallKind::SetTransform, r, {static_cast<uint32_t>(type)}), matrix);
    return r;
}

Result RecordingDevice::GetTransform(TransformType type, Matrix& matrix) {
    const int slot = TransformSlot(type);
    const Result r = slot < 0 ? err::InvalidCall : Ok;
    if (r == Ok) matrix = S->Transforms[slot];
    if (Counting(CallKind::GetTransform)) Record(CallKind::GetTransform, r, {static_cast<uint32_t>(type)});
    return r;
}

// RenderStateSlots bounds the stored array; a state index at or beyond it fails, and the failure
// is still logged.
Result RecordingDevice::SetRenderState(RenderState state, uint32_t value) {
    const auto index = static_cast<uint32_t>(state);
    const Result r = index < RenderStateSlots ? Ok : err::InvalidCall;
    if (r == Ok) S->RenderStates[index] = value;
    if (Counting(CallKind::SetRenderState)) Record(CallKind::SetRenderState, r, {index, value});
    return r;
}

Result RecordingDevice::GetRenderState(RenderState state, uint32_t& value) {
    const auto index = static_cast<uint32_t>(state);
    const Result r = index < RenderStateSlots ? Ok : err::InvalidCall;
    if (r == Ok) value = S->RenderStates[index];
    if (Counting(CallKind::GetRenderState)) Record(CallKind::GetRenderState, r, {index});
    return r;
}

Result RecordingDevice::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
    const auto index = static_cast<uint32_t>(type);
    const Result r = stage < StageCount && index < StageStateSlots ? Ok : err::InvalidCall;
    if (r == Ok) S->StageStates[stage][index] = value;
    if (Counting(CallKind::SetTextureStageState))
        Record(CallKind::SetTextureStageState, r, {stage, index, value});
    return r;
}

Result RecordingDevice::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t& value) {
    const auto index = static_cast<uint32_t>(type);
    const Result r = stage < StageCount && index < StageStateSlots ? Ok : err::InvalidCall;
    if (r == Ok) value = S->StageStates[stage][index];
    if (Counting(CallKind::GetTextureStageState)) Record(CallKind::GetTextureStageState, r, {stage, index});
    return r;
}

// Any Texture is accepted, including null and those of other backends. The log then names it 0,
// because IdOf knows only RecTexture.
Result RecordingDevice::SetTexture(uint32_t stage, const TexturePtr& texture) {
    const Result r = stage < StageCount ? Ok : err::InvalidCall;
    if (r == Ok) S->Textures[stage] = texture;
    if (Counting(CallKind::SetTexture)) Record(CallKind::SetTexture, r, {stage, IdOf(texture.get())});
    return r;
}

Result RecordingDevice::GetTexture(uint32_t stage, TexturePtr& texture) {
    const Result r = stage < StageCount ? Ok : err::InvalidCall;
    // On failure the out pointer is cleared rather than left as it was.
    texture = r == Ok ? S->Textures[stage] : nullptr;
    if (Counting(CallKind::GetTexture)) Record(CallKind::GetTexture, r, {stage});
    return r;
}

Result RecordingDevice::SetMaterial(const Material& material) {
    S->CurrentMaterial = material;
    if (Counting(CallKind::SetMaterial)) StorePayload(Record(CallKind::SetMaterial, Ok, {}), material);
    return Ok;
}

Result RecordingDevice::GetMaterial(Material& material) {
    material = S->CurrentMaterial;
    if (Counting(CallKind::GetMaterial)) Record(CallKind::GetMaterial, Ok, {});
    return Ok;
}

// Only point, spot and directional lights are accepted. Setting a light does not enable it, and an
// existing Enabled flag is kept.
Result RecordingDevice::SetLight(uint32_t index, const Light& light) {
    const bool known = light.Type == LightType::Point || light.Type == LightType::Spot ||
                       light.Type == LightType::Directional;
    const Result r = known ? Ok : err::InvalidCall;
    if (r == Ok) S->Lights[index].Value = light;
    if (Counting(CallKind::SetLight)) StorePayload(Record(CallKind::SetLight, r, {index}), light);
    return r;
}

// A light made only by LightEnable is found here and holds DefaultLight.
Result RecordingDevice::GetLight(uint32_t index, Light& light) {
    const auto it = S->Lights.find(index);
    const Result r = it == S->Lights.end() ? err::InvalidCall : Ok;
    if (r == Ok) light = it->second.Value;
    if (Counting(CallKind::GetLight)) Record(CallKind::GetLight, r, {index});
    return r;
}

// Enabling a light that was never set enables Direct3D's default light.
Result RecordingDevice::LightEnable(uint32_t index, bool enable) {
    auto it = S->Lights.find(index);
    if (it == S->Lights.end()) it = S->Lights.emplace(index, LightSlot{DefaultLight(), false}).first;
    it->second.Enabled = enable;
    if (Counting(CallKind::LightEnable)) Record(CallKind::LightEnable, Ok, {index, enable ? 1u : 0u});
    return Ok;
}

Result RecordingDevice::GetLightEnable(uint32_t index, bool& enable) {
    const auto it = S->Lights.find(index);
    const Result r = it == S->Lights.end() ? err::InvalidCall : Ok;
    if (r == Ok) enable = it->second.Enabled;
    if (Counting(CallKind::GetLightEnable)) Record(CallKind::GetLightEnable, r, {index});
    return r;
}

// Checked against the current target's size, so a viewport valid for one target can fail after
// SetRenderTarget. MinZ equal to MaxZ is allowed.
Result RecordingDevice::SetViewport(const Viewport& viewport) {
    const SurfaceDesc& t = S->Target->Desc;
    const bool fits = ViewportInside(viewport, t.Width, t.Height) && viewport.MinZ <= viewport.MaxZ;
    const Result r = fits ? Ok : err::InvalidCall;
    if (r == Ok) S->CurrentViewport = viewport;
    if (Counting(CallKind::SetViewport)) StorePayload(Record(CallKind::SetViewport, r, {}), viewport);
    return r;
}

Result RecordingDevice::GetViewport(Viewport& viewport) {
    viewport = S->CurrentViewport;
    if (Counting(CallKind::GetViewport)) Record(CallKind::GetViewport, Ok, {});
    return Ok;
}

// Geometry.

Result RecordingDevice::SetVertexShader(uint32_t fvf) {
    // Any value is stored without a check; draws do not consult it.
    S->Fvf = fvf;
    if (Counting(CallKind::SetVertexShader)) Record(CallKind::SetVertexShader, Ok, {fvf});
    return Ok;
}

Result RecordingDevice::GetVertexShader(uint32_t& fvf) {
    fvf = S->Fvf;
    if (Counting(CallKind::GetVertexShader)) Record(CallKind::GetVertexShader, Ok, {});
    return Ok;
}

// A null buffer unbinds the slot, and its stride is stored as 0. A buffer from another backend, or
// a zero stride with a buffer, is refused. The logged stride is the one given.
Result RecordingDevice::SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t stride) {
    auto own = std::dynamic_pointer_cast<RecVertexBuffer>(buffer);
    Result r = stream < StreamCount ? Ok : err::InvalidCall;
    if (buffer && (!own || stride == 0)) r = err::InvalidCall;
    if (r == Ok) S->Streams[stream] = Stream{own, own ? stride : 0};
    if (Counting(CallKind::SetStreamSource))
        Record(CallKind::SetStreamSource, r, {stream, IdOf(buffer.get()), stride});
    return r;
}

// A null buffer unbinds the indices but still sets BaseVertex; only a foreign buffer is refused.
Result RecordingDevice::SetIndices(const IndexBufferPtr& buffer, uint32_t baseVertexIndex) {
    auto own = std::dynamic_pointer_cast<RecIndexBuffer>(buffer);
    const Result r = buffer && !own ? err::InvalidCall : Ok;
    if (r == Ok) {
        S->Indices = own;
        S->BaseVertex = baseVertexIndex;
    }
    if (Counting(CallKind::SetIndices))
        Record(CallKind::SetIndices, r, {IdOf(buffer.get()), baseVertexIndex});
    return r;
}

// Only stream 0 is checked, and nothing is drawn: the call validates and logs. With a 960-byte
// buffer and a stride of 32 there are 30 vertices, so startVertex 5 with 30 needed vertices fails.
// The sum is taken in 64 bits so it cannot wrap.
Result RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    const Stream& st = S->Streams[0];
    const uint64_t needed = VerticesOf(type, primitiveCount);
    Result r = Ok;
    // A VerticesOf result of 0 is refused, like a zero primitive count. An unbound stream 0 also
    // fails here, which keeps the division below away from a zero stride.
    if (!S->InScene || primitiveCount == 0 || needed == 0 || !st.Buffer)
        r = err::InvalidCall;
    else if (uint64_t(startVertex) + needed > st.Buffer->Desc.Size / st.Stride)
        r = err::InvalidCall;
    if (Counting(CallKind::DrawPrimitive))
        Record(CallKind::DrawPrimitive, r, {static_cast<uint32_t>(type), startVertex, primitiveCount});
    return r;
}

// Only ranges are checked; index values are never read. An Index16 buffer of 600 bytes holds 300
// indices, so startIndex 270 with 30 needed passes (600 bytes) and 271 fails. The vertex range
// BaseVertex + minIndex + numVertices must fit in stream 0's vertex count.
Result RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                             uint32_t startIndex, uint32_t primitiveCount) {
    const Stream& st = S->Streams[0];
    const uint64_t needed = VerticesOf(type, primitiveCount);
    Result r = Ok;
    if (!S->InScene || primitiveCount == 0 || needed == 0 || !st.Buffer || !S->Indices) {
        r = err::InvalidCall;
    } else {
        const uint32_t indexSize = S->Indices->Desc.Format == Format::Index32 ? 4 : 2;
        const uint64_t vertices = st.Buffer->Desc.Size / st.Stride;
        if ((uint64_t(startIndex) + needed) * indexSize > S->Indices->Desc.Size ||
            uint64_t(S->BaseVertex) + minIndex + numVertices > vertices)
            r = err::InvalidCall;
    }
    if (Counting(CallKind::DrawIndexedPrimitive))
        Record(CallKind::DrawIndexedPrimitive, r,
               {static_cast<uint32_t>(type), minIndex, numVertices, startIndex, primitiveCount});
    return r;
}

// As on Direct3D 8, drawing from memory leaves stream 0 unset.
Result RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                        uint32_t stride) {
    const uint64_t needed = VerticesOf(type, primitiveCount);
    const bool bad = !S->InScene || primitiveCount == 0 || needed == 0 || !vertexData || stride == 0 ||
                     needed * stride > MaxUpBytes;
    const Result r = bad ? err::InvalidCall : Ok;
    if (r == Ok) S->Streams[0] = Stream{};
    if (Counting(CallKind::DrawPrimitiveUP)) {
        CallRecord& rec =
            Record(CallKind::DrawPrimitiveUP, r, {static_cast<uint32_t>(type), primitiveCount, stride});
        if (r == Ok) {
            const auto* bytes = static_cast<const uint8_t*>(vertexData);
            rec.Data.assign(bytes, bytes + needed * stride);
        }
    }
    return r;
}

// Resources.

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      Format format, Pool pool, TexturePtr& texture) {
    // levels 0 means the full chain. More levels than the full chain is refused. Depth formats
    // need USAGE_DEPTHSTENCIL, every other format must be a colour format, render targets and
    // depth textures need the default pool, and a render target cannot have a depth format.
    texture.reset();
    const uint32_t fullChain = FullMipChain(width, height);
    const uint32_t levelCount = levels == 0 ? fullChain : levels;
    Result r = Ok;
    if (width == 0 || height == 0 || width > MaxSurfaceSide || height > MaxSurfaceSide ||
        levelCount > fullChain)
        r = err::InvalidCall;
    else if (IsDepthFormat(format) ? (usage & USAGE_DEPTHSTENCIL) == 0 : !IsColorFormat(format))
        r = err::InvalidCall;
    else if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != Pool::Default)
        r = err::InvalidCall;
    else if ((usage & USAGE_RENDERTARGET) && IsDepthFormat(format))
        r = err::InvalidCall;
    // A refused texture consumes no id and logs "0". One that runs out of memory still consumes
    // its id and any level ids already taken.
    uint32_t id = 0;
    if (r == Ok) {
        id = S->NextId++;
        std::shared_ptr<RecTexture> made;
        r = MakeResource(made, id, S->NextId, width, height, levelCount, usage, format, pool);
        texture = std::move(made);
    }
    if (Counting(CallKind::CreateTexture))
        Record(CallKind::CreateTexture, r,
               {width, height, levels, usage, static_cast<uint32_t>(format), static_cast<uint32_t>(pool)})
            .Text = std::to_string(id);
    return r;
}

Result RecordingDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                           VertexBufferPtr& buffer) {
    buffer.reset();
    // With an FVF the buffer must hold at least one vertex; with FVF 0, any nonzero length is
    // allowed.
    Result r = length == 0 || (fvf != 0 && length < FvfStride(fvf)) ? err::InvalidCall : Ok;
    uint32_t id = 0;
    if (r == Ok) {
        id = S->NextId++;
        std::shared_ptr<RecVertexBuffer> made;
        r = MakeResource(made, id, VertexBufferDesc{length, usage, fvf, pool});
        buffer = std::move(made);
    }
    if (Counting(CallKind::CreateVertexBuffer))
        Record(CallKind::CreateVertexBuffer, r, {length, usage, fvf, static_cast<uint32_t>(pool)}).Text =
            std::to_string(id);
    return r;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                          IndexBufferPtr& buffer) {
    buffer.reset();
    // Only the two index formats are accepted; the length need not be a whole number of indices.
    const bool knownFormat = format == Format::Index16 || format == Format::Index32;
    Result r = length == 0 || !knownFormat ? err::InvalidCall : Ok;
    uint32_t id = 0;
    if (r == Ok) {
        id = S->NextId++;
        std::shared_ptr<RecIndexBuffer> made;
        r = MakeResource(made, id, IndexBufferDesc{length, usage, format, pool});
        buffer = std::move(made);
    }
    if (Counting(CallKind::CreateIndexBuffer))
        Record(CallKind::CreateIndexBuffer, r,
               {length, usage, static_cast<uint32_t>(format), static_cast<uint32_t>(pool)})
            .Text = std::to_string(id);
    return r;
}

Result RecordingDevice::GetBackBuffer(uint32_t index, SurfacePtr& surface) {
    // One back-buffer surface exists whatever BackBufferCount says, so only index 0 succeeds.
    const Result r = index == 0 ? Ok : err::InvalidCall;
    surface = r == Ok ? S->BackBuffer : nullptr;
    if (Counting(CallKind::GetBackBuffer)) Record(CallKind::GetBackBuffer, r, {index});
    return r;
}

Result RecordingDevice::GetRenderTarget(SurfacePtr& surface) {
    surface = S->Target;
    if (Counting(CallKind::GetRenderTarget)) Record(CallKind::GetRenderTarget, Ok, {});
    return Ok;
}

// With no depth surface bound, the surface comes back null together with err::NotFound.
Result RecordingDevice::GetDepthStencilSurface(SurfacePtr& surface) {
    surface = S->Depth;
    const Result r = S->Depth ? Ok : err::NotFound;
    if (Counting(CallKind::GetDepthStencilSurface)) Record(CallKind::GetDepthStencilSurface, r, {});
    return r;
}

// A null target keeps the current one, while a null depth unbinds depth. A depth surface must be
// at least as large as the target on both sides. On success the viewport becomes the whole new
// target; render states are left as they were.
Result RecordingDevice::SetRenderTarget(const SurfacePtr& target, const SurfacePtr& depth) {
    auto newTarget = target ? std::dynamic_pointer_cast<RecSurface>(target) : S->Target;
    auto newDepth = std::dynamic_pointer_cast<RecSurface>(depth);
    Result r = Ok;
    if (!newTarget || newTarget->IsDepth() || !(newTarget->Desc.Usage & USAGE_RENDERTARGET))
        r = err::InvalidCall;
    else if (depth && (!newDepth || !newDepth->IsDepth() || newDepth->Desc.Width < newTarget->Desc.Width ||
                       newDepth->Desc.Height < newTarget->Desc.Height))
        r = err::InvalidCall;
    if (r == Ok) {
        S->Target = newTarget;
        S->Depth = newDepth;
        S->CurrentViewport = WholeSurface(*newTarget);
    }
    if (Counting(CallKind::SetRenderTarget))
        Record(CallKind::SetRenderTarget, r, {IdOf(target.get()), IdOf(depth.get())});
    return r;
}

// The id is used only in the log text; the query does not keep it. Every query shares the device's
// link and sees whichever depth surface is bound when it is issued.
Result RecordingDevice::CreateDepthQuery(DepthQueryPtr& query) {
    const uint32_t id = S->NextId++;
    query = std::make_shared<RecDepthQuery>(S->DepthLink);
    if (Counting(CallKind::CreateDepthQuery))
        Record(CallKind::CreateDepthQuery, Ok, {}).Text = std::to_string(id);
    return Ok;
}

// Changes no state: the text exists only in the log.
void RecordingDevice::SetMarker(const std::string& text) {
    if (Counting(CallKind::SetMarker)) Record(CallKind::SetMarker, Ok, {}).Text = text;
}

// The log.

std::vector<std::string> RecordingDevice::CallStrings() const {
    std::vector<std::string> out;
    out.reserve(Log.size());
    for (const CallRecord& r : Log) out.push_back(FormatCall(r));
    return out;
}

// The records are copied, so the result stays valid after ClearLog.
std::vector<CallRecord> RecordingDevice::CallsOf(CallKind kind) const {
    std::vector<CallRecord> out;
    for (const CallRecord& r : Log)
        if (r.Kind == kind) out.push_back(r);
    return out;
}

std::vector<std::string> RecordingDevice::CallStringsOf(CallKind kind) const {
    std::vector<std::string> out;
    for (const CallRecord& r : Log)
        if (r.Kind == kind) out.push_back(FormatCall(r));
    return out;
}

// Sums the per-kind Counters, which ClearLog resets.
uint64_t RecordingDevice::TotalCount() const {
    uint64_t total = 0;
    for (uint64_t c : Counters) total += c;
    return total;
}

// Empties the log and the counters but leaves device state and resources untouched.
void RecordingDevice::ClearLog() {
    Log.clear();
    Counters.fill(0);
}

// An out-of-range stream returns null and leaves *stride untouched; an unbound slot gives null and
// a stride of 0.
VertexBufferPtr RecordingDevice::BoundStream(uint32_t stream, uint32_t* stride) const {
    if (stream >= StreamCount) return nullptr;
    if (stride) *stride = S->Streams[stream].Stride;
    return S->Streams[stream].Buffer;
}

IndexBufferPtr RecordingDevice::BoundIndices() const {
    return S->Indices;
}

// Gives 0 for null or for objects of another backend; a real id is never 0 because NextId starts
// at 1.
uint32_t RecordingDevice::IdOf(const Texture* texture) {
    const auto* t = dynamic_cast<const RecTexture*>(texture);
    return t ? t->Id : 0;
}

uint32_t RecordingDevice::IdOf(const Surface* surface) {
    const auto* s = dynamic_cast<const RecSurface*>(surface);
    return s ? s->Id : 0;
}

uint32_t RecordingDevice::IdOf(const VertexBuffer* buffer) {
    const auto* b = dynamic_cast<const RecVertexBuffer*>(buffer);
    return b ? b->Id : 0;
}

uint32_t RecordingDevice::IdOf(const IndexBuffer* buffer) {
    const auto* b = dynamic_cast<const RecIndexBuffer*>(buffer);
    return b ? b->Id : 0;
}

// Works on a copy so params can stay const; the sizes and format the device settles on are not
// returned.
RecordingDevicePtr CreateRecordingDevice(const PresentParameters& params) {
    PresentParameters p = params;
    return RecordingDevice::Create(p);
}

namespace {

// One adapter, number 0, with a fixed display mode whatever the machine has.
class RecordingDirect3D final : public Direct3D {
public:
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) override {
        if (adapter != 0) return err::InvalidCall;
        mode = DisplayMode{1920, 1080, 60, Format::X8R8G8B8};
        return Ok;
    }

    // The device type and flags are ignored. When no device window is given, the focus window
    // stands in for sizing, and the caller's DeviceWindow is then put back, so only the sizes,
    // format and count come back changed. Every creation failure becomes err::InvalidCall.
    Result CreateDevice(uint32_t adapter, DevType, os::WindowHandle focusWindow, uint32_t,
                        PresentParameters& params, DevicePtr& device) override {
        device.reset();
        if (adapter != 0) return err::InvalidCall;
        PresentParameters p = params;
        if (!p.DeviceWindow) p.DeviceWindow = focusWindow;
        auto created = RecordingDevice::Create(p);
        if (!created) return err::InvalidCall;
        p.DeviceWindow = params.DeviceWindow;
        params = p;
        device = created;
        return Ok;
    }
};

} // namespace

// Each call makes an independent object; devices it creates do not depend on it.
std::unique_ptr<Direct3D> CreateRecordingDirect3D() {
    return std::make_unique<RecordingDirect3D>();
}

} // namespace gfx
