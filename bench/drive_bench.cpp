// The driving session's own CPU cost per frame, on a counting recording
// device: the simulation at 16, 33 and 100 ms frames (a 100 ms frame is six
// physics steps), the race's gate tests on test2 and on a course of 200
// gates, the corner's text, recording a frame for the replay, and showing a
// recorded frame. Run from build/bin (the game's data folder).
#include "bench/recording_engine.h"
#include "engine/core/e_video.h"
#include "engine/world/e_content.h"
#include "engine/world/e_physics.h"
#include "game/car.h"
#include "game/gamesession.h"
#include "game/main.h"
#include "game/race.h"
#include "game/racehud.h"
#include "platform/os/paths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class BenchSession : public TGameSession {
public:
    BenchSession() : TGameSession(nullptr, TGameSessionInfo{DefaultTrackFolder, ""}) {}
    using TGameSession::Draw;
    using TGameSession::RecordFrame;
    using TGameSession::ShowReplayFrame;
};

// A session on test2 with the car held at full throttle, turning gently so it
// keeps to open ground; records go to a scratch folder.
struct TDrive {
    TDrive() {
        UseRecordingDevice();
        std::filesystem::current_path(os::DataFolder());
        const std::string home = (std::filesystem::temp_directory_path() / "cinderpike-bench").string();
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        Session = std::make_unique<BenchSession>();
        Session->Start();
        TCar& car = *Session->Cars[0];
        car.KeyAccelerate = true;
    }
    ~TDrive() { Session->Finish(); }
    // Back to the start now and then, so the car stays on the track.
    void Rewind(int frame) {
        if (frame % 400 != 0) return;
        Session->Cars[0]->Body->State = TBodyState{};
        Session->Cars[0]->Body->State.Position = Vec2Make(90, 30);
    }
    TEngineContentScope Content;
    std::unique_ptr<BenchSession> Session;
};

void Simulate(benchmark::State& state) {
    TDrive drive;
    const float frame = static_cast<float>(state.range(0)) / 1000.0f;
    int n = 0;
    for (auto _ : state) {
        drive.Rewind(++n);
        drive.Session->Simulate(frame);
    }
    state.SetLabel(std::to_string(SubStepCount(frame)) + " physics steps a frame");
}
BENCHMARK(Simulate)->Arg(16)->Arg(33)->Arg(100)->Unit(benchmark::kMicrosecond);

// A car driving round a circle of radius 100 through a course of n gates
// spaced evenly on it: the gate tests of one 1/60 s step.
void GateTests(benchmark::State& state) {
    const int gates = static_cast<int>(state.range(0));
    TRaceLayout layout;
    layout.Laps = 99;
    for (int i = 0; i < gates; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(gates);
        layout.Gates.push_back(TGate{Vec2Make(90 * std::cos(a), 90 * std::sin(a)),
                                     Vec2Make(110 * std::cos(a), 110 * std::sin(a))});
    }
    TRace race(layout);
    float angle = -0.01f;
    for (auto _ : state) {
        const float next = angle + 0.005f;
        race.Advance(Vec2Make(100 * std::cos(angle), 100 * std::sin(angle)),
                     Vec2Make(100 * std::cos(next), 100 * std::sin(next)), 1.0f / 60);
        angle = next;
    }
    state.counters["gates passed"] = race.GatesPassed;
}
BENCHMARK(GateTests)->Arg(10)->Arg(200);

// The corner's lines of a race in progress, and drawing them with the font.
void HudLines(benchmark::State& state) {
    TRaceLayout layout;
    layout.Gates = {{{0, -5}, {0, 5}}, {{50, -5}, {50, 5}}};
    TRace race(layout);
    race.Advance({-1, 0}, {1, 0}, 0.1f);
    for (auto _ : state) benchmark::DoNotOptimize(TRaceHud::Lines(race.View()));
}
BENCHMARK(HudLines);

void DrawFrame(benchmark::State& state) {
    TDrive drive;
    int n = 0;
    for (auto _ : state) {
        drive.Rewind(++n);
        drive.Session->Simulate(1.0f / 60);
        drive.Session->Draw();
    }
}
BENCHMARK(DrawFrame)->Unit(benchmark::kMicrosecond);

void RecordFrame(benchmark::State& state) {
    TDrive drive;
    drive.Session->Simulate(1.0f / 60);
    for (auto _ : state) drive.Session->RecordFrame(1.0f / 60);
    state.counters["bytes a frame"] = static_cast<double>(sizeof(TDriveFrame));
}
BENCHMARK(RecordFrame);

// Showing a recorded frame and drawing it, against simulating and drawing.
void ReplayFrame(benchmark::State& state) {
    TDrive drive;
    for (int i = 0; i < 600; ++i) {
        drive.Rewind(i + 1);
        drive.Session->Simulate(1.0f / 60);
        drive.Session->RecordFrame(1.0f / 60);
    }
    drive.Session->StartReplay(drive.Session->Recorder.From(0), 0, true);
    for (auto _ : state) {
        if (drive.Session->Player.Paused)
            drive.Session->Player.Scrub(-100), drive.Session->Player.Paused = false;
        drive.Session->ShowReplayFrame(1.0f / 60);
        drive.Session->Draw();
    }
}
BENCHMARK(ReplayFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
