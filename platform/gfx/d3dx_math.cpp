/*
 * Builds the row-vector, left-handed matrices and does the colour conversions declared in d3dx.h.
 * Points are multiplied as v * M, so translation sits in row 3 and MatrixMultiply(a, b) applies a
 * first. The private vector helpers serve MatrixLookAtLH, and Channel serves ColorToArgb.
 * Vec3Project composes world, view and projection through MatrixMultiply, runs the point through
 * Vec3TransformCoord and then maps it to the viewport. No state is kept between calls.
 */
#include "platform/gfx/d3dx.h"

#include <cmath>

namespace gfx {

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero-length vector comes back as zero instead of being divided by zero. MatrixLookAtLH
// therefore gets zero axes when eye equals at, or when up is parallel to the view direction.
Vector3 Normalize(const Vector3& v) {
    const float length = std::sqrt(Dot(v, v));
    if (length == 0.0f) return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

// Channel: above 1 gives 255, and below 0 or NaN gives 0 (c == c is false only for NaN). Anything
// else is scaled and truncated, so 1.0 gives 255.
uint32_t Channel(float c) {
    if (c > 1.0f) return 255;
    if (c < 0.0f || !(c == c)) return 0;
    return static_cast<uint32_t>(c * 255.0f);
}

} // namespace

Matrix MatrixIdentity() {
    // Only the diagonal is written; the other entries are whatever a default-constructed Matrix
    // holds.
    Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// yScale is the cotangent of half the field of view, and xScale divides it by the aspect. m[2][3]
// = 1 copies view z into w, so after the divide near maps to 0 and far to 1. With near 1 and far
// 101: m22 = 1.01 and m32 = -1.01. At z = 1 this gives (1.01 - 1.01) / 1 = 0; at z = 101 it gives
// (102.01 - 1.01) / 101 = 1.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    Matrix m;
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    m.m[2][2] = zFar / (zFar - zNear);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zNear * zFar / (zFar - zNear);
    return m;
}

// z points from eye to target, x is up × z and y is z × x. The axes go into columns, and row 3
// holds the negated dot products that move the eye to the origin. For eye (0,0,-5) looking at the
// origin with up +y, the axes are the unit axes and m[3][2] = 5, so the origin ends at view depth
// 5.
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 zAxis = Normalize(Sub(at, eye));
    const Vector3 xAxis = Normalize(Cross(up, zAxis));
    const Vector3 yAxis = Cross(zAxis, xAxis);
    Matrix m;
    m.m[0][0] = xAxis.x;
    m.m[0][1] = yAxis.x;
    m.m[0][2] = zAxis.x;
    m.m[1][0] = xAxis.y;
    m.m[1][1] = yAxis.y;
    m.m[1][2] = zAxis.y;
    m.m[2][0] = xAxis.z;
    m.m[2][1] = yAxis.z;
    m.m[2][2] = zAxis.z;
    m.m[3][0] = -Dot(xAxis, eye);
    m.m[3][1] = -Dot(yAxis, eye);
    m.m[3][2] = -Dot(zAxis, eye);
    m.m[3][3] = 1.0f;
    return m;
}

Matrix MatrixTranslation(float x, float y, float z) {
    Matrix m = MatrixIdentity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    // Roll (about z), then pitch (about x), then yaw (about y), for row vectors.
    Matrix rz = MatrixIdentity();
    rz.m[0][0] = cr;
    rz.m[0][1] = sr;
    rz.m[1][0] = -sr;
    rz.m[1][1] = cr;
    Matrix rx = MatrixIdentity();
    rx.m[1][1] = cp;
    rx.m[1][2] = sp;
    rx.m[2][1] = -sp;
    rx.m[2][2] = cp;
    Matrix ry = MatrixIdentity();
    ry.m[0][0] = cy;
    ry.m[0][2] = -sy;
    ry.m[2][0] = sy;
    ry.m[2][2] = cy;
    // Row vectors meet rz first, so roll is applied before pitch and yaw. With yaw 90°, (1,0,0)
    // goes to row 0 of ry, which is (0,0,-1).
    return MatrixMultiply(MatrixMultiply(rz, rx), ry);
}

// Each r[i][j] is row i of a dotted with column j of b. The result is built in a local, so a
// caller may pass its destination as a or b.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m) {
    const float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    const float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    const float z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    const float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    // w of exactly 0, such as a point at view depth 0 under a perspective projection, returns the
    // undivided coordinates rather than infinities.
    if (w == 0.0f) return {x, y, z};
    return {x / w, y / w, z / w};
}

// The matrices combine as world, then view, then projection. Clip x from -1 to 1 spans X to X +
// Width, and y is flipped so that +1 lands on row Y at the top. In a 0,0,640,480 viewport, clip
// (0,0) lands on pixel (320,240). Clip z 0..1 maps linearly onto MinZ..MaxZ.
Vector3 Vec3Project(const Vector3& v, const Viewport& viewport, const Matrix& projection, const Matrix& view,
                    const Matrix& world) {
    const Matrix wvp = MatrixMultiply(MatrixMultiply(world, view), projection);
    const Vector3 clip = Vec3TransformCoord(v, wvp);
    Vector3 out;
    out.x = static_cast<float>(viewport.X) + (1.0f + clip.x) * static_cast<float>(viewport.Width) / 2.0f;
    out.y = static_cast<float>(viewport.Y) + (1.0f - clip.y) * static_cast<float>(viewport.Height) / 2.0f;
    out.z = viewport.MinZ + clip.z * (viewport.MaxZ - viewport.MinZ);
    return out;
}

// Blue is the low byte and alpha the top byte: 0x80FF0000 gives r 1, g 0, b 0 and a 128/255, about
// 0.502.
ColorValue ColorFromArgb(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

uint32_t ColorToArgb(const ColorValue& c) {
    return (Channel(c.a) << 24) | (Channel(c.r) << 16) | (Channel(c.g) << 8) | Channel(c.b);
}

// s is not clamped: 0 gives c1, 1 gives c2, and values outside 0..1 extrapolate each channel.
ColorValue ColorLerp(const ColorValue& c1, const ColorValue& c2, float s) {
    return {c1.r + s * (c2.r - c1.r), c1.g + s * (c2.g - c1.g), c1.b + s * (c2.b - c1.b),
            c1.a + s * (c2.a - c1.a)};
}

} // namespace gfx
