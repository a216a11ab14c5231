// CPU cost of the recording device per call: state changes and draws, with
// every call kept as a record (Full) and only counted (CountOnly). One
// benchmark iteration is one call, so the reported time is nanoseconds per
// call. Full mode empties its log every 64k calls outside the timing.
#include "platform/gfx/d3dx.h"
#include "platform/gfx/recording/recording_device.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace gfx;
using Mode = RecordingDevice::Mode;

// A power of two (65536), so TrimLog can test i & (LogLimit - 1) instead of taking a remainder.
constexpr uint64_t LogLimit = 1 << 16;

// Field order has to follow the FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1 layout set before the draw,
// and sizeof quad[0] is passed as the stride.
struct ScreenVertex {
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
};

// Each benchmark makes its own device, so no log or count carries over from another benchmark.
RecordingDevicePtr MakeDevice(Mode mode) {
    PresentParameters params;
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    params.EnableAutoDepthStencil = true;
    params.AutoDepthStencilFormat = Format::D16;
    auto device = CreateRecordingDevice(params);
    device->SetMode(mode);
    return device;
}

// Fires on the last call of each block of LogLimit calls: for i = 65535, 65535 & 65535 equals
// 65535, so the log is emptied. CountOnly keeps no records and returns early; pausing the timer
// keeps the clearing out of the per-call time.
void TrimLog(benchmark::State& state, RecordingDevice& device, uint64_t i) {
    if ((i & (LogLimit - 1)) != LogLimit - 1 || device.GetMode() != Mode::Full) return;
    state.PauseTiming();
    device.ClearLog();
    state.ResumeTiming();
}

void BM_SetRenderState(benchmark::State& state) {
    auto device = MakeDevice(static_cast<Mode>(state.range(0)));
    uint64_t i = 0;
    for (auto _ : state) {
        // The low bit of i alternates the value between 0 and 1, so every call is a real change of
        // state rather than a repeat.
        benchmark::DoNotOptimize(device->SetRenderState(RenderState::ZEnable, static_cast<uint32_t>(i & 1)));
        TrimLog(state, *device, i++);
    }
}

void BM_SetTransform(benchmark::State& state) {
    auto device = MakeDevice(static_cast<Mode>(state.range(0)));
    Matrix world = MatrixTranslation(1, 2, 3);
    uint64_t i = 0;
    for (auto _ : state) {
        // The translation's x takes i's low byte (0 to 255), so consecutive matrices differ.
        world.m[3][0] = static_cast<float>(i & 255);
        benchmark::DoNotOptimize(device->SetTransform(TransformType::World, world));
        TrimLog(state, *device, i++);
    }
}

void BM_SetTexture(benchmark::State& state) {
    auto device = MakeDevice(static_cast<Mode>(state.range(0)));
    TexturePtr textures[2];
    // Both textures are created before the timed loop; the loop alternates between them by i's low
    // bit.
    for (TexturePtr& t : textures) device->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, t);
    uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->SetTexture(0, textures[i & 1]));
        TrimLog(state, *device, i++);
    }
}

void BM_DrawPrimitiveUP_Strip4(benchmark::State& state) {
    auto device = MakeDevice(static_cast<Mode>(state.range(0)));
    const ScreenVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                  {16, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                  {0, 16, 0, 1, 0xFFFFFFFF, 0, 1},
                                  {16, 16, 0, 1, 0xFFFFFFFF, 1, 1}};
    // The shader and BeginScene sit outside the loop, so only the draw itself is timed.
    device->SetVertexShader(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    device->BeginScene();
    uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]));
        TrimLog(state, *device, i++);
    }
    device->EndScene();
}

void BM_DrawIndexedPrimitive(benchmark::State& state) {
    auto device = MakeDevice(static_cast<Mode>(state.range(0)));
    VertexBufferPtr vb;
    IndexBufferPtr ib;
    // 1024 vertices of 36 bytes and 1536 16-bit indices: exactly what the draw below reads, 512
    // triangles of 3 indices over vertices 0 to 1023.
    device->CreateVertexBuffer(1024 * 36, USAGE_WRITEONLY, FVF_ENGINE_VERTEX, Pool::Managed, vb);
    device->CreateIndexBuffer(1536 * 2, USAGE_WRITEONLY, Format::Index16, Pool::Managed, ib);
    device->SetVertexShader(FVF_ENGINE_VERTEX);
    device->SetStreamSource(0, vb, 36);
    device->SetIndices(ib, 0);
    device->BeginScene();
    uint64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 1024, 0, 512));
        TrimLog(state, *device, i++);
    }
    device->EndScene();
}

// Every benchmark runs once per mode; the argument, shown under the name count_only, is the mode's
// integer value, which MakeDevice casts back.
void Modes(benchmark::internal::Benchmark* b) {
    b->ArgName("count_only")->Arg(static_cast<int>(Mode::Full))->Arg(static_cast<int>(Mode::CountOnly));
}

BENCHMARK(BM_SetRenderState)->Apply(Modes);
BENCHMARK(BM_SetTransform)->Apply(Modes);
BENCHMARK(BM_SetTexture)->Apply(Modes);
BENCHMARK(BM_DrawPrimitiveUP_Strip4)->Apply(Modes);
BENCHMARK(BM_DrawIndexedPrimitive)->Apply(Modes);

} // namespace

BENCHMARK_MAIN();
