/*
 * Free functions over the value types TVector2D and TMatrix2D: arithmetic, length and
 * normalisation, rotation by angle or by matrix, and truncation to integers with saturation. None
 * of them keep state. The ones taking a non-const reference write their result into it; the rest
 * return a new value.
 */
#include "engine/core/kvvector2d.h"

#include <cmath>

TVector2D Vec2Make(float x, float y) {
    return {x, y};
}

void Vec2Zero(TVector2D& v) {
    v = {0.0f, 0.0f};
}

TVector2D Vec2Add(const TVector2D& a, const TVector2D& b) {
    return {a.X + b.X, a.Y + b.Y};
}

TVector2D Vec2Sub(const TVector2D& a, const TVector2D& b) {
    return {a.X - b.X, a.Y - b.Y};
}

void Vec2AddTo(TVector2D& a, const TVector2D& b) {
    a.X += b.X;
    a.Y += b.Y;
}

void Vec2SubFrom(TVector2D& a, const TVector2D& b) {
    a.X -= b.X;
    a.Y -= b.Y;
}

TVector2D Vec2Scale(const TVector2D& v, float s) {
    return {v.X * s, v.Y * s};
}

float Vec2Dot(const TVector2D& a, const TVector2D& b) {
    return a.X * b.X + a.Y * b.Y;
}

float Vec2Cross(const TVector2D& a, const TVector2D& b) {
    // The z part of the 3D cross product: (1,0) x (0,1) gives 1, positive when b lies
    // counter-clockwise from a.
    return a.X * b.Y - a.Y * b.X;
}

float Vec2Length(const TVector2D& v) {
    return std::sqrt(v.X * v.X + v.Y * v.Y);
}

float Vec2LengthSq(const TVector2D& v) {
    return v.X * v.X + v.Y * v.Y;
}

TVector2D Vec2Normalize(const TVector2D& v) {
    const float length = Vec2Length(v);
    if (length == 0.0f) return {0.0f, 0.0f};
    return {v.X / length, v.Y / length};
}

TVector2D Vec2Perp(const TVector2D& v) {
    return {-v.Y, v.X};
}

TVector2D Vec2UnitNormal(const TVector2D& v) {
    return Vec2Normalize(Vec2Perp(v));
}

void Vec2Rotate(TVector2D& v, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // old is copied so that the new Y uses X as it was before the rotation.
    const TVector2D old = v;
    v.X = c * old.X - s * old.Y;
    v.Y = s * old.X + c * old.Y;
}

void Vec2FromPolar(TVector2D& v, float angle, float length) {
    v.X = length * std::cos(angle);
    v.Y = length * std::sin(angle);
}

void Mat2Rotation(TMatrix2D& m, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m.M[0] = c;
    m.M[1] = -s;
    m.M[2] = s;
    m.M[3] = c;
}

TVector2D Vec2Transform(const TVector2D& v, const TMatrix2D& m) {
    return {m.M[0] * v.X + m.M[1] * v.Y, m.M[2] * v.X + m.M[3] * v.Y};
}

float PointLineDistance(const TVector2D& p, const TVector2D& a, const TVector2D& b) {
    // For a=(0,0), b=(1,0), p=(0,2), (0,2) x (1,0) gives -2, on the side of Vec2Perp's (0,1).
    return Vec2Cross(Vec2Sub(p, a), Vec2Normalize(Vec2Sub(b, a)));
}

int32_t TruncToInt32(float x) {
    // Only not-a-number compares unequal to itself.
    if (!(x == x)) return 0;
    // 2^31 is exact as a float. -3.7 becomes -3 and 1e10 becomes INT32_MAX.
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

int32_t Vec2TruncX(const TVector2D& v) {
    return TruncToInt32(v.X);
}

int32_t Vec2TruncY(const TVector2D& v) {
    return TruncToInt32(v.Y);
}
