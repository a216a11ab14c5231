#include "game/car_physics.h"

#include "game/lua_utils.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string_view>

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

// The bounds come from driving the model for a minute of game time at 30
// frames a second with one field at a time set to each power of ten and the
// others at the toy car's values, through full throttle, braking and steering
// both ways: each bound is the largest power of ten at which the state stayed
// finite (tests/unit/car_physics_test.cpp drives every bound again). Fields
// that stayed finite up to 10^7 are bounded at 10^6; maxturn, which the model
// does not use, only has to be a number.
const TCarParamRange CarParamRanges[15] = {
    {"airdrag", &TCarParams::airdrag, 0, 10},
    {"rolldrag", &TCarParams::rolldrag, 0, 10},
    {"engine", &TCarParams::engine, -1e5f, 1e5f},
    {"turn", &TCarParams::turn, -1e6f, 1e6f},
    {"maxturn", &TCarParams::maxturn, -FLT_MAX, FLT_MAX},
    {"turndrag", &TCarParams::turndrag, 0, 1e6f},
    {"slip_max", &TCarParams::slip_max, 0, 1e6f},
    {"slip_min", &TCarParams::slip_min, 0, 1e6f},
    {"gripfactor_min", &TCarParams::gripfactor_min, 0, 10},
    {"gripfactor_max", &TCarParams::gripfactor_max, 0, 1000},
    {"grip", &TCarParams::grip, 0, 100},
    {"angleslip_min", &TCarParams::angleslip_min, 0, 1e6f},
    {"angleslip_max", &TCarParams::angleslip_max, 0, 1e6f},
    {"anglegripfactor_min", &TCarParams::anglegripfactor_min, 0, 1e6f},
    {"anglegripfactor_max", &TCarParams::anglegripfactor_max, 0, 1e6f},
};

namespace {

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

} // namespace

std::vector<std::string> CheckCarParams(TCarParams& params, const TCarParams& defaults) {
    std::vector<std::string> problems;
    for (const TCarParamRange& range : CarParamRanges) {
        float& value = params.*range.Field;
        if (value >= range.Min && value <= range.Max) continue;
        problems.push_back(std::string(range.Name) + " = " + Number(value) + " is outside " +
                           Number(range.Min) + " to " + Number(range.Max) + "; it takes " +
                           Number(defaults.*range.Field));
        value = defaults.*range.Field;
    }
    const auto checkRamp = [&](const char* lowName, float TCarParams::*low, const char* highName,
                               float TCarParams::*high) {
        if (params.*low <= params.*high) return;
        problems.push_back(std::string(lowName) + " = " + Number(params.*low) + " is above " + highName +
                           " = " + Number(params.*high) + "; they take " + Number(defaults.*low) + " and " +
                           Number(defaults.*high));
        params.*low = defaults.*low;
        params.*high = defaults.*high;
    };
    checkRamp("slip_min", &TCarParams::slip_min, "slip_max", &TCarParams::slip_max);
    checkRamp("angleslip_min", &TCarParams::angleslip_min, "angleslip_max", &TCarParams::angleslip_max);
    return problems;
}

// The toy car's params.txt as the content generator writes it
// (tools/contentgen/car.cpp, ToyCarHandling).
const TCarParams ShippedCarParams = [] {
    TCarParams p;
    p.airdrag = 0.006f;
    p.rolldrag = 0.3f;
    p.turn = 10;
    p.turndrag = 60;
    p.maxturn = 0;
    p.engine = 23.5f;
    p.slip_min = 5;
    p.slip_max = 15;
    p.gripfactor_min = 0.55f;
    p.gripfactor_max = 1;
    p.grip = 11;
    p.angleslip_min = 1.4f;
    p.angleslip_max = 2.6f;
    p.anglegripfactor_min = 0.06f;
    p.anglegripfactor_max = 1;
    return p;
}();

namespace {

// Reads the fifteen globals of the script that ran (ran) or failed in lua,
// then checks them; name starts every problem.
bool TakeCarParams(TLuaState& lua, bool ran, const std::string& name, TCarParams& params,
                   std::vector<std::string>* problems) {
    if (!ran) {
        // A car with every number 0 could neither move nor steer.
        params = ShippedCarParams;
        if (problems) problems->push_back(lua.Error + "; the car drives with its shipped handling numbers");
        return false;
    }
    // In the order the game has always read them.
    static const char* const Order[] = {"airdrag",
                                        "rolldrag",
                                        "engine",
                                        "turn",
                                        "maxturn",
                                        "turndrag",
                                        "slip_max",
                                        "slip_min",
                                        "gripfactor_min",
                                        "gripfactor_max",
                                        "grip",
                                        "angleslip_min",
                                        "angleslip_max",
                                        "anglegripfactor_min",
                                        "anglegripfactor_max"};
    for (const char* key : Order) {
        const TCarParamRange* range = nullptr;
        for (const TCarParamRange& r : CarParamRanges)
            if (std::string_view(r.Name) == key) range = &r;
        float& value = params.*range->Field;
        const float shipped = ShippedCarParams.*range->Field;
        std::string why;
        if (!lua.GetNumber(key, value, shipped, &why) && problems)
            problems->push_back(name + ": " + key + why + "; it takes its shipped value " + Number(shipped));
    }
    for (const std::string& problem : CheckCarParams(params, ShippedCarParams))
        if (problems) problems->push_back(name + ": " + problem);
    return true;
}

} // namespace

bool LoadCarParams(const std::string& fileName, TCarParams& params, std::vector<std::string>* problems) {
    TLuaState lua;
    const bool ran = lua.DoFile(fileName);
    return TakeCarParams(lua, ran, fileName, params, problems);
}

bool LoadCarParamsFromText(TLuaState& lua, const std::string& script, const std::string& name,
                           TCarParams& params, std::vector<std::string>* problems) {
    const bool ran = lua.DoString(script, name);
    return TakeCarParams(lua, ran, name, params, problems);
}

void ShapeCarBody(TBody& body) {
    body.SetVertexCount(4);
    body.LocalShape = {{-2.5f, -1.5f}, {2.5f, -1.5f}, {2.5f, 1.5f}, {-2.5f, 1.5f}};
    body.UpdateRadius();
    body.InvMass = 1.0f;
    body.InvInertia = 1.0f / 3.0f;
    body.Restitution = 1.0f;
}
