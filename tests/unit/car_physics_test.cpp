// The arcade handling model and its parameter script.
#include "game/car_physics.h"
#include "game/lua_utils.h"
#include "tests/support/test_support.h"
#include "tools/contentgen/car.h"

#include <gtest/gtest.h>

#include "engine/world/e_control.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <sys/stat.h>

namespace {

using testing_support::TempDir;

// From the table: X = 5 and X = 3 (at or above Hi) give AtHi, and X = 0.5 (below Lo) gives AtLo. X
// = -2 gives 0.6, midway between AtLo 1.0 and AtHi 0.2, because its size 2 is midway in 1..3. When
// Lo equals Hi or exceeds it, every X tested gives AtLo.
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

// The force and torque one ComputeForces call writes.
struct Forces {
    TVector2D Force;
    float Torque = 0;
};

// A fresh model for each call, so nothing carries over between checks; the step is 0.016 s.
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
    // At heading angle 0, full throttle gives a force of engine along +x. A quarter-turn heading
    // moves it to +y, and reverse throttle flips its sign.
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
    // At heading 0, a velocity of -2 along x is backwards. The drag there is 4, twice rolldrag
    // times speed, against the motion; forwards at 2 it is only -2.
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
    // g1 = 0.5 is under the cap of 1, so 0.5 times turn 2 gives 1; steering the other way flips
    // the sign.
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, 1);
    input.Steer = -1;
    EXPECT_FLOAT_EQ(Compute(params, input).Torque, -1);

    // Not steering: the spin is damped by turndrag * g1 * g2 (without the cap).
    params.gripfactor_max = 1;
    params.turndrag = 2;
    input.Steer = 0;
    input.State.AngularVelocity = 1;
    // turndrag 2 × g1 1 × g2 1 × angular velocity 1 gives -2, against the spin.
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
    // Air drag is airdrag times speed times velocity, against the motion: speed 5 gives -0.5 · 5 ·
    // (3, 4) = (-7.5, -10).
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
    // Grip 2, with both grip factors at 1, pushes back on the 3 units of sideways velocity: -2 · 3
    // = -6, and nothing along the heading.
    EXPECT_FLOAT_EQ(f.Force.Y, -6);
    EXPECT_FLOAT_EQ(f.Force.X, 0);
}

class ParamScript : public ::testing::Test {
protected:
    // Writes the text to params.txt in the fixture's TempDir and loads it over params whose engine
    // is -1. It returns what the loader left and sets ok from the loader's result.
    TCarParams Load(const std::string& text, bool& ok, std::vector<std::string>* problems = nullptr) {
        const std::string path = Dir.Write("params.txt", text);
        TCarParams params;
        params.engine = -1; // marks "unchanged"
        ok = LoadCarParams(path, params, problems);
        return params;
    }
    TempDir Dir;
};

// Compares each field CarParamRanges lists, through its pointer to member, with ShippedCarParams.
void ExpectShipped(const TCarParams& params) {
    for (const TCarParamRange& range : CarParamRanges)
        EXPECT_EQ(params.*range.Field, ShippedCarParams.*range.Field) << range.Name;
}

