// The camera's projection, view and follow rectangle.
#include "engine/world/e_physics.h"
#include "engine/world/e_view.h"
#include "platform/gfx/d3dx.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Camera, DefaultsAndProjection) {
    TCamera camera;
    EXPECT_EQ(camera.Fov, 1.5707964f);
    EXPECT_EQ(camera.Aspect, 1.3333334f);
    camera.SetProjection(); // no device open: builds the matrix all the same
    // A left-handed perspective of 90 degrees at 4:3, near 0.5 and far 1000,
    // by hand: y scale cot(45 degrees) = 1, x scale 1 / (4/3), depth mapped
    // so that z 0.5 goes to 0 and z 1000 to 1, w taken from z.
    const float depth = 1000.0f / 999.5f;
    const float expected[4][4] = {{0.75f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, depth, 1}, {0, 0, -0.5f * depth, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(camera.Matrix.m[r][c], expected[r][c], 1e-6f) << "row " << r << " column " << c;
}

TEST(Camera, ViewLooksDownWithYDownTheScreen) {
    TCamera camera;
    camera.Eye = Vec3Make(100, 100, 60);
    camera.LookAt = Vec3Make(100, 100, 0);
    camera.SetView();
    gfx::Viewport viewport;
    viewport.Width = 800;
    viewport.Height = 600;
    const gfx::Matrix projection = gfx::MatrixPerspectiveFovLH(1.0f, 4.0f / 3.0f, 0.5f, 1000.0f);
    const gfx::Vector3 centre =
        gfx::Vec3Project({100, 100, 0}, viewport, projection, camera.Matrix, gfx::MatrixIdentity());
    EXPECT_NEAR(centre.x, 400, 1e-3);
    EXPECT_NEAR(centre.y, 300, 1e-3);
    const gfx::Vector3 right =
        gfx::Vec3Project({110, 100, 0}, viewport, projection, camera.Matrix, gfx::MatrixIdentity());
    const gfx::Vector3 down =
        gfx::Vec3Project({100, 110, 0}, viewport, projection, camera.Matrix, gfx::MatrixIdentity());
    EXPECT_GT(right.x, 400); // world +x to the right
    EXPECT_GT(down.y, 300);  // world +y down the screen
}

TEST(Camera, FollowHoldsTheLookAtInsideItsRectangle) {
    struct Case {
        float X, Y, LookX, LookY;
    };
    const float nan = std::nanf("");
    const Case cases[] = {{0, 0, 60, 50},     {100, 100, 100, 100},     {200, 10, 135, 50},
                          {60, 160, 60, 160}, {135.01f, 161, 135, 160}, {nan, nan, 60, 50}};
    for (const Case& c : cases) {
        TBody body;
        body.State.Position = {c.X, c.Y};
        TCamera camera;
        camera.Offset = Vec3Make(999, 20, 65);
        camera.Target = &body;
        camera.Follow(0.016f);
        EXPECT_EQ(camera.LookAt.X, c.LookX);
        EXPECT_EQ(camera.LookAt.Y, c.LookY);
        EXPECT_EQ(camera.LookAt.Z, 0);
        EXPECT_EQ(camera.Eye.X, c.LookX); // Offset.x never moves the eye
        EXPECT_EQ(camera.Eye.Y, c.LookY + 20);
        EXPECT_EQ(camera.Eye.Z, 65);
    }
    TCamera lonely;
    lonely.Follow(0.016f); // no target: nothing happens
    EXPECT_EQ(lonely.LookAt.X, 0);
}

// A camera at (0, 0, -10) looking along +z with a 90-degree view, near 0.5
// and far 100: at distance d from the eye the view reaches d to each side.
TEST(ViewFrustum, CullsOnlyWhatLiesWhollyOutside) {
    const TViewFrustum view(gfx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0}),
                            gfx::MatrixPerspectiveFovLH(1.5707964f, 1, 0.5f, 100));
    struct Case {
        const char* Name;
        TVector3D Min, Max;
        bool Visible;
    };
    const Case boxes[] = {
        {"at the centre", {-1, -1, -1}, {1, 1, 1}, true},
        {"behind the eye", {-1, -1, -30}, {1, 1, -11}, false},
        {"between eye and near plane", {-0.1f, -0.1f, -10}, {0.1f, 0.1f, -9.6f}, false},
        {"beyond the far plane", {-1, -1, 91}, {1, 1, 95}, false},
        {"left of the view", {-30, -1, 0}, {-10.5f, 1, 0}, false},
        {"reaching into the view from the left", {-30, -1, 0}, {-9.5f, 1, 0}, true},
        {"above the view", {-1, 20.5f, 10}, {1, 25, 10}, false},
        {"a flat tile crossing the view", {-50, -50, 5}, {50, 50, 5}, true},
        {"holding the whole view", {-500, -500, -500}, {500, 500, 500}, true},
        {"not a number", {NAN, 0, 0}, {NAN, 0, 0}, true},
    };
    for (const Case& c : boxes) EXPECT_EQ(view.BoxVisible(c.Min, c.Max), c.Visible) << c.Name;

    EXPECT_TRUE(view.SphereVisible({0, 0, 0}, 0));
    EXPECT_FALSE(view.SphereVisible({-20, 0, 0}, 5));     // 10 to the left of the left plane's reach
    EXPECT_TRUE(view.SphereVisible({-20, 0, 0}, 8));      // its distance from the plane is about 7.1
    EXPECT_FALSE(view.SphereVisible({0, 0, 110}, 19.5f)); // 20 beyond the far plane at z = 90
    EXPECT_TRUE(view.SphereVisible({0, 0, 110}, 20.5f));
}

TEST(ViewFrustum, ADegenerateProjectionCullsNothing) {
    const TViewFrustum view(gfx::MatrixIdentity(), gfx::Matrix{});
    EXPECT_TRUE(view.BoxVisible({1000, 1000, 1000}, {1001, 1001, 1001}));
    EXPECT_TRUE(view.SphereVisible({-1e6f, 0, 0}, 1));
}

} // namespace
