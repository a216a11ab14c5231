// Particles on the OpenGL device: each triangle shows its pool's whole texture,
// with the texture's edge texels filling the rest of the triangle.
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_particles.h"
#include "tests/render/engine_gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace render_test {
namespace {

constexpr float Pi = 3.14159265f;
constexpr uint32_t Left = 0xFFE02020;  // the texture's left column
constexpr uint32_t Right = 0xFF20E020; // its right column
constexpr uint32_t Background = 0xFF000000;

class ParticlesRenderTest : public EngineGlTest {};

TEST_F(ParticlesRenderTest, EachTriangleShowsTheWholeTextureClampedAtItsEdges) {
    // Snow-like: opaque white at birth, a texture of two columns.
    TParticleSystem snow;
    TParticlePool& pool = *snow.Pools.Add();
    pool.Texture = MakeTexture(2, 2, [](uint32_t x, uint32_t) { return x == 0 ? Left : Right; });
    pool.SetCapacity(3);
    pool.StartColor = gfx::ColorFromArgb(0xFFFFFFFF);
    pool.EndColor = gfx::ColorFromArgb(0x00FFFFFF);
    const float angles[] = {0, 1.0f};
    for (int i = 0; i < 2; ++i) {
        TParticle& p = pool.Particles[static_cast<size_t>(i)];
        p.Lifetime = 5;
        p.Position = {i == 0 ? -13.3f : 13.3f, 0, 0};
        p.Size = 10;
        p.Angle = angles[i];
    }
    pool.Particles[2].Age = 1; // dead

    // Looking down from 20 units: 2.4 pixels per unit, +x right, +y down.
    const gfx::Matrix view = gfx::MatrixLookAtLH({0, 0, 20}, {0, 0, 0}, {0, -1, 0});
    const gfx::Matrix projection =
        gfx::MatrixPerspectiveFovLH(Pi / 2, float(Width) / float(Height), 0.5f, 100.0f);
    ClearTo(Background);
    Device->BeginScene();
    Device->SetTransform(gfx::TransformType::View, view);
    Device->SetTransform(gfx::TransformType::Projection, projection);
    snow.Render(*Device);
    Device->EndScene();
    const Picture picture = Read();

    // Where a texture coordinate lands in each triangle: the triangle's corners
    // as drawn, projected, weighted by the coordinate's place in the texture
    // triangle (0.5, 2.1), (-1, -0.4), (2, -0.4).
    uint8_t* data = nullptr;
    ASSERT_EQ(pool.VertexBuffer->Lock(0, 0, data, gfx::LOCK_READONLY), gfx::Ok);
    TEngineVertex corners[2][3];
    std::memcpy(corners, data, sizeof corners);
    pool.VertexBuffer->Unlock();
    gfx::Viewport viewport;
    Device->GetViewport(viewport);
    const auto at = [&](int t, float u, float v) {
        // Barycentric weights of (u, v) in the texture triangle.
        const float w1 = ((2.0f - u) * 2.5f - (v + 0.4f) * 1.5f) / 7.5f;
        const float w2 = ((u + 1.0f) * 2.5f - (v + 0.4f) * 1.5f) / 7.5f;
        const float w0 = 1 - w1 - w2;
        gfx::Vector3 p{0, 0, 0};
        const float w[3] = {w0, w1, w2};
        for (int k = 0; k < 3; ++k) {
            const gfx::Vector3 s = gfx::Vec3Project({corners[t][k].X, corners[t][k].Y, corners[t][k].Z},
                                                    viewport, projection, view, gfx::MatrixIdentity());
            p.x += w[k] * s.x;
            p.y += w[k] * s.y;
        }
        const auto pixel = [](float c, uint32_t size) {
            return static_cast<uint32_t>(std::clamp(c, 0.0f, static_cast<float>(size - 1)));
        };
        return picture.At(pixel(p.x, Width), pixel(p.y, Height));
    };

    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        // The texture itself, in the middle of the triangle.
        EXPECT_TRUE(PixelNear(at(t, 0.25f, 0.5f), Left, 3));
        EXPECT_TRUE(PixelNear(at(t, 0.75f, 0.5f), Right, 3));
        // The edge texels, out to the triangle's sides.
        EXPECT_TRUE(PixelNear(at(t, -0.4f, 0.0f), Left, 3));
        EXPECT_TRUE(PixelNear(at(t, 1.4f, 0.0f), Right, 3));
        EXPECT_TRUE(PixelNear(at(t, 0.26f, 1.2f), Left, 3));
        // Beyond the triangle's corners: nothing.
        EXPECT_TRUE(PixelNear(at(t, 0.5f, 2.6f), Background, 3));
        EXPECT_TRUE(PixelNear(at(t, -1.6f, -0.7f), Background, 3));
    }
    // Two triangles of the same size and nothing else.
    const int drawn = int(Width * Height) - picture.Count(Background, 3);
    const float side = 10 * std::sqrt(3.0f) * 2.4f;
    const float area = side * side * std::sqrt(3.0f) / 4;
    EXPECT_NEAR(drawn, 2 * area, 0.1 * 2 * area);
}

