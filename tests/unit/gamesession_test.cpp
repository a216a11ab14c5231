// The driving session in process, on the recording device, on the generated
// default content (run from the program folder as the game is): camera views,
// held keys, the ambient keys and the light word, snow, the split between
// simulating and drawing, and the trace.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_video.h"
#include "engine/core/paramutils.h"
#include "engine/world/e_content.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_particles.h"
#include "engine/world/e_physics.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"
#include "game/car.h"
#include "game/drivetrace.h"
#include "game/gamesession.h"
#include "game/main.h"
#include "tests/support/test_support.h"
#include "tools/contentgen/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// One degree in radians, and the three views' fields of view in degrees and
// camera heights, as F1, F2, F3 and F8 choose them.
constexpr float Degree = static_cast<float>(3.14159265358979323846 / 180);
constexpr float ViewFovDegrees[] = {50, 30, 90, 60}; // F1, F2, F3 and the chase view of F8
constexpr float ViewHeights[] = {65, 120, 35, 5.5f};

// Opens the protected frame steps to the tests.
class TestSession : public TGameSession {
public:
    // The first argument is passed as nullptr; with no settings store given, the tests that check
    // defaults (preset 0, snow on, ambient from the command line alone) rely on the session
    // running without kept settings.
    explicit TestSession(TSettingsStore* settings = nullptr)
        : TGameSession(nullptr, TGameSessionInfo{DefaultTrackFolder, "", settings}) {}
    using TGameSession::Draw;
    using TGameSession::KeyDown;
    using TGameSession::PollKeys;
    using TGameSession::RecordFrame;
    using TGameSession::Update;
};

// Each test gets its own home folder for records, a recording device at 1024 by 768 and the engine
// content. Members are destroyed in reverse order, so Session would still go before Content and
// Engine if TearDown had not already reset it.
class GameSessionTest : public ::testing::Test {
protected:
    // The working directory moves to the program folder so the session finds its content by
    // relative paths, as the game does. Resetting the command line to the program name alone keeps
    // a light word or flag from an earlier test out of this one.
    void SetUp() override {
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(CINDERPIKE_BIN_DIR);
        SetParams({"cinderpike"});
    }
    // Undoes SetUp in reverse order. A session still open is finished before it is destroyed, and
    // keys a test left held are released so they cannot leak into the next test's polling.
    void TearDown() override {
        if (Session) Session->Finish();
        Session.reset();
        ReleaseKeys();
        SetParams({"cinderpike"});
        std::filesystem::current_path(Previous);
    }

    // Assigning a new session destroys any earlier one without calling Finish, so tests that start
    // twice finish and reset the first themselves. The returned reference is owned by Session and
    // stays valid until Session is reset.
    TestSession& Start(TSettingsStore* settings = nullptr) {
        Session = std::make_unique<TestSession>(settings);
        Session->Start();
        return *Session;
    }

    // Holds exactly these keys down (as the keyboard would report them).
    void Hold(std::initializer_list<uint16_t> keys) {
        // Releasing everything first makes the held set exactly the given keys, so a case with
        // fewer keys does not inherit those held by the case before it.
        ReleaseKeys();
        for (uint16_t key : keys) os::InjectKey(key, true);
        // The queue is emptied after injecting, so the test moves on only after the injected key
        // events have been taken from it.
        Drain();
    }
    void ReleaseKeys() {
        // Only the eight driving and camera keys that read as held are released. A key held by
        // other means, such as W in the settings test, is released by that test itself.
        for (uint16_t key : {os::VK_UP, os::VK_DOWN, os::VK_LEFT, os::VK_RIGHT, os::VK_PRIOR, os::VK_NEXT,
                             os::VK_ADD, os::VK_SUBTRACT})
            if (os::GetAsyncKeyState(key) != 0) os::InjectKey(key, false);
        Drain();
    }
    // Reads messages until none are left and drops each one; the loop body is empty because
    // reading the message is the only work.
    static void Drain() {
        os::Message m;
        while (os::PeekMessage(m)) {
        }
    }

    testing_support::PrivateHome Home; // the records go here
    // The recording device logs every device call. The draw-order tests read that log back through
    // CallStrings, CallsOf and CountOf after ClearLog.
    TRecordingDeviceScope Engine{1024, 768};
    TEngineContentScope Content;
    std::unique_ptr<TestSession> Session;
    std::filesystem::path Previous;
};

// Nothing has been simulated yet, so the car's start (90, 30) is compared exactly, and preset 0
// shows offset Y 20, Z 65 with a 50 degree field of view.
TEST_F(GameSessionTest, StartsOnTheTrackWithTheCarAtItsStartAndTheFollowView) {
    TestSession& s = Start();
    ASSERT_GT(s.Terrain->Tiles.Count(), 0) << "the generated track is missing from " << CINDERPIKE_BIN_DIR;
    // ControlLayer.Lines is the same line list that WallsHoldAtEveryFrameTime checks the car
    // against, so a near-empty list here would also make that test pass without testing anything.
    EXPECT_GT(ControlLayer.Lines->Count(), 100);
    ASSERT_EQ(s.Cars.size(), 1u);
    EXPECT_EQ(s.Cars[0]->Body->State.Position.X, 90);
    EXPECT_EQ(s.Cars[0]->Body->State.Position.Y, 30);
    EXPECT_GT(s.Cars[0]->Params.engine, 0) << "params.txt was not read";
    EXPECT_EQ(s.Physics->Count(), 1);
    EXPECT_EQ(s.Camera->Offset.Y, 20);
    EXPECT_EQ(s.Camera->Offset.Z, 65);
    EXPECT_FLOAT_EQ(s.Camera->Fov, 50 * Degree);
    EXPECT_TRUE(s.SnowEmitter->Active);
}

