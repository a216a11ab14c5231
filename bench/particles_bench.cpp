// The CPU cost of a particle pool: updating 2000 live particles and filling
// the vertex buffer with their triangles, on the recording device in counting
// mode (no rasterising, no per-call records). "ns_per_particle" is the time
// per live particle; PlainLoop is the floor to compare with: the same step over the
// same 15-float records, with no test of age.
#include "engine/core/dx8gfx.h"
#include "engine/world/e_particles.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/recording/recording_device.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int ParticleCount = 2000;
constexpr float Dt = 1.0f / 60;

void InstallRecordingDevice() {
    static gfx::RecordingDevicePtr device;
    if (device) return;
    gfx::PresentParameters params;
    params.BackBufferWidth = 1024;
    params.BackBufferHeight = 768;
    params.Windowed = true;
    device = gfx::CreateRecordingDevice(params);
    device->SetMode(gfx::RecordingDevice::Mode::CountOnly);
    gfx::SetBackend(gfx::Backend::Recording);
    D3D8Instance().Device = device;
    device->SetTransform(gfx::TransformType::View, gfx::MatrixLookAtLH({0, 0, 100}, {0, 0, 0}, {0, -1, 0}));
}

// A smoke-like pool with every slot live for the whole run.
void FillPool(TParticlePool& pool) {
    InstallRecordingDevice();
    pool.SetCapacity(ParticleCount);
    pool.StartColor = gfx::ColorFromArgb(0xFFB06030);
    pool.EndColor = gfx::ColorFromArgb(0xFF000000);
    SetRange(pool.Lifetime, 1e6f, 0);
    SetRange(pool.Size, 5, 1);
    SetRange(pool.Growth, 8, 0);
    SetRange(pool.Spin, 0, 1);
    SetRange(pool.SpeedX, -30, 0);
    SetRange(pool.SpeedY, -30, 0);
    SetRange(pool.SpeedZ, 20, 0);
    SetRange(pool.Accel, 0.1f, 5);
    SetRange(pool.AccelAngle, 0, 6.28f);
    pool.Damping = 0.08f;
    for (int i = 0; i < ParticleCount; ++i) {
        pool.Particles[static_cast<size_t>(i)].Age = 1; // dead, so Spawn fills slots in order
        pool.Spawn({0, 0, 0}, 0.01f * static_cast<float>(i));
    }
}

void PerParticle(benchmark::State& state) {
    state.counters["ns_per_particle"] = benchmark::Counter(
        ParticleCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainLoop(benchmark::State& state) {
    TParticlePool pool;
    FillPool(pool);
    std::vector<TParticle> records = pool.Particles;
    const float keep = 1 - pool.Damping;
    for (auto _ : state) {
        for (TParticle& p : records) AdvanceParticle(p, Dt, keep);
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    PerParticle(state);
}
BENCHMARK(BM_PlainLoop);

void BM_PoolUpdate(benchmark::State& state) {
    TParticlePool pool;
    FillPool(pool);
    for (auto _ : state) {
        pool.Update(Dt);
        benchmark::ClobberMemory();
    }
    PerParticle(state);
}
BENCHMARK(BM_PoolUpdate);

void BM_PoolRender(benchmark::State& state) {
    TParticlePool pool;
    FillPool(pool);
    const gfx::DevicePtr device = D3D8Instance().Device;
    device->BeginScene();
    for (auto _ : state) {
        pool.Render(*device);
        benchmark::ClobberMemory();
    }
    device->EndScene();
    PerParticle(state);
}
BENCHMARK(BM_PoolRender);

void BM_PoolUpdateAndRender(benchmark::State& state) {
    TParticlePool pool;
    FillPool(pool);
    const gfx::DevicePtr device = D3D8Instance().Device;
    device->BeginScene();
    for (auto _ : state) {
        pool.Update(Dt);
        pool.Render(*device);
        benchmark::ClobberMemory();
    }
    device->EndScene();
    PerParticle(state);
}
BENCHMARK(BM_PoolUpdateAndRender);

} // namespace

BENCHMARK_MAIN();
