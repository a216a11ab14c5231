// The viewport's geometry without a window: pixels to ground points, panning,
// camera keys and the wheel.
#include "editor/core/groundmap.h"

#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Multiplying a count of degrees by this gives radians, the unit every field of view below is
// passed in.
constexpr float Degrees = 3.14159265358979f / 180;
// Pi over three, a 60-degree field of view; half of it, 30 degrees, gives the tan(30) figures used
// below.
constexpr float StartFov = 1.0471976f;
constexpr float Aspect = 4.0f / 3.0f;

TEST(GroundMap, TheCentrePixelMapsToThePointUnderTheCamera) {
    struct Case {
        float Fov, Height;
        int Width, HeightPixels;
    };
    // The aspect stays 4/3 even in the 1000 by 200 case, so the centre result must depend neither
    // on the pixel size matching the aspect nor on the field of view or the height.
    const Case cases[] = {{StartFov, 60, 800, 600},
                          {90 * Degrees, 5, 800, 600},
                          {10 * Degrees, 200, 400, 300},
                          {170 * Degrees, 1, 1000, 200}};
    for (const Case& c : cases) {
        const TVector3D g = ScreenToGround(c.Width / 2, c.HeightPixels / 2, c.Width, c.HeightPixels, c.Fov,
                                           Aspect, Vec3Make(-7, 33, c.Height));
        EXPECT_FLOAT_EQ(g.X, -7);
        EXPECT_FLOAT_EQ(g.Y, 33);
        // Exact equality: ground points lie on the plane Z = 0 with no rounding.
        EXPECT_EQ(g.Z, 0);
    }
}

TEST(GroundMap, TheEdgesOfThePictureLieHalfItsGroundWidthAway) {
    const TVector3D eye = Vec3Make(100, 100, 60);
    // At the start: tan(30 degrees) * 60 * 4/3 = 46.19 to the right, 34.64 down.
    const TVector3D right = ScreenToGround(800, 300, 800, 600, StartFov, Aspect, eye);
    EXPECT_NEAR(right.X - 100, 46.19f, 0.01f);
    EXPECT_NEAR(right.Y, 100, 1e-4f);
    // Pixel (0, 600) is the bottom-left corner; it lands left of the eye in X and at larger Y, so
    // a growing screen y maps to a growing ground Y.
    const TVector3D corner = ScreenToGround(0, 600, 800, 600, StartFov, Aspect, eye);
    EXPECT_NEAR(corner.X - 100, -46.19f, 0.01f);
    EXPECT_NEAR(corner.Y - 100, 34.64f, 0.01f);
    // A field of view of 90 degrees shows 2 * 60 * tan(45) * 4/3 = 160 across.
    const float across = ScreenToGround(800, 0, 800, 600, 90 * Degrees, Aspect, eye).X -
                         ScreenToGround(0, 0, 800, 600, 90 * Degrees, Aspect, eye).X;
    EXPECT_NEAR(across, 160, 0.01f);
    // The client size is read at each call: half the size, the same ground.
    EXPECT_NEAR(ScreenToGround(400, 150, 400, 300, StartFov, Aspect, eye).X - 100, 46.19f, 0.01f);
}

TEST(GroundMap, PanningKeepsThePressedGroundPointUnderTheMouse) {
    const TVector3D pressEye = Vec3Make(100, 100, 60);
    struct Case {
        int PressX, PressY, X, Y;
    };
    // The third case presses and moves to the same pixel, where the eye must come back unchanged.
    for (const Case c : {Case{400, 300, 500, 250}, Case{10, 590, 790, 5}, Case{200, 200, 200, 200}}) {
        const TVector3D pressed = ScreenToGround(c.PressX, c.PressY, 800, 600, StartFov, Aspect, pressEye);
        const TVector3D eye =
            PanCamera(pressEye, 60, c.PressX, c.PressY, c.X, c.Y, 800, 600, StartFov, Aspect);
        const TVector3D now = ScreenToGround(c.X, c.Y, 800, 600, StartFov, Aspect, eye);
        EXPECT_NEAR(now.X, pressed.X, 1e-3f);
        EXPECT_NEAR(now.Y, pressed.Y, 1e-3f);
        // Panning slides the eye sideways only; the height passed in is kept.
        EXPECT_FLOAT_EQ(eye.Z, 60);
    }
}

