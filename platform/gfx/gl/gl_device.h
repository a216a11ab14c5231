// Internal to platform/gfx/gl: the OpenGL 3.3 core device and its resources.
//
// GlDevice owns one OpenGL context (its own on an SDL window, or a host
// toolkit's current one), a back buffer and optional depth buffer of its own
// (drawn through framebuffer objects, presented by stretching), the state
// cache, the program cache and the streaming buffer of DrawPrimitiveUP. Each
// vertex buffer keeps a vertex-array object per format it is drawn with, so a
// draw binds one object instead of specifying its layout again.
// Direct3D's render and stage states live in arrays indexed by their numbers;
// changing one marks what it shapes (program key, pipeline state, a uniform
// group) and the next draw rebuilds only that.
//
// Picture orientation: every surface stores row 0 at the top. The device draws
// with clip-space y negated, so OpenGL window coordinates of its framebuffers
// equal Direct3D's pixel coordinates and texture t equals Direct3D's v; only
// presenting flips.
//
// Targets without alpha (X8R8G8B8, the usual back buffer) hold whatever alpha
// OpenGL writes, but Direct3D must see 1 there: locks read 0xFF, sampling
// swizzles alpha to one and destination-alpha blend factors become constants.
// (A colour mask would do the same at the price of a read-modify-write of
// every pixel on llvmpipe.)
//
// Resources (textures, surfaces, buffers) register with their device and hold
// a DeviceLink. When the device goes first it deletes their OpenGL objects and
// clears the link; from then on they keep their system-memory copies and never
// touch OpenGL. Everything here runs on the thread that created the device.
#pragma once

#include "platform/gfx/backend_common.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_debug.h"
#include "platform/gfx/gl/gl_program.h"
#include "platform/gfx/gl/gl_state.h"

#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct SDL_Window;

namespace gfx::gl {

// True when some OpenGL context is current on this thread (EGL or GLX).
bool HasCurrentContext();

class GlDevice;

struct DeviceLink {
    GlDevice* Device = nullptr; // nullptr once the device is gone
};

class GlResource {
public:
    explicit GlResource(GlDevice& device);
    virtual ~GlResource();
    GlResource(const GlResource&) = delete;
    GlResource& operator=(const GlResource&) = delete;

    // Deletes the OpenGL objects (context current); called by the device when
    // it goes first and by the resource's own destructor otherwise.
    virtual void ReleaseGl() = 0;
    bool BelongsTo(const GlDevice& device) const { return Link->Device == &device; }

protected:
    // The device with its context current, or nullptr when it is gone.
    GlDevice* Enter() const;

private:
    std::shared_ptr<DeviceLink> Link;
};

class GlTextureSurface;

class GlTexture final : public Texture, public GlResource, public std::enable_shared_from_this<GlTexture> {
public:
    GlTexture(GlDevice& device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
              Format format, Pool pool);
    ~GlTexture() override;
    // Creates the OpenGL storage of every level.
    Result Init();

    uint32_t GetLevelCount() const override { return static_cast<uint32_t>(Levels.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& desc) const override;
    Result GetSurfaceLevel(uint32_t level, SurfacePtr& surface) override;
    Result LockRect(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t level) override;
    void ReleaseGl() override;

    GLuint Name() const { return Gl; }
    bool IsRenderTarget() const { return (Usage & USAGE_RENDERTARGET) != 0; }
    // Every colour format is stored as 8-bit RGBA; one without alpha reads
    // alpha back as 0xFF and samples it as 1.
    bool IsOpaque() const { return !HasAlpha(TextureFormat); }
    uint32_t Width() const { return Levels[0].Width; }
    uint32_t Height() const { return Levels[0].Height; }

private:
    struct Level {
        uint32_t Width = 0, Height = 0;
        std::vector<uint32_t> Pixels;   // system copy, made at the first lock
        std::vector<uint32_t> ReadBack; // a render target's locked rectangle
        bool Locked = false;
        Rect Area;
        uint32_t Flags = 0;
        std::weak_ptr<GlTextureSurface> Surface;
    };

    bool EnsurePixels(Level& level);
    void Upload(uint32_t index, const Rect& area, const uint32_t* pixels, uint32_t rowLength);
    void BuildMipChain();

    uint32_t Usage;
    Format TextureFormat;
    Pool TexturePool;
    std::vector<Level> Levels;
    bool LowerLevelsWritten = false;
    GLuint Gl = 0;
};

class GlTextureSurface final : public Surface {
public:
    GlTextureSurface(std::shared_ptr<GlTexture> texture, uint32_t level)
        : Owner(std::move(texture)), Level(level) {}
    SurfaceDesc GetDesc() const override;
    Result LockRect(LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;

    GlTexture& Texture() const { return *Owner; }
    uint32_t LevelIndex() const { return Level; }

private:
    std::shared_ptr<GlTexture> Owner;
    uint32_t Level;
};

class GlDepthSurface final : public Surface, public GlResource {
public:
    GlDepthSurface(GlDevice& device, uint32_t width, uint32_t height, Format format);
    ~GlDepthSurface() override;
    Result Init();

