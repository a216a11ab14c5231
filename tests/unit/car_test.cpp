// The car: keys into inputs, the pose on the ground, headlights and exhaust.
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_particles.h"
#include "engine/world/e_terrain.h"
#include "game/car.h"
#include "platform/gfx/d3dx.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testing_support::TempDir;

// Each test gets a recording device, a content scope, a temporary folder, a terrain of one flat
// tile and a fresh car; members are destroyed in reverse order after TearDown has already dropped
// the car.
class CarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A flat 100 by 100 tile around the car.
        Terrain.LoadFromFile(Dir.Write("terrain.txt", "size:100.00|100.00|2|2\r\ntile:|0|0\r\n"));
        // The terrain text declares a 100 by 100 area with one tile at grid 0,0; the assertion
        // stops a test from running when the file failed to load and every ground lookup would
        // miss.
        ASSERT_EQ(Terrain.Tiles.Count(), 1);
        // The smoke system exists before the car is made, since the first test expects the car's
        // emitter to be counted in SmokeSystem->Emitters.
        CreateSmoke();
        Car = std::make_unique<TCar>();
        // The point (50, 40) lies inside the only tile, so the car starts on ground of height 0.
        Car->Body->State.Position = Vec2Make(50, 40);
    }
    void TearDown() override {
        // The car goes before the smoke system, the reverse of SetUp's order.
        Car.reset();
        FreeSmoke();
    }

    TRecordingDeviceScope Engine;
    TEngineContentScope Content;
    TempDir Dir;
    TTerrain Terrain;
    std::unique_ptr<TCar> Car;
};

TEST_F(CarTest, BuildsItsBodyLightsMeshAndEmitter) {
    EXPECT_EQ(Car->Body->LocalShape.size(), 4u);
    // 2.9155 is the corner distance of a 3 by 5 body: sqrt(1.5 * 1.5 + 2.5 * 2.5) = sqrt(8.5).
    EXPECT_NEAR(Car->Body->Radius, 2.9155f, 1e-4f);
    EXPECT_EQ(Car->Body->InvInertia, 0.33333334f);
    EXPECT_EQ(LightList.Count(), 2);
    EXPECT_EQ(Car->Headlight1->FlareSize, 70);
    EXPECT_EQ(Car->Headlight2->ExtentX, 80);
    EXPECT_EQ(MeshObjects.Count(), 1);
    ASSERT_NE(Car->SmokeEmitter, nullptr);
    EXPECT_EQ(SmokeSystem->Emitters.Count(), 1);
}

TEST_F(CarTest, KeysBecomeInputsWithAccelerateAndLeftWinning) {
    struct Case {
        bool Up, Down, Left, Right;
        float Throttle, Steer;
    };
    // Both-keys cases fix the priority: accelerate beats brake and left beats right.
    const Case cases[] = {{true, false, false, false, 1, 0}, {false, true, false, false, -1, 0},
                          {true, true, false, false, 1, 0},  {false, false, true, false, 0, -1},
                          {false, false, false, true, 0, 1}, {false, false, true, true, 0, -1}};
    for (const Case& c : cases) {
        Car->KeyAccelerate = c.Up;
        Car->KeyBrake = c.Down;
        Car->KeySteerLeft = c.Left;
        Car->KeySteerRight = c.Right;
        // Every Update reads the four keys afresh, so each case starts clean without resetting the
        // car.
        Car->Update(Terrain, 0.016f);
        EXPECT_EQ(Car->Input.Throttle, c.Throttle);
        EXPECT_EQ(Car->Input.Steer, c.Steer);
        EXPECT_EQ(Car->SmokeEmitter->Active, c.Up); // smoke only while accelerating
    }
}

TEST_F(CarTest, TheBodyStartsUprightAndLeansOntoASlopeOverTheFirstFrames) {
    // Flat ground: upright from the first frame.
    Car->Update(Terrain, 0.016f);
    EXPECT_EQ(Car->SmoothUp.X, 0);
    EXPECT_EQ(Car->SmoothUp.Z, 1);
    EXPECT_EQ(Car->GroundNormal.Z, 1);
    EXPECT_EQ(Car->GroundHeight, 0);
    // A slope's normal (kept off the terrain, so set here): each frame closes
    // 1/9.5 of the gap, whatever the frame time.
    Car->Body->State.Position = Vec2Make(500, 500);
    Car->GroundNormal = Vec3Make(0.6f, 0, 0.8f);
    for (int n = 1; n <= 5; ++n) {
        // Frame times of 0.01 to 0.05 s all give the same step; for n = 1 the expected values are
        // X = 0.6 * (1 / 9.5) ≈ 0.063 and Z = 0.8 + 0.2 * 0.895 ≈ 0.979.
        Car->Update(Terrain, n * 0.01f);
        const double left = std::pow(1 - 1 / 9.5, n);
        EXPECT_NEAR(Car->SmoothUp.X, 0.6 * (1 - left), 1e-5) << n;
        EXPECT_NEAR(Car->SmoothUp.Z, 0.8 + 0.2 * left, 1e-5) << n;
    }
}

