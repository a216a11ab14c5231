// Placed objects on the OpenGL device, seen from above: a lit, textured model,
// and the same model with an environment map added over it.
#include "engine/world/e_meshes.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/image.h"
#include "tests/render/engine_gl_fixture.h"
#include "tests/support/test_support.h"

#include <string>

namespace render_test {
namespace {

constexpr float Pi = 3.14159265f;

class MeshesRenderTest : public EngineGlTest {
protected:
    // Looking straight down from 10 units up, one white light shining down.
    Picture Frame() {
        ClearTo(0xFF000000);
        Device->BeginScene();
        View = gfx::MatrixLookAtLH({0, 0, 10}, {0, 0, 0}, {0, -1, 0});
        Projection = gfx::MatrixPerspectiveFovLH(Pi / 4, float(Width) / float(Height), 0.5f, 100.0f);
        Device->SetTransform(gfx::TransformType::View, View);
        Device->SetTransform(gfx::TransformType::Projection, Projection);
        gfx::Light light;
        light.Type = gfx::LightType::Directional;
        light.Diffuse = {0.8f, 0.8f, 0.8f, 1};
        light.Direction = {0, 0, -1};
        Device->SetLight(0, light);
        Device->LightEnable(0, true);
        Device->SetRenderState(gfx::RenderState::Ambient, 0);
        MeshObjects.RenderAll();
        Device->EndScene();
        return Read();
    }

    uint32_t At(const Picture& picture, float x, float y, float z) {
        gfx::Viewport viewport;
        Device->GetViewport(viewport);
        const gfx::Vector3 p = gfx::Vec3Project({x, y, z}, viewport, Projection, View, gfx::MatrixIdentity());
        return picture.At(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y));
    }

    gfx::Matrix View, Projection;
};

TEST_F(MeshesRenderTest, AModelShowsItsLitTexturedTopWhereItIsPlaced) {
    TMeshObject* box = MeshObjects.AddMeshObject(testing_support::Fixture("good/meshes/box.x"));
    ASSERT_TRUE(box->Mesh->Mesh);
    box->Position = Vec3Make(-2, 1, 0);
    box->UpdateMatrix();
    const Picture picture = Frame();
    // The top (z = 2) is the yellow texture under a white material, lit at 0.8.
    EXPECT_TRUE(PixelNear(At(picture, -2, 1, 2), 0xFFCCCC00, 6));
    EXPECT_TRUE(PixelNear(At(picture, -2.5f, 0.5f, 2), 0xFFCCCC00, 6));
    // Where it was not placed, nothing.
    EXPECT_TRUE(PixelNear(At(picture, 2, 1, 0), 0xFF000000, 1));
    EXPECT_TRUE(PixelNear(At(picture, 0, -2, 0), 0xFF000000, 1));
}

TEST_F(MeshesRenderTest, AnEnvironmentMapAddsItsColourOverTheModel) {
    TMeshObject* box = MeshObjects.AddMeshObject(testing_support::Fixture("good/meshes/box.x"));
    ASSERT_TRUE(box->Mesh->Mesh);
    const uint32_t plain = At(Frame(), 0, 0, 2);
    EXPECT_TRUE(PixelNear(plain, 0xFFCCCC00, 6));

    testing_support::TempDir dir;
    gfx::Image blue;
    blue.Width = blue.Height = 4;
    blue.Pixels.assign(16, 0xFF0000FF);
    ASSERT_TRUE(gfx::WriteImageFile(dir / "env.bmp", blue));
    box->Mesh->EnvTexture = TextureManager.GetTexture(dir / "env.bmp");
    ASSERT_TRUE(box->Mesh->EnvTexture);
    const Picture picture = Frame();
    // Added on top: the environment material (0.7) lit at 0.8 times the blue
    // texture, over the unchanged base colour.
    EXPECT_TRUE(PixelNear(At(picture, 0, 0, 2), 0xFFCCCC8E, 8));
    EXPECT_TRUE(PixelNear(At(picture, 3, 0, 0), 0xFF000000, 1));

    // The model is shared: another object of the same file shows it too.
    TMeshObject* other = MeshObjects.AddMeshObject(testing_support::Fixture("good/meshes/box.x"));
    other->Position = Vec3Make(2.5f, 0, 0);
    other->UpdateMatrix();
    EXPECT_TRUE(PixelNear(At(Frame(), 2.5f, 0, 2), 0xFFCCCC8E, 8));
}

} // namespace
} // namespace render_test