    SurfaceDesc GetDesc() const override;
    // Reading only: one uint16 (depth * 65535) per pixel. D16 surfaces fail.
    Result LockRect(LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    void ReleaseGl() override;

    bool Lockable() const { return DepthFormat == Format::D16Lockable; }
    GLuint Name() const { return Gl; }
    uint32_t Width() const { return SurfaceWidth; }
    uint32_t Height() const { return SurfaceHeight; }

private:
    uint32_t SurfaceWidth, SurfaceHeight;
    Format DepthFormat;
    GLuint Gl = 0;
    bool Locked = false;
    std::vector<uint16_t> ReadBack;
};

// Depth tests as occlusion queries: Issue draws each probe as a one-pixel
// point at its depth, colour off, into one any-samples-passed query each;
// GetData reads the queries back (a point none of whose samples passed is
// hidden). The points are ordinary draws of the current frame, so issuing
// never waits, and a frame later the results are there without waiting.
class GlDepthQuery final : public DepthQuery, public GlResource {
public:
    explicit GlDepthQuery(GlDevice& device);
    ~GlDepthQuery() override;
    Result Init();

    Result Issue(const DepthProbe* probes, uint32_t count) override;
    Result GetData(uint8_t* hidden, uint32_t count, bool wait) override;
    void ReleaseGl() override;

private:
    std::array<GLuint, MaxProbes> Queries{};
    // Per probe of the last Issue: 0 or 1 when known without a query (its
    // depth lies beyond every stored depth, or before all of them), else -1.
    std::array<int8_t, MaxProbes> Known{};
    uint32_t Issued = 0; // probes of the last Issue; 0: none
    bool Read = false;   // Hidden holds their verdicts
    std::array<uint8_t, MaxProbes> Hidden{};
};

// The vertex-array objects that draw from one vertex buffer: one per vertex
// format and stride it is drawn with, each remembering the index buffer bound
// into it (by serial, since OpenGL names are reused). Made on first use by the
// device, deleted with the buffer.
struct VertexArraySet {
    struct Entry {
        uint32_t Fvf = 0, Stride = 0;
        GLuint Name = 0;
        uint64_t IndexSerial = 0; // 0: none bound yet
    };
    std::vector<Entry> Entries;

    void Release(GlDevice& device);
};

// The system copy and OpenGL buffer shared by vertex and index buffers.
class GlBufferStore {
public:
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags);
    // Uploads what changed since the first lock, when the last lock ends;
    // wrote (when given) says whether there was anything to upload. device
    // nullptr (gone) keeps the change in memory only.
    Result Unlock(GlDevice* device, bool* wrote = nullptr);
    void Create(uint32_t length);
    void Release(GlDevice& device);

    std::vector<uint8_t> Bytes;
    GLuint Gl = 0;

private:
    int LockCount = 0;
    uint32_t DirtyBegin = 0, DirtyEnd = 0;
    bool Discard = false;
};

class GlVertexBuffer final : public VertexBuffer, public GlResource {
public:
    GlVertexBuffer(GlDevice& device, uint32_t length, uint32_t usage, uint32_t fvf, Pool pool);
    ~GlVertexBuffer() override;

