// contentgen car: the toy car's folder (data\cars\toy): its model, reflection
// map, shadow picture and handling parameters.
//
// The fifteen handling numbers are the arcade model's (world units, seconds,
// radians, a body of mass 1 and moment of inertia 3); params.txt is the Lua
// script the game evaluates, one assignment per number.
#pragma once

#include <string>

namespace contentgen {

struct TCarHandling {
    double airdrag, rolldrag, turn, turndrag, maxturn, engine;
    double slip_min, slip_max, gripfactor_min, gripfactor_max, grip;
    double angleslip_min, angleslip_max, anglegripfactor_min, anglegripfactor_max;
};

// The toy car's tuning.
TCarHandling ToyCarHandling();
// params.txt: a commented Lua script assigning the fifteen globals.
std::string FormatCarParams(const TCarHandling& handling);

// Writes mesh.x, envmap.jpg, shadow.bmp and params.txt into folder; false with
// a reason when a file cannot be written.
bool WriteCar(const std::string& folder, std::string& error);

} // namespace contentgen