TEST_F(GameSessionTest, FunctionKeysChooseTheCameraViews) {
    TestSession& s = Start();
    struct Case {
        uint16_t Key;
        float OffsetY, OffsetZ, FovDegrees;
    };
    // VK_F1 + 1 is F2 and VK_F1 + 2 is F3. F1 comes last, so the case order also checks that F1
    // returns from another view to preset 0's values.
    const Case cases[] = {{os::VK_F1 + 1, 0, 120, 30}, {os::VK_F1 + 2, 30, 35, 90}, {os::VK_F1, 20, 65, 50}};
    for (const Case& c : cases) {
        // Scrambling the offset first shows that each key sets all three components, X included,
        // instead of keeping what the camera keys had moved.
        s.Camera->Offset = Vec3Make(7, -3, 9); // moved by the camera keys meanwhile
        s.KeyDown(c.Key);
        EXPECT_EQ(s.Camera->Offset.X, 0) << c.Key;
        EXPECT_EQ(s.Camera->Offset.Y, c.OffsetY) << c.Key;
        EXPECT_EQ(s.Camera->Offset.Z, c.OffsetZ) << c.Key;
        EXPECT_FLOAT_EQ(s.Camera->Fov, c.FovDegrees * Degree) << c.Key;
    }
    // After F2 the eye stands 120 straight above the point looked at.
    s.KeyDown(os::VK_F1 + 1);
    // With preset offset Y 0, one simulated frame puts the eye straight above the look point, so
    // Eye X and Y equal LookAt's exactly and Eye Z is the preset height.
    s.Simulate(0.016f);
    EXPECT_EQ(s.Camera->Eye.X, s.Camera->LookAt.X);
    EXPECT_EQ(s.Camera->Eye.Y, s.Camera->LookAt.Y);
    EXPECT_EQ(s.Camera->Eye.Z, 120);
}

// The camera keys move the view the same distance a second at any frame
// rate: one unit a frame at 60 frames a second.
TEST_F(GameSessionTest, HeldKeysMoveTheCameraPerSecondAndTheFirstOfAPairWins) {
    TestSession& s = Start();
    struct Case {
        std::initializer_list<uint16_t> Keys;
        float DeltaY, DeltaZ; // per second
    };
    // PRIOR lowers Offset.Y and NEXT raises it; ADD lowers Z and SUBTRACT raises it, each by 60 a
    // second. With both keys of a pair held, the expected change is PRIOR's or ADD's.
    const Case cases[] = {
        {{os::VK_PRIOR}, -60, 0},
        {{os::VK_NEXT}, 60, 0},
        {{os::VK_PRIOR, os::VK_NEXT}, -60, 0},
        {{os::VK_ADD}, 0, -60},
        {{os::VK_SUBTRACT}, 0, 60},
        {{os::VK_ADD, os::VK_SUBTRACT}, 0, -60},
        {{os::VK_NEXT, os::VK_ADD}, 60, -60},
    };
    for (const Case& c : cases) {
        // At 1/60 s, three frames of PRIOR move Y by -60 * 3 / 60 = -3; at 0.1 s they move it by
        // -18. Matching both shows the step scales with frame time.
        for (const float frame : {1.0f / 60, 0.1f}) {
            Hold(c.Keys);
            // Each run starts again from preset 0's offset, so movement from the previous case or
            // frame rate cannot carry over or push the offset against a bound.
            s.SelectCameraPreset(0);
            const TVector3D before = s.Camera->Offset;
            for (int i = 0; i < 3; ++i) {
                // PollKeys reads the held keys before each Simulate, and Simulate applies the
                // movement for that frame's time.
                s.PollKeys();
                s.Simulate(frame);
            }
            // The 1e-3 tolerance allows for float rounding over the three accumulated steps.
            EXPECT_NEAR(s.Camera->Offset.Y - before.Y, c.DeltaY * 3 * frame, 1e-3) << frame;
            EXPECT_NEAR(s.Camera->Offset.Z - before.Z, c.DeltaZ * 3 * frame, 1e-3) << frame;
        }
    }
}

// Held long enough, the keys stop at the view's bounds, where the car stays
// in the picture.
TEST_F(GameSessionTest, TheCameraKeysStopAtTheViewsBounds) {
    TestSession& s = Start();
    struct Case {
        int View;
        uint16_t KeyY, KeyZ;
        float Y, Z;
    };
    const Case cases[] = {
        {0, os::VK_PRIOR, os::VK_ADD, FollowCameraBounds.MinY, FollowCameraBounds.MinZ},
        {0, os::VK_NEXT, os::VK_SUBTRACT, FollowCameraBounds.MaxY, FollowCameraBounds.MaxZ},
        {ChaseCameraPreset, os::VK_PRIOR, os::VK_ADD, ChaseCameraBounds.MinY, ChaseCameraBounds.MinZ},
        {ChaseCameraPreset, os::VK_NEXT, os::VK_SUBTRACT, ChaseCameraBounds.MaxY, ChaseCameraBounds.MaxZ},
    };
    for (const Case& c : cases) {
        s.SelectCameraPreset(c.View);
        Hold({c.KeyY, c.KeyZ});
        // 120 frames of 0.1 s is 12 seconds, or 720 units at 60 a second, far past either view's
        // bounds. EXPECT_EQ then requires the offset to sit exactly on the bound.
        for (int i = 0; i < 120; ++i) {
            s.PollKeys();
            s.Simulate(0.1f);
        }
        EXPECT_EQ(s.Camera->Offset.Y, c.Y) << c.View;
        EXPECT_EQ(s.Camera->Offset.Z, c.Z) << c.View;
    }
}

