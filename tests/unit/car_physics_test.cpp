// The arcade handling model and its parameter script.
#include "game/car_physics.h"
#include "game/lua_utils.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testing_support::TempDir;

TEST(CarModel, RampFactorTable) {
    struct Case {
        float X, Lo, Hi, AtHi, AtLo, Expected;
    };
    const Case cases[] = {
        {5, 1, 3, 0.2f, 1.0f, 0.2f}, {-2, 1, 3, 0.2f, 1.0f, 0.6f}, {0.5f, 1, 3, 0.2f, 1.0f, 1.0f},
        {3, 1, 3, 0.2f, 1.0f, 0.2f}, {7, 3, 3, 0.1f, 0.9f, 0.9f},  {-7, 3, 3, 0.1f, 0.9f, 0.9f},
        {1, 3, 1, 0.1f, 0.9f, 0.9f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TArcadeCarPhysics::RampFactor(c.X, c.Lo, c.Hi, c.AtHi, c.AtLo), c.Expected, 1e-6f)
            << c.X << " in " << c.Lo << ".." << c.Hi;
}

struct Forces {
    TVector2D Force;
    float Torque = 0;
};

Forces Compute(const TCarParams& params, const TCarInput& input) {
    TArcadeCarPhysics model;
    Forces result;
    model.ComputeForces(params, input, 0.016f, result.Force, result.Torque);
    return result;
}

TEST(CarModel, EnginePushesAlongTheHeading) {
    TCarParams params;
    params.engine = 10;
    TCarInput input;
    input.Throttle = 1;
    Forces f = Compute(params, input);
    EXPECT_FLOAT_EQ(f.Force.X, 10);
    EXPECT_FLOAT_EQ(f.Force.Y, 0);
    input.State.Angle = 3.14159265f / 2;
    f = Compute(params, input);
    EXPECT_NEAR(f.Force.X, 0, 1e-5f);
    EXPECT_NEAR(f.Force.Y, 10, 1e-5f);
    input.Throttle = -1;
    f = Compute(params, input);
    EXPECT_NEAR(f.Force.Y, -10, 1e-5f);
}

TEST(CarModel, RollingDragIsDoubleBackwards) {
    TCarParams params;
    params.rolldrag = 1;
    TCarInput input;
    input.State.Velocity = {-2, 0};
    EXPECT_FLOAT_EQ(Compute(params, input).Force.X, 4);
    input.State.Velocity = {2, 0};
    EXPECT_FLOAT_EQ(Compute(params, input).Force.X, -2);
}

TEST(CarModel, SteeringTorqueIsCappedAndDampedWithoutSteering) {
    TCarParams params;
    params.turn = 2;
    params.gripfactor_max = 3; // g1 = 3 at rest
    params.slip_min = 1;
    params.slip_max = 2;
    params.anglegripfactor_max = 1; // g2 = 1 at rest
    params.angleslip_min = 1;
    params.angleslip_max = 2;
    TCarInput input;
    input.Steer = 1;
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, 2); // 3 capped at 1, times turn
    params.gripfactor_max = 0.5f;
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, 1);
    input.Steer = -1;
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, -1);

    // Not steering: the spin is damped by turndrag * g1 * g2 (without the cap).
    params.gripfactor_max = 1;
    params.turndrag = 2;
    input.Steer = 0;
    input.State.AngularVelocity = 1;
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, -2);
    params.maxturn = 99; // changes nothing
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, -2);
}

TEST(CarModel, AirDragAndSidewaysGrip) {
    TCarParams params;
    params.airdrag = 0.5f;
    TCarInput input;
    input.State.Velocity = {3, 4};
    Forces f = Compute(params, input);
    EXPECT_FLOAT_EQ(f.Force.X, -7.5f);
    EXPECT_FLOAT_EQ(f.Force.Y, -10);

    TCarParams grip;
    grip.grip = 2;
    grip.gripfactor_max = 1;
    grip.gripfactor_min = 1;
    grip.slip_max = 1;
    TCarInput sliding;
    sliding.State.Velocity = {0, 3}; // heading 0: all of it sideways
    f = Compute(grip, sliding);
    EXPECT_FLOAT_EQ(f.Force.Y, -6);
    EXPECT_FLOAT_EQ(f.Force.X, 0);
}

class ParamScript : public ::testing::Test {
protected:
    TCarParams Load(const std::string& text, bool& ok) {
        const std::string path = Dir.Write("params.txt", text);
        TCarParams params;
        params.engine = -1; // marks "unchanged"
        ok = LoadCarParams(path, params);
        return params;
    }
    TempDir Dir;
};

TEST_F(ParamScript, NumbersAndNumericStrings) {
    bool ok = false;
    const TCarParams p =
        Load("engine = 40\ngrip = '2'\nturn = 'fast'\nrolldrag = 2 * 0.25\nslip_min = 1e400\n", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(p.engine, 40);
    EXPECT_EQ(p.grip, 2); // a numeric string counts as its number
    EXPECT_EQ(p.turn, 0); // a non-numeric string is 0
    EXPECT_EQ(p.rolldrag, 0.5f);
    EXPECT_EQ(p.airdrag, 0);  // missing
    EXPECT_EQ(p.slip_min, 0); // infinite: treated as missing
}

TEST_F(ParamScript, FailingScriptsChangeNothing) {
    const char* scripts[] = {
        "engine = = 3",                           // syntax error
        "engine = 3\nerror('stop')",              // runtime error
        "engine = 3\nlocal f = io.open('x')",     // no io library
        "engine = 3\nos.execute('true')",         // no os library
        "engine = 3\nwhile true do end",          // runs away
        "t = {}\nfor i = 1, 1e9 do t[i] = i end", // grows without bound
    };
    for (const char* script : scripts) {
        bool ok = true;
        const TCarParams p = Load(script, ok);
        EXPECT_FALSE(ok) << script;
        EXPECT_EQ(p.engine, -1) << script;
    }
    bool ok = true;
    TCarParams p;
    p.turn = 7;
    ok = LoadCarParams(Dir / "missing.txt", p);
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.turn, 7);
}

TEST_F(ParamScript, BinaryChunksAreRefused) {
    bool ok = true;
    const TCarParams p = Load(std::string("\x1bLua\x54\x00", 6), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.engine, -1);
}

TEST(LuaState, GetNumberWithoutAStateLeavesTheValue) {
    TLuaState lua;
    EXPECT_FALSE(lua.DoFile("/nonexistent/params.txt"));
    EXPECT_EQ(lua.Handle, nullptr);
    float value = 5;
    EXPECT_FALSE(lua.GetNumber("engine", value, 0));
    EXPECT_EQ(value, 5);
}

} // namespace
