// KVVector3D: three-component vectors and 3x3 matrices for rendering, the
// terrain, the camera and the particles.
//
// World x and y span the ground, z is height (up); angles are radians. Matrices
// are row-major (element k is row k div 3, column k mod 3) and act on column
// vectors. TVector3D has the layout of three packed 32-bit floats, the same as
// the graphics layer's gfx::Vector3, so the two convert freely.
#pragma once

#include <cstdint>

struct TVector3D {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};
static_assert(sizeof(TVector3D) == 12);

struct TMatrix3D {
    float M[9] = {};
};

TVector3D Vec3Make(float x, float y, float z);
// Stores (x, y, z) in v and returns the new value.
TVector3D Vec3Assign(TVector3D& v, float x, float y, float z);
void Vec3Zero(TVector3D& v);
TVector3D Vec3Add(const TVector3D& a, const TVector3D& b);
TVector3D Vec3Sub(const TVector3D& a, const TVector3D& b);
TVector3D Vec3Scale(const TVector3D& v, float s);
void Vec3ScaleBy(TVector3D& v, float s);
// Computed into a temporary, so the result may be assigned to an operand.
TVector3D Vec3Cross(const TVector3D& a, const TVector3D& b);
float Vec3Length(const TVector3D& v);
// Zero vector when the length is exactly 0.
void Vec3Normalize(TVector3D& v);
float Mat3Get(const TMatrix3D& m, int k);
void Mat3Put(TMatrix3D& m, int k, float value);
void Vec3Transform(TVector3D& v, const TMatrix3D& m);
// Right-handed rotation about the axis as passed (not normalised).
void Mat3AxisRotation(TMatrix3D& m, const TVector3D& axis, float angle);

// Nearest integer, exact halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int32_t RoundHalfEven(float x);