// F8 chases the car from behind along its heading, looking ahead, above the
// ground; F1 gives back the view looking down with its own up vector.
TEST_F(GameSessionTest, F8ChasesTheCarAlongItsHeading) {
    TestSession& s = Start();
    // VK_F1 + 7 is F8, which selects ChaseCameraPreset.
    s.KeyDown(os::VK_F1 + 7);
    EXPECT_EQ(s.CameraPreset, ChaseCameraPreset);
    TBody& body = *s.Cars[0]->Body;
    for (const float heading : {0.0f, 1.5707964f, -2.5f}) {
        body.State.Position = Vec2Make(120, 40);
        body.State.Angle = heading;
        // Restart follows each teleport so that one 16 ms frame puts the eye behind the new
        // heading. Without it the view would still be turning from the previous case's heading, as
        // the smooth-turn test shows.
        s.Chase.Restart();
        s.Simulate(0.016f);
        const TVector2D car = body.State.Position;
        const TVector2D forward = Vec2Make(std::cos(heading), std::sin(heading));
        const TVector2D toEye = Vec2Sub(Vec2Make(s.Camera->Eye.X, s.Camera->Eye.Y), car);
        const TVector2D toLook = Vec2Sub(Vec2Make(s.Camera->LookAt.X, s.Camera->LookAt.Y), car);
        // Dot products with the unit heading measure only along the heading: the eye must be more
        // than 10 behind the car and the look point more than 5 ahead, whatever the sideways
        // offset.
        EXPECT_LT(Vec2Dot(toEye, forward), -10) << heading << ": the eye is behind";
        EXPECT_GT(Vec2Dot(toLook, forward), 5) << heading << ": it looks ahead";
        EXPECT_GT(s.Camera->Eye.Z, s.Cars[0]->GroundHeight + 3) << heading;
        EXPECT_EQ(s.Camera->Up.Z, 1) << heading;
    }
    // F1 returns to preset 0, whose up vector is (…, -1, 0) instead of the chase view's Z-up.
    s.KeyDown(os::VK_F1);
    EXPECT_EQ(s.Camera->Up.Y, -1);
    EXPECT_EQ(s.Camera->Up.Z, 0);
}

// A spin does not whip the chase view round: its heading turns smoothly,
// by the same amount in the same time at any frame rate.
TEST_F(GameSessionTest, TheChaseViewTurnsSmoothlyAtAnyFrameRate) {
    // The same setup runs at 60 and at 10 frames a second. Each run stores its chase heading
    // change over 0.3 s for the final comparison.
    float turned[2] = {};
    int k = 0;
    for (const float frame : {1.0f / 60, 0.1f}) {
        TestSession& s = Start();
        s.SelectCameraPreset(ChaseCameraPreset);
        TBody& body = *s.Cars[0]->Body;
        body.State.Position = Vec2Make(120, 40);
        // One frame at the start heading gives the chase a settled heading to turn from before the
        // angle jumps.
        s.Simulate(frame);
        body.State.Angle = 3.0f; // the car spun round at once
        const float before = s.Chase.Heading;
        // This runs 18 frames at 1/60 s and 3 at 0.1 s. The 1e-4 margin stops float drift in t
        // from adding a frame when t lands just under 0.3.
        for (float t = 0; t < 0.3f - 1e-4f; t += frame) {
            // Pinning the position and zeroing both velocities each frame holds the car still, so
            // only the jump in Angle moves the chase heading.
            body.State.Position = Vec2Make(120, 40);
            body.State.Velocity = Vec2Make(0, 0);
            body.State.AngularVelocity = 0;
            s.Simulate(frame);
        }
        turned[k++] = s.Chase.Heading - before;
        s.Finish();
        Session.reset();
    }
    // The car jumped 3 radians. After 0.3 s the view must have turned between 0.5 and 2.5, and the
    // two frame rates must agree within 0.05.
    EXPECT_GT(turned[0], 0.5f);
    EXPECT_LT(turned[0], 2.5f) << "it follows, but not at once";
    EXPECT_NEAR(turned[0], turned[1], 0.05f);
}

// R puts the car back: before the start line at the start, in a race just
// past the gate passed last facing the next one; stopped and upright.
TEST_F(GameSessionTest, RPutsTheCarBackOnTheRoad) {
    TestSession& s = Start();
    ASSERT_TRUE(s.Race) << "test2 has a race";
    TCar& car = *s.Cars[0];
    TBody& body = *car.Body;
    // The position, speed, spin and upside-down up vector are all set so that each part of the
    // reset shows in the checks that follow.
    body.State.Position = Vec2Make(500, 500); // far off the terrain
    body.State.Velocity = Vec2Make(30, 0);
    body.State.AngularVelocity = 4;
    car.SmoothUp = Vec3Make(0, 0, -1); // upside down
    // Before any gate is passed, R restores the session's StartPosition and StartHeading exactly
    // and zeroes the velocity and angular velocity.
    s.KeyDown('R');
    EXPECT_EQ(body.State.Position.X, s.StartPosition.X);
    EXPECT_EQ(body.State.Position.Y, s.StartPosition.Y);
    EXPECT_EQ(body.State.Angle, s.StartHeading);
    EXPECT_EQ(body.State.Velocity.X, 0);
    EXPECT_EQ(body.State.AngularVelocity, 0);
    EXPECT_GT(car.SmoothUp.Z, 0.9f);

    // Drive over the start line and the first gate, then crash far away.
    const std::vector<TGate>& gates = s.Race->Layout().Gates;
    // For the start line (gate 0) and gate 1, the car is placed one unit before the gate's middle,
    // along the perpendicular of B − A, moving at 60. A 1/30 s frame carries it 2 units through
    // the gate.
    for (int g = 0; g < 2; ++g) {
        const TVector2D middle = GateMiddle(gates[static_cast<size_t>(g)]);
        const TVector2D along = Vec2Normalize(Vec2Perp(Vec2Sub(gates[g].B, gates[g].A)));
        body.State.Position = Vec2Sub(middle, along);
        body.State.Velocity = Vec2Scale(along, 60);
        s.Simulate(1.0f / 30);
    }
    // Passing gates 0 and 1 leaves gate 2 next. The put-back below must keep it at 2.
    ASSERT_EQ(s.Race->NextGate(), 2);
    const double clockBefore = s.Race->RaceTime();
    body.State.Position = Vec2Make(-50, 300);
    // The controller's Y button is used for the mid-race put-back. It must land within 1.5 of gate
    // 1's middle, facing gate 2's middle.
    s.KeyDown(os::VK_GAMEPAD_Y);
    const TVector2D last = GateMiddle(gates[1]), next = GateMiddle(gates[2]);
    EXPECT_LT(Vec2Length(Vec2Sub(body.State.Position, last)), 1.5f);
    const TVector2D toward = Vec2Normalize(Vec2Sub(next, last));
    // Comparing cos and sin of the angle with the unit direction avoids any wrap of the angle by
    // 2π.
    EXPECT_NEAR(std::cos(body.State.Angle), toward.X, 1e-4);
    EXPECT_NEAR(std::sin(body.State.Angle), toward.Y, 1e-4);
    s.Simulate(0.1f);
    EXPECT_GT(s.Race->RaceTime(), clockBefore) << "the race clock runs on";
    EXPECT_EQ(s.Race->NextGate(), 2) << "being put back passes no gate";
}