// Each number the script does not give as a usable number takes the value
// the game's own params.txt gives it, with a message: a car always drives.
TEST_F(ParamScript, WhatIsNoUsableNumberTakesTheShippedValue) {
    // Every field set, to values the shipped script does not have.
    const std::string base = "airdrag = 0.01\nrolldrag = 0.5\nengine = 40\nturn = 12\nmaxturn = 1\n"
                             "turndrag = 30\nslip_max = 12\nslip_min = 4\ngripfactor_min = 0.5\n"
                             "gripfactor_max = 0.9\ngrip = 9\nangleslip_min = 1\nangleslip_max = 2\n"
                             "anglegripfactor_min = 0.1\nanglegripfactor_max = 0.8\n";
    struct Case {
        const char* Line;
        // Pointer to the member this case checks.
        float TCarParams::*Field;
        float Value;
        const char* Message; // after "<file>: "; "" for none
    };
    // The shipped values used here: engine 23.5, slip_min 5, grip 11. 1e400 overflows a double to
    // inf. 1e39 is finite as a double but above float's largest finite value, about 3.4e38. -1e30
    // is finite but outside the range.
    const Case cases[] = {
        {"engine = 41", &TCarParams::engine, 41, ""},
        {"grip = '2'", &TCarParams::grip, 2, ""}, // a numeric string counts as its number
        {"rolldrag = 2 * 0.25", &TCarParams::rolldrag, 0.5f, ""},
        {"engine = 'fast'", &TCarParams::engine, 23.5f,
         "engine = \"fast\" is not a number; it takes its shipped value 23.5"},
        {"engine = {}", &TCarParams::engine, 23.5f,
         "engine is a table, not a number; it takes its shipped value 23.5"},
        {"engine = true", &TCarParams::engine, 23.5f,
         "engine is a boolean, not a number; it takes its shipped value 23.5"},
        {"engine = nil", &TCarParams::engine, 23.5f, "engine is missing; it takes its shipped value 23.5"},
        {"slip_min = 1e400", &TCarParams::slip_min, 5,
         "slip_min = inf is not a finite number; it takes its shipped value 5"},
        {"grip = 1e39", &TCarParams::grip, 11,
         "grip = 1e+39 is not a finite number; it takes its shipped value 11"},
        {"engine = -1e30", &TCarParams::engine, 23.5f,
         "engine = -1e+30 is outside -100000 to 100000; it takes 23.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        bool ok = false;
        std::vector<std::string> problems;
        // The case's line comes after base, so its assignment is the last the script makes to that
        // field; engine = nil removes the field altogether.
        const TCarParams p = Load(base + c.Line + "\n", ok, &problems);
        EXPECT_TRUE(ok);
        EXPECT_EQ(p.*c.Field, c.Value);
        // An empty Message means no problem at all; otherwise there is exactly one, prefixed with
        // the file's path.
        if (*c.Message)
            EXPECT_EQ(problems, std::vector<std::string>{Dir / "params.txt" + ": " + c.Message});
        else
            EXPECT_TRUE(problems.empty()) << problems[0];
    }
    // Not a number at all: every field is named and takes its shipped value.
    for (const char* script : {"", "engine = 0/0\nx = 1\n"}) {
        // The empty script leaves all 15 fields that base sets missing. The other sets engine to
        // 0/0, a NaN, and leaves the other 14 missing. Both give 15 problems and still succeed,
        // and the unknown x adds none.
        bool ok = false;
        std::vector<std::string> problems;
        const TCarParams p = Load(script, ok, &problems);
        EXPECT_TRUE(ok);
        ExpectShipped(p);
        EXPECT_EQ(problems.size(), 15u);
    }
}

TEST_F(ParamScript, FailingScriptsDriveWithTheShippedNumbers) {
    const char* scripts[] = {
        "engine = = 3",                           // syntax error
        "engine = 3\nerror('stop')",              // runtime error
        "engine = 3\nlocal f = io.open('x')",     // no io library
        "engine = 3\nos.execute('true')",         // no os library
        "engine = 3\nwhile true do end",          // runs away
        "t = {}\nfor i = 1, 1e9 do t[i] = i end", // grows without bound
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        bool ok = true;
        const TCarParams p = Load(script, ok);
        // Every failing script makes the load fail and leaves each field at its shipped value.
        EXPECT_FALSE(ok);
        ExpectShipped(p);
    }
    TCarParams p;
    // A default TCarParams also ends with the shipped values when the file is missing, so a failed
    // load overwrites whatever the caller passed in.
    EXPECT_FALSE(LoadCarParams(Dir / "missing.txt", p));
    ExpectShipped(p);
}

// The numbers the game falls back on are those of the script it ships.
TEST(CarParams, TheShippedNumbersAreThoseOfTheShippedScript) {
    TempDir dir;
    TCarParams params;
    std::vector<std::string> problems;
    // The script the content generator writes for the toy car must load with no problem and match
    // ShippedCarParams field for field.
    ASSERT_TRUE(
        LoadCarParams(dir.Write("params.txt", contentgen::FormatCarParams(contentgen::ToyCarHandling())),
                      params, &problems));
    EXPECT_TRUE(problems.empty()) << problems[0];
    for (const TCarParamRange& range : CarParamRanges)
        EXPECT_EQ(params.*range.Field, ShippedCarParams.*range.Field) << range.Name;
}

// Each way a script can run away is stopped, and the message names the file,
// the line and the reason. Processor time is what stops long string work:
// each of those instructions takes milliseconds.
TEST_F(ParamScript, ScriptsThatRunAwayAreStoppedWithTheFileLineAndReason) {
    // 'x' doubled 22 times is 2^22 bytes.
    const std::string big = "s = 'x'\nfor i = 1, 22 do s = s .. s end\n"; // 4 MB
    struct Case {
        std::string Script;
        std::string Message;     // after the file's name
        // The endless loop's 1000 s keeps processor time from firing first, so the instruction
        // count is what stops it.
        double TimeLimit = 0.25; // seconds; longer where the instruction count is to stop the script
    };
    // In the string cases each concatenation or comparison walks 4 MB: few instructions, much
    // time. The 250 ms limit therefore stops them at the loop's own line. The memory message
    // carries no line number.
    const Case cases[] = {
        {"engine = 3\nwhile true do end", ":2: the script runs too long (more than 10 million instructions)",
         1000},
        {big + "for i = 1, 3e6 do local t = s .. s end",
         ":3: the script runs too long (more than 250 ms of processor time)"},
        {big + "t = s .. 'y'\nfor i = 1, 3e6 do local b = s < t end",
         ":4: the script runs too long (more than 250 ms of processor time)"},
        {"t = {}\nfor i = 1, 1e9 do t[i] = i end", ": the script needs more than 16 MB of memory"},
        {"engine = = 3", ":1: unexpected symbol near '='"},
        {"engine = 3\nx = nil + 1", ":2: attempt to perform arithmetic on a nil value"},
        {"x = io.open('y')", ":1: attempt to index a nil value (global 'io')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        const std::string path = Dir.Write("params.txt", c.Script);
        // A fresh state for each case, with its time limit set before DoFile runs.
        TLuaState lua;
        lua.TimeLimit = c.TimeLimit;
        EXPECT_FALSE(lua.DoFile(path));
        EXPECT_EQ(lua.Error, path + c.Message);
    }
}

TEST_F(ParamScript, BinaryChunksAreRefused) {
    bool ok = true;
    // An escape byte followed by "Lua" begins a precompiled Lua chunk; the loader must refuse it
    // and keep the shipped values.
    const TCarParams p = Load(std::string("\x1bLua\x54\x00", 6), ok);
    EXPECT_FALSE(ok);
    ExpectShipped(p);
}

// A script where no file should be: refused by name, never waited on.
TEST_F(ParamScript, WhatIsNotAFileIsNamed) {
    // Opening a FIFO for reading blocks until a writer appears, so the loader must refuse it by
    // its type instead of opening it.
    ASSERT_EQ(::mkfifo((Dir / "pipe.txt").c_str(), 0644), 0);
    std::filesystem::create_directory(Dir / "folder.txt");
    for (const auto& [name, reason] :
         {std::pair{"pipe.txt", "it is a named pipe (FIFO)"}, std::pair{"folder.txt", "it is a folder"},
          std::pair{"missing.txt", "no such file"}}) {
        TCarParams params;
        // 7 differs from the shipped turn, which the check after the call expects to be 10.
        params.turn = 7;
        std::vector<std::string> problems;
        EXPECT_FALSE(LoadCarParams(Dir / name, params, &problems));
        EXPECT_EQ(params.turn, 10);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0], Dir / name + ": cannot be read (" + reason +
                                   "); the car drives with its shipped handling numbers");
    }
}

