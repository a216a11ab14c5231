// Frame cost of the OpenGL device, headless on Mesa's llvmpipe: the floor (a
// clear of colour and depth, present, wait) and the benchmark scene of
// gl_bench_scene.h. Times are wall-clock milliseconds per frame.
#include "bench/gl_bench_scene.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench_scene;

void BM_FrameFloor(benchmark::State& state) {
    DeviceHost host;
    if (!host.Create()) {
        state.SkipWithError("no OpenGL 3.3 device");
        return;
    }
    DeviceScene scene;
    host.Device->GetBackBuffer(0, scene.BackBuffer);
    for (auto _ : state) {
        host.Device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        host.Device->Present();
        benchmark::DoNotOptimize(Finish(scene));
    }
}
BENCHMARK(BM_FrameFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceFrame(benchmark::State& state) {
    DeviceHost host;
    if (!host.Create()) {
        state.SkipWithError("no OpenGL 3.3 device");
        return;
    }
    const SceneData data = MakeScene();
    const DeviceScene scene = MakeDeviceScene(*host.Device, data);
    DrawDeviceFrame(*host.Device, data, scene); // compiles the programs
    Finish(scene);
    for (auto _ : state) {
        DrawDeviceFrame(*host.Device, data, scene);
        benchmark::DoNotOptimize(Finish(scene));
    }
}
BENCHMARK(BM_DeviceFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