TEST_F(CarTest, ACarStartedOffTheTerrainStandsUpright) {
    TCar outside;
    outside.Body->State.Position = Vec2Make(-50, 300);
    outside.Body->State.Angle = 0.5f;
    // A car that never had ground under it keeps the upright default.
    outside.Update(Terrain, 0.016f);
    EXPECT_EQ(outside.SmoothUp.Z, 1);
    const gfx::Matrix& world = outside.MeshObject->World;
    // Mesh +Z is world up; mesh +Y is the heading; the origin sits on the car.
    const gfx::Vector3 top = gfx::Vec3TransformCoord({0, 0, 1}, world);
    const gfx::Vector3 nose = gfx::Vec3TransformCoord({0, 1, 0}, world);
    EXPECT_NEAR(top.x, -50, 1e-4f);
    EXPECT_NEAR(top.y, 300, 1e-4f);
    // The point one unit along mesh +Z lands at height 1, so the mesh origin sits at height 0.
    EXPECT_NEAR(top.z, 1, 1e-5f);
    // At heading 0.5 the nose point is (cos 0.5, sin 0.5) away from the car.
    EXPECT_NEAR(nose.x, -50 + std::cos(0.5f), 1e-4f);
    EXPECT_NEAR(nose.y, 300 + std::sin(0.5f), 1e-4f);
}

// At (50, 40) facing +x, the headlights sit 2.2 ahead and 0.8 to each side at height 0.9, aimed
// 0.4 outward; the exhaust sits 2 behind at height -1. Both heights scale with SmoothUp.Z.
TEST_F(CarTest, HeadlightsAndExhaustAtHeadingZero) {
    Car->Update(Terrain, 0.016f);
    const float up = Car->SmoothUp.Z;
    EXPECT_NEAR(Car->Headlight1->X, 52.2f, 1e-4f);
    EXPECT_NEAR(Car->Headlight1->Y, 39.2f, 1e-4f);
    EXPECT_NEAR(Car->Headlight1->Z, 0.9f * up, 1e-5f);
    EXPECT_NEAR(Car->Headlight1->Angle, -0.4f, 1e-6f);
    EXPECT_NEAR(Car->Headlight2->Y, 40.8f, 1e-4f);
    EXPECT_NEAR(Car->Headlight2->Angle, 0.4f, 1e-6f);
    EXPECT_NEAR(Car->SmokeEmitter->Position.X, 48, 1e-4f);
    EXPECT_NEAR(Car->SmokeEmitter->Position.Y, 40, 1e-4f);
    EXPECT_NEAR(Car->SmokeEmitter->Position.Z, -up, 1e-5f);
    EXPECT_EQ(Car->SmokeEmitter->Angle, 0);
    // The mesh is placed the same way: its +Y forward lands on world +x.
    const gfx::Vector3 nose = gfx::Vec3TransformCoord({0, 1, 0}, Car->MeshObject->World);
    EXPECT_NEAR(nose.x, 51, 1e-4f);
    EXPECT_NEAR(nose.y, 40, 1e-4f);
}

// With the grip and slip limits set to 1, the expected values are engine 10 times throttle 1 along
// x and turn 2 times steer 1.
TEST_F(CarTest, ForceAndTorqueComeFromTheModelAndTheKeys) {
    Car->Params.engine = 10;
    Car->Params.turn = 2;
    Car->Params.gripfactor_max = 1;
    Car->Params.slip_max = 1;
    Car->Params.anglegripfactor_max = 1;
    Car->Params.angleslip_max = 1;
    Car->KeyAccelerate = true;
    Car->KeySteerRight = true;
    Car->Update(Terrain, 0.016f);
    EXPECT_FLOAT_EQ(Car->Body->State.Force.X, 10);
    EXPECT_FLOAT_EQ(Car->Body->State.Torque, 2);
}

TEST_F(CarTest, OffTheTerrainTheGroundKeepsItsLastValues) {
    // The first Update reads the flat tile; the second, off the terrain, must not change those
    // values.
    Car->Update(Terrain, 0.016f);
    Car->Body->State.Position = Vec2Make(500, 500);
    Car->Update(Terrain, 0.016f);
    EXPECT_EQ(Car->GroundNormal.Z, 1);
    EXPECT_EQ(Car->GroundHeight, 0);
}

} // namespace