TEST(GroundMap, KeysAndTheWheelMoveTheCameraAndItStaysAboveTheGround) {
    const TVector3D eye = Vec3Make(100, 100, 60);
    struct Case {
        int Key;
        float X, Y, Z;
    };
    // Each key steps 10 units: PRIOR lowers 60 to 50, NEXT raises it to 70, LEFT and RIGHT move X,
    // UP lowers Y and DOWN raises it, matching screen y growing with ground Y; HOME and an
    // unhandled key leave the eye where it is.
    const Case cases[] = {{os::VK_PRIOR, 100, 100, 50}, {os::VK_NEXT, 100, 100, 70},
                          {os::VK_LEFT, 90, 100, 60},   {os::VK_UP, 100, 90, 60},
                          {os::VK_RIGHT, 110, 100, 60}, {os::VK_DOWN, 100, 110, 60},
                          {os::VK_HOME, 100, 100, 60},  {'A', 100, 100, 60}};
    for (const Case& c : cases) {
        const TVector3D moved = CameraAfterKey(eye, c.Key);
        EXPECT_FLOAT_EQ(moved.X, c.X) << c.Key;
        EXPECT_FLOAT_EQ(moved.Y, c.Y) << c.Key;
        EXPECT_FLOAT_EQ(moved.Z, c.Z) << c.Key;
    }
    // A wheel delta of +120 raises 60 to 66 and -240 lowers it to 48, six units for each 120 at
    // this height.
    EXPECT_FLOAT_EQ(CameraAfterWheel(eye, 120).Z, 66);
    EXPECT_FLOAT_EQ(CameraAfterWheel(eye, -240).Z, 48);
    // From height 5 a 10-unit step would go below the ground, so the height stops at
    // MinCameraHeight; a huge downward wheel delta and a NaN height end there too.
    EXPECT_FLOAT_EQ(CameraAfterKey(Vec3Make(0, 0, 5), os::VK_PRIOR).Z, MinCameraHeight);
    EXPECT_FLOAT_EQ(CameraAfterWheel(eye, -120 * 100).Z, MinCameraHeight);
    EXPECT_FLOAT_EQ(ClampCameraHeight(std::nanf("")), MinCameraHeight);
}

TEST(GroundMap, TheCameraMovesOverAPointOnlyWhenThePictureDoesNotShowIt) {
    // At the start the picture shows 46.19 either side of x 100 and 34.64 of
    // y 100; a point is shown when it is within nine tenths of that.
    const TVector3D eye = Vec3Make(100, 100, 60);
    struct Case {
        float X, Y;
        bool Moves;
    };
    // Nine tenths of 46.19 is 41.57 and of 34.64 is 31.18: x 141 is inside and 142 outside, y 131
    // (offset 31) is inside and 68 (offset 32) outside; a NaN point never moves the camera.
    const Case cases[] = {{100, 100, false}, {141, 100, false}, {100, 131, false},
                          {59, 69, false},   {142, 100, true},  {100, 68, true},
                          {-250, 400, true}, {100, 1e6f, true}, {std::nanf(""), 100, false}};
    for (const Case& c : cases) {
        const TVector3D camera = CameraShowing(Vec3Make(c.X, c.Y, 0), eye, StartFov, Aspect);
        // When it moves, the camera is centred exactly on the point's X and Y.
        EXPECT_FLOAT_EQ(camera.X, c.Moves ? c.X : 100) << c.X << ", " << c.Y;
        EXPECT_FLOAT_EQ(camera.Y, c.Moves ? c.Y : 100) << c.X << ", " << c.Y;
        EXPECT_FLOAT_EQ(camera.Z, 60) << "the height stays";
    }
}

} // namespace
