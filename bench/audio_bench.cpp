// The sound's cost to the game: the per-frame update the driving session
// makes on its own thread (listener, engine pitch and gain, slide, wall
// knocks, wind), the mixing of one 16 ms frame that --audio-out adds, and
// the start-up the sound adds (opening the mixer, loading the six sounds,
// making the sources). "Device" is the system's output device when there is
// one (OpenAL mixes it on a thread of its own; ALSOFT_DRIVERS=null gives one
// on a machine without sound), "Loopback" the mixer --audio-out uses.
//
// Run from the build: build/bin/audio_bench (it reads build/bin/data/sounds).
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_view.h"
#include "game/car.h"
#include "game/carsound.h"
#include "platform/audio/mixer.h"
#include "platform/os/paths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Rate = 44100;

std::unique_ptr<audio::Mixer> OpenMixer(bool device, benchmark::State& state) {
    std::string error;
    auto mixer = device ? audio::Mixer::OpenDevice(error) : audio::Mixer::OpenLoopback(Rate, error);
    if (!mixer) state.SkipWithError(("no mixer: " + error).c_str());
    return mixer;
}

void ToData() {
    static const bool done = os::SetCurrentFolder(os::DataFolder());
    (void)done;
}

// A drive that changes every frame: speeding up, sliding now and then and
// meeting a wall every second.
void BM_SoundUpdate(benchmark::State& state) {
    ToData();
    TRecordingDeviceScope engine(64, 64);
    TEngineContentScope content;
    auto mixer = OpenMixer(state.range(0) != 0, state);
    if (!mixer) return;
    TCar car;
    TCamera camera;
    TCarSound sound(*mixer, "data\\sounds");
    int frame = 0;
    for (auto _ : state) {
        const float t = static_cast<float>(frame) / 60;
        car.Body->State.Position = {90 + t, 30};
        car.Body->State.Angle = 0.3f * std::sin(t);
        car.Body->State.Velocity = {20 + 10 * std::sin(t / 3), 3 * std::sin(2 * t)};
        car.Body->WallHitSpeed = frame % 60 == 0 ? 12.0f : 0.0f;
        car.Input.Throttle = frame % 90 < 60 ? 1.0f : 0.0f;
        camera.Eye = {90 + t, 10, 65};
        camera.LookAt = {90 + t, 30, 0};
        sound.Update(car, camera, true, nullptr, 1.0f / 60);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoundUpdate)->ArgName("device")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One frame of 16 ms mixed for --audio-out, with the session's sounds playing.
void BM_LoopbackFrame(benchmark::State& state) {
    ToData();
    auto mixer = OpenMixer(false, state);
    if (!mixer) return;
    TCarSound sound(*mixer, "data\\sounds");
    std::vector<int16_t> out(2 * 706);
    for (auto _ : state) {
        mixer->Render(706, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LoopbackFrame)->Unit(benchmark::kMicrosecond);

// What the sound adds to the start: the mixer opened, the sounds loaded and
// their sources made (and all of it closed again, which the game does at the end).
void BM_SoundStartUp(benchmark::State& state) {
    ToData();
    for (auto _ : state) {
        auto mixer = OpenMixer(state.range(0) != 0, state);
        if (!mixer) return;
        const TCarSound sound(*mixer, "data\\sounds");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoundStartUp)->ArgName("device")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
