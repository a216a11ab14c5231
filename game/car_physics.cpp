#include "game/car_physics.h"

#include "game/lua_utils.h"

#include <cmath>

float TArcadeCarPhysics::RampFactor(float x, float lo, float hi, float atHi, float atLo) {
    if (!(hi - lo > 0)) return atLo;
    float t = std::fabs(x);
    if (t < lo)
        t = lo;
    else if (t > hi)
        t = hi;
    return atHi + (atLo - atHi) * (hi - t) / (hi - lo);
}

void TArcadeCarPhysics::ComputeForces(const TCarParams& p, const TCarInput& input, float, TVector2D& force,
                                      float& torque) {
    const TBodyState& s = input.State;
    const float heading = s.Angle;
    force = Vec2Make(0, 0);
    torque = 0;

    // Velocity in the car's frame: X forward, Y sideways.
    TVector2D v = s.Velocity;
    Vec2Rotate(v, -heading);
    const float g1 = RampFactor(v.Y, p.slip_min, p.slip_max, p.gripfactor_min, p.gripfactor_max);
    v.Y = -v.Y * g1 * p.grip;
    const bool rollingBackwards = v.X < 0;
    v.X = -p.rolldrag * v.X;
    if (rollingBackwards) v.X *= 2;
    Vec2Rotate(v, heading);
    Vec2AddTo(force, v);

    const float g2 = RampFactor(s.AngularVelocity, p.angleslip_min, p.angleslip_max, p.anglegripfactor_min,
                                p.anglegripfactor_max);
    float k = g1 * g2;
    if (k > 1.0f) k = 1.0f;
    k = p.turn * k;
    if (std::fabs(input.Steer) > 0.1f)
        torque = k * input.Steer;
    else
        torque = s.Torque - p.turndrag * g1 * g2 * s.AngularVelocity;

    TVector2D engine;
    Vec2FromPolar(engine, heading, input.Throttle * p.engine);
    Vec2AddTo(force, engine);
    Vec2AddTo(force, Vec2Scale(s.Velocity, -p.airdrag * Vec2Length(s.Velocity)));
}

bool LoadCarParams(const std::string& fileName, TCarParams& params) {
    TLuaState lua;
    const bool ok = lua.DoFile(fileName);
    lua.GetNumber("airdrag", params.airdrag, 0);
    lua.GetNumber("rolldrag", params.rolldrag, 0);
    lua.GetNumber("engine", params.engine, 0);
    lua.GetNumber("turn", params.turn, 0);
    lua.GetNumber("maxturn", params.maxturn, 0);
    lua.GetNumber("turndrag", params.turndrag, 0);
    lua.GetNumber("slip_max", params.slip_max, 0);
    lua.GetNumber("slip_min", params.slip_min, 0);
    lua.GetNumber("gripfactor_min", params.gripfactor_min, 0);
    lua.GetNumber("gripfactor_max", params.gripfactor_max, 0);
    lua.GetNumber("grip", params.grip, 0);
    lua.GetNumber("angleslip_min", params.angleslip_min, 0);
    lua.GetNumber("angleslip_max", params.angleslip_max, 0);
    lua.GetNumber("anglegripfactor_min", params.anglegripfactor_min, 0);
    lua.GetNumber("anglegripfactor_max", params.anglegripfactor_max, 0);
    return ok;
}
