// platform/gfx d3dx: the matrix, vector and colour helpers the engine builds
// its transforms and colours with.
//
// Row-vector convention (v' = v * M), left-handed, projections map depth to
// 0..1. The formulas are the documented ones of the library the engine was
// designed against, so results match it to float rounding.
#pragma once

#include "platform/gfx/types.h"

namespace gfx {

Matrix MatrixIdentity();
// fovY in radians; aspect is width / height.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix MatrixTranslation(float x, float y, float z);
// Roll about z, then pitch about x, then yaw about y.
Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);
// a * b: a applies first.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);

// World -> screen: x, y in viewport pixels, z the depth in MinZ..MaxZ.
Vector3 Vec3Project(const Vector3& v, const Viewport& viewport, const Matrix& projection, const Matrix& view,
                    const Matrix& world);
// v * m with w = 1, divided by the resulting w.
Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m);

// 0xAARRGGBB -> four floats of 0..1.
ColorValue ColorFromArgb(uint32_t argb);
// Each channel clamped to 0..1 and truncated: 0.5 gives 127.
uint32_t ColorToArgb(const ColorValue& c);
ColorValue ColorLerp(const ColorValue& c1, const ColorValue& c2, float s);

} // namespace gfx
