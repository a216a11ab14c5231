// The loaders on the OpenGL device, as a player sees their output: textures
// from each picture file, a two-material .x model, and text in its rectangle.
#include "tests/render/gl_fixture.h"

#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/mesh.h"
#include "tests/support/test_support.h"

#include <string>
#include <tuple>
#include <vector>

namespace render_test {
namespace {

using namespace gfx;
using testing_support::Fixture;

// Opaque black in ARGB: the clear colour and the colour expected beside the model.
constexpr uint32_t Black = 0xFF000000;

class AssetsRenderTest : public GlDeviceTest {};

// A picture file, its grid of texels, the colours expected at some texels and the tolerance per
// channel.
struct TextureCase {
    const char* File;
    uint32_t Columns, Rows; // of the picture
    // Expected colours at the centres of chosen texels: x, y, colour.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> Texels;
    // 2 for the lossless files; the JPEG gets 24 because its lossy compression shifts colours.
    int Tolerance;
};

TEST_F(AssetsRenderTest, TexturesFromEachFileKindShowTheirColours) {
    const TextureCase cases[] = {
        {"picture.bmp",
         4,
         2,
         {{0, 0, 0xFFFF0000}, {2, 0, 0xFF0000FF}, {1, 1, 0xFFFFFF00}, {3, 1, 0xFF00FFFF}},
         2},
        {"picture.tga",
         4,
         2,
         {{0, 0, 0xFFFF0000}, {2, 0, 0xFF0000FF}, {1, 1, 0xFFFFFF00}, {3, 1, 0xFF00FFFF}},
         2},
        {"picture.png",
         4,
         2,
         {{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {3, 0, 0xFFFFFFFF}, {0, 1, 0xFF000000}},
         2},
        {"picture_rle.tga", 4, 2, {{0, 0, 0xFFFF0000}, {3, 0, 0xFF00FF00}, {1, 1, 0xFF0000FF}}, 2},
        {"quadrants.jpg",
         16,
         16,
         {{3, 3, 0xFFFF0000}, {12, 3, 0xFF00FF00}, {3, 12, 0xFF0000FF}, {12, 12, 0xFFFFFFFF}},
         24},
    };
    Unlit();
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.File);
        TexturePtr texture;
        // Each file comes from the good/images fixtures and must load with Ok.
        ASSERT_EQ(CreateTextureFromFile(*Device, Fixture(std::string("good/images/") + c.File), texture), Ok);
        Device->SetTexture(0, texture);
        ClearTo(Black);
        Device->BeginScene();
        // A white quad over the whole target stretches the texture across it, so each texel covers
        // Width/Columns by Height/Rows pixels.
        DrawScreenRect(0, 0, Width, Height, 0xFFFFFFFF);
        Device->EndScene();
        const Picture picture = Read();
        ASSERT_EQ(picture.Width, Width);
        for (const auto& [tx, ty, color] : c.Texels) {
            // A texel's centre is (2t+1)/(2n) of the size: with 4 columns, texel 2 sits at 5/8 of
            // the width.
            const uint32_t x = (2 * tx + 1) * Width / (2 * c.Columns),
                           y = (2 * ty + 1) * Height / (2 * c.Rows);
            EXPECT_TRUE(PixelNear(picture.At(x, y), color, c.Tolerance)) << "texel " << tx << "," << ty;
        }
    }
}

// The quad model seen from in front (from -z, as the file's clockwise faces
// face, so the device's default culling keeps them), under a white light from
// behind the camera: its lower right triangle red (with the material's blue
// glow), its upper left green.
TEST_F(AssetsRenderTest, ATwoMaterialModelShowsBothColours) {
    std::vector<uint32_t> adjacency;
    std::vector<XMaterial> materials;
    MeshPtr mesh;
    ASSERT_EQ(
        LoadMeshFromX(Fixture("good/meshes/quad_two_materials.x"), 0, *Device, adjacency, materials, mesh),
        Ok);
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);