    VertexBufferDesc GetDesc() const override { return Desc; }
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) override;
    Result Unlock() override;
    void ReleaseGl() override;

    GLuint Name() const { return Store.Gl; }
    uint32_t Size() const { return Desc.Size; }
    VertexArraySet& Arrays() { return VertexArrays; }

private:
    VertexBufferDesc Desc;
    GlBufferStore Store;
    VertexArraySet VertexArrays;
};

class GlIndexBuffer final : public IndexBuffer, public GlResource {
public:
    GlIndexBuffer(GlDevice& device, uint32_t length, uint32_t usage, Format format, Pool pool);
    ~GlIndexBuffer() override;

    IndexBufferDesc GetDesc() const override { return Desc; }
    Result Lock(uint32_t offset, uint32_t size, uint8_t*& data, uint32_t flags) override;
    Result Unlock() override;
    void ReleaseGl() override;

    GLuint Name() const { return Store.Gl; }
    uint32_t IndexSize() const { return Desc.Format == Format::Index32 ? 4 : 2; }
    uint32_t IndexCount() const { return Desc.Size / IndexSize(); }
    // The largest index in [first, first + count).
    uint32_t MaxIndex(uint32_t first, uint32_t count) const;
    // The largest index anywhere in the buffer.
    uint32_t MaxIndexOverall() const { return MaxOverall; }
    // Unique for the life of the program, unlike the OpenGL name.
    uint64_t Serial() const { return SerialNumber; }

private:
    void UpdateMax();

    IndexBufferDesc Desc;
    GlBufferStore Store;
    uint32_t MaxOverall = 0;
    uint64_t SerialNumber;
};

// How the device reaches the screen: its own context on an SDL window, or a
// host toolkit's context (Window nullptr, Host set).
struct PresentTarget {
    SDL_Window* Window = nullptr;
    std::shared_ptr<void> WindowToken; // keeps the window alive
    void* Context = nullptr;           // SDL_GLContext, owned by the device
    bool Headless = false;             // the offscreen driver: nothing to show
    bool HostMode = false;
    ExternalSurface Host;
};

class GlDevice final : public Device {
public:
    explicit GlDevice(PresentTarget target);
    ~GlDevice() override;
    // Sets up the context's objects and the back buffer.
    Result Init(PresentParameters& params);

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
    Result CreateDepthQuery(DepthQueryPtr& query) override;

    void SetMarker(const std::string& text) override;

    // For resources and the device's own files.
    void MakeCurrent();
    StateCache& Cache() { return State; }
    const std::shared_ptr<DeviceLink>& Link() const { return SharedLink; }
    void Register(GlResource* resource) { Resources.insert(resource); }
    void Unregister(GlResource* resource) { Resources.erase(resource); }
    GLint MaxTextureSize() const { return MaxTexture; }
    // The framebuffer object that draws into a colour texture and a depth
    // renderbuffer (either may be 0), made on first use.
    GLuint Framebuffer(GLuint colorTexture, GLuint depthRenderbuffer);
    // Drops the framebuffers and bindings that name a deleted object.
    void ForgetTexture(GLuint texture);
    void ForgetRenderbuffer(GLuint renderbuffer);
    void ForgetBuffer(GLuint buffer);
    // Fills a render-target texture with one colour.
    void ClearColorTexture(GLuint texture, uint32_t argb);
    // The current depth surface when it is one a lock can read, else nullptr.
    const GlDepthSurface* LockableDepth() const;
    // The size of the current framebuffer: the colour target's.
    uint32_t TargetWidth() const { return ColorSurface->Texture().Width(); }
    uint32_t TargetHeight() const { return ColorSurface->Texture().Height(); }
    // Draws one point per query at its pixel of the current target and at its
    // window depth, passing where that depth is at or before the stored one,
    // with neither colour nor depth written, each inside its query.
    void DrawDepthProbes(const GLuint* queries, const Point* pixels, const float* depths, uint32_t count);

private:
    struct LightSlot {
        Light Value;
        bool Defined = false;
        bool Enabled = false;
    };
    struct FramebufferEntry {
        GLuint Color = 0, Depth = 0, Name = 0;
    };
    // Lights as the programs take them: directional, then point, then spot.
    struct LightBlock {
        int Count = 0;
        uint8_t Directional = 0, Point = 0, Spot = 0;
        float Diffuse[MaxLights][4] = {}, Specular[MaxLights][4] = {}, Ambient[MaxLights][4] = {};
        float Position[MaxLights][3] = {}, Direction[MaxLights][3] = {};
        float Attenuation[MaxLights][4] = {}, SpotCone[MaxLights][3] = {};
    };

