// The OpenGL device: creation, frame, states, render targets and resources.
// The draw path is in gl_draw.cpp.
#include "platform/gfx/gl/gl_device.h"

#include "platform/gfx/d3dx.h"
#include "platform/os/os.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace gfx::gl {

namespace {

// Light indices at or above this are refused rather than grown into.
constexpr uint32_t MaxLightIndex = 1024;
// Starting capacity of the streaming buffer Ring that Init allocates: 4 << 20 bytes, that is 4
// MiB.
constexpr uint32_t InitialRingBytes = 4u << 20;

// Draws one triangle with no vertex data, from gl_VertexID alone. Ids 0, 1 and 2 give p = (0,0),
// (2,0) and (0,2), which are clip corners (-1,-1), (3,-1) and (-1,3). That triangle covers the
// whole screen, and its uv runs 0..1 across the visible part.
const char* const PresentVertexSource = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    // Row 0 of the back buffer is the top of the picture.
    vUv = vec2(p.x, 1.0 - p.y);
}
)";

// Alpha is forced to 1, so the back buffer's alpha never reaches the window or the host's
// framebuffer.
const char* const PresentFragmentSource = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uImage;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(texture(uImage, vUv).rgb, 1.0); }
)";

// A point at the centre of one pixel of the framebuffer (uPoint.xy, in
// normalised device coordinates) at window depth uPoint.z (the depth range is
// 0..1); its fragments write nothing but pass or fail the depth test.
const char* const DepthProbeVertexSource = R"(#version 330 core
uniform vec3 uPoint;
void main() { gl_Position = vec4(uPoint.xy, uPoint.z * 2.0 - 1.0, 1.0); }
)";

// DrawDepthProbes masks every colour channel while this runs, so the written colour never lands;
// only the depth test result counts.
const char* const DepthProbeFragmentSource = R"(#version 330 core
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(0.0); }
)";

// Notifications and markers, including those SetMarker inserts, are dropped. Every other debug
// message goes to stderr.
void GLAPIENTRY DebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                             const void*) {
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION || type == GL_DEBUG_TYPE_MARKER) return;
    std::fprintf(stderr, "cinderpike: OpenGL: %s\n", message);
}

} // namespace

// SharedLink points back at this device, and the destructor nulls it, so anything keeping the link
// can tell the device is gone.
GlDevice::GlDevice(PresentTarget target)
    : Target(std::move(target)), SharedLink(std::make_shared<DeviceLink>()) {
    SharedLink->Device = this;
}

GlDevice::~GlDevice() {
    // The context is made current first because every OpenGL deletion below needs it.
    MakeCurrent();
    // Our own references go first, so those resources delete their objects
    // through their destructors.
    for (auto& t : Textures) t.reset();
    Stream.reset();
    Indices.reset();
    ColorTarget.reset();
    DepthTarget.reset();
    ColorSurface = nullptr;
    DepthSurface = nullptr;
    BackBuffer.reset();
    BackBufferTexture.reset();
    AutoDepth.reset();
    // What others still hold keeps its memory copy but loses its OpenGL objects.
    const std::vector<GlResource*> remaining(Resources.begin(), Resources.end());
    for (GlResource* r : remaining) r->ReleaseGl();
    Resources.clear();
    // Device-level objects go after the resources, and the context goes last. The context is
    // deleted only when the device made one itself, that is when Target.Context is set.
    ReleaseDeviceObjects();
    SharedLink->Device = nullptr;
    if (Target.Context) {
        SDL_GL_MakeCurrent(Target.Window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(Target.Context));
    }
}

// Names are zeroed after deletion and the uniform location reset to -1, so DrawDepthProbes relinks
// its program on demand. State.Invalidate stops the cache from believing deleted objects are still
// bound. Deleting a zero vertex array name is ignored by OpenGL.
void GlDevice::ReleaseDeviceObjects() {
    Programs.Clear();
    for (auto& [key, sampler] : Samplers) glDeleteSamplers(1, &sampler);
    Samplers.clear();
    for (auto& fb : Framebuffers) glDeleteFramebuffers(1, &fb.Name);
    Framebuffers.clear();
    if (PresentSampler) glDeleteSamplers(1, &PresentSampler);
    if (PresentProgram) glDeleteProgram(PresentProgram);
    if (DepthProbeProgram) glDeleteProgram(DepthProbeProgram);
    if (Ring) glDeleteBuffers(1, &Ring);
    RingArrays.Release(*this);
    glDeleteVertexArrays(1, &PresentVertexArray);
    // In host mode the context outlives the device, so nothing of ours is left bound in it.
    if (Target.HostMode) {
        glBindVertexArray(0);
        glUseProgram(0);
    }
    PresentSampler = PresentProgram = DepthProbeProgram = Ring = PresentVertexArray = 0;
    DepthProbePoint = -1;
    State.Invalidate();
}

