// Fixed-function lighting and generated texture coordinates on the OpenGL
// device: point and directional lights, colour sources, ambient and emissive
// terms, normal length, specular, camera-space reflection vectors.
#include "tests/render/gl_fixture.h"

#include <cmath>
#include <vector>

namespace render_test {
namespace {

using namespace gfx;

constexpr float Pi = 3.14159265f;
// No vertex colour in this format, so lit quads drawn with it take their diffuse colour from the
// material; NormalVertex must keep the same field order.
constexpr uint32_t NormalFvf = FVF_XYZ | FVF_NORMAL | FVF_TEX1;

struct NormalVertex {
    float X, Y, Z;
    float NX, NY, NZ;
    float U, V;
};

// Each test starts with culling off, a perspective projection, a white diffuse material and a
// black target; Unlit() is not called, so lighting stays as the device sets it unless a test
// changes it.
class GlLightingTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        Device->SetRenderState(RenderState::CullMode, CULL_NONE);
        // At z = 4 the 90 degree field of view and aspect 128/96 show x in [-5.33, 5.33] and y in
        // [-4, 4], so pixel x = 64 + 12 x and pixel y = 48 - 12 y: the quad over [-3, -1] spans
        // pixels 28 to 52, centred on 40.
        Device->SetTransform(TransformType::Projection,
                             MatrixPerspectiveFovLH(Pi / 2, float(Width) / Height, 1.0f, 100.0f));
        Material material;
        material.Diffuse = {1, 1, 1, 1};
        Device->SetMaterial(material);
        ClearTo(0xFF000000);
    }

    // A quad in the plane z = 4 over [x0, x1] x [y0, y1], all normals n.
    void DrawQuad(float x0, float x1, float y0, float y1, Vector3 n, uint32_t diffuse = 0,
                  bool withDiffuse = false) {
        // Only LitVertex carries a colour for the colour-source states to pick up. Culling is off,
        // so the strip's winding does not matter.
        if (withDiffuse) {
            const LitVertex v[4] = {{x0, y0, 4, n.x, n.y, n.z, diffuse, 0, 0},
                                    {x0, y1, 4, n.x, n.y, n.z, diffuse, 0, 0},
                                    {x1, y0, 4, n.x, n.y, n.z, diffuse, 0, 0},
                                    {x1, y1, 4, n.x, n.y, n.z, diffuse, 0, 0}};
            Device->SetVertexShader(LitFvf);
            Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(LitVertex));
        } else {
            const NormalVertex v[4] = {{x0, y0, 4, n.x, n.y, n.z, 0, 0},
                                       {x0, y1, 4, n.x, n.y, n.z, 0, 0},
                                       {x1, y0, 4, n.x, n.y, n.z, 0, 0},
                                       {x1, y1, 4, n.x, n.y, n.z, 0, 0}};
            Device->SetVertexShader(NormalFvf);
            Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(NormalVertex));
        }
    }

    // Light travels along +z, away from the eye, so a normal (0, 0, -1) gives N.L = 1 and the full
    // material colour. A failing ASSERT here returns from this helper only; the calling test
    // carries on.
    void HeadOnLight() {
        Light light;
        light.Type = LightType::Directional;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, 0, 1};
        ASSERT_EQ(Device->SetLight(0, light), Ok);
        ASSERT_EQ(Device->LightEnable(0, true), Ok);
    }
};

