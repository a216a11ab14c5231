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
    const gfx::Matrix view =
        gfx::MatrixLookAtLH({0.5f, 0.5f, 0.5f / std::tan(f / 2.0f)}, {0.5f, 0.5f, 0.0f}, {0.0f, -1.0f, 0.0f});
    if (const gfx::DevicePtr device = GetDevice()) device->SetTransform(gfx::TransformType::View, view);
    const gfx::Matrix projection = gfx::MatrixPerspectiveFovLH(f, 1.0f, 0.5f, 1000.0f);
    if (const gfx::DevicePtr device = GetDevice())
        device->SetTransform(gfx::TransformType::Projection, projection);
}

TCamera::TCamera() = default;

void TCamera::SetProjection() {
    Matrix = gfx::MatrixPerspectiveFovLH(Fov, Aspect, 0.5f, 1000.0f);
    if (const gfx::DevicePtr device = GetDevice())
        device->SetTransform(gfx::TransformType::Projection, Matrix);
}

void TCamera::SetView() {
    Matrix = gfx::MatrixLookAtLH(ToD3D(Eye), ToD3D(LookAt), {0.0f, -1.0f, 0.0f});
    if (const gfx::DevicePtr device = GetDevice()) device->SetTransform(gfx::TransformType::View, Matrix);
}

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
