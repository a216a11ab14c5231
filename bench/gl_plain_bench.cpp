// The benchmark frame of gl_bench_scene.h twice in one run: through the OpenGL
// device, and through plain OpenGL with one fixed shader (texture times vertex
// colour), the same buffers, draw calls and render target. The ratio of the
// two is what the device's emulation of the fixed-function pipeline costs.
// Times are wall-clock milliseconds per frame (one iteration is one frame of
// each); the ratio is printed at the end.
#include "bench/gl_bench_scene.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace bench_scene;

// Per-frame means from the last run of BM_DeviceBesidePlain, kept at file scope so that main can
// print them after the benchmark library has shut down; both stay 0 if that benchmark was skipped
// or ran no frame.
double DeviceMs = 0, PlainMs = 0;

// Attribute locations 0, 3 and 5 must match the indices that Layout enables; a mismatch leaves an
// input unfed and the draw reads defaults.
const char* const VertexSource = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec4 aColor;
layout(location = 5) in vec2 aUv;
uniform mat4 uMvp;
out vec4 vColor;
out vec2 vUv;
void main() {
    gl_Position = uMvp * vec4(aPosition, 1.0);
    vColor = aColor;
    vUv = aUv;
}
)";

// Colour is the texel times the interpolated vertex colour, so binding the one-pixel White texture
// reduces it to the vertex colour alone.
const char* const FragmentSource = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uTexture;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv) * vColor; }
)";

// Direct3D's clip z of 0..w to OpenGL's -w..w, for row vectors.
gfx::Matrix DepthRemap() {
    // With row vectors, z' = 2z - w: z = 0 gives -w and z = w gives w, which maps the 0..w range
    // onto -w..w.
    gfx::Matrix m = gfx::MatrixIdentity();
    m.m[2][2] = 2.0f;
    m.m[3][2] = -1.0f;
    return m;
}

