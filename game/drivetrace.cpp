/*
 * Turns a car's physics state and race progress into trace values and prints them as CSV lines to
 * a file the trace owns; Write prints nothing until Open has succeeded.
 */
#include "game/drivetrace.h"

#include "engine/world/e_physics.h"
#include "game/car.h"
#include "game/race.h"

#include <cassert>
#include <cinttypes>
#include <cmath>

bool TDriveTrace::Open(const std::string& path) {
    // Mode "w" empties an existing file, so each Open starts a fresh trace; reset closes any file
    // the trace held before.
    File.reset(std::fopen(path.c_str(), "w"));
    if (!File) return false;
    std::fprintf(File.get(), "%s\n", Header);
    return true;
}

TTraceLine TraceLineOf(const TCar& car, const TRace* race) {
    assert(car.Body);
    const TBodyState& s = car.Body->State;
    TTraceLine line{s.Position.X, s.Position.Y,      s.Velocity.X,    s.Velocity.Y,
                    s.Angle,      s.AngularVelocity, car.GroundHeight};
    // Without a race, TTraceLine's defaults of -1, -1 and 0 stay in the line.
    if (race) {
        const TRaceView view = race->View();
        line.Lap = view.Lap;
        line.Gate = view.NextGate;
        // Seconds become whole milliseconds, rounded to nearest: 2.0004 s gives 2000.4, written as
        // 2000.
        line.LapMs = std::llround(static_cast<double>(view.LapTime) * 1000.0);
    }
    return line;
}

void TDriveTrace::Write(uint64_t frame, uint32_t clockMs, const TCar& car, const TRace* race) {
    Write(frame, clockMs, TraceLineOf(car, race));
}

void TDriveTrace::Write(uint64_t frame, uint32_t clockMs, const TTraceLine& l) {
    if (!File) return;
    std::fprintf(File.get(), "%" PRIu64 ",%" PRIu32 ",%.4f,%.4f,%.4f,%.4f,%.5f,%.5f,%.4f,%d,%d,%lld\n", frame,
                 clockMs, l.X, l.Y, l.VX, l.VY, l.Angle, l.Spin, l.Ground, l.Lap, l.Gate, l.LapMs);
}