TEST_F(GlLightingTest, PointLightBrightensWhatFacesItWithinItsRange) {
    Light light;
    light.Type = LightType::Point;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {0, 0, 0};
    light.Range = 100;
    light.Attenuation0 = 1;
    Device->SetLight(0, light);
    Device->LightEnable(0, true);
    DrawQuad(-3, -1, -1, 1, {0, 0, -1}); // faces the light at the eye
    DrawQuad(1, 3, -1, 1, {0, 0, 1});    // faces away
    Picture picture = Read();
    const uint32_t facing = picture.At(40, 48), away = picture.At(88, 48);
    // N.L at the vertices lies between 0.78 and 0.95.
    EXPECT_GT(Red(facing), 190);
    // The corner (-3, -1, 4) is 5.10 from the light, N.L = 4 / 5.10 = 0.78; the corner (-1, 1, 4)
    // is 4.24 away, N.L = 0.94.
    EXPECT_LT(Red(facing), 245);
    EXPECT_EQ(Green(facing), Red(facing));
    EXPECT_LT(Red(away), 3);

    // Attenuation dims it; out of range it goes dark.
    light.Attenuation1 = 0.5f;
    // 1 / (1 + 0.5 d) over distances 4.24 to 5.10 gives 0.32 to 0.28, inside a half and a fifth of
    // the unattenuated value.
    Device->SetLight(0, light);
    ClearTo(0xFF000000);
    DrawQuad(-3, -1, -1, 1, {0, 0, -1});
    const int attenuated = Red(Read().At(40, 48));
    EXPECT_LT(attenuated, Red(facing) / 2);
    EXPECT_GT(attenuated, Red(facing) / 5);
    // Every vertex is at least 4.24 from the light, so a range of 3 leaves all of them unlit.
    light.Range = 3;
    Device->SetLight(0, light);
    ClearTo(0xFF000000);
    DrawQuad(-3, -1, -1, 1, {0, 0, -1});
    EXPECT_LT(Red(Read().At(40, 48)), 3);
}

struct SourceCase {
    const char* Name;
    bool VertexHasDiffuse;
    uint32_t ColorVertex;
    uint32_t DiffuseSource;
    uint32_t Expected;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.Name;
}

class GlColorSourceTest : public GlLightingTest, public ::testing::WithParamInterface<SourceCase> {};

// Green material, red vertices: red shows only when the vertices have a colour, ColorVertex is on
// and the source is the first vertex colour.
TEST_P(GlColorSourceTest, VertexDiffuseReplacesTheMaterialWhenItIsTheSource) {
    const SourceCase c = GetParam();
    Material material;
    material.Diffuse = {0, 1, 0, 1}; // green
    Device->SetMaterial(material);
    Device->SetRenderState(RenderState::ColorVertex, c.ColorVertex);
    Device->SetRenderState(RenderState::DiffuseMaterialSource, c.DiffuseSource);
    HeadOnLight();
    DrawQuad(-4, 4, -3, 3, {0, 0, -1}, 0xFFFF0000, c.VertexHasDiffuse); // red vertices
    EXPECT_TRUE(PixelNear(Read().At(64, 48), c.Expected)) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Sources, GlColorSourceTest,
                         ::testing::Values(SourceCase{"VertexColour", true, 1, MCS_COLOR1, 0xFFFF0000},
                                           SourceCase{"ColorVertexOff", true, 0, MCS_COLOR1, 0xFF00FF00},
                                           SourceCase{"MaterialSource", true, 1, MCS_MATERIAL, 0xFF00FF00},
                                           SourceCase{"NoVertexColour", false, 1, MCS_COLOR1, 0xFF00FF00}),
                         [](const ::testing::TestParamInfo<SourceCase>& test) {
                             return std::string(test.param.Name);
                         });