    // The camera at z 26 looks along +z toward the quad at z 30, 4 units in front.
    const Matrix view = MatrixLookAtLH({10.5f, 21, 26}, {10.5f, 21, 30}, {0, 1, 0});
    const Matrix projection = MatrixPerspectiveFovLH(1.0f, float(Width) / Height, 0.5f, 100);
    const Matrix world = MatrixIdentity();
    Device->SetTransform(TransformType::View, view);
    Device->SetTransform(TransformType::Projection, projection);
    Device->SetTransform(TransformType::World, world);
    Light light;
    light.Type = LightType::Directional;
    light.Diffuse = {1, 1, 1, 1};
    // The light points along +z, the way the camera looks, so it falls on the faces turned toward
    // the camera.
    light.Direction = {0, 0, 1};
    Device->SetLight(0, light);
    Device->LightEnable(0, true);

    ClearTo(Black);
    Device->BeginScene();
    // Subset i is drawn under materials[i], so each triangle shows its own material.
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i) {
        Device->SetMaterial(materials[i].MatD3D);
        ASSERT_EQ(mesh->DrawSubset(i), Ok);
    }
    Device->EndScene();
    const Picture picture = Read();

    Viewport viewport;
    Device->GetViewport(viewport);
    // Points on the quad's plane at z 30 are projected with the same matrices and viewport, so the
    // checks follow the model wherever it lands on screen.
    auto pixelAt = [&](float x, float y) {
        const Vector3 p = Vec3Project({x, y, 30}, viewport, projection, view, world);
        return picture.At(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y));
    };
    // Red with a little blue, 0x40, from the material's glow.
    EXPECT_TRUE(PixelNear(pixelAt(10.8f, 20.3f), 0xFFFF0040, 8)) << "lower right: the first material";
    EXPECT_TRUE(PixelNear(pixelAt(10.2f, 21.7f), 0xFF00FF00, 8)) << "upper left: the second material";
    EXPECT_TRUE(PixelNear(pixelAt(12.0f, 21.0f), Black, 2)) << "beside the model";
    // More than 100 pixels of each colour show both materials fill areas, not stray pixels.
    EXPECT_GT(picture.Count(0xFFFF0040, 8), 100);
    EXPECT_GT(picture.Count(0xFF00FF00, 8), 100);
}

TEST_F(AssetsRenderTest, TextLandsInsideItsRectangle) {
    LogFont description;
    description.FaceName = "Arial";
    description.Height = -18;
    FontPtr font;
    ASSERT_EQ(CreateFontIndirect(*Device, description, font), Ok);
    struct Case {
        Rect Area;
        uint32_t Format;
    };
    // A rectangle wide enough for the text, and one that cuts it off.
    for (const Case& c : {Case{{10, 20, 120, 50}, 0}, Case{{10, 20, 40, 30}, 0}}) {
        ClearTo(Black);
        Device->BeginScene();
        font->Begin();
        font->DrawText("Cinderpike", -1, c.Area, c.Format, 0xFFFFFFFF);
        font->End();
        Device->EndScene();
        const Picture picture = Read();
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                // The text is white on black, so a pixel counts when its red reaches 64; fainter
                // edge pixels are ignored.
                if (Red(picture.At(x, y)) < 64) continue;
                // Right and bottom are exclusive, so a pixel on either of them counts as outside.
                const bool in = int(x) >= c.Area.Left && int(x) < c.Area.Right && int(y) >= c.Area.Top &&
                                int(y) < c.Area.Bottom;
                (in ? inside : outside) += 1;
            }
        // Even the cut-off rectangle must hold more than 40 lit pixels.
        EXPECT_GT(inside, 40) << "the text is drawn";
        EXPECT_EQ(outside, 0) << "nothing lands outside " << c.Area.Left << "," << c.Area.Top << ","
                              << c.Area.Right << "," << c.Area.Bottom;
    }
}

} // namespace
} // namespace render_test
