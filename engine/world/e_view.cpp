/*
 * Sets the device's world, view and projection transforms, and builds a frustum from a view and
 * projection for culling. The frustum constructor multiplies view by projection, pulls six planes
 * from the product's columns and scales each to a unit normal. BoxVisible and SphereVisible then
 * test a box's furthest corner, or a sphere's centre, against every plane with a small margin. A
 * camera writes its view or projection into Matrix and hands it to the device on each call. Follow
 * only moves Eye and LookAt, so SetView must run after it before the device sees the change.
 */
#include "engine/world/e_view.h"

#include "engine/core/e_video.h"
#include "engine/world/e_physics.h"
#include "platform/gfx/d3dx.h"

#include <cmath>
#include <numbers>

namespace {

gfx::Vector3 ToD3D(const TVector3D& v) {
    return {v.X, v.Y, v.Z};
}

} // namespace

void ResetWorld() {
    if (const gfx::DevicePtr device = GetDevice())
        device->SetTransform(gfx::TransformType::World, gfx::MatrixIdentity());
}

void SetOverlayView() {
    const float f = std::numbers::pi_v<float> / 4.0f;
    // With f = pi/4 the eye stands 0.5 / tan(pi/8), about 1.207, above (0.5, 0.5). At that
    // distance half the view height on z = 0 is exactly 0.5, so the unit square fills it; the up
    // vector (0, -1, 0) makes y grow down the screen.
    const gfx::Matrix view =
        gfx::MatrixLookAtLH({0.5f, 0.5f, 0.5f / std::tan(f / 2.0f)}, {0.5f, 0.5f, 0.0f}, {0.0f, -1.0f, 0.0f});
    if (const gfx::DevicePtr device = GetDevice()) device->SetTransform(gfx::TransformType::View, view);
    // Aspect 1 maps the square onto the viewport whatever its shape; near 0.5 lies in front of the
    // plane at 1.207.
    const gfx::Matrix projection = gfx::MatrixPerspectiveFovLH(f, 1.0f, 0.5f, 1000.0f);
    if (const gfx::DevicePtr device = GetDevice())
        device->SetTransform(gfx::TransformType::Projection, projection);
}

TViewFrustum::TViewFrustum(const gfx::Matrix& view, const gfx::Matrix& projection) {
    const gfx::Matrix m = gfx::MatrixMultiply(view, projection);
    // Row vectors: clip = (x, y, z, 1) * m, so clip coordinate k is column k.
    const auto column = [&](int k, float out[4]) {
        for (int r = 0; r < 4; ++r) out[r] = m.m[r][k];
    };
    float x[4], y[4], z[4], w[4];
    column(0, x);
    column(1, y);
    column(2, z);
    column(3, w);
    // Each plane dotted with (x, y, z, 1) gives a clip expression such as w + x, which is >= 0
    // inside.
    for (int r = 0; r < 4; ++r) {
        Planes[0][r] = w[r] + x[r]; // left
        Planes[1][r] = w[r] - x[r]; // right
        Planes[2][r] = w[r] + y[r]; // bottom
        Planes[3][r] = w[r] - y[r]; // top
        Planes[4][r] = z[r];        // near
        Planes[5][r] = w[r] - z[r]; // far
    }
    Everything = false;
    for (auto& plane : Planes) {
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // !(length > 0) also catches NaN.
        if (!(length > 0) || !std::isfinite(length) || !std::isfinite(plane[3])) {
            // A degenerate matrix: cull nothing rather than guess.
            Everything = true;
            return;
        }
        // After scaling, a plane's value is a signed distance, which SphereVisible compares with a
        // radius.
        for (float& c : plane) c /= length;
    }
}

TViewFrustum TViewFrustum::OfDevice() {
    const gfx::DevicePtr device = GetDevice();
    // The default constructor leaves Everything true.
    if (!device) return TViewFrustum();
    gfx::Matrix view, projection;
    device->GetTransform(gfx::TransformType::View, view);
    device->GetTransform(gfx::TransformType::Projection, projection);
    return TViewFrustum(view, projection);
}

namespace {

// How far outside a plane something must lie to be culled: well above the
// rounding of the plane test and of the device's own clipping.
float CullMargin(const float plane[4]) {
    // A far plane with d = 1000 gets a margin of 0.001 + 0.01 = 0.011.
    return 1e-3f + std::fabs(plane[3]) * 1e-5f;
}

} // namespace

bool TViewFrustum::BoxVisible(const TVector3D& min, const TVector3D& max) const {
    if (Everything) return true;
    for (const auto& p : Planes) {
        // The corner furthest along the plane's normal.
        const float x = p[0] >= 0 ? max.X : min.X, y = p[1] >= 0 ? max.Y : min.Y,
                    z = p[2] >= 0 ? max.Z : min.Z;
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < -CullMargin(p)) return false;
    }
    return true;
}

bool TViewFrustum::SphereVisible(const TVector3D& centre, float radius) const {
    if (Everything) return true;
    for (const auto& p : Planes)
        if (p[0] * centre.X + p[1] * centre.Y + p[2] * centre.Z + p[3] < -radius - CullMargin(p))
            return false;
    return true;
}

TCamera::TCamera() = default;

void TCamera::SetProjection() {
    Matrix = gfx::MatrixPerspectiveFovLH(Fov, Aspect, 0.5f, 1000.0f);
    if (const gfx::DevicePtr device = GetDevice())
        device->SetTransform(gfx::TransformType::Projection, Matrix);
}

void TCamera::SetView() {
    Matrix = gfx::MatrixLookAtLH(ToD3D(Eye), ToD3D(LookAt), ToD3D(Up));
    if (const gfx::DevicePtr device = GetDevice()) device->SetTransform(gfx::TransformType::View, Matrix);
}

// A target at (200, 100) gives LookAt (135, 100, 0) and Eye (135, 100 + Offset.Y, Offset.Z);
// Offset.X is never used.
void TCamera::Follow(float) {
    if (!Target) return;
    LookAt = Vec3Make(Target->State.Position.X, Target->State.Position.Y, 0);
    if (!(LookAt.X >= 60))
        LookAt.X = 60;
    else if (LookAt.X > 135)
        LookAt.X = 135;
    if (!(LookAt.Y >= 50))
        LookAt.Y = 50;
    else if (LookAt.Y > 160)
        LookAt.Y = 160;
    Eye = Vec3Make(LookAt.X, LookAt.Y + Offset.Y, LookAt.Z + Offset.Z);
}
