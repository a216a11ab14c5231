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
    const gfx::Matrix expected = gfx::MatrixPerspectiveFovLH(1.5707964f, 1.3333334f, 0.5f, 1000.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(camera.Matrix.m[r][c], expected.m[r][c]);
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

} // namespace