// Draws the same frame as DrawDeviceFrame in its own SDL context; Create must succeed before
// Frame, and each Frame is followed by Finish to wait for the result.
class PlainRenderer {
public:
    bool Create(const SceneData& s) {
        Window = SDL_CreateWindow("plain", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!Window) return false;
        // These attributes take effect at context creation, so they only need to precede
        // SDL_GL_CreateContext, not the window.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        Context = SDL_GL_CreateContext(Window);
        if (!Context) return false;
        // The device host owns another context, so every entry point switches to this one before
        // issuing GL calls.
        MakeCurrent();

        Program = Link();
        if (!Program) return false;
        Mvp = glGetUniformLocation(Program, "uMvp");

        // The frame has a colour texture and a 24-bit depth renderbuffer; the offscreen target has
        // colour only, because its pass runs with depth testing off.
        FrameColor = MakeTexture(FrameWidth, FrameHeight, nullptr, GL_CLAMP_TO_EDGE);
        glGenRenderbuffers(1, &FrameDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, FrameDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, FrameWidth, FrameHeight);
        glGenFramebuffers(1, &FrameFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, FrameFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FrameColor, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, FrameDepth);
        TargetColor = MakeTexture(TargetSize, TargetSize, nullptr, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &TargetFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, TargetColor, 0);

        for (int t = 0; t < 4; ++t)
            Textures[t] = MakeTexture(TextureSize, TextureSize, s.Textures[t].data(), GL_MIRRORED_REPEAT);
        QuadTexture = MakeTexture(16, 16, s.QuadTexture.data(), GL_CLAMP_TO_EDGE);
        const uint32_t white = 0xFFFFFFFF;
        // An all-ones texel, so the target quads and any quad drawn with it keep their vertex
        // colour unchanged.
        White = MakeTexture(1, 1, &white, GL_REPEAT);

        glGenBuffers(1, &Indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Indices);
        // Two bytes per index, matching the GL_UNSIGNED_SHORT used by glDrawElements in Frame.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s.TileIndices.size() * 2), s.TileIndices.data(),
                     GL_STATIC_DRAW);
        for (int t = 0; t < TileCount; ++t) {
            glGenVertexArrays(1, &TileArrays[t]);
            glBindVertexArray(TileArrays[t]);
            glGenBuffers(1, &TileBuffers[t]);
            glBindBuffer(GL_ARRAY_BUFFER, TileBuffers[t]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.Tiles[t].size() * sizeof(EngineVertex)),
                         s.Tiles[t].data(), GL_STATIC_DRAW);
            Layout();
            // The element-array binding is part of vertex-array state, so it is bound again while
            // each tile's array is current, letting that array record it.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Indices);
        }
        glGenVertexArrays(1, &StreamArray);
        glBindVertexArray(StreamArray);
        glGenBuffers(1, &StreamBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
        // Storage is allocated once with no data; Stream fills it piece by piece and orphans it
        // when it runs out.
        glBufferData(GL_ARRAY_BUFFER, StreamCapacity, nullptr, GL_STREAM_DRAW);
        Layout();
        // A GL error raised anywhere in set-up makes Create fail, so the benchmark is skipped
        // rather than timing broken state.
        return glGetError() == GL_NO_ERROR;
    }

    ~PlainRenderer() {
        if (Context) {
            MakeCurrent();
            glDeleteProgram(Program);
            SDL_GL_MakeCurrent(Window, nullptr);
            SDL_GL_DeleteContext(Context);
        }
        if (Window) SDL_DestroyWindow(Window);
    }

    void MakeCurrent() {
        if (SDL_GL_GetCurrentContext() != Context) SDL_GL_MakeCurrent(Window, Context);
    }

    void Frame(const SceneData& s) {
        MakeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, FrameFbo);
        glViewport(0, 0, FrameWidth, FrameHeight);
        // The quad pass turns depth writes off, and glClear honours the depth mask, so without
        // this line the previous frame's depth would survive the clear.
        glDepthMask(GL_TRUE);
        glClearColor(0.375f, 0.5f, 0.625f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(Program);
        glActiveTexture(GL_TEXTURE0);

        // In row-vector order: view, then projection, then the depth remap. Because the matrix is
        // stored row by row, uploading it untransposed gives GLSL the transpose it needs for uMvp
        // * v.
        const gfx::Matrix mvp = gfx::MatrixMultiply(gfx::MatrixMultiply(s.View, s.Projection), DepthRemap());
        glUniformMatrix4fv(Mvp, 1, GL_FALSE, &mvp.m[0][0]);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        for (int t = 0; t < TileCount; ++t) {
            glBindVertexArray(TileArrays[t]);
            // Four textures are shared round-robin across the tiles: tile 5, for example, uses
            // Textures[1].
            glBindTexture(GL_TEXTURE_2D, Textures[t % 4]);
            glDrawElements(GL_TRIANGLES, TileTriangleCount * 3, GL_UNSIGNED_SHORT, nullptr);
        }

        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Blended quads test against the tiles' depth but write none, so overlapping quads do not
        // hide one another.
        glDepthMask(GL_FALSE);
        glBindVertexArray(StreamArray);
        glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
        glBindTexture(GL_TEXTURE_2D, QuadTexture);
        for (const Quad& q : s.Quads) glDrawArrays(GL_TRIANGLE_STRIP, Stream(q), 4);

        glBindFramebuffer(GL_FRAMEBUFFER, TargetFbo);
        glViewport(0, 0, TargetSize, TargetSize);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Only the depth remap is applied, so target quad positions are used as clip coordinates
        // directly.
        const gfx::Matrix flat = DepthRemap();
        glUniformMatrix4fv(Mvp, 1, GL_FALSE, &flat.m[0][0]);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glBindTexture(GL_TEXTURE_2D, White);
        for (const Quad& q : s.TargetQuads) glDrawArrays(GL_TRIANGLE_STRIP, Stream(q), 4);

        glBindFramebuffer(GL_FRAMEBUFFER, FrameFbo);
        glViewport(0, 0, FrameWidth, FrameHeight);
        glEnable(GL_BLEND);
        // The result is destination times source colour, a multiply. The overlay darkens the frame
        // by the target's texels, and the white cleared areas leave it unchanged.
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        glBindTexture(GL_TEXTURE_2D, TargetColor);
        glDrawArrays(GL_TRIANGLE_STRIP, Stream(s.Overlay), 4);
        // Submits the work; the wait itself is left to Finish, so it is counted in the caller's
        // timing.
        glFlush();
    }

    uint32_t Finish() {
        uint32_t value = 0;
        // Reads the bottom-left pixel of FrameFbo, still bound from the end of Frame; the read
        // cannot return until drawing into it has finished.
        glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &value);
        return value;
    }