// Values the model cannot run finitely take the shipped ones, one field (or
// one ramp) at a time.
TEST_F(ParamScript, FieldsOutsideTheirRangesTakeTheShippedValues) {
    // A few fields are out of range, slip_min and slip_max are in the wrong order, and the rest
    // are in range and kept as given.
    const std::string path = Dir.Write("params.txt", "airdrag = -0.5\ngrip = 11\nengine = 1e30\n"
                                                     "slip_min = 20\nslip_max = 10\nturn = 5\n"
                                                     "angleslip_min = 1\nangleslip_max = 2\nrolldrag = 0.3\n"
                                                     "maxturn = 0\nturndrag = 60\ngripfactor_min = 0.5\n"
                                                     "gripfactor_max = 1\nanglegripfactor_min = 0.1\n"
                                                     "anglegripfactor_max = 1\n");
    TCarParams params;
    std::vector<std::string> problems;
    // Out-of-range values do not fail the load: each is replaced and reported.
    EXPECT_TRUE(LoadCarParams(path, params, &problems));
    EXPECT_EQ(params.airdrag, 0.006f);
    EXPECT_EQ(params.engine, 23.5f);
    EXPECT_EQ(params.slip_min, 5);
    // The pair is replaced together with both shipped values, 5 and 15, although 10 alone would be
    // in range.
    EXPECT_EQ(params.slip_max, 15);
    EXPECT_EQ(params.grip, 11);
    EXPECT_EQ(params.turn, 5);
    EXPECT_EQ(params.angleslip_max, 2);
    // One message per replaced field or pair, in this order; grip 11, turn 5, turndrag 60 and
    // maxturn 0 raise none.
    EXPECT_EQ(problems, (std::vector<std::string>{
                            path + ": airdrag = -0.5 is outside 0 to 10; it takes 0.006",
                            path + ": engine = 1e+30 is outside -100000 to 100000; it takes 23.5",
                            path + ": slip_min = 20 is above slip_max = 10; they take 5 and 15",
                        }));
}

