// lapscript: an autopilot that drives one lap of the test2 track with the
// game's own car (model, parameters, rigid body and walls) at a fixed frame
// step, and writes the keys it pressed as an input script for
// `cinderpike --input`.
//
// The script opens with the key press that leaves the splash screen; the
// driving frames are then timed as the game times them with --fixed-step S:
// the first driving frame ends at 4 S ms, each frame at S ms after the one
// before, and a frame sees the key events timed up to S ms before its end.
// Each event is written half a step before that limit, so it lands in the
// frame meant. It reads data\... from the data folder, as the game does:
//
//   lapscript [--step MS] [--first-frame MS] [--trace CSV] OUTPUT
//
// The simulation is the game's own driving session (TGameSession::Simulate)
// with its keys set by the autopilot instead of the keyboard. --trace writes
// the simulated car's state after every frame in the game's --trace format,
// to compare a replay of the script with the game's own.
//
// It prints the number of frames to run the game for, and fails when the
// simulated car leaves the road or does not finish the lap.
#include "engine/core/commandline.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/world/e_control.h"
#include "engine/world/e_physics.h"
#include "game/car.h"
#include "game/drivetrace.h"
#include "game/e_main.h"
#include "game/gamesession.h"
#include "game/main.h"
#include "platform/gfx/recording/recording_device.h"
#include "platform/os/paths.h"
#include "tools/contentgen/track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <numbers>
#include <string>

namespace {

const char* const Usage = "usage: lapscript [--step MS] [--first-frame MS] [--trace CSV] OUTPUT\n"
                          "\n"
                          "Drives one lap of test2 with the game's own car at a fixed frame step and\n"
                          "writes the keys it pressed to OUTPUT, an input script for cinderpike --input.\n"
                          "Prints the number of frames to run the game for.\n"
                          "\n"
                          "  --step MS         the frame step in milliseconds, at least 2 (default 16)\n"
                          "  --first-frame MS  when the first driving frame ends (default 4 steps)\n"
                          "  --trace CSV       write the simulated car's state after every frame\n"
                          "  --help            show this text\n"
                          "  --version         show the version\n";

using contentgen::TCentreSample;
using contentgen::TTrackDesign;

constexpr double Pi = std::numbers::pi;

struct TKeys {
    bool Up = false, Down = false, Left = false, Right = false;
};

// Speed the autopilot allows on a bend of the given curvature.
double CornerSpeed(double curvature) {
    const double topSpeed = 25, sideways = 20; // units/s, units/s^2
    const double k = std::fabs(curvature);
    return k > 0 ? std::min(topSpeed, std::sqrt(sideways / k)) : topSpeed;
}

class TAutopilot {
public:
    TAutopilot(const TTrackDesign& design, double x, double y) : Design(design) {
        int nearest = 0;
        design.DistanceToCentre(x, y, &nearest);
        Index = nearest;
        Start = Design.Samples[static_cast<size_t>(nearest)].Distance;
    }

