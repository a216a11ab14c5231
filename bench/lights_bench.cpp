// The light passes on the OpenGL device (headless, Mesa llvmpipe) at 1024 x 768
// with 20 lights in view: milliseconds per frame (real time) for the scene alone, the
// scene with the light map, with the flares, and with both. Every frame ends
// with a one-pixel read of the back buffer, so the time includes the drawing
// and not only its submission.
//
// The flare pass reads the depth buffer one pixel per light in view:
// "depth_pixels_per_frame" counts what it locked. WholeDepthRead is what a
// read of the whole depth buffer would cost instead. "flare_pass_ms" is the
// real time the program spends in the flare pass, which reading the depth at
// once spends waiting for the scene; FlaresReadLate reads it a frame late
// through a depth query, as the game does, and does not wait.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_lights.h"
#include "platform/gfx/d3dx.h"
#include "platform/os/os.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t Width = 1024;
constexpr uint32_t Height = 768;
constexpr int LightCount = 20;
constexpr int GroundLayers = 8;

// Passes every call on to the device's depth surface and counts the pixels
// each lock asked for.
class CountingSurface final : public gfx::Surface {
public:
    explicit CountingSurface(gfx::SurfacePtr inner) : Inner(std::move(inner)) {}
    gfx::SurfaceDesc GetDesc() const override { return Inner->GetDesc(); }
    gfx::Result LockRect(gfx::LockedRect& locked, const gfx::Rect* rect, uint32_t flags) override {
        const gfx::SurfaceDesc desc = Inner->GetDesc();
        Pixels += rect ? uint64_t(rect->Right - rect->Left) * uint64_t(rect->Bottom - rect->Top)
                       : uint64_t(desc.Width) * desc.Height;
        ++Locks;
        return Inner->LockRect(locked, rect, flags);
    }
    gfx::Result UnlockRect() override { return Inner->UnlockRect(); }

    gfx::SurfacePtr Inner;
    uint64_t Pixels = 0;
    uint64_t Locks = 0;
};

struct Scene {
    std::unique_ptr<gfx::Direct3D> D3D;
    os::WindowHandle Window = nullptr;
    gfx::DevicePtr Device;
    TLightList Lights;
    gfx::Matrix View, Projection;

    bool Open() {
        os::UseOffscreenVideo();
        gfx::SetBackend(gfx::Backend::Recording);
        TD3D8& d3d = D3D8Instance(); // the engine's device slot; the device is made below
        gfx::SetBackend(gfx::Backend::OpenGL);
        D3D = gfx::Direct3DCreate(220);
        if (!D3D) return false;
        Window = os::CreateWindow("lights bench", os::WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr);
        if (!Window) return false;
        gfx::PresentParameters params;
        params.BackBufferWidth = Width;
        params.BackBufferHeight = Height;
        params.BackBufferFormat = gfx::Format::X8R8G8B8;
        params.Windowed = true;
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = gfx::Format::D16Lockable;
        params.DeviceWindow = Window;
        if (gfx::Failed(D3D->CreateDevice(0, gfx::DevType::Hal, Window, gfx::CREATE_SOFTWARE_VERTEXPROCESSING,
                                          params, Device)))
            return false;
        d3d.Device = Device;
        Lights.InitTargets(*Device);
        Lights.Ambient = 0xFF333388;
        // Five by four lights over the ground, flares a little above it.
        for (int i = 0; i < LightCount; ++i) {
            TLight* light = Lights.AddLight();
            light->X = -80.0f + 40.0f * float(i % 5);
            light->Y = -45.0f + 30.0f * float(i / 5);
            light->Z = 5;
            light->Angle = 0.3f * float(i);
            light->ExtentX = 40;
            light->ExtentY = 20;
            light->FlareSize = 70;
            light->Color = 0xFFFFFFFF;
        }
        View = gfx::MatrixLookAtLH({0, 0, 100}, {0, 0, 0}, {0, -1, 0});
        Projection = gfx::MatrixPerspectiveFovLH(1.5707964f, float(Width) / float(Height), 0.5f, 1000.0f);
        return true;
    }

    void Camera() {
        Device->SetTransform(gfx::TransformType::View, View);
        Device->SetTransform(gfx::TransformType::Projection, Projection);
    }

