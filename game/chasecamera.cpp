/*
 * Aims a chase camera each frame from the car's state and the terrain. Follow keeps a smoothed
 * heading between calls and takes the car's angle outright on the first call after Restart. Eye
 * and target heights come from the ground, with a fallback off the terrain.
 */
#include "game/chasecamera.h"

#include "engine/core/kvvector3d.h"
#include "engine/world/e_physics.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// a - b folded into -pi..pi.
float AngleBetween(float a, float b) {
    // Folding takes the short way round: a = 3.1 and b = -3.1 give about -0.08, not 6.2. A
    // non-finite difference becomes 0, so Heading stays a number.
    float d = std::remainder(a - b, 2 * Pi);
    if (!std::isfinite(d)) d = 0;
    return d;
}

// The ground height at (x, y), or fallback off the terrain.
float GroundAt(const TTerrain& terrain, float x, float y, float fallback) {
    TVector3D normal;
    float height = fallback;
    return terrain.HeightAt(normal, height, x, y) && std::isfinite(height) ? height : fallback;
}

} // namespace

void TChaseCamera::Follow(TCamera& camera, const TBodyState& car, const TTerrain& terrain, float deltaTime) {
    const float angle = std::isfinite(car.Angle) ? car.Angle : Heading;
    if (!Placed) {
        Heading = angle;
        Placed = true;
    } else {
        // At 30 frames a second, share = 1 - exp(-4/30), about 0.125 of the gap per frame; a
        // negative deltaTime gives 0 and moves nothing.
        const float share = 1 - std::exp(-TurnRate * std::max(deltaTime, 0.0f));
        Heading += AngleBetween(angle, Heading) * share;
        Heading = std::remainder(Heading, 2 * Pi);
    }
    const float forwardX = std::cos(Heading), forwardY = std::sin(Heading);
    const float x = car.Position.X, y = car.Position.Y;
    const float ground = GroundAt(terrain, x, y, 0);

    const float behind = camera.Offset.Y, height = camera.Offset.Z;
    const float eyeX = x - forwardX * behind, eyeY = y - forwardY * behind;
    const float eyeGround = GroundAt(terrain, eyeX, eyeY, ground);
    // The eye takes the trail height above the car's ground or Clearance above the ground beneath
    // the eye, whichever is higher, so a rise behind the car lifts it.
    camera.Eye = Vec3Make(eyeX, eyeY, std::max(ground + height, eyeGround + Clearance));

    const float aheadX = x + forwardX * LookAhead, aheadY = y + forwardY * LookAhead;
    camera.LookAt = Vec3Make(aheadX, aheadY, GroundAt(terrain, aheadX, aheadY, ground) + 1.0f);
    camera.Up = Vec3Make(0, 0, 1);
}