// Without a race, R goes back to where the car last drove on the road, a
// moment before it left it, facing the way it drove.
TEST_F(GameSessionTest, WithoutARaceRGoesBackAlongTheTrail) {
    TestSession& s = Start();
    // Without a Race, put-back cannot use gates and falls back on the trail of recent on-road
    // positions.
    s.Race.reset(); // free driving
    TBody& body = *s.Cars[0]->Body;
    // PutCarBack returns false when the trail is still empty.
    EXPECT_FALSE(s.PutCarBack()) << "no trail before any driving";
    body.State.Position = Vec2Make(100, 30);
    body.State.Angle = 0;
    // Velocity is reset every frame, so 180 steps at 15 a second move the car about 45 along +X
    // from x = 100, all on the start straight.
    for (int i = 0; i < 180; ++i) { // three seconds along the start straight
        body.State.Velocity = Vec2Make(15, 0);
        body.State.AngularVelocity = 0;
        s.Simulate(1.0f / 60);
    }
    const float lastOnRoad = body.State.Position.X;
    // Half a second off the terrain is what the trail takes as leaving the road.
    body.State.Position = Vec2Make(250, 250); // off the terrain
    for (int i = 0; i < 30; ++i) s.Simulate(1.0f / 60);
    ASSERT_TRUE(s.PutCarBack());
    EXPECT_GT(body.State.Position.X, 100);
    // The car must land between the start (100) and 5 short of the last on-road X, so it goes back
    // a moment along the trail, not to its end or to the start.
    EXPECT_LT(body.State.Position.X, lastOnRoad - 5) << "a moment before it left the road";
    EXPECT_NEAR(body.State.Position.Y, 30, 1);
    EXPECT_NEAR(body.State.Angle, 0, 1e-3);
    EXPECT_EQ(body.State.Velocity.X, 0);
}

TEST_F(GameSessionTest, ArrowsSetTheCarsFourKeyFlags) {
    TestSession& s = Start();
    TCar& car = *s.Cars[0];
    struct Case {
        std::initializer_list<uint16_t> Keys;
        bool Up, Down, Left, Right;
    };
    const Case cases[] = {
        {{}, false, false, false, false},
        {{os::VK_UP, os::VK_LEFT}, true, false, true, false},
        {{os::VK_DOWN, os::VK_RIGHT}, false, true, false, true},
        {{os::VK_UP, os::VK_DOWN, os::VK_LEFT, os::VK_RIGHT}, true, true, true, true},
    };
    // Holding all four keys sets all four flags, so opposite keys are passed to the car as they
    // are and not cancelled by PollKeys.
    for (const Case& c : cases) {
        Hold(c.Keys);
        s.PollKeys();
        EXPECT_EQ(car.KeyAccelerate, c.Up);
        EXPECT_EQ(car.KeyBrake, c.Down);
        EXPECT_EQ(car.KeySteerLeft, c.Left);
        EXPECT_EQ(car.KeySteerRight, c.Right);
    }
}

TEST_F(GameSessionTest, ControllerButtonsToggleSnowQuitAndCycleTheViews) {
    TestSession& s = Start();
    const struct {
        uint16_t Key;
        int View;
    } views[] = {{os::VK_GAMEPAD_RIGHT_SHOULDER, 1},
                 {os::VK_GAMEPAD_RIGHT_SHOULDER, 2},
                 {os::VK_GAMEPAD_RIGHT_SHOULDER, 3},
                 {os::VK_GAMEPAD_RIGHT_SHOULDER, 0},
                 {os::VK_GAMEPAD_LEFT_SHOULDER, 3},
                 {os::VK_GAMEPAD_LEFT_SHOULDER, 2},
                 {os::VK_F1, 0},
                 {os::VK_GAMEPAD_LEFT_SHOULDER, 3}};
    // The right shoulder steps 0→1→2→3→0 and the left steps back. F1 resets to 0, so the last left
    // shoulder checks the wrap from 0 to 3.
    for (const auto& v : views) {
        s.KeyDown(v.Key);
        EXPECT_EQ(s.CameraPreset, v.View) << v.Key;
        EXPECT_FLOAT_EQ(s.Camera->Fov, ViewFovDegrees[v.View] * Degree) << v.Key;
        EXPECT_EQ(s.Camera->Offset.Z, ViewHeights[v.View]) << v.Key;
    }
    // The view button toggles snow: two presses turn it off and on again.
    s.KeyDown(os::VK_GAMEPAD_VIEW);
    EXPECT_FALSE(s.SnowEmitter->Active);
    s.KeyDown(os::VK_GAMEPAD_VIEW);
    EXPECT_TRUE(s.SnowEmitter->Active);
    // Running is set by hand first so that the menu button's clearing of it shows, together with
    // SessionResult 0.
    s.Running = true;
    s.KeyDown(os::VK_GAMEPAD_MENU);
    EXPECT_FALSE(s.Running);
    EXPECT_EQ(s.SessionResult, 0);
}

