/*
 * Free functions over TVector3D and TMatrix3D: arithmetic, cross product, normalisation, matrix
 * access by flat index, in-place transformation of a vector, rotation matrices about an axis, and
 * rounding to an integer with saturation. None of them keep state; results are returned or written
 * into the caller's value.
 */
#include "engine/core/kvvector3d.h"

#include <cmath>

TVector3D Vec3Make(float x, float y, float z) {
    return {x, y, z};
}

TVector3D Vec3Assign(TVector3D& v, float x, float y, float z) {
    v = {x, y, z};
    return v;
}

void Vec3Zero(TVector3D& v) {
    v = {0.0f, 0.0f, 0.0f};
}

TVector3D Vec3Add(const TVector3D& a, const TVector3D& b) {
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

TVector3D Vec3Sub(const TVector3D& a, const TVector3D& b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

TVector3D Vec3Scale(const TVector3D& v, float s) {
    return {v.X * s, v.Y * s, v.Z * s};
}

void Vec3ScaleBy(TVector3D& v, float s) {
    v.X *= s;
    v.Y *= s;
    v.Z *= s;
}

TVector3D Vec3Cross(const TVector3D& a, const TVector3D& b) {
    const TVector3D result{a.Y * b.Z - b.Y * a.Z, a.Z * b.X - b.Z * a.X, a.X * b.Y - b.X * a.Y};
    return result;
}

float Vec3Length(const TVector3D& v) {
    return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
}

void Vec3Normalize(TVector3D& v) {
    const float length = Vec3Length(v);
    if (length == 0.0f) {
        Vec3Zero(v);
        return;
    }
    v.X /= length;
    v.Y /= length;
    v.Z /= length;
}

float Mat3Get(const TMatrix3D& m, int k) {
    // k runs from 0 to 8 in row-major order: k = 3 * row + column.
    return m.M[k];
}

void Mat3Put(TMatrix3D& m, int k, float value) {
    m.M[k] = value;
}

void Vec3Transform(TVector3D& v, const TMatrix3D& m) {
    // old keeps the input so that each row reads the original components.
    const TVector3D old = v;
    v.X = m.M[0] * old.X + m.M[1] * old.Y + m.M[2] * old.Z;
    v.Y = m.M[3] * old.X + m.M[4] * old.Y + m.M[5] * old.Z;
    v.Z = m.M[6] * old.X + m.M[7] * old.Y + m.M[8] * old.Z;
}

void Mat3AxisRotation(TMatrix3D& m, const TVector3D& axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.X, y = axis.Y, z = axis.Z;
    // Rodrigues' rotation: axis (0,0,1) with angle pi/2 gives c=0, s=1, t=1, so M[1]=-1, M[3]=1,
    // M[8]=1, and (1,0,0) turns to (0,1,0). Only a unit axis gives a pure rotation.
    m.M[0] = c + t * x * x;
    m.M[1] = t * x * y - s * z;
    m.M[2] = t * x * z + s * y;
    m.M[3] = t * x * y + s * z;
    m.M[4] = c + t * y * y;
    m.M[5] = t * y * z - s * x;
    m.M[6] = t * x * z - s * y;
    m.M[7] = t * y * z + s * x;
    m.M[8] = c + t * z * z;
}

int32_t RoundHalfEven(float x) {
    // std::nearbyint honours the current rounding mode, which is
    // round-to-nearest-even unless someone changed it; rint-based code is the
    // floating-point unit's default behaviour.
    const float r = std::nearbyint(x);
    if (!(r == r)) return 0;
    // The range checks follow rounding, so -2.5 gives -2, and anything from 2^31 up saturates to
    // INT32_MAX.
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(r);
}