// No light is enabled, so both quads, one with normals and one without, get only the ambient and
// emissive terms.
TEST_F(GlLightingTest, AmbientAndEmissiveLightEvenWithoutNormalsOrLights) {
    Material material;
    material.Ambient = {1.0f, 0.5f, 0.0f, 1.0f};
    material.Emissive = {0.0f, 0.0f, 0.25f, 0.0f};
    Device->SetMaterial(material);
    // Ambient 0x40 is 64/255: red 1.0 x 64 = 0x40, green 0.5 x 64 = 0x20, blue 0 plus emissive
    // 0.25 x 255 = 0x40.
    Device->SetRenderState(RenderState::Ambient, 0xFF404040);
    DrawQuad(-4, 0, -3, 3, {0, 0, 1});
    // No normal in the format: only the emissive and ambient terms.
    const ColorVertex v[4] = {{0, -3, 4, 0xFFFFFFFF, 0, 0},
                              {0, 3, 4, 0xFFFFFFFF, 0, 0},
                              {4, -3, 4, 0xFFFFFFFF, 0, 0},
                              {4, 3, 4, 0xFFFFFFFF, 0, 0}};
    Device->SetVertexShader(ColorFvf);
    Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(ColorVertex));
    const Picture picture = Read();
    EXPECT_TRUE(PixelNear(picture.At(30, 48), 0xFF402040));
    EXPECT_TRUE(PixelNear(picture.At(100, 48), 0xFF402040));
}

struct NormalCase {
    float Length;
    bool Normalize;
    int Expected;
};

// "Length50Normalized": the normal's length in hundredths, and whether the
// device normalizes it.
std::string NormalName(const NormalCase& c) {
    // Truncating Length * 100 gives 100, 50 or 0; as the test-name generator it must give each
    // case a distinct name.
    return "Length" + std::to_string(static_cast<int>(c.Length * 100)) + (c.Normalize ? "Normalized" : "");
}

void PrintTo(const NormalCase& c, std::ostream* os) {
    *os << NormalName(c);
}

class GlNormalTest : public GlLightingTest, public ::testing::WithParamInterface<NormalCase> {};

// Under the head-on light an unnormalized normal's length scales N.L, so length 0.5 gives 128; a
// zero normal stays black even when normalized.
TEST_P(GlNormalTest, NormalLengthScalesDiffuseUnlessNormalized) {
    const NormalCase c = GetParam();
    Device->SetRenderState(RenderState::NormalizeNormals, c.Normalize);
    HeadOnLight();
    DrawQuad(-4, 4, -3, 3, {0, 0, -c.Length});
    const uint32_t pixel = Read().At(64, 48);
    EXPECT_NEAR(Red(pixel), c.Expected, 2);
    EXPECT_EQ(Red(pixel), Blue(pixel));
}

INSTANTIATE_TEST_SUITE_P(Lengths, GlNormalTest,
                         ::testing::Values(NormalCase{1.0f, false, 255}, NormalCase{0.5f, false, 128},
                                           NormalCase{0.5f, true, 255}, NormalCase{0.0f, false, 0},
                                           NormalCase{0.0f, true, 0}),
                         [](const ::testing::TestParamInfo<NormalCase>& test) {
                             return NormalName(test.param);
                         });

// Diffuse 0.5 gives 128 under the head-on light; specular 0.4 adds 0.4 x 255 = 102 once enabled.
TEST_F(GlLightingTest, SpecularAddsAHighlightOnlyWhenEnabled) {
    Material material;
    material.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Specular = {0.4f, 0.4f, 0.4f, 1.0f};
    material.Power = 20;
    Device->SetMaterial(material);
    Light light;
    light.Type = LightType::Directional;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    Device->SetLight(0, light);
    Device->LightEnable(0, true);
    DrawQuad(-0.5f, 0.5f, -0.5f, 0.5f, {0, 0, -1});
    EXPECT_NEAR(Red(Read().At(64, 48)), 128, 2);
    Device->SetRenderState(RenderState::SpecularEnable, 1);
    DrawQuad(-0.5f, 0.5f, -0.5f, 0.5f, {0, 0, -1});
    // At the middle the half vector is the normal: the full specular adds.
    EXPECT_NEAR(Red(Read().At(64, 48)), 128 + 102, 10);
}