// The same drive twice, once from the keyboard and once from a virtual
// controller (triggers, stick, d-pad and buttons): the car's state matches
// frame by frame.
TEST_F(GameSessionTest, AControllerDrivesTheCarExactlyAsTheKeyboardDoes) {
    std::string error;
    // Video and a small window are set up before attaching the virtual gamepad, and both are torn
    // down after the two drives.
    ASSERT_TRUE(os::InitVideo(error)) << error;
    const os::WindowHandle window = os::CreateWindow("pad", 0, 0, 0, 32, 32, nullptr);
    ASSERT_TRUE(os::AttachVirtualGamepad());
    Drain();
    struct Phase {
        int Frames;
        std::initializer_list<uint16_t> Keys;
        std::initializer_list<std::pair<os::GamepadAxis, int16_t>> Axes;
        std::initializer_list<os::GamepadButton> Buttons;
    };
    using os::GamepadAxis;
    using os::GamepadButton;
    // Each phase pairs keyboard keys with controller input expected to set the same flags:
    // triggers for Up and Down, stick X or d-pad for steering, and A and B buttons.
    const Phase phases[] = {
        {90, {os::VK_UP}, {{GamepadAxis::RightTrigger, 32767}}, {}},
        {40,
         {os::VK_UP, os::VK_RIGHT},
         {{GamepadAxis::RightTrigger, 30000}, {GamepadAxis::LeftX, 32767}},
         {}},
        {30, {os::VK_UP, os::VK_LEFT}, {}, {GamepadButton::A, GamepadButton::DpadLeft}},
        {40, {os::VK_DOWN}, {{GamepadAxis::LeftTrigger, 25000}}, {}},
        {30, {os::VK_DOWN, os::VK_LEFT}, {{GamepadAxis::LeftX, -32768}}, {GamepadButton::B}},
        {20, {}, {}, {}},
    };
    const auto drive = [&](bool pad) {
        TestSession& s = Start();
        std::vector<TBodyState> states;
        for (const Phase& phase : phases) {
            if (pad) {
                // Every axis up to RightTrigger and every button up to DpadRight is zeroed first,
                // so input from the previous phase cannot carry over.
                for (int axis = 0; axis <= static_cast<int>(GamepadAxis::RightTrigger); ++axis)
                    os::SetVirtualGamepadAxis(static_cast<GamepadAxis>(axis), 0);
                for (int button = 0; button <= static_cast<int>(GamepadButton::DpadRight); ++button)
                    os::SetVirtualGamepadButton(static_cast<GamepadButton>(button), false);
                for (const auto& [axis, value] : phase.Axes) os::SetVirtualGamepadAxis(axis, value);
                for (const GamepadButton button : phase.Buttons) os::SetVirtualGamepadButton(button, true);
                Drain();
            } else {
                Hold(phase.Keys);
            }
            // Frames run at 16 ms with PollKeys before each step, and the body state is recorded
            // after every step for the frame-by-frame comparison.
            for (int frame = 0; frame < phase.Frames; ++frame) {
                s.PollKeys();
                s.Simulate(0.016f);
                states.push_back(s.Cars[0]->Body->State);
            }
        }
        Session->Finish();
        Session.reset();
        return states;
    };
    // Each drive starts and finishes its own session, so both begin from the same start state.
    const std::vector<TBodyState> keyboard = drive(false);
    const std::vector<TBodyState> controller = drive(true);
    os::DetachVirtualGamepad();
    Drain();
    os::DestroyWindow(window);
    Drain();

    ASSERT_EQ(keyboard.size(), controller.size());
    // Index 129 is the last frame of the first two phases (90 + 40), after full throttle and right
    // steering, so speed and turn must both be visible.
    EXPECT_GT(keyboard[129].Velocity.X, 15); // it did drive
    EXPECT_GT(std::fabs(keyboard[129].Angle), 0.3f);
    // The states must match exactly, not just nearly, because both input paths must give the car
    // identical flags on every frame.
    for (size_t i = 0; i < keyboard.size(); ++i) {
        ASSERT_EQ(keyboard[i].Position.X, controller[i].Position.X) << "frame " << i;
        ASSERT_EQ(keyboard[i].Position.Y, controller[i].Position.Y) << "frame " << i;
        ASSERT_EQ(keyboard[i].Angle, controller[i].Angle) << "frame " << i;
    }
}

TEST_F(GameSessionTest, F4ToF7SetOnlyTheAmbientColour) {
    TestSession& s = Start();
    const TLight before = *s.Cars[0]->Headlight1;
    const int lights = LightList.Count();
    // VK_F1 + 3 to VK_F1 + 6 are F4 to F7, each paired with the ambient colour it must set.
    const std::pair<uint16_t, uint32_t> cases[] = {{os::VK_F1 + 3, 0xFF333388},
                                                   {os::VK_F1 + 4, 0xFF33DDFF},
                                                   {os::VK_F1 + 5, 0xFFDDEE66},
                                                   {os::VK_F1 + 6, 0xFFFFFFFF}};
    for (const auto& [key, ambient] : cases) {
        s.KeyDown(key);
        EXPECT_EQ(LightList.Ambient, ambient) << key;
    }
    // The light count, the headlight's colour and flare, and the field of view stay unchanged, so
    // these keys touch only the ambient.
    EXPECT_EQ(LightList.Count(), lights);
    EXPECT_EQ(s.Cars[0]->Headlight1->Color, before.Color);
    EXPECT_EQ(s.Cars[0]->Headlight1->FlareSize, before.FlareSize);
    EXPECT_FLOAT_EQ(s.Camera->Fov, 50 * Degree);
}

TEST_F(GameSessionTest, TheLightWordSetsTheStartingAmbient) {
    const struct {
        std::vector<std::string> Args;
        uint32_t Ambient;
    } cases[] = {
        {{"cinderpike"}, 0xFFFFFFFF},          {{"cinderpike", "light", "$FF202040"}, 0xFF202040},
        {{"cinderpike", "LIGHT", "255"}, 255}, {{"cinderpike", "--headless", "light", "0x10"}, 0x10},
        {{"cinderpike", "light"}, 0xFFFFFFFF}, {{"cinderpike", "light", "dusk"}, 0xFFFFFFFF},
    };
    // The light word matches in any case, takes a $, decimal or 0x value, and may follow other
    // flags. A missing or unreadable value leaves 0xFFFFFFFF.
    for (const auto& c : cases) {
        SetParams(c.Args);
        Start();
        EXPECT_EQ(LightList.Ambient, c.Ambient) << c.Args.back();
        Session->Finish();
        Session.reset();
    }
}

