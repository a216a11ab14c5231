// e_view: the camera, and the two transforms every screen-space drawing uses.
//
// Transforms are left-handed; the ground is the x-y plane and z is height. The
// views use the up vector (0, -1, 0), so for a camera looking down world +x
// points right and world +y points down the screen. Overlay units (after
// SetOverlayView) make the viewport the unit square: (0, 0) top left, (1, 1)
// bottom right, whatever its aspect. The camera fetches the device each time it
// sets a transform and keeps none.
#pragma once

#include "engine/core/kvvector3d.h"
#include "platform/gfx/types.h"

class TBody;

// World transform := identity.
void ResetWorld();
// View and projection that map the unit square of the plane z = 0 onto the
// viewport.
void SetOverlayView();

class TCamera {
public:
    TCamera();

    // Perspective of Fov and Aspect, near 0.5 and far 1000, as the projection.
    void SetProjection();
    // Look-at from Eye to LookAt with up (0, -1, 0), as the view.
    void SetView();
    // Looks at Target's position held inside x 60..135 and y 50..160 (a
    // coordinate that is not a number goes to the lower bound) and puts the eye
    // at LookAt + (0, Offset.y, Offset.z). deltaTime is not used. Does nothing
    // without a target.
    void Follow(float deltaTime);

    gfx::Matrix Matrix;            // the view or projection built last
    float Fov = 1.5707964f;        // vertical field of view, radians
    float Aspect = 1.3333334f;     // width / height
    const TBody* Target = nullptr; // not owned
    TVector3D Offset;
    TVector3D Eye;
    TVector3D LookAt;
};