    // Ground layers over the whole screen, each nearer than the one before, so
    // that the scene takes the rasteriser a while, as the game's does.
    void Ground() {
        Device->SetRenderState(gfx::RenderState::Lighting, 0);
        Device->SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_TRUE);
        Device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        TEngineQuad quad;
        QuadInit(quad);
        QuadSetRect(quad, 0, 0, 400, 300, 0);
        QuadSetup(*Device);
        for (int layer = 0; layer < GroundLayers; ++layer) {
            Device->SetTransform(gfx::TransformType::World,
                                 gfx::MatrixTranslation(0, 0, 0.1f * float(layer)));
            QuadSetColor(quad, 0xFF808080 + 0x000101 * uint32_t(layer));
            QuadDraw(quad, *Device, nullptr);
        }
        Device->SetTransform(gfx::TransformType::World, gfx::MatrixIdentity());
    }

    // Waits for the frame: a one-pixel read of the back buffer.
    void Finish() {
        gfx::SurfacePtr back;
        Device->GetBackBuffer(0, back);
        const gfx::Rect pixel{0, 0, 1, 1};
        gfx::LockedRect locked;
        if (back && gfx::Succeeded(back->LockRect(locked, &pixel, gfx::LOCK_READONLY))) {
            benchmark::DoNotOptimize(locked.Bits);
            back->UnlockRect();
        }
    }

    void Frame(bool lightMap, bool flares, CountingSurface* depthCounter, double* flareSeconds = nullptr) {
        Device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Device->BeginScene();
        Camera();
        Ground();
        if (lightMap) {
            Lights.RenderLightMap(*Device);
            Camera();
        }
        if (flares) {
            const gfx::SurfacePtr depth = Lights.SavedDepth;
            if (depthCounter)
                Lights.SavedDepth = std::shared_ptr<gfx::Surface>(depthCounter, [](gfx::Surface*) {});
            const auto start = std::chrono::steady_clock::now();
            Lights.RenderFlares(*Device);
            if (flareSeconds)
                *flareSeconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            Lights.SavedDepth = depth;
        }
        Device->EndScene();
        Finish();
    }
};

Scene& TheScene() {
    static Scene scene;
    static const bool opened = [] {
        if (!scene.Open()) {
            std::fprintf(stderr, "OpenGL 3.3 core is not available\n");
            std::exit(1);
        }
        return true;
    }();
    (void)opened;
    return scene;
}

void Run(benchmark::State& state, bool lightMap, bool flares, bool late = false) {
    Scene& scene = TheScene();
    scene.Lights.ReadFlareDepthLate = late;
    CountingSurface counter(scene.Lights.SavedDepth);
    // A depth query reads the device's own surface, not the counting one.
    CountingSurface* counting = late ? nullptr : &counter;
    for (int i = 0; i < 3; ++i) scene.Frame(lightMap, flares, nullptr); // warm up
    double flareSeconds = 0;
    for (auto _ : state) scene.Frame(lightMap, flares, counting, &flareSeconds);
    if (flares) {
        state.counters["flare_pass_ms"] = 1000.0 * flareSeconds / double(state.iterations());
        if (!late) {
            state.counters["depth_pixels_per_frame"] = double(counter.Pixels) / double(state.iterations());
            state.counters["depth_locks_per_frame"] = double(counter.Locks) / double(state.iterations());
        }
    }
    scene.Lights.ReadFlareDepthLate = false;
}

void BM_SceneOnly(benchmark::State& state) {
    Run(state, false, false);
}
void BM_LightMap(benchmark::State& state) {
    Run(state, true, false);
}
void BM_Flares(benchmark::State& state) {
    Run(state, false, true);
}
void BM_LightMapAndFlares(benchmark::State& state) {
    Run(state, true, true);
}
void BM_FlaresReadLate(benchmark::State& state) {
    Run(state, false, true, true);
}

// For comparison: the scene, then the whole depth buffer read once.
void BM_WholeDepthRead(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        scene.Frame(false, false, nullptr);
        gfx::LockedRect locked;
        if (gfx::Succeeded(scene.Lights.SavedDepth->LockRect(locked, nullptr, gfx::LOCK_READONLY))) {
            benchmark::DoNotOptimize(locked.Bits);
            scene.Lights.SavedDepth->UnlockRect();
        }
    }
    state.counters["depth_pixels_per_frame"] = double(Width) * Height;
}

BENCHMARK(BM_SceneOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flares)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightMapAndFlares)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlaresReadLate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeDepthRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