// A grid of small quads in the plane z = 4 facing the eye, so per-vertex
// texture coordinates follow the exact ones closely.
std::vector<NormalVertex> FacingGrid(float halfWidth, float halfHeight, int cells) {
    // Each cell adds two triangles, (0,0) (1,0) (0,1) and (1,0) (1,1) (0,1); their texture
    // coordinates are zero because the test generates its own.
    std::vector<NormalVertex> v;
    const auto at = [&](int i, int j) {
        const float x = -halfWidth + 2 * halfWidth * float(i) / float(cells);
        const float y = -halfHeight + 2 * halfHeight * float(j) / float(cells);
        return NormalVertex{x, y, 4, 0, 0, -1, 0, 0};
    };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}})
                v.push_back(at(i + di, j + dj));
    return v;
}

TEST_F(GlLightingTest, ReflectionCoordinatesFollowTheView) {
    Device->SetRenderState(RenderState::Lighting, 0);
    // Red grows with u and green with v, clamped at the edges.
    Device->SetTexture(0, MakeTexture(64, 64, [](uint32_t x, uint32_t y) {
                           // Texel x has red 4x + 2, so red is about 256 u, and near 2 where u
                           // clamps at 0.
                           return 0xFF000000u | (x * 4 + 2) << 16 | (y * 4 + 2) << 8;
                       }));
    Device->SetTextureStageState(0, TextureStageState::ColorOp, TOP_SELECTARG1);
    Device->SetTextureStageState(0, TextureStageState::AddressU, TADDRESS_CLAMP);
    Device->SetTextureStageState(0, TextureStageState::AddressV, TADDRESS_CLAMP);
    Device->SetTextureStageState(0, TextureStageState::TexCoordIndex, TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // 24 cells over [-12, 12] cover more than the 10.7 by 8 units visible at z = 4, so the grid
    // fills the screen.
    const std::vector<NormalVertex> grid = FacingGrid(12, 12, 24);
    Device->SetVertexShader(NormalFvf);
    const auto draw = [&] {
        ClearTo(0xFF0000FF);
        Device->DrawPrimitiveUP(PrimitiveType::TriangleList, uint32_t(grid.size() / 3), grid.data(),
                                sizeof(NormalVertex));
        return Read();
    };

    // Looking straight at it, the middle reflects straight back: (0, 0).
    Picture picture = draw();
    EXPECT_LT(Red(picture.At(64, 48)), 12);
    EXPECT_LT(Green(picture.At(64, 48)), 12);
    EXPECT_LT(Blue(picture.At(64, 48)), 3);
    // Off to the lower left the eye direction tilts: u = -E.x, v = -E.y.
    {
        // Pixel (32, 72) looks at (-2.67, -2, 4), length 5.21, so red should be about 0.51 x 255 =
        // 131 and green 0.38 x 255 = 98.
        const float px = -0.5f * 4 * float(Width) / Height, py = -0.5f * 4;
        const float length = std::sqrt(px * px + py * py + 16);
        const uint32_t pixel = picture.At(Width / 4, Height * 3 / 4);
        EXPECT_NEAR(Red(pixel), -px / length * 255, 10);
        EXPECT_NEAR(Green(pixel), -py / length * 255, 10);
    }

    // Turning the camera turns the camera-space normal: at the middle
    // R = 2 (E.N) N - E with E = (0, 0, 1) gives u = 2 Nz Nx.
    const Matrix view = MatrixRotationYawPitchRoll(0.3f, 0, 0);
    Device->SetTransform(TransformType::View, view);
    picture = draw();
    // The view's third row carries the normal (0, 0, -1) into camera space. For a yaw-only
    // rotation m[2][0] and m[2][2] are sin 0.3 and cos 0.3, so u = 2 x (-0.955) x (-0.296) = 0.56,
    // about 144 in red.
    const float nx = -view.m[2][0], nz = -view.m[2][2];
    const float u = 2 * nz * nx;
    // Guards that the turn moves u far enough from 0 for the red check to tell it apart from the
    // straight view.
    ASSERT_GT(u, 0.3f);
    EXPECT_NEAR(Red(picture.At(64, 48)), u * 255, 10);
    EXPECT_LT(Green(picture.At(64, 48)), 12);
}

} // namespace
} // namespace render_test
