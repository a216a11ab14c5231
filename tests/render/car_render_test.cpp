// The toy car on the OpenGL device, seen from straight above: a car that
// starts off every terrain tile is drawn upright, its 5 by 3 body along its
// heading, as one on the ground would be.
#include "engine/world/e_meshes.h"
#include "engine/world/e_terrain.h"
#include "game/car.h"
#include "tests/render/engine_gl_fixture.h"

#include <filesystem>

namespace render_test {
namespace {

constexpr float Pi = 3.14159265f;

class CarRenderTest : public EngineGlTest {
protected:
    void SetUp() override {
        EngineGlTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(CINDERPIKE_BIN_DIR); // the car's files, as the game finds them
    }

    void TearDown() override {
        std::filesystem::current_path(Previous);
        EngineGlTest::TearDown();
    }

    // Looking straight down at (x, y) from 20 units up, one white light shining down.
    Picture Frame(float x, float y) {
        ClearTo(0xFF000000);
        Device->BeginScene();
        View = gfx::MatrixLookAtLH({x, y, 20}, {x, y, 0}, {0, -1, 0});
        Projection = gfx::MatrixPerspectiveFovLH(Pi / 4, float(Width) / float(Height), 0.5f, 100.0f);
        Device->SetTransform(gfx::TransformType::View, View);
        Device->SetTransform(gfx::TransformType::Projection, Projection);
        gfx::Light light;
        light.Type = gfx::LightType::Directional;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0, 0, -1};
        Device->SetLight(0, light);
        Device->LightEnable(0, true);
        Device->SetRenderState(gfx::RenderState::Ambient, 0xFF404040);
        MeshObjects.RenderAll();
        Device->EndScene();
        return Read();
    }

    bool Lit(const Picture& picture, float x, float y) {
        gfx::Viewport viewport;
        Device->GetViewport(viewport);
        const gfx::Vector3 p =
            gfx::Vec3Project({x, y, 0.5f}, viewport, Projection, View, gfx::MatrixIdentity());
        return picture.At(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)) != 0xFF000000;
    }

    gfx::Matrix View, Projection;
    std::filesystem::path Previous;
};

TEST_F(CarRenderTest, ACarStartedOffTheTerrainIsDrawnUprightAlongItsHeading) {
    const TTerrain noTiles;
    TCar car;
    ASSERT_TRUE(car.MeshObject->Mesh) << "the toy car's mesh is missing from " << CINDERPIKE_BIN_DIR;
    car.Body->State.Position = Vec2Make(300, -40);
    car.Body->State.Angle = Pi / 2; // nose toward +y
    car.Update(noTiles, 0.016f);

    const Picture picture = Frame(300, -40);
    EXPECT_GT(picture.Width * picture.Height - static_cast<uint32_t>(picture.Count(0xFF000000)), 200u)
        << "the car is not drawn";
    // Along the heading (y) the body reaches 2 units out; across it (x) not.
    EXPECT_TRUE(Lit(picture, 300, -40));
    EXPECT_TRUE(Lit(picture, 300, -38));
    EXPECT_TRUE(Lit(picture, 300, -42));
    EXPECT_FALSE(Lit(picture, 302.5f, -40));
    EXPECT_FALSE(Lit(picture, 297.5f, -40));
}

} // namespace
} // namespace render_test