// The bounds are where a minute of hard driving at 30 frames a second stays
// finite with one field at its bound and the rest at the toy car's tuning.
TEST(CarParams, AtEveryBoundTheModelStaysFinite) {
    TCarParams toy;
    toy.airdrag = 0.006f;
    toy.rolldrag = 0.3f;
    toy.engine = 23.5f;
    toy.turn = 10;
    toy.turndrag = 25;
    toy.slip_min = 5;
    toy.slip_max = 15;
    toy.gripfactor_min = 0.55f;
    toy.gripfactor_max = 1;
    toy.grip = 11;
    toy.angleslip_min = 1.4f;
    toy.angleslip_max = 2.6f;
    toy.anglegripfactor_max = 1;
    // The toy tuning itself passes CheckCarParams.
    EXPECT_TRUE(CheckCarParams(toy, TCarParams{}).empty());
    const float dt = 1 / 30.0f;
    for (const TCarParamRange& range : CarParamRanges) {
        // maxturn is skipped; the steering test shows it leaves the torque unchanged.
        if (range.Field == &TCarParams::maxturn) continue;
        for (const float bound : {range.Min, range.Max}) {
            SCOPED_TRACE(testing::Message() << range.Name << " = " << bound);
            TCarParams params = toy;
            params.*range.Field = bound;
            // When a bound would put a pair out of order, the other end follows it. For example,
            // slip_min at a bound above the toy's slip_max of 15 raises slip_max to match, so only
            // the field under test leaves the toy tuning.
            if (range.Field == &TCarParams::slip_min) params.slip_max = std::max(params.slip_max, bound);
            if (range.Field == &TCarParams::slip_max) params.slip_min = std::min(params.slip_min, bound);
            if (range.Field == &TCarParams::angleslip_min)
                params.angleslip_max = std::max(params.angleslip_max, bound);
            if (range.Field == &TCarParams::angleslip_max)
                params.angleslip_min = std::min(params.angleslip_min, bound);
            EXPECT_TRUE(CheckCarParams(params, toy).empty());
            // An empty control layer, so the body meets no walls.
            TControlLayer noWalls;
            TBody body;
            ShapeCarBody(body);
            TPhysics physics(&noWalls);
            physics.Add(&body);
            TArcadeCarPhysics model;
            // 60 × 30 = 1800 frames, one minute at 30 frames a second. The loop ends early once
            // the body reports a non-finite state.
            for (int frame = 0; frame < 60 * 30 && !body.WentNonFinite; ++frame) {
                const float t = static_cast<float>(frame) * dt;
                TCarInput input;
                input.State = body.State;
                // Full throttle for 7 s of every 10, then reverse for 3.
                input.Throttle = std::fmod(t, 10.0f) < 7 ? 1.0f : -1.0f;
                // Steer 1 for the first second of every 4, -1 for the second, then 0 for the last
                // two.
                input.Steer = std::fmod(t, 4.0f) < 1 ? 1.0f : std::fmod(t, 4.0f) < 2 ? -1.0f : 0.0f;
                // Each frame clears the forces, lets the model write this frame's force and torque
                // into the body's state, then steps the physics.
                physics.ClearForces();
                model.ComputeForces(params, input, dt, body.State.Force, body.State.Torque);
                physics.Step(dt);
            }
            EXPECT_FALSE(body.WentNonFinite);
        }
    }
}

TEST(LuaState, GetNumberWithoutAStateLeavesTheValue) {
    TLuaState lua;
    // A missing file leaves no Lua state open. GetNumber without one returns false and leaves
    // value as it was.
    EXPECT_FALSE(lua.DoFile("/nonexistent/params.txt"));
    EXPECT_EQ(lua.Handle, nullptr);
    float value = 5;
    EXPECT_FALSE(lua.GetNumber("engine", value, 0));
    EXPECT_EQ(value, 5);
}

} // namespace