// The settings give the keys, the view, the night colour and the snow; what
// the player changes at the wheel is written back, and the light word wins
// over the kept colour for its run.
TEST_F(GameSessionTest, TheSettingsChooseKeysViewNightAndSnowAndKeepTheirChanges) {
    const testing_support::TempDir temp;
    // key:accelerate,W moves accelerate from Up to W, and key:snow,N moves the snow toggle from S
    // to N.
    const std::string file = temp.Write(
        "cinderpike.conf", "camera:chase\nlight:$FF333388\nsnow:0\nkey:accelerate,W\nkey:snow,N\n");
    TSettingsStore settings;
    std::vector<std::string> warnings;
    settings.Open(file, true, warnings);
    ASSERT_TRUE(warnings.empty());

    // The store's camera, light and snow entries replace the defaults at Start.
    TestSession& s = Start(&settings);
    EXPECT_EQ(s.CameraPreset, ChaseCameraPreset);
    EXPECT_EQ(LightList.Ambient, 0xFF333388u);
    EXPECT_FALSE(s.SnowEmitter->Active);
    Hold({os::VK_UP});
    s.PollKeys();
    EXPECT_FALSE(s.Cars[0]->KeyAccelerate); // Up no longer accelerates
    os::InjectKey('W', true);
    Drain();
    s.PollKeys();
    EXPECT_TRUE(s.Cars[0]->KeyAccelerate);
    os::InjectKey('W', false);
    Drain();

    s.KeyDown('S'); // no longer the snow key
    EXPECT_FALSE(s.SnowEmitter->Active);
    s.KeyDown('N');
    EXPECT_TRUE(s.SnowEmitter->Active);
    // F2 and F7 change the view and the ambient. The file is read while the session still runs, so
    // the store must write each change back at once, along with snow:1 from N.
    s.KeyDown(os::VK_F1 + 1);
    s.KeyDown(os::VK_F1 + 6);
    const std::string kept = testing_support::ReadFile(file);
    EXPECT_NE(kept.find("camera:top\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("light:$FFFFFFFF\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("snow:1\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("key:accelerate,W\n"), std::string::npos) << kept;
    Session->Finish();
    Session.reset();

    // In the second run the command-line light overrides the kept ambient, while the kept camera
    // (top, preset 1) still applies.
    SetParams({"cinderpike", "light", "$FF202040"});
    Start(&settings);
    EXPECT_EQ(LightList.Ambient, 0xFF202040u);
    EXPECT_EQ(Session->CameraPreset, 1);
}

TEST_F(GameSessionTest, SnowOffFreezesTheFlakesAndOnShowsThemAgain) {
    TestSession& s = Start();
    for (int i = 0; i < 10; ++i) s.Simulate(0.016f);
    // Pool 0 holds the flakes. Ten frames first give each flake a non-initial age and height to
    // compare against.
    const TParticlePool& flakes = *s.Snow->Pools.Pool(0);
    const std::vector<TParticle> before = flakes.Particles;
    s.KeyDown('S');
    EXPECT_FALSE(s.SnowEmitter->Active);
    // With snow off, ten frames leave the flake count, each age and each height unchanged.
    for (int i = 0; i < 10; ++i) s.Simulate(0.016f);
    ASSERT_EQ(flakes.Particles.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(flakes.Particles[i].Age, before[i].Age);
        EXPECT_EQ(flakes.Particles[i].Position.Z, before[i].Position.Z);
    }
    s.KeyDown('S');
    s.Simulate(0.016f);
    // After S turns snow back on, a single frame changes the first flake's age.
    EXPECT_NE(flakes.Particles[0].Age, before[0].Age);
}

TEST_F(GameSessionTest, SimulateMovesTheCarWithoutADeviceCall) {
    TestSession& s = Start();
    TCar& car = *s.Cars[0];
    // Clearing the log leaves only calls made by Simulate in it.
    Engine.Device->ClearLog();
    car.KeyAccelerate = true;
    for (int i = 0; i < 30; ++i) s.Simulate(0.016f);
    // The streamed message is evaluated only when the check fails, when the log holds at least one
    // call, so front() has a call to read.
    EXPECT_EQ(Engine.Device->TotalCount(), 0u) << Engine.Device->CallStrings().front();
    // From the start at x = 90, 30 frames of acceleration must move the car past 91 at more than 2
    // a second.
    EXPECT_GT(car.Body->State.Position.X, 91);
    EXPECT_GT(car.Body->State.Velocity.X, 2);
    EXPECT_EQ(s.Camera->LookAt.X, car.Input.State.Position.X); // the camera followed
}

TEST_F(GameSessionTest, AFrameDrawsAfterSimulatingAndPresentsOnce) {
    TestSession& s = Start();
    Engine.Device->ClearLog();
    // Update simulates and draws one frame, so the video frame count rises by exactly one.
    const uint64_t frames = VideoFrameCount();
    s.Update(0.016f);
    EXPECT_EQ(VideoFrameCount(), frames + 1);
    const std::vector<std::string> calls = Engine.Device->CallStrings();
    // At least five calls: two before BeginScene, with the view transform the first SetTransform,
    // then the scene, EndScene and Present.
    ASSERT_GE(calls.size(), 5u);
    // The camera's view and projection, then the scene.
    EXPECT_EQ(Engine.Device->CallsOf(gfx::CallKind::SetTransform).front().Args[0],
              static_cast<uint32_t>(gfx::TransformType::View));
    EXPECT_EQ(calls[2], "BeginScene()");
    EXPECT_EQ(calls[calls.size() - 2], "EndScene()");
    EXPECT_EQ(calls.back(), "Present()");
    EXPECT_EQ(Engine.Device->CountOf(gfx::CallKind::Present), 1u);
}

TEST_F(GameSessionTest, TheLightMapIsDrawnBeforeTheFrameIsClearedAndTheSceneDrawn) {
    TestSession& s = Start();
    LightList.Ambient = 0xFF333388; // night: the light map changes the picture
    ASSERT_TRUE(LightList.LightMapChangesFrame());
    Engine.Device->ClearLog();
    s.Update(0.016f);
    const std::vector<std::string> calls = Engine.Device->CallStrings();
    // Returns the index of the first call at or after from that starts with prefix, or
    // calls.size() if there is none, so a missing call compares as later than every real one.
    const auto first = [&](const std::string& prefix, size_t from) {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return i;
        return calls.size();
    };
    // Into the map and back, then one clear of the frame before anything of
    // the scene is drawn into it.
    const size_t intoMap = first("SetRenderTarget(", 0);
    const size_t back = first("SetRenderTarget(", intoMap + 1);
    const size_t clear = first("Clear(0, Target|ZBuffer, 0x00000000, 1, 0)", 0);
    ASSERT_LT(back, calls.size());
    // BeginScene comes before the switch into the map, so the map is drawn inside the scene.
    EXPECT_LT(first("BeginScene()", 0), intoMap);
    EXPECT_LT(back, clear);
    ASSERT_LT(clear, calls.size());
    // Only one clear of both target and Z buffer may follow: a second one would wipe what was
    // drawn after the first.
    EXPECT_EQ(first("Clear(0, Target|ZBuffer", clear + 1), calls.size());
    // The earliest draw of either kind after returning from the map must come after the frame's
    // clear.
    const size_t draw = std::min({first("DrawPrimitive", back), first("DrawIndexedPrimitive", back)});
    EXPECT_LT(clear, draw);
}

TEST_F(GameSessionTest, TheTraceHasOneLinePerFrameWithTheCarsState) {
    testing_support::TempDir dir;
    TDriveTrace trace;
    ASSERT_TRUE(trace.Open(dir / "trace.csv"));
    TestSession& s = Start();
    s.SetTrace(&trace);
    s.Update(0.016f);
    s.Update(0.016f);
    Session->Finish();
    Session.reset();
    trace = TDriveTrace(); // closes the file

    const std::string text = testing_support::ReadFile(dir / "trace.csv");
    std::vector<std::string> lines;
    // Splits on newline characters. A final line without a trailing newline would not be counted.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    // The header plus one line for each of the two Update calls.
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], TDriveTrace::Header);
    // Eleven commas means twelve fields on each frame line.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 11) << lines[1];
    // Frame, clock, then x and y of the car's start; test2's race: lap 0
    // (the start line not crossed yet), gate 0 next, no lap time.
    EXPECT_NE(lines[2].find(",90.0000,30.0000,"), std::string::npos) << lines[2];
    // The last six characters hold the lap, next gate and lap time fields.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 6), ",0,0,0") << lines[2];
}

// Walls hold at any frame time: for every manoeuvre and frame time the car's
// centre never ends more than 0.1 behind a wall line it was in front of.
TEST_F(GameSessionTest, WallsHoldAtEveryFrameTime) {
    const contentgen::TTrackDesign design = contentgen::TTrackDesign::Test2();
    double hairpin = 0; // the middle of the hairpin's arc, along the centre line
    // If several samples belong to piece 9, the distance of the last one is kept.
    for (const contentgen::TCentreSample& sample : design.Samples)
        if (sample.Piece == 9) hairpin = sample.Distance;
    // Six units back along the centre line puts the reversing manoeuvre just before that point.
    const contentgen::TCentreSample bend = design.At(hairpin - 6);
    struct Manoeuvre {
        const char* What;
        float X, Y, Heading;
        bool Up, Down, Left;
        float Seconds;
    };
    const Manoeuvre manoeuvres[] = {
        {"flat out into the first bend", 90, 30, 0, true, false, false, 7},
        {"into the outer wall at 45 degrees", 120, 30, -0.7853982f, true, false, false, 3},
        {"reversing into the hairpin", static_cast<float>(bend.X), static_cast<float>(bend.Y),
         static_cast<float>(bend.Heading), false, true, true, 4},
    };
    const TLineList& lines = *ControlLayer.Lines;
    // Seven frame times from 10 ms to 250 ms, with a fresh session for each manoeuvre so no state
    // carries between runs.
    for (const float frame : {0.010f, 0.016f, 0.033f, 0.050f, 0.076f, 0.100f, 0.250f}) {
        for (const Manoeuvre& m : manoeuvres) {
            TestSession& s = Start();
            TCar& car = *s.Cars[0];
            car.Body->State.Position = Vec2Make(m.X, m.Y);
            car.Body->State.Angle = m.Heading;
            car.KeyAccelerate = m.Up;
            car.KeyBrake = m.Down;
            car.KeySteerLeft = m.Left;
            // The key flags are set directly and PollKeys is never called, so they stay as set for
            // the whole manoeuvre.
            for (float t = 0; t < m.Seconds; t += frame) {
                const TVector2D before = car.Body->State.Position;
                s.Simulate(frame);
                const TVector2D after = car.Body->State.Position;
                for (int k = 0; k < lines.Count(); ++k) {
                    const TLine& line = *lines.Line(k);
                    const TVector2D a = line.V1->Position, b = line.V2->Position, ab = Vec2Sub(b, a);
                    // along is the end point's projection on the segment as a fraction of its
                    // length. Only lines whose span, 0 to 1, covers the end point are checked.
                    const float along = Vec2Dot(Vec2Sub(after, a), ab) / Vec2LengthSq(ab);
                    if (along < 0 || along > 1) continue;
                    // Fails when the signed distance went from at most 0 to above 0.1 within a
                    // frame whose movement is longer than that final distance, so the crossing
                    // happened during this step.
                    ASSERT_FALSE(PointLineDistance(before, a, b) <= 0 &&
                                 PointLineDistance(after, a, b) > 0.1f &&
                                 Vec2Length(Vec2Sub(after, before)) > PointLineDistance(after, a, b))
                        << m.What << " at " << frame * 1000 << " ms: through line " << k << " at t " << t;
                }
            }
            s.Finish();
            Session.reset();
        }
    }
}

// Drives the scripted lap of test2 in the session as the game runs it at
// --fixed-step 16, frame by frame through until.
void DriveScriptedLap(TestSession& s, uint32_t frames, const std::function<void(uint32_t)>& afterFrame = {}) {
    std::vector<os::InputEvent> events;
    std::string error;
    ASSERT_TRUE(os::ParseInputScript(
        testing_support::ReadFile(testing_support::Fixture("good/input/test2_lap_16ms.txt")), events, error))
        << error;
    TCar& car = *s.Cars[0];
    size_t next = 0;
    // end starts at 64 and grows by 16, so frame n applies every script event with Time at most 48
    // + 16n.
    for (uint32_t frame = 0, end = 64; frame < frames; ++frame, end += 16) {
        // Events are applied in script order; a KeyDown sets the matching flag and any other event
        // type clears it.
        for (; next < events.size() && events[next].Time <= end - 16; ++next) {
            const bool down = events[next].Type == os::InputEvent::Kind::KeyDown;
            switch (events[next].Key) {
            case os::VK_UP:
                car.KeyAccelerate = down;
                break;
            case os::VK_DOWN:
                car.KeyBrake = down;
                break;
            case os::VK_LEFT:
                car.KeySteerLeft = down;
                break;
            case os::VK_RIGHT:
                car.KeySteerRight = down;
                break;
            // Keys other than the four arrows are ignored.
            default:
                break;
            }
        }
        s.Simulate(0.016f);
        // RecordFrame follows each Simulate; the ghost and the replay are built from these
        // recorded frames.
        s.RecordFrame(0.016f);
        if (afterFrame) afterFrame(frame);
    }
}

// The best lap becomes the ghost: a second run of the same drive finds the
// ghost exactly where its own car is at every lap time, and G hides it.
TEST_F(GameSessionTest, TheGhostDrivesTheStoredLap) {
    TestSession& first = Start();
    ASSERT_TRUE(first.Race);
    EXPECT_TRUE(first.Ghost.Empty()) << "no best lap yet";
    // 2100 frames of 16 ms is 33.6 s, which must be enough to finish exactly one lap.
    DriveScriptedLap(first, 2100);
    ASSERT_EQ(first.Race->LapsFinished, 1);
    ASSERT_FALSE(first.Ghost.Empty());
    EXPECT_NEAR(first.Ghost.Times.back(), first.Race->Laps()[0], 1e-3) << "the ghost ends where the lap ends";
    first.Finish();
    Session.reset();

    // The second session is started in the same private home, so it loads the ghost saved by the
    // first.
    TestSession& second = Start();
    ASSERT_FALSE(second.Ghost.Empty()) << "the ghost is kept beside the records";
    int compared = 0;
    // Before the race starts the ghost stays hidden. After that, each frame's ghost pose must
    // match the car's to 1e-3, since both replay the same script.
    DriveScriptedLap(second, 2000, [&](uint32_t) {
        if (!second.Race->Started()) {
            EXPECT_FALSE(second.GhostShown) << "the ghost waits for the start line";
            return;
        }
        ASSERT_TRUE(second.GhostShown);
        const TCarPose& car = second.Cars[0]->Pose;
        EXPECT_NEAR(second.GhostPose.X, car.X, 1e-3);
        EXPECT_NEAR(second.GhostPose.Y, car.Y, 1e-3);
        EXPECT_NEAR(second.GhostPose.Angle, car.Angle, 1e-3);
        ++compared;
    });
    // More than 1500 of the 2000 frames must come after the start line, so the comparison covers
    // most of the lap.
    EXPECT_GT(compared, 1500);
    // G takes effect on the next recorded frame, so one Simulate and RecordFrame follow before the
    // check.
    second.KeyDown('G');
    second.Simulate(0.016f);
    second.RecordFrame(0.016f);
    EXPECT_FALSE(second.GhostShown) << "G hides it";
}

// Space pauses: the race clock and the car stop until any key.
TEST_F(GameSessionTest, SpacePausesTheRaceUntilAnyKey) {
    TestSession& s = Start();
    // 300 scripted frames are enough to cross the start line, which is asserted next.
    DriveScriptedLap(s, 300);
    ASSERT_TRUE(s.Race->Started());
    s.KeyDown(os::VK_SPACE);
    EXPECT_EQ(s.Mode, TGameSession::TMode::Paused);
    const double clock = s.Race->RaceTime();
    const TVector2D at = s.Cars[0]->Body->State.Position;
    // While paused, 20 Updates leave the race clock and the car's X exactly where they were.
    for (int i = 0; i < 20; ++i) s.Update(0.016f);
    EXPECT_EQ(s.Race->RaceTime(), clock);
    EXPECT_EQ(s.Cars[0]->Body->State.Position.X, at.X);
    // X stands for any key: it returns the session to Driving, and the next Update advances the
    // clock.
    s.KeyDown('X');
    EXPECT_EQ(s.Mode, TGameSession::TMode::Driving);
    s.Update(0.016f);
    EXPECT_GT(s.Race->RaceTime(), clock);
}

// P from the pause shows the drive so far; Escape gives the drive back as it
// was; F12 keeps it as a file that reads back.
TEST_F(GameSessionTest, ThePauseLeadsToAReplayAndBack) {
    TestSession& s = Start();
    // 400 recorded frames become the replay's 400 frames.
    DriveScriptedLap(s, 400);
    const TBodyState live = s.Cars[0]->Body->State;
    s.KeyDown(os::VK_SPACE);
    s.KeyDown('P');
    ASSERT_EQ(s.Mode, TGameSession::TMode::Replay);
    EXPECT_EQ(s.Player.Frames().size(), 400u);
    for (int i = 0; i < 10; ++i) s.Update(0.016f);
    // After ten Updates the replay index is 9, so the first Update shows frame 0.
    EXPECT_EQ(s.Player.CurrentIndex(), 9u);
    EXPECT_EQ(s.Cars[0]->Body->State.Position.X, s.Player.Current().After.X) << "the car is the replay's";
    // The returned path must be non-empty, and the file must load back with the same frame count
    // and track hash.
    const std::string saved = s.SaveReplayFile();
    ASSERT_FALSE(saved.empty());
    TReplay replay;
    std::string error;
    ASSERT_TRUE(LoadReplay(saved, replay, error)) << error;
    EXPECT_EQ(replay.Frames.size(), 400u);
    EXPECT_EQ(replay.TrackHash, s.TrackHashText);
    // Escape returns to the pause and restores the live car state saved before the replay.
    s.KeyDown(os::VK_ESCAPE);
    EXPECT_EQ(s.Mode, TGameSession::TMode::Paused) << "back where the replay was started from";
    EXPECT_EQ(s.Cars[0]->Body->State.Position.X, live.Position.X);
    EXPECT_EQ(s.Cars[0]->Body->State.Velocity.Y, live.Velocity.Y);
}

TEST(DriveTrace, AFolderCannotBeOpenedAsATrace) {
    testing_support::TempDir dir;
    TDriveTrace trace;
    // Opening a directory path as the trace file fails and leaves the trace closed.
    EXPECT_FALSE(trace.Open(dir.Path().string()));
    EXPECT_FALSE(trace.IsOpen());
}

} // namespace
