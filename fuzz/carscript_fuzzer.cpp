// The car's handling script (params.txt) through the sandbox the game runs it
// in, then ten seconds of hard driving with the numbers it gave. The limits
// are lowered so that a script that runs away costs milliseconds rather than
// the game's quarter second; the checks are the game's.
#include "engine/world/e_control.h"
#include "engine/world/e_physics.h"
#include "fuzz/fuzz_support.h"
#include "game/car_physics.h"
#include "game/lua_utils.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TLuaState lua;
    lua.TimeLimit = 0.02;
    lua.InstructionLimit = 200'000;
    lua.MemoryLimit = 4u << 20;
    TCarParams params;
    std::vector<std::string> problems;
    const bool ran = LoadCarParamsFromText(lua, std::string(reinterpret_cast<const char*>(data), size),
                                           "params.txt", params, &problems);
    fuzz::Check(ran || !problems.empty(), "a script that fails says why");
    TCarParams checked = params;
    fuzz::Check(CheckCarParams(checked, TCarParams{}).empty(), "the numbers read are within their ranges");

    TControlLayer noWalls;
    TBody body;
    ShapeCarBody(body);
    TPhysics physics(&noWalls);
    physics.Add(&body);
    TArcadeCarPhysics model;
    const float dt = 1 / 30.0f;
    for (int frame = 0; frame < 300; ++frame) {
        const float t = static_cast<float>(frame) * dt;
        TCarInput input;
        input.State = body.State;
        input.Throttle = std::fmod(t, 10.0f) < 7 ? 1.0f : -1.0f;
        input.Steer = std::fmod(t, 4.0f) < 1 ? 1.0f : std::fmod(t, 4.0f) < 2 ? -1.0f : 0.0f;
        physics.ClearForces();
        model.ComputeForces(params, input, dt, body.State.Force, body.State.Torque);
        physics.Step(dt);
        fuzz::Check(std::isfinite(body.State.Position.X) && std::isfinite(body.State.Position.Y) &&
                        std::isfinite(body.State.Angle),
                    "the car's place stays finite");
    }
    return 0;
}
