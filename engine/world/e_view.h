// e_view: the camera, and the two transforms every screen-space drawing uses.
//
// Transforms are left-handed; the ground is the x-y plane and z is height. The
// views use the up vector (0, -1, 0), so for a camera looking down world +x
// points right and world +y points down the screen. Overlay units (after
// SetOverlayView) make the viewport the unit square: (0, 0) top left, (1, 1)
// bottom right, whatever its aspect. The camera fetches the device each time it
// sets a transform and keeps none.
//
// TViewFrustum is the volume a view and projection show (Direct3D's clip volume:
// -w <= x, y <= w and 0 <= z <= w): drawing code culls with it what cannot
// reach a pixel. Its tests are conservative: something touching the volume, or
// within rounding of it, is always reported visible.
#pragma once

#include "engine/core/kvvector3d.h"
#include "platform/gfx/types.h"

class TBody;

class TViewFrustum {
public:
    // The volume of world space that view * projection maps into the clip volume.
    TViewFrustum(const gfx::Matrix& view, const gfx::Matrix& projection);
    // The view and projection now on the device (an empty volume, showing
    // everything, without a device).
    static TViewFrustum OfDevice();

    // False only when the axis-aligned box lies wholly outside the volume.
    bool BoxVisible(const TVector3D& min, const TVector3D& max) const;
    // False only when the sphere lies wholly outside the volume.
    bool SphereVisible(const TVector3D& centre, float radius) const;

private:
    TViewFrustum() = default;
    // a x + b y + c z + d >= 0 inside; each plane scaled to a unit normal.
    float Planes[6][4] = {};
    bool Everything = true;
};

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
    // Look-at from Eye to LookAt with Up, as the view.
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
    // The view's up vector: (0, -1, 0) for the views that look down on the
    // ground; a view along the ground (the chase camera) uses (0, 0, 1).
    TVector3D Up{0, -1, 0};
};