TEST_F(ParticlesRenderTest, ColourFadesWithAgeOverTheBackground) {
    // Smoke-like: the vertex colour modulates the texture, the vertex alpha
    // blends it over what is there.
    TParticleSystem smoke;
    TParticlePool& pool = *smoke.Pools.Add();
    pool.SetCapacity(1);
    pool.StartColor = gfx::ColorFromArgb(0xFFFFFFFF);
    pool.EndColor = gfx::ColorFromArgb(0x00000000);
    TParticle& p = pool.Particles[0];
    p.Lifetime = 4;
    p.Size = 30;
    const gfx::Matrix view = gfx::MatrixLookAtLH({0, 0, 20}, {0, 0, 0}, {0, -1, 0});
    const gfx::Matrix projection =
        gfx::MatrixPerspectiveFovLH(Pi / 2, float(Width) / float(Height), 0.5f, 100.0f);
    const auto centre = [&](float age, uint32_t background) {
        p.Age = age;
        ClearTo(background);
        Device->BeginScene();
        Device->SetTransform(gfx::TransformType::View, view);
        Device->SetTransform(gfx::TransformType::Projection, projection);
        smoke.Render(*Device);
        Device->EndScene();
        return Read().At(Width / 2, Height / 2);
    };
    EXPECT_TRUE(PixelNear(centre(0, 0xFF000000), 0xFFFFFFFF, 2));
    // Half-way: colour 0.5 (127) at alpha 0.5 over black.
    EXPECT_TRUE(PixelNear(centre(2, 0xFF000000), 0xFF3F3F3F, 3));
    // At its lifetime: colour 0, alpha 0: the background shows unchanged.
    EXPECT_TRUE(PixelNear(centre(4, 0xFF4080C0), 0xFF4080C0, 2));
    // Past it: not drawn.
    EXPECT_TRUE(PixelNear(centre(4.5f, 0xFF000000), 0xFF000000, 0));
}

// A texture whose rim is black shows nothing outside its square (black adds
// nothing in this blend), so the pool draws the squares alone: the picture is
// the one the whole triangles give, pixel for pixel.
TEST_F(ParticlesRenderTest, TextureSquaresShowTheSamePixelsAsTheWholeTriangles) {
    TParticleSystem snow;
    TParticlePool& pool = *snow.Pools.Add();
    // A glow with a black rim, as the game's flakes and puffs are made.
    pool.Texture = MakeTexture(16, 16, [](uint32_t x, uint32_t y) -> uint32_t {
        if (x == 0 || y == 0 || x == 15 || y == 15) return 0xFF000000;
        return 0xFF000000 | (x * 16) << 16 | (y * 16) << 8 | 0xA0;
    });
    pool.SetCapacity(4);
    pool.StartColor = gfx::ColorFromArgb(0xFFFFFFFF);
    pool.EndColor = gfx::ColorFromArgb(0x40FF8000);
    const float angles[] = {0, 1.0f, -2.2f, 0.4f};
    for (int i = 0; i < 4; ++i) {
        TParticle& p = pool.Particles[static_cast<size_t>(i)];
        p.Lifetime = 4;
        p.Age = float(i);
        p.Position = {-18.0f + 12.0f * float(i), 3.0f * float(i % 2), float(i)};
        p.Size = 14 + float(i);
        p.Angle = angles[i];
    }
    const gfx::Matrix view = gfx::MatrixLookAtLH({2, -6, 25}, {0, 0, 0}, {0, -1, 0});
    const gfx::Matrix projection =
        gfx::MatrixPerspectiveFovLH(Pi / 2, float(Width) / float(Height), 0.5f, 100.0f);
    const auto frame = [&](const std::function<void()>& draw) {
        ClearTo(0xFF305070);
        Device->BeginScene();
        Device->SetTransform(gfx::TransformType::View, view);
        Device->SetTransform(gfx::TransformType::Projection, projection);
        draw();
        Device->EndScene();
        return Read();
    };
    const Picture squares = frame([&] { snow.Render(*Device); });
    // The same particles as whole triangles from memory, with the states the
    // pool set.
    const Picture triangles = frame([&] {
        snow.Render(*Device);
        ClearTo(0xFF305070);
        const TVector3D right{view.m[0][0], view.m[1][0], view.m[2][0]};
        const TVector3D direction{view.m[0][2], view.m[1][2], view.m[2][2]};
        Device->SetStreamSource(0, nullptr, 0);
        for (const TParticle& p : pool.Particles) {
            TEngineVertex tri[3];
            BillboardTriangle(tri, right, direction, p.Position.X, p.Position.Y, p.Position.Z, p.Angle,
                              p.Size);
            const uint32_t color =
                gfx::ColorToArgb(gfx::ColorLerp(pool.StartColor, pool.EndColor, p.Age / p.Lifetime));
            for (TEngineVertex& v : tri) v.Color = color;
            Device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 1, tri, sizeof(TEngineVertex));
        }
    });
    ASSERT_EQ(squares.Pixels.size(), triangles.Pixels.size());
    int differ = 0;
    for (size_t i = 0; i < squares.Pixels.size(); ++i)
        differ += Near(squares.Pixels[i], triangles.Pixels[i], 1) ? 0 : 1;
    EXPECT_EQ(differ, 0);
    EXPECT_GT(int(Width * Height) - squares.Count(0xFF305070, 2), 500); // the particles do show
}

} // namespace
} // namespace render_test