private:
    // 4 << 20 is 4,194,304 bytes of streaming space before the buffer is orphaned.
    static constexpr GLsizeiptr StreamCapacity = 4 << 20;

    GLuint Link() {
        const auto compile = [](GLenum type, const char* source) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            return shader;
        };
        const GLuint vs = compile(GL_VERTEX_SHADER, VertexSource),
                     fs = compile(GL_FRAGMENT_SHADER, FragmentSource);
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        // Compile status is not queried; a failed shader shows up as a failed link, and 0 makes
        // Create fail.
        return ok ? program : 0;
    }

    // Nearest filtering throughout. The pixels are packed BGRA words, and a null pointer allocates
    // storage without initialising it.
    GLuint MakeTexture(int width, int height, const uint32_t* pixels, GLint wrap) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        return texture;
    }

    // The engine vertex: position, normal (unused here), colour, texture pair.
    static void Layout() {
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(EngineVertex), nullptr);
        // Passing GL_BGRA as the size reads four normalised bytes at offset 24 in B, G, R, A
        // order, so packed colour words reach the shader as rgba.
        glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(EngineVertex),
                              reinterpret_cast<void*>(24));
        glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, sizeof(EngineVertex), reinterpret_cast<void*>(28));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(3);
        glEnableVertexAttribArray(5);
    }

    // Appends a quad to the streaming buffer; returns its first vertex.
    GLint Stream(const Quad& q) {
        const GLsizeiptr bytes = sizeof(Quad);
        if (StreamHead + bytes > StreamCapacity) {
            // Once a quad no longer fits, glBufferData with null data hands the driver fresh
            // storage; draws already queued keep the old storage, and writing restarts at 0.
            glBufferData(GL_ARRAY_BUFFER, StreamCapacity, nullptr, GL_STREAM_DRAW);
            StreamHead = 0;
        }
        // The unsynchronised map does not wait for the GPU. It relies on every range written since
        // the last orphan being new and never overlapping one that a queued draw reads.
        void* target =
            glMapBufferRange(GL_ARRAY_BUFFER, StreamHead, bytes,
                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        std::memcpy(target, q.data(), bytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        // The byte offset is divided by the vertex size to give the first index for glDrawArrays:
        // at head 0 it is 0, and the next quad starts sizeof(Quad) / sizeof(EngineVertex) vertices
        // later.
        const GLint first = GLint(StreamHead / GLsizeiptr(sizeof(EngineVertex)));
        StreamHead += bytes;
        return first;
    }

    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    GLuint Program = 0;
    GLint Mvp = -1;
    GLuint FrameFbo = 0, FrameColor = 0, FrameDepth = 0, TargetFbo = 0, TargetColor = 0;
    GLuint Textures[4] = {}, QuadTexture = 0, White = 0;
    GLuint Indices = 0, TileArrays[TileCount] = {}, TileBuffers[TileCount] = {};
    GLuint StreamArray = 0, StreamBuffer = 0;
    GLsizeiptr StreamHead = 0;
};

// Alternates a device frame and a plain frame, so both see the same machine
// load; reports each one's mean and their ratio as counters.
void BM_DeviceBesidePlain(benchmark::State& state) {
    DeviceHost host;
    if (!host.Create()) {
        state.SkipWithError("no OpenGL 3.3 device");
        return;
    }
    const SceneData data = MakeScene();
    const DeviceScene scene = MakeDeviceScene(*host.Device, data);
    PlainRenderer plain;
    if (!plain.Create(data)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    // The first frames compile the programs.
    DrawDeviceFrame(*host.Device, data, scene);
    Finish(scene);
    plain.Frame(data);
    plain.Finish();

    double deviceMs = 0, plainMs = 0;
    int64_t frames = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // Each iteration times the device frame and then the plain frame back to back, each ending
        // in its read-back, so the split point separates the two costs.
        const auto start = Clock::now();
        DrawDeviceFrame(*host.Device, data, scene);
        benchmark::DoNotOptimize(Finish(scene));
        const auto middle = Clock::now();
        plain.Frame(data);
        benchmark::DoNotOptimize(plain.Finish());
        const auto end = Clock::now();
        deviceMs += std::chrono::duration<double, std::milli>(middle - start).count();
        plainMs += std::chrono::duration<double, std::milli>(end - middle).count();
        ++frames;
    }
    // Without this check, a run with no iterations would divide by zero.
    if (frames == 0) return;
    DeviceMs = deviceMs / double(frames);
    PlainMs = plainMs / double(frames);
    state.counters["device_ms"] = DeviceMs;
    state.counters["plain_ms"] = PlainMs;
    // Above 1, the device path is slower than plain OpenGL by that factor; main prints the same
    // ratio against 1.25.
    state.counters["ratio"] = DeviceMs / PlainMs;
}
// A minimum of five seconds, because each iteration draws two frames and the ratio needs enough of
// them to be steady.
BENCHMARK(BM_DeviceBesidePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace

// A hand-written main in place of BENCHMARK_MAIN, so that the summary line can follow the
// library's own report.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both means are positive, that is, when the comparison actually ran.
    if (DeviceMs > 0 && PlainMs > 0)
        std::printf("device %.2f ms/frame, plain OpenGL %.2f ms/frame, ratio %.3f (target at most 1.25)\n",
                    DeviceMs, PlainMs, DeviceMs / PlainMs);
    return 0;
}
