// KVVector2D: two-component vectors and 2x2 matrices of the ground plane.
//
// Units and conventions: world x and y span the ground, angles are radians and a
// positive angle turns +X toward +Y. Matrices are row-major and act on column
// vectors (row i of M gives component i of M*v). Every component is a 32-bit
// float; results are written to a value the caller owns. Used by the physics,
// the car model, the control layer and the editor's picking.
#pragma once

#include <cstdint>

struct TVector2D {
    float X = 0.0f;
    float Y = 0.0f;
};

// Row-major: M[0] = (row 0, col 0), M[1] = (0, 1), M[2] = (1, 0), M[3] = (1, 1).
struct TMatrix2D {
    float M[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

TVector2D Vec2Make(float x, float y);
void Vec2Zero(TVector2D& v);
TVector2D Vec2Add(const TVector2D& a, const TVector2D& b);
TVector2D Vec2Sub(const TVector2D& a, const TVector2D& b);
void Vec2AddTo(TVector2D& a, const TVector2D& b);
void Vec2SubFrom(TVector2D& a, const TVector2D& b);
TVector2D Vec2Scale(const TVector2D& v, float s);
float Vec2Dot(const TVector2D& a, const TVector2D& b);
float Vec2Cross(const TVector2D& a, const TVector2D& b);
float Vec2Length(const TVector2D& v);
float Vec2LengthSq(const TVector2D& v);
// (0, 0) when the length is exactly 0; no tolerance otherwise.
TVector2D Vec2Normalize(const TVector2D& v);
// v turned by +90 degrees: (-Y, X).
TVector2D Vec2Perp(const TVector2D& v);
TVector2D Vec2UnitNormal(const TVector2D& v);
void Vec2Rotate(TVector2D& v, float angle);
void Vec2FromPolar(TVector2D& v, float angle, float length);
void Mat2Rotation(TMatrix2D& m, float angle);
TVector2D Vec2Transform(const TVector2D& v, const TMatrix2D& m);
// Signed distance of p from the infinite line through a and b: positive on the
// side away from Vec2Perp(b - a), 0 on the line or when a equals b.
float PointLineDistance(const TVector2D& p, const TVector2D& a, const TVector2D& b);
// Truncation toward zero; values beyond the 32-bit range saturate and not-a-number gives 0.
int32_t TruncToInt32(float x);
int32_t Vec2TruncX(const TVector2D& v);
int32_t Vec2TruncY(const TVector2D& v);
