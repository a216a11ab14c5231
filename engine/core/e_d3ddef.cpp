/*
 * Builds engine vertices in memory and draws them with no vertex buffer. QuadInit fixes a quad's
 * texture corners, depth and colour, and QuadSetRect places it. QuadSetup must run before
 * QuadDraw, so that stream 0 holds no buffer and the device reads the engine vertex format.
 */
#include "engine/core/e_d3ddef.h"

#include <bit>
#include <cmath>
#include <numbers>

void QuadInit(TEngineQuad& q) {
    static constexpr float Corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        q.V[i].U = Corners[i][0];
        q.V[i].V = Corners[i][1];
        q.V[i].Z = 0;
        q.V[i].Color = 0xFFFFFFFF;
    }
}

void QuadSetColor(TEngineQuad& q, uint32_t color) {
    for (TEngineVertex& v : q.V) v.Color = color;
}

// Each corner offset (±w, ±h) is rotated and then shifted to (x, y). For x 10, y 5, width 4,
// height 2 and angle 0, corner 0 lands at (8, 4) and corner 3 at (12, 6).
void QuadSetRect(TEngineQuad& q, float x, float y, float width, float height, float angle) {
    const float w = width / 2, h = height / 2;
    const float c = std::cos(angle), s = std::sin(angle);
    const float corners[4][2] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
    for (int i = 0; i < 4; ++i) {
        const float u = corners[i][0], v = corners[i][1];
        q.V[i].X = x + c * u - s * v;
        q.V[i].Y = y + s * u + c * v;
    }
}

void QuadSetup(gfx::Device& device) {
    device.SetStreamSource(0, nullptr, 0);
    device.SetVertexShader(EngineVertexFormat);
}

void QuadDraw(const TEngineQuad& q, gfx::Device& device, const gfx::TexturePtr& texture) {
    device.SetTexture(0, texture);
    device.DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, q.V, EngineVertexSize);
}

void BillboardTriangle(TEngineVertex (&tri)[3], const TVector3D& radius, const TVector3D& axis, float x,
                       float y, float z, float angle, float scale) {
    static constexpr float TexCoords[3][2] = {{0.5f, 2.1f}, {-1.0f, -0.4f}, {2.0f, -0.4f}};
    const TVector3D r = Vec3Scale(radius, scale);
    for (int k = 0; k < 3; ++k) {
        TMatrix3D m;
        // Corner k is radius turned a further k thirds of a turn about axis, so the corners lie
        // 120 degrees apart.
        Mat3AxisRotation(m, axis, angle + static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / 3.0f);
        TVector3D p = r;
        Vec3Transform(p, m);
        tri[k].X = x + p.X;
        tri[k].Y = y + p.Y;
        tri[k].Z = z + p.Z;
        tri[k].U = TexCoords[k][0];
        tri[k].V = TexCoords[k][1];
    }
}

// The bit pattern, not the value: 1.0f gives 0x3F800000.
uint32_t FloatToDWord(float f) {
    return std::bit_cast<uint32_t>(f);
}