    // The keys for a frame that starts from state s; progress is tracked
    // along the centreline.
    TKeys Decide(const TBodyState& s) {
        const double x = s.Position.X, y = s.Position.Y;
        // Follow the nearest centreline sample, searching just around the
        // last one so the two sides of the hairpin are never confused.
        const int n = static_cast<int>(Design.Samples.size());
        int best = Index;
        double bestDistance = 1e30;
        for (int k = -5; k <= 30; ++k) {
            const int i = ((Index + k) % n + n) % n;
            const double d = std::hypot(Design.Samples[i].X - x, Design.Samples[i].Y - y);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        if (best < Index - n / 2) ++Laps;
        Index = best;
        OffCentre = bestDistance;

        const double heading = s.Angle;
        const double forward = s.Velocity.X * std::cos(heading) + s.Velocity.Y * std::sin(heading);
        const double here = Design.Samples[Index].Distance;
        const double lookahead = 5 + 0.3 * std::max(0.0, forward);
        const TCentreSample aim = Design.At(here + lookahead);
        double alpha = std::atan2(aim.Y - y, aim.X - x) - heading;
        while (alpha > Pi) alpha -= 2 * Pi;
        while (alpha < -Pi) alpha += 2 * Pi;
        const double reach = std::max(1.0, std::hypot(aim.X - x, aim.Y - y));
        const double wantedSpin = forward > 3 ? 2 * std::sin(alpha) / reach * forward : 2.5 * alpha;
        const double spinError = wantedSpin - s.AngularVelocity;

        TKeys keys;
        // Steer +1 (right key) turns toward a larger angle.
        keys.Right = spinError > 0.12;
        keys.Left = spinError < -0.12;

        // The slowest speed needed ahead, allowing braking distance to it.
        double target = 1e30;
        for (double ahead = 0; ahead <= 45; ahead += 1) {
            const TCentreSample c = Design.At(here + ahead);
            target = std::min(target, std::sqrt(std::pow(CornerSpeed(c.Curvature), 2) + 2 * 18 * ahead));
        }
        if (forward < target - 0.5)
            keys.Up = true;
        else if (forward > target + 1.5 && forward > 3)
            keys.Down = true;
        return keys;
    }

    // Distance driven along the centreline since the start.
    double Travelled() const { return Laps * Design.Length + Design.Samples[Index].Distance - Start; }
    double OffCentre = 0;

private:
    const TTrackDesign& Design;
    int Index = 0;
    int Laps = 0;
    double Start = 0;
};

struct TEngineStopper {
    ~TEngineStopper() {
        StopEngine();
        FreeD3D8Instance();
    }
};

// Ends the session's simulation however main returns.
struct TSessionFinisher {
    TGameSession& Session;
    ~TSessionFinisher() { Session.Finish(); }
};

void Emit(std::string& script, uint32_t time, bool down, const char* key) {
    script += std::to_string(time) + (down ? " down " : " up ") + key + "\n";
}

} // namespace

int main(int argc, char** argv) {
    uint32_t step = 16, firstFrame = 0;
    std::string output, tracePath;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc && !LooksLikeOption(argv[i + 1]);
        std::string problem;
        if (AnswerStandardOption(word, "lapscript", Usage)) {
            return 0;
        } else if (word == "--trace") {
            if (hasValue)
                tracePath = argv[++i];
            else
                problem = "--trace needs a file";
        } else if (word == "--step" || word == "--first-frame") {
            uint32_t& value = word == "--step" ? step : firstFrame;
            const std::string text = i + 1 < argc ? argv[++i] : "";
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size() || text.empty())
                problem = word + " takes a number of milliseconds, not '" + text + "'";
        } else if (LooksLikeOption(word)) {
            problem = "unknown option " + word;
        } else if (!output.empty()) {
            problem = "one output file, not also " + word;
        } else {
            output = word;
        }
        if (!problem.empty()) {
            std::fputs(UsageErrorText("lapscript", problem).c_str(), stderr);
            return 2;
        }
    }
    if (output.empty() || step < 2) {
        std::fputs(
            UsageErrorText("lapscript", "give an output file and a step of at least 2 milliseconds").c_str(),
            stderr);
        return 2;
    }
    if (firstFrame == 0) firstFrame = 4 * step;
    // The files named on the command line mean the caller's folder; the track
    // and the car are read from the data folder, as the game reads them.
    output = os::ExpandFileName(output);
    if (!tracePath.empty()) tracePath = os::ExpandFileName(tracePath);
    if (!os::SetCurrentFolder(os::DataFolder())) {
        std::fprintf(stderr, "lapscript: cannot open the data folder %s\n", os::DataFolder().c_str());
        return 1;
    }

    const TTrackDesign design = TTrackDesign::Test2();
    // The game's own driving session, simulated without drawing: the same
    // track, car, walls, start and frame order as a run of the game. The
    // engine runs as `cinderpike --headless --device recording` runs it, so
    // the terrain's tiles hold their heights as in the game.
    os::UseOffscreenVideo();
    gfx::SetBackend(gfx::Backend::Recording);
    if (!StartEngine()) {
        std::fprintf(stderr, "lapscript: %s\n", EngineErrorText().c_str());
        return 1;
    }
    const TEngineStopper engine;
    if (auto* recording = dynamic_cast<gfx::RecordingDevice*>(GetDevice().get()))
        recording->SetMode(gfx::RecordingDevice::Mode::CountOnly);
    TGameSessionInfo info;
    info.TrackFolder = DefaultTrackFolder;
    TGameSession session(nullptr, info);
    try {
        session.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lapscript: %s\n", e.what());
        return 1;
    }
    const TSessionFinisher finisher{session};
    if (ControlLayer.Lines->Count() == 0) {
        std::fprintf(stderr, "lapscript: no walls in %s%s\n", os::DataFolder().c_str(),
                     DefaultTrackFolder.c_str());
        return 1;
    }
    TCar& car = *session.Cars[0];

    std::string script = "# One lap of test2 at --fixed-step " + std::to_string(step) +
                         ", written by tools/lapscript.\n# Leave the splash screen:\n";
    Emit(script, step, true, "RETURN");
    Emit(script, 2 * step, false, "RETURN");
    script += "# Drive:\n";

    TDriveTrace trace;
    if (!tracePath.empty() && !trace.Open(tracePath)) {
        std::fprintf(stderr, "lapscript: cannot write %s\n", tracePath.c_str());
        return 1;
    }
    TAutopilot pilot(design, car.Body->State.Position.X, car.Body->State.Position.Y);
    TKeys held;
    const float dt = static_cast<float>(step) / 1000.0f;
    const double finish = design.Length + 15; // past the start point once round
    const uint32_t maxFrames = 120000 / step;
    uint32_t frame = 0;
    double worst = 0;
    for (; frame < maxFrames && pilot.Travelled() < finish; ++frame) {
        const TKeys keys = pilot.Decide(car.Body->State);
        worst = std::max(worst, pilot.OffCentre);
        if (pilot.OffCentre > design.HalfWidth - 1) {
            std::fprintf(stderr, "lapscript: the car left the road at frame %u (%.1f, %.1f)\n", frame,
                         car.Body->State.Position.X, car.Body->State.Position.Y);
            return 1;
        }
        // Events seen by this frame: timed at most one step before its end.
        const uint32_t time = firstFrame + frame * step - step - step / 2;
        const struct {
            bool Now, Before;
            const char* Name;
        } changes[] = {{keys.Up, held.Up, "UP"},
                       {keys.Down, held.Down, "DOWN"},
                       {keys.Left, held.Left, "LEFT"},
                       {keys.Right, held.Right, "RIGHT"}};
        for (const auto& c : changes)
            if (c.Now != c.Before) Emit(script, time, c.Now, c.Name);
        held = keys;
        car.KeyAccelerate = keys.Up;
        car.KeyBrake = keys.Down;
        car.KeySteerLeft = keys.Left;
        car.KeySteerRight = keys.Right;
        session.Simulate(dt);
        trace.Write(frame, firstFrame + frame * step, car, session.Race.get());
    }
    if (pilot.Travelled() < finish) {
        std::fprintf(stderr, "lapscript: no lap after %u frames\n", frame);
        return 1;
    }
    if (session.Race && session.Race->LapsFinished < 1) {
        std::fprintf(stderr, "lapscript: round the track but no lap counted: a gate was missed\n");
        return 1;
    }
    const uint32_t end = firstFrame + frame * step - step - step / 2;
    script += "# Lap done: let go.\n";
    for (const char* key : {"UP", "DOWN", "LEFT", "RIGHT"}) Emit(script, end, false, key);
    // Enough frames for the splash, the lap and a second of rolling on.
    const uint32_t framesToRun = frame + 3 + 1000 / step;
    script += "# frames to run: " + std::to_string(framesToRun) + "\n";
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << script;
    if (!out) {
        std::fprintf(stderr, "lapscript: cannot write %s\n", output.c_str());
        return 1;
    }
    const double seconds = frame * dt;
    std::printf(
        "lapscript: lap of %.1f units in %.2f s of driving (%u frames), at most %.2f off the centre line\n",
        design.Length, seconds, frame, worst);
    std::printf("frames to run: %u\n", framesToRun);
    return 0;
}