// Switches contexts only when the device has an SDL window and another context is current. In host
// mode there is no window, and the host must already have made its context current.
void GlDevice::MakeCurrent() {
    if (Target.Window && SDL_GL_GetCurrentContext() != Target.Context)
        SDL_GL_MakeCurrent(Target.Window, static_cast<SDL_GLContext>(Target.Context));
}

Result GlDevice::Init(PresentParameters& params) {
    MakeCurrent();
    // epoxy reports the version as major * 10 + minor, so anything below 3.3 is refused before any
    // object is made.
    if (epoxy_gl_version() < 33) return err::NotAvailable;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &MaxTexture);
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // Debug output is used only when the context was created with the debug flag and
    // glDebugMessageCallback exists (OpenGL 4.3 or KHR_debug).
    DebugOutput = (flags & GL_CONTEXT_FLAG_DEBUG_BIT) &&
                  (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug"));
    if (DebugOutput) {
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(DebugMessage, nullptr);
    }
    // A host's context may carry errors of its own.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }

    // The core profile needs a bound vertex array to draw. This empty one serves the present
    // triangle and the depth probes, which both take their positions from the shader.
    glGenVertexArrays(1, &PresentVertexArray);
    std::string log;
    PresentProgram = LinkProgram(PresentVertexSource, nullptr, PresentFragmentSource, log);
    if (!PresentProgram) {
        std::fprintf(stderr, "cinderpike: OpenGL rejected the present program:\n%s\n", log.c_str());
        return err::NotAvailable;
    }
    glGenSamplers(1, &PresentSampler);
    glSamplerParameteri(PresentSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(PresentSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(PresentSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(PresentSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The ring is allocated with no data as a stream buffer, and RingHead starts at its beginning.
    glGenBuffers(1, &Ring);
    State.BindArrayBuffer(Ring);
    RingCapacity = InitialRingBytes;
    glBufferData(GL_ARRAY_BUFFER, RingCapacity, nullptr, GL_STREAM_DRAW);
    RingHead = 0;

    // The back buffer must exist before SetDefaultStates, because the ZEnable default depends on
    // AutoDepth. SetTargets then needs BackBuffer and AutoDepth.
    const Result r = CreateBackBuffer(params);
    if (Failed(r)) return r;
    SetDefaultStates();
    SetTargets(BackBuffer, AutoDepth);
    ClearNewBuffers();
    return Ok;
}

// New buffers start black and at the far depth, so that a first frame that
// clears only its colour still passes the depth test.
void GlDevice::ClearNewBuffers() {
    // Count 0 clears the whole viewport, which SetTargets has just made the whole target. The
    // depth bit is added only with auto depth, because Clear refuses CLEAR_ZBUFFER without a depth
    // surface.
    Clear(0, nullptr, CLEAR_TARGET | (AutoDepth ? CLEAR_ZBUFFER : 0u), 0xFF000000, 1.0f, 0);
}

// Zero sizes come from the window's drawable or the host's target, with at least 1 pixel each: a
// host reporting 0x0 gets a 1x1 back buffer. Nothing in params or the current buffers changes
// until the texture and depth surface both initialise, and Reset relies on that.
Result GlDevice::CreateBackBuffer(PresentParameters& params) {
    uint32_t width = params.BackBufferWidth, height = params.BackBufferHeight;
    if (width == 0 || height == 0) {
        int w = 0, h = 0;
        if (Target.Window)
            SDL_GL_GetDrawableSize(Target.Window, &w, &h);
        else if (Target.Host.TargetSize)
            Target.Host.TargetSize(w, h);
        if (width == 0) width = static_cast<uint32_t>(std::max(w, 1));
        if (height == 0) height = static_cast<uint32_t>(std::max(h, 1));
    }
    if (width > static_cast<uint32_t>(MaxTexture) || height > static_cast<uint32_t>(MaxTexture))
        return err::InvalidCall;
    Format format = params.BackBufferFormat;
    if (format == Format::Unknown) format = Format::X8R8G8B8;
    if (!IsColorFormat(format)) return err::InvalidCall;
    if (params.EnableAutoDepthStencil && !IsDepthFormat(params.AutoDepthStencilFormat))
        return err::InvalidCall;

    // Only A8R8G8B8 keeps its alpha; every other colour format is stored as X8R8G8B8, though
    // params reports the format asked for.
    auto texture = std::make_shared<GlTexture>(
        *this, width, height, 1, USAGE_RENDERTARGET,
        format == Format::A8R8G8B8 ? Format::A8R8G8B8 : Format::X8R8G8B8, Pool::Default);
    Result r = texture->Init();
    if (Failed(r)) return r;
    SurfacePtr surface;
    texture->GetSurfaceLevel(0, surface);
    std::shared_ptr<GlDepthSurface> depth;
    if (params.EnableAutoDepthStencil) {
        depth = std::make_shared<GlDepthSurface>(*this, width, height, params.AutoDepthStencilFormat);
        r = depth->Init();
        if (Failed(r)) return r;
    }
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = format;
    if (params.BackBufferCount == 0) params.BackBufferCount = 1;
    BackBufferTexture = std::move(texture);
    BackBuffer = std::move(surface);
    AutoDepth = std::move(depth);
    // An immediate presentation interval turns vertical sync off (swap interval 0); any other
    // interval turns it on. Only a window has a swap interval.
    if (Target.Window)
        SDL_GL_SetSwapInterval(params.FullScreenPresentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return Ok;
}

// Every state returns to its default, every dirty flag is set and every uniform group is touched,
// so the next draw rebuilds and uploads everything.
void GlDevice::SetDefaultStates() {
    SetDefaultRenderStates(RenderStates, AutoDepth != nullptr);
    SetDefaultStageStates(StageStates);
    World = View = Projection = MatrixIdentity();
    CurrentMaterial = Material{};
    Lights.clear();
    for (auto& t : Textures) t.reset();
    Fvf = 0;
    Stream.reset();
    StreamStride = 0;
    Indices.reset();
    BaseVertex = 0;

    KeyDirty = PipelineDirty = SamplerDirty = MatricesDirty = LightsDirty = true;
    for (int g = 0; g < GroupCount; ++g) Touch(static_cast<UniformGroup>(g));
}

// Callers pass surfaces already known to be of these types; SetRenderTarget checks with
// dynamic_cast first. The framebuffer is found or made for this colour and depth pair. The
// viewport becomes the whole target with depth 0..1.
void GlDevice::SetTargets(SurfacePtr color, SurfacePtr depth) {
    ColorTarget = std::move(color);
    DepthTarget = std::move(depth);
    ColorSurface = static_cast<GlTextureSurface*>(ColorTarget.get());
    DepthSurface = static_cast<GlDepthSurface*>(DepthTarget.get());
    TargetFramebuffer = Framebuffer(ColorSurface->Texture().Name(), DepthSurface ? DepthSurface->Name() : 0);
    CurrentViewport =
        Viewport{0, 0, ColorSurface->Texture().Width(), ColorSurface->Texture().Height(), 0.0f, 1.0f};
    PipelineDirty = true;
    Touch(GroupViewport);
    Touch(GroupPoint);
}

// A linear search of the cache by (colour texture, depth renderbuffer). A new framebuffer is bound
// for both drawing and reading while its attachments are set, and colour 0 gives it no draw or
// read buffer. An incomplete framebuffer is only reported; it is still cached and returned.
GLuint GlDevice::Framebuffer(GLuint colorTexture, GLuint depthRenderbuffer) {
    for (const auto& fb : Framebuffers)
        if (fb.Color == colorTexture && fb.Depth == depthRenderbuffer) return fb.Name;
    FramebufferEntry entry{colorTexture, depthRenderbuffer, 0};
    glGenFramebuffers(1, &entry.Name);
    State.BindDrawFramebuffer(entry.Name);
    State.BindReadFramebuffer(entry.Name);
    if (colorTexture) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    } else {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    if (depthRenderbuffer)
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  depthRenderbuffer);
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, "cinderpike: OpenGL framebuffer incomplete (0x%x)\n", status);
    Framebuffers.push_back(entry);
    return entry.Name;
}

// Drops every cached framebuffer that uses the texture as its colour. Deleted names can be handed
// out again, and a later texture with the same name must not find a framebuffer built for the old
// one.
void GlDevice::ForgetTexture(GLuint texture) {
    State.ForgetTexture(texture);
    for (auto it = Framebuffers.begin(); it != Framebuffers.end();) {
        if (it->Color == texture) {
            State.ForgetFramebuffer(it->Name);
            glDeleteFramebuffers(1, &it->Name);
            it = Framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

// The same for depth renderbuffers; the state cache only needs to forget the framebuffers it
// removes.
void GlDevice::ForgetRenderbuffer(GLuint renderbuffer) {
    for (auto it = Framebuffers.begin(); it != Framebuffers.end();) {
        if (it->Depth == renderbuffer) {
            State.ForgetFramebuffer(it->Name);
            glDeleteFramebuffers(1, &it->Name);
            it = Framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

void GlDevice::ForgetBuffer(GLuint buffer) {
    State.ForgetBuffer(buffer);
}

// Non-null only when the current depth surface is lockable and still has its OpenGL object.
// DepthQuery::Issue requires such a surface.
const GlDepthSurface* GlDevice::LockableDepth() const {
    return DepthSurface && DepthSurface->Lockable() && DepthSurface->Name() ? DepthSurface : nullptr;
}

// The probe program is linked on first use. If linking fails, nothing is drawn and the queries are
// never begun. The viewport covers the whole target, so normalised coordinates map to target
// pixels whatever the device's viewport is. LEQUAL with depth writes off lets a point pass where
// it is at or nearer the stored depth, without changing the stored depth.
void GlDevice::DrawDepthProbes(const GLuint* queries, const Point* pixels, const float* depths,
                               uint32_t count) {
    if (!DepthProbeProgram) {
        std::string log;
        DepthProbeProgram = LinkProgram(DepthProbeVertexSource, nullptr, DepthProbeFragmentSource, log);
        if (!DepthProbeProgram) {
            std::fprintf(stderr, "cinderpike: OpenGL rejected the depth probe program:\n%s\n", log.c_str());
            return;
        }
        DepthProbePoint = glGetUniformLocation(DepthProbeProgram, "uPoint");
    }
    State.BindDrawFramebuffer(TargetFramebuffer);
    State.UseProgram(DepthProbeProgram);
    State.BindVertexArray(PresentVertexArray);
    const int32_t width = static_cast<int32_t>(ColorSurface->Texture().Width());
    const int32_t height = static_cast<int32_t>(ColorSurface->Texture().Height());
    PipelineState probe;
    probe.DepthTest = true;
    probe.DepthFunc = GL_LEQUAL;
    probe.DepthMask = false;
    probe.Viewport = {0, 0, width, height};
    State.Apply(probe);
    // The state cache keeps every colour channel on; the probes turn them off
    // for their points alone.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // (2X + 1) / W - 1 puts the point on the pixel's centre: with W 640, pixel 0 gives -0.9984 and
    // pixel 639 gives 0.9984.
    for (uint32_t i = 0; i < count; ++i) {
        // Window coordinates equal pixel coordinates (row 0 at the top).
        glUniform3f(DepthProbePoint,
                    (2.0f * static_cast<float>(pixels[i].X) + 1.0f) / static_cast<float>(width) - 1.0f,
                    (2.0f * static_cast<float>(pixels[i].Y) + 1.0f) / static_cast<float>(height) - 1.0f,
                    depths[i]);
        // Each probe has its own any-samples-passed query, which reads true when the point
        // survived the depth test.
        glBeginQuery(GL_ANY_SAMPLES_PASSED, queries[i]);
        glDrawArrays(GL_POINTS, 0, 1);
        glEndQuery(GL_ANY_SAMPLES_PASSED);
    }
    // Restores the all-channels-on mask that the state cache assumes.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Clears the whole of one texture through a colour-only framebuffer with the scissor off. That
// framebuffer stays bound in State afterwards.
void GlDevice::ClearColorTexture(GLuint texture, uint32_t argb) {
    State.BindDrawFramebuffer(Framebuffer(texture, 0));
    PipelineState clear = State.Current();
    clear.Scissor = false;
    State.Apply(clear);
    const ColorValue c = ColorFromArgb(argb);
    glClearColor(c.r, c.g, c.b, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// --- Frame ---

Result GlDevice::BeginScene() {
    // Scenes do not nest: SceneDepth is only ever 0 or 1, and a second BeginScene fails.
    if (SceneDepth > 0) return err::InvalidCall;
    ++SceneDepth;
    if (Target.HostMode) {
        // The host toolkit drew in between with state of its own.
        State.Invalidate();
    }
    return Ok;
}

Result GlDevice::EndScene() {
    if (SceneDepth == 0) return err::InvalidCall;
    --SceneDepth;
    return Ok;
}

// Stretches the back buffer texture over width × height of the given framebuffer, sampling
// linearly through PresentSampler with its edges clamped.
void GlDevice::DrawPresentQuad(GLuint framebuffer, int width, int height) {
    State.BindDrawFramebuffer(framebuffer);
    PipelineState present;
    present.Viewport = {0, 0, width, height};
    State.Apply(present);
    State.UseProgram(PresentProgram);
    State.BindVertexArray(PresentVertexArray);
    State.BindTexture(BackBufferTexture->Name());
    State.BindSampler(PresentSampler);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

Result GlDevice::Present() {
    MakeCurrent();
    // In host mode, the quad is drawn into the host's framebuffer only when the host reports a
    // positive size. Either way, our program, vertex array, texture and sampler are then unbound
    // and the cache invalidated, because the host changes state before the next BeginScene.
    if (Target.HostMode) {
        int width = 0, height = 0;
        if (Target.Host.TargetSize) Target.Host.TargetSize(width, height);
        const GLuint framebuffer = Target.Host.TargetFramebuffer ? Target.Host.TargetFramebuffer() : 0;
        if (width > 0 && height > 0) DrawPresentQuad(framebuffer, width, height);
        // Leave the host's framebuffer bound and nothing of ours in use.
        State.BindReadFramebuffer(framebuffer);
        State.BindVertexArray(0);
        State.UseProgram(0);
        State.BindTexture(0);
        State.BindSampler(0);
        State.Invalidate();
        return Ok;
    }
    if (Target.Headless) {
        // Nobody sees the window: the picture stays in the back buffer.
        glFlush();
        return Ok;
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(Target.Window, &width, &height);
    // The window path draws into framebuffer 0 and swaps; a window of zero size still swaps.
    if (width > 0 && height > 0) DrawPresentQuad(0, width, height);
    SDL_GL_SwapWindow(Target.Window);
    return Ok;
}

// The stencil value is ignored. Each box is first clipped to the viewport, so rects outside it
// clear nothing. Depth writes are forced on because glClear of depth obeys the depth write mask.
// In a 640x480 viewport on a 640x480 target, count 0 clears with the scissor off, while the rect
// {10,10,50,50} sets the scissor box {10,10,40,40}.
Result GlDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t) {
    // rects is read only when count is above 0; with count 0 it may be null.
    if (count > 0 && !rects) return err::InvalidCall;
    if ((flags & CLEAR_ZBUFFER) && !DepthSurface) return err::InvalidCall;
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & CLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
    // Flags naming neither target nor z buffer, a stencil-only clear for example, do nothing and
    // still return Ok.
    if (!mask) return Ok;
    MakeCurrent();
    State.BindDrawFramebuffer(TargetFramebuffer);
    const ColorValue c = ColorFromArgb(color);
    glClearColor(c.r, c.g, c.b, c.a);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));

    PipelineState clear = State.Current();
    clear.DepthMask = true;
    const int32_t targetWidth = static_cast<int32_t>(ColorSurface->Texture().Width());
    const int32_t targetHeight = static_cast<int32_t>(ColorSurface->Texture().Height());
    const int32_t vx0 = static_cast<int32_t>(CurrentViewport.X),
                  vy0 = static_cast<int32_t>(CurrentViewport.Y);
    const int32_t vx1 = vx0 + static_cast<int32_t>(CurrentViewport.Width);
    const int32_t vy1 = vy0 + static_cast<int32_t>(CurrentViewport.Height);
    const auto clearBox = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        x0 = std::max(x0, vx0);
        y0 = std::max(y0, vy0);
        x1 = std::min(x1, vx1);
        y1 = std::min(y1, vy1);
        if (x0 >= x1 || y0 >= y1) return;
        // A box over the whole target clears without the scissor test.
        clear.Scissor = x0 > 0 || y0 > 0 || x1 < targetWidth || y1 < targetHeight;
        if (clear.Scissor) clear.ScissorBox = {x0, y0, x1 - x0, y1 - y0};
        State.Apply(clear);
        glClear(mask);
    };
    if (count == 0) clearBox(vx0, vy0, vx1, vy1);
    for (uint32_t i = 0; i < count; ++i)
        clearBox(rects[i].Left, rects[i].Top, rects[i].Right, rects[i].Bottom);
    return Ok;
}

Result GlDevice::Reset(PresentParameters& params) {
    MakeCurrent();
    // An open scene is closed. After a successful reset, every state is back to its default, the
    // targets are the new back buffer and its depth, and both are cleared.
    if (SceneDepth > 0) SceneDepth = 0;
    // The old buffers stay until the new ones exist: a failed reset changes nothing.
    PresentParameters wanted = params;
    const Result r = CreateBackBuffer(wanted);
    if (Failed(r)) return r;
    params = wanted;
    SetDefaultStates();
    SetTargets(BackBuffer, AutoDepth);
    ClearNewBuffers();
    return Ok;
}

// --- State ---

Result GlDevice::SetTransform(TransformType type, const Matrix& matrix) {
    // Setting the matrix a transform already holds changes nothing to upload.
    const auto same = [&](const Matrix& current) {
        // Bytewise comparison, so +0 against -0 counts as a change and a matrix holding the same
        // NaN bits counts as unchanged.
        return std::memcmp(&current, &matrix, sizeof matrix) == 0;
    };
    // The first switch rejects unknown types and skips unchanged matrices before anything is
    // written.
    switch (type) {
    case TransformType::World:
        if (same(World)) return Ok;
        break;
    case TransformType::View:
        if (same(View)) return Ok;
        break;
    case TransformType::Projection:
        if (same(Projection)) return Ok;
        break;
    default:
        return err::InvalidCall;
    }
    switch (type) {
    case TransformType::World:
        World = matrix;
        break;
    case TransformType::View:
        View = matrix;
        LightsDirty = true; // lights live in camera space
        break;
    case TransformType::Projection:
        Projection = matrix;
        break;
    default:
        return err::InvalidCall;
    }
    MatricesDirty = true;
    return Ok;
}

Result GlDevice::GetTransform(TransformType type, Matrix& matrix) {
    switch (type) {
    case TransformType::World:
        matrix = World;
        return Ok;
    case TransformType::View:
        matrix = View;
        return Ok;
    case TransformType::Projection:
        matrix = Projection;
        return Ok;
    default:
        return err::InvalidCall;
    }
}

// Unchanged values return before marking anything. Each state marks only the cache that uses it:
// fixed pipeline state (depth, cull, fill, blend), the shader key (shading, alpha test, lighting,
// material sources, point sprites) or a uniform group. For example, ZFunc sets PipelineDirty and
// PointSize touches only GroupPoint.
Result GlDevice::SetRenderState(RenderState state, uint32_t value) {
    const uint32_t index = static_cast<uint32_t>(state);
    if (index >= RenderStates.size()) return err::InvalidCall;
    if (RenderStates[index] == value) return Ok;
    RenderStates[index] = value;
    switch (state) {
    case RenderState::ZEnable:
    case RenderState::ZWriteEnable:
    case RenderState::ZFunc:
    case RenderState::CullMode:
    case RenderState::FillMode:
    case RenderState::AlphaBlendEnable:
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        PipelineDirty = true;
        break;
    case RenderState::ShadeMode:
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaFunc:
    case RenderState::Lighting:
    case RenderState::ColorVertex:
    case RenderState::LocalViewer:
    case RenderState::NormalizeNormals:
    case RenderState::SpecularEnable:
    case RenderState::DiffuseMaterialSource:
    case RenderState::SpecularMaterialSource:
    case RenderState::AmbientMaterialSource:
    case RenderState::EmissiveMaterialSource:
    case RenderState::PointSpriteEnable:
    case RenderState::PointScaleEnable:
        KeyDirty = true;
        break;
    case RenderState::AlphaRef:
    case RenderState::TextureFactor:
        Touch(GroupStage);
        break;
    case RenderState::Ambient:
        Touch(GroupMaterial);
        break;
    case RenderState::PointSize:
    case RenderState::PointSizeMin:
    case RenderState::PointSizeMax:
    case RenderState::PointScaleA:
    case RenderState::PointScaleB:
    case RenderState::PointScaleC:
        Touch(GroupPoint);
        break;
    default:
        break; // kept for GetRenderState, no effect on drawing
    }
    return Ok;
}

Result GlDevice::GetRenderState(RenderState state, uint32_t& value) {
    const uint32_t index = static_cast<uint32_t>(state);
    if (index >= RenderStates.size()) return err::InvalidCall;
    value = RenderStates[index];
    return Ok;
}

Result GlDevice::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
    const uint32_t index = static_cast<uint32_t>(type);
    if (stage >= StageStates.size() || index >= StageStates[stage].size()) return err::InvalidCall;
    if (StageStates[stage][index] == value) return Ok;
    StageStates[stage][index] = value;
    // Every stage's values are stored for GetTextureStageState, but only stage 0 marks anything
    // dirty.
    if (stage != 0) return Ok; // only stage 0 is drawn with
    switch (type) {
    case TextureStageState::AddressU:
    case TextureStageState::AddressV:
    case TextureStageState::BorderColor:
    case TextureStageState::MagFilter:
    case TextureStageState::MinFilter:
    case TextureStageState::MipFilter:
        SamplerDirty = true;
        break;
    default:
        KeyDirty = true;
        break;
    }
    return Ok;
}

Result GlDevice::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t& value) {
    const uint32_t index = static_cast<uint32_t>(type);
    if (stage >= StageStates.size() || index >= StageStates[stage].size()) return err::InvalidCall;
    value = StageStates[stage][index];
    return Ok;
}

// Only textures made by this device are accepted. The shader key changes only when stage 0 goes
// between having and lacking a texture; swapping one texture for another marks nothing.
Result GlDevice::SetTexture(uint32_t stage, const TexturePtr& texture) {
    if (stage >= Textures.size()) return err::InvalidCall;
    if (Textures[stage] == texture) return Ok; // checked when it was set
    if (texture) {
        auto* gl = dynamic_cast<GlTexture*>(texture.get());
        if (!gl || !gl->BelongsTo(*this)) return err::InvalidCall;
    }
    if (stage == 0 && static_cast<bool>(Textures[0]) != static_cast<bool>(texture)) KeyDirty = true;
    Textures[stage] = texture;
    return Ok;
}

Result GlDevice::GetTexture(uint32_t stage, TexturePtr& texture) {
    if (stage >= Textures.size()) return err::InvalidCall;
    texture = Textures[stage];
    return Ok;
}

Result GlDevice::SetMaterial(const Material& material) {
    // Meshes set their material before every subset; an unchanged one uploads nothing.
    if (std::memcmp(&CurrentMaterial, &material, sizeof material) == 0) return Ok;
    CurrentMaterial = material;
    Touch(GroupMaterial);
    return Ok;
}

Result GlDevice::GetMaterial(Material& material) {
    material = CurrentMaterial;
    return Ok;
}

// Lights are a sparse vector grown to index + 1, capped by MaxLightIndex. SetLight(5) on an empty
// device gives six slots, with slots 0 to 4 undefined until set or enabled. Changing a disabled
// light marks nothing, since only enabled lights are uploaded.
Result GlDevice::SetLight(uint32_t index, const Light& light) {
    if (index >= MaxLightIndex) return err::InvalidCall;
    if (light.Type != LightType::Point && light.Type != LightType::Spot &&
        light.Type != LightType::Directional)
        return err::InvalidCall;
    if (index >= Lights.size()) Lights.resize(index + 1);
    Lights[index].Value = light;
    Lights[index].Defined = true;
    if (Lights[index].Enabled) LightsDirty = true;
    return Ok;
}

Result GlDevice::GetLight(uint32_t index, Light& light) {
    if (index >= Lights.size() || !Lights[index].Defined) return err::InvalidCall;
    light = Lights[index].Value;
    return Ok;
}

// Enabling or disabling a never-set index defines it as DefaultLight, so GetLight and
// GetLightEnable then succeed for it.
Result GlDevice::LightEnable(uint32_t index, bool enable) {
    if (index >= MaxLightIndex) return err::InvalidCall;
    if (index >= Lights.size()) Lights.resize(index + 1);
    LightSlot& slot = Lights[index];
    if (!slot.Defined) {
        slot.Value = DefaultLight();
        slot.Defined = true;
    }
    if (slot.Enabled != enable) {
        slot.Enabled = enable;
        LightsDirty = true;
    }
    return Ok;
}

Result GlDevice::GetLightEnable(uint32_t index, bool& enable) {
    if (index >= Lights.size() || !Lights[index].Defined) return err::InvalidCall;
    enable = Lights[index].Enabled;
    return Ok;
}

// Checked against the current colour target's size; a refused viewport leaves the old one in
// place.
Result GlDevice::SetViewport(const Viewport& viewport) {
    const GlTexture& target = ColorSurface->Texture();
    if (!ViewportInside(viewport, target.Width(), target.Height())) return err::InvalidCall;
    CurrentViewport = viewport;
    PipelineDirty = true;
    Touch(GroupViewport);
    Touch(GroupPoint);
    return Ok;
}

Result GlDevice::GetViewport(Viewport& viewport) {
    viewport = CurrentViewport;
    return Ok;
}

// --- Geometry state ---

Result GlDevice::SetVertexShader(uint32_t fvf) {
    // Only XYZ and XYZRHW positions are accepted; the other bits are stored as given.
    const uint32_t position = fvf & FVF_POSITION_MASK;
    if (position != FVF_XYZ && position != FVF_XYZRHW) return err::InvalidCall;
    if (Fvf != fvf) {
        Fvf = fvf;
        KeyDirty = true;
    }
    return Ok;
}

Result GlDevice::GetVertexShader(uint32_t& fvf) {
    fvf = Fvf;
    return Ok;
}

// Streams 1 to 15 are validated and then dropped. The stride is stored without being checked
// against the vertex format.
Result GlDevice::SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t stride) {
    if (stream >= 16) return err::InvalidCall;
    if (stream == 0 && buffer == Stream && stride == StreamStride) return Ok;
    if (buffer) {
        auto* gl = dynamic_cast<GlVertexBuffer*>(buffer.get());
        if (!gl || !gl->BelongsTo(*this)) return err::InvalidCall;
    }
    if (stream != 0) return Ok; // vertex formats read stream 0 only
    Stream = buffer;
    StreamStride = stride;
    return Ok;
}

Result GlDevice::SetIndices(const IndexBufferPtr& buffer, uint32_t baseVertexIndex) {
    if (buffer == Indices && baseVertexIndex == BaseVertex) return Ok;
    if (buffer) {
        auto* gl = dynamic_cast<GlIndexBuffer*>(buffer.get());
        if (!gl || !gl->BelongsTo(*this)) return err::InvalidCall;
    }
    Indices = buffer;
    BaseVertex = baseVertexIndex;
    return Ok;
}

// --- Resources ---

Result GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, TexturePtr& texture) {
    // The output is emptied first, so every failure leaves it empty. levels is checked against
    // FullMipChain: a 256x64 texture allows up to 9 and refuses 10.
    texture.reset();
    // Depth textures are not offered: depth lives in renderbuffers.
    if (width == 0 || height == 0 || !IsColorFormat(format) || (usage & USAGE_DEPTHSTENCIL) ||
        levels > FullMipChain(width, height))
        return err::InvalidCall;
    if (width > static_cast<uint32_t>(MaxTexture) || height > static_cast<uint32_t>(MaxTexture))
        return err::InvalidCall;
    MakeCurrent();
    try {
        auto created = std::make_shared<GlTexture>(*this, width, height, levels, usage, format, pool);
        const Result r = created->Init();
        if (Failed(r)) return r;
        texture = std::move(created);
    } catch (const std::bad_alloc&) {
        return err::OutOfMemory;
    }
    return Ok;
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                    VertexBufferPtr& buffer) {
    buffer.reset();
    if (length == 0) return err::InvalidCall;
    MakeCurrent();
    try {
        buffer = std::make_shared<GlVertexBuffer>(*this, length, usage, fvf, pool);
    } catch (const std::bad_alloc&) {
        return err::OutOfMemory;
    }
    return Ok;
}

Result GlDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   IndexBufferPtr& buffer) {
    buffer.reset();
    if (format != Format::Index16 && format != Format::Index32) return err::InvalidCall;
    // The buffer must hold at least one index: 2 bytes for Index16, 4 for Index32.
    if (length < (format == Format::Index32 ? 4u : 2u)) return err::InvalidCall;
    MakeCurrent();
    try {
        buffer = std::make_shared<GlIndexBuffer>(*this, length, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return err::OutOfMemory;
    }
    return Ok;
}

Result GlDevice::GetBackBuffer(uint32_t index, SurfacePtr& surface) {
    surface.reset();
    // The device has exactly one back buffer, index 0.
    if (index != 0) return err::InvalidCall;
    surface = BackBuffer;
    return Ok;
}

Result GlDevice::GetRenderTarget(SurfacePtr& surface) {
    surface = ColorTarget;
    return Ok;
}

Result GlDevice::GetDepthStencilSurface(SurfacePtr& surface) {
    surface = DepthTarget;
    // NotFound while drawing without a depth surface.
    return surface ? Ok : err::NotFound;
}

// A null target keeps the current colour surface. The colour must be level 0 of a render-target
// texture of this device that still has its OpenGL object. A depth surface must belong to this
// device and be at least as large as the colour texture. SetTargets resets the viewport to the
// whole target.
Result GlDevice::SetRenderTarget(const SurfacePtr& target, const SurfacePtr& depth) {
    SurfacePtr color = target ? target : ColorTarget;
    auto* colorSurface = dynamic_cast<GlTextureSurface*>(color.get());
    if (!colorSurface || !colorSurface->Texture().BelongsTo(*this) ||
        !colorSurface->Texture().IsRenderTarget() || colorSurface->LevelIndex() != 0 ||
        !colorSurface->Texture().Name())
        return err::InvalidCall;
    if (depth) {
        auto* depthSurface = dynamic_cast<GlDepthSurface*>(depth.get());
        if (!depthSurface || !depthSurface->BelongsTo(*this) || !depthSurface->Name() ||
            depthSurface->Width() < colorSurface->Texture().Width() ||
            depthSurface->Height() < colorSurface->Texture().Height())
            return err::InvalidCall;
    }
    MakeCurrent();
    SetTargets(std::move(color), depth);
    return Ok;
}

// The query is handed out only after Init succeeds; otherwise the output stays empty.
Result GlDevice::CreateDepthQuery(DepthQueryPtr& query) {
    query.reset();
    MakeCurrent();
    try {
        auto created = std::make_shared<GlDepthQuery>(*this);
        const Result r = created->Init();
        if (Failed(r)) return r;
        query = std::move(created);
    } catch (const std::bad_alloc&) {
        return err::OutOfMemory;
    }
    return Ok;
}

// Without debug output, markers are dropped. Text is cut at 1000 bytes, and the callback above
// does not print markers.
void GlDevice::SetMarker(const std::string& text) {
    if (!DebugOutput) return;
    MakeCurrent();
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION,
                         static_cast<GLsizei>(std::min<size_t>(text.size(), 1000)), text.c_str());
}

} // namespace gfx::gl
