#include "game/drivetrace.h"

#include "engine/world/e_physics.h"
#include "game/car.h"
#include "game/race.h"

#include <cassert>
#include <cinttypes>
#include <cmath>

bool TDriveTrace::Open(const std::string& path) {
    File.reset(std::fopen(path.c_str(), "w"));
    if (!File) return false;
    std::fprintf(File.get(), "%s\n", Header);
    return true;
}

void TDriveTrace::Write(uint64_t frame, uint32_t clockMs, const TCar& car, const TRace* race) {
    if (!File) return;
    assert(car.Body);
    const TBodyState& s = car.Body->State;
    const int lap = race ? race->Lap() : -1;
    const int gate = race ? race->NextGate() : -1;
    const long long lapMs = race ? std::llround(race->LapTime() * 1000.0) : 0;
    std::fprintf(File.get(), "%" PRIu64 ",%" PRIu32 ",%.4f,%.4f,%.4f,%.4f,%.5f,%.5f,%.4f,%d,%d,%lld\n", frame,
                 clockMs, s.Position.X, s.Position.Y, s.Velocity.X, s.Velocity.Y, s.Angle, s.AngularVelocity,
                 car.GroundHeight, lap, gate, lapMs);
}