    Result CreateBackBuffer(PresentParameters& params);
    void ClearNewBuffers();
    void SetDefaultStates();
    void SetTargets(SurfacePtr color, SurfacePtr depth);
    void Touch(UniformGroup group) { Stamps[group] = ++NextStamp; }
    void ReleaseDeviceObjects();

    // Drawing (gl_draw.cpp).
    bool PrepareDraw(bool points);
    ProgramKey BuildKey(bool points) const;
    void UploadUniforms(Program& program);
    void RebuildLights();
    void RebuildMatrices();
    PipelineState BuildPipeline(bool points) const;
    GLuint CurrentSampler();
    // Binds the vertex array of buffer for the format and stride, made and
    // specified on first use (and again at every draw with all states applied).
    VertexArraySet::Entry& BindLayout(VertexArraySet& arrays, GLuint buffer, uint32_t fvf, uint32_t stride);
    Result StreamUp(const void* data, uint32_t bytes, uint32_t stride, uint32_t& firstVertex);
    void DrawPresentQuad(GLuint framebuffer, int width, int height);

    PresentTarget Target;
    std::shared_ptr<DeviceLink> SharedLink;
    std::unordered_set<GlResource*> Resources;
    StateCache State;
    ProgramCache Programs;
    GLint MaxTexture = 0;
    bool DebugOutput = false;
    int SceneDepth = 0;

    // Direct3D state.
    RenderStateArray RenderStates{};
    StageStateArray StageStates{};
    Matrix World, View, Projection;
    Material CurrentMaterial;
    std::vector<LightSlot> Lights;
    Viewport CurrentViewport;
    std::array<TexturePtr, StageCount> Textures;
    uint32_t Fvf = 0;
    VertexBufferPtr Stream;
    uint32_t StreamStride = 0;
    IndexBufferPtr Indices;
    uint32_t BaseVertex = 0;

    // Targets.
    std::shared_ptr<GlTexture> BackBufferTexture;
    SurfacePtr BackBuffer;
    std::shared_ptr<GlDepthSurface> AutoDepth;
    SurfacePtr ColorTarget, DepthTarget;
    GlTextureSurface* ColorSurface = nullptr;
    GlDepthSurface* DepthSurface = nullptr;
    GLuint TargetFramebuffer = 0;
    std::vector<FramebufferEntry> Framebuffers;

    // What the next draw rebuilds.
    bool KeyDirty = true;
    bool PipelineDirty = true;
    bool SamplerDirty = true;
    bool MatricesDirty = true;
    bool LightsDirty = true;
    bool LastPoints = false;
    ProgramKey Key;
    Program* CurrentProgram = nullptr;
    PipelineState DrawState;
    uint64_t Stamps[GroupCount] = {};
    uint64_t NextStamp = 0;
    Matrix WorldView, WorldViewProj;
    LightBlock LightData;

    // OpenGL objects of the device itself.
    VertexArraySet RingArrays;
    GLuint PresentVertexArray = 0;
    GLuint PresentProgram = 0;
    GLuint PresentSampler = 0;
    GLuint DepthProbeProgram = 0; // made at the first probe
    GLint DepthProbePoint = -1;
    std::unordered_map<uint64_t, GLuint> Samplers;
    GLuint Sampler = 0;
    GLuint Ring = 0;
    uint32_t RingCapacity = 0;
    uint32_t RingHead = 0;
};

} // namespace gfx::gl
