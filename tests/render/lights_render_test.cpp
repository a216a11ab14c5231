// The light map and the flares on the OpenGL device, as a player sees them:
// the darkening ambient, a patch lighting the ground under it, and flares that
// fade in and out with what stands in front of them.
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_view.h"
#include "tests/render/engine_gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace render_test {
namespace {

constexpr float Pi = 3.14159265f;

// The bounding box of the pixels brighter than a threshold in every channel.
struct Box {
    int X0 = 1 << 20, Y0 = 1 << 20, X1 = -1, Y1 = -1, Count = 0;
    int Width() const { return Count ? X1 - X0 + 1 : 0; }
};

Box Bright(const Picture& picture, int threshold = 40) {
    Box box;
    for (uint32_t y = 0; y < picture.Height; ++y)
        for (uint32_t x = 0; x < picture.Width; ++x) {
            const uint32_t c = picture.At(x, y);
            if (Red(c) > threshold && Green(c) > threshold && Blue(c) > threshold) {
                box.X0 = std::min(box.X0, int(x)), box.X1 = std::max(box.X1, int(x));
                box.Y0 = std::min(box.Y0, int(y)), box.Y1 = std::max(box.Y1, int(y));
                ++box.Count;
            }
        }
    return box;
}

// The engine's device for the test is the OpenGL one: the light map and the
// flares fetch it for ResetWorld and SetOverlayView.
class LightsRenderTest : public EngineGlTest {
protected:
    void SetUp() override {
        EngineGlTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Lights.InitTargets(*Device);
        ASSERT_TRUE(Lights.LightMapSurface);
    }

    void TearDown() override {
        Lights.Clear();
        Lights.FreeTargets();
        EngineGlTest::TearDown();
    }

    // Looking straight down from EyeHeight; world +x right, +y down the screen.
    void Camera() {
        View = gfx::MatrixLookAtLH({0, 0, EyeHeight}, {0, 0, 0}, {0, -1, 0});
        Projection = gfx::MatrixPerspectiveFovLH(Pi / 2, float(Width) / float(Height), 0.5f, 1000.0f);
        Device->SetTransform(gfx::TransformType::View, View);
        Device->SetTransform(gfx::TransformType::Projection, Projection);
    }

    gfx::Vector3 Screen(float x, float y, float z) {
        gfx::Viewport viewport;
        Device->GetViewport(viewport);
        return gfx::Vec3Project({x, y, z}, viewport, Projection, View, gfx::MatrixIdentity());
    }

    // An untextured, unlit rectangle centred on (x, y) at height z, written to
    // the depth buffer.
    void Rectangle(float x, float y, float z, float w, float h, uint32_t color) {
        Device->SetRenderState(gfx::RenderState::Lighting, 0);
        Device->SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_TRUE);
        Device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
        Device->SetTransform(gfx::TransformType::World, gfx::MatrixTranslation(0, 0, z));
        TEngineQuad quad;
        QuadInit(quad);
        QuadSetRect(quad, x, y, w, h, 0);
        QuadSetColor(quad, color);
        QuadSetup(*Device);
        QuadDraw(quad, *Device, nullptr);
        Device->SetTransform(gfx::TransformType::World, gfx::MatrixIdentity());
    }

    // One frame in the driving session's order: scene, light map, camera again,
    // flares.
    Picture Frame(const std::function<void()>& scene, bool lightPasses = true) {
        ClearTo(0xFF000000);
        Device->BeginScene();
        Camera();
        scene();
        if (lightPasses) {
            Lights.RenderLightMap(*Device);
            Camera();
            Lights.RenderFlares(*Device);
        }
        Device->EndScene();
        return Read();
    }

    float EyeHeight = 50;
    gfx::Matrix View, Projection;
    TLightList Lights;
};

TEST_F(LightsRenderTest, ABlackAmbientWithoutLightsTurnsTheWholeFrameBlack) {
    Lights.Ambient = 0xFF000000;
    const auto scene = [&] {
        Rectangle(0, 0, 0, 200, 200, 0xFFC0A080);
        Rectangle(5, 5, 1, 20, 20, 0xFFFFFFFF);
    };
    ASSERT_GT(Bright(Frame(scene, false)).Count, 0);
    const Picture picture = Frame(scene);
    EXPECT_EQ(picture.Count(0xFF000000, 1), int(Width * Height));
}

TEST_F(LightsRenderTest, AWhiteAmbientLeavesTheFrameAsItWas) {
    Lights.Ambient = 0xFFFFFFFF;
    const auto scene = [&] {
        Rectangle(0, 0, 0, 200, 200, 0xFF406080);
        Rectangle(-10, 8, 1, 20, 12, 0xFFF0E0D0);
    };
    const Picture before = Frame(scene, false);
    const Picture after = Frame(scene);
    ASSERT_EQ(before.Pixels.size(), after.Pixels.size());
    int changed = 0;
    for (size_t i = 0; i < before.Pixels.size(); ++i)
        changed += Near(after.Pixels[i], before.Pixels[i], 1) ? 0 : 1;
    EXPECT_EQ(changed, 0);
}

TEST_F(LightsRenderTest, APatchLightsTheGroundUnderItAndNothingElse) {
    Lights.Ambient = 0xFF202020;
    TLight* light = Lights.AddLight();
    light->X = 10;
    light->Y = 5;
    light->ExtentX = 24;
    light->ExtentY = 16;
    light->Color = 0xFFFF0000;
    const Picture picture = Frame([&] { Rectangle(0, 0, 0, 200, 200, 0xFF808080); });

    // The patch's rectangle on the screen.
    const gfx::Vector3 a = Screen(light->X - 12, light->Y - 8, 0);
    const gfx::Vector3 b = Screen(light->X + 12, light->Y + 8, 0);
    const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y),
                y1 = std::max(a.y, b.y);
    ASSERT_GT(x1 - x0, 20);
    int lit = 0, dark = 0, inside = 0, outside = 0;
    const float margin = 3;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const uint32_t c = picture.At(x, y);
            if (px > x0 + margin && px < x1 - margin && py > y0 + margin && py < y1 - margin) {
                ++inside;
                // Ambient plus red saturates red: the ground's own red, dim green and blue.
                lit += Near(c, 0xFF801010, 3) ? 1 : 0;
            } else if (px < x0 - margin || px > x1 + margin || py < y0 - margin || py > y1 + margin) {
                ++outside;
                dark += Near(c, 0xFF101010, 3) ? 1 : 0;
            }
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(lit, inside);
    EXPECT_EQ(dark, outside);
}

// The game's order: the map drawn before the scene, the flares tested right
// after it, the multiply and the flares at the end. Pixel for pixel the frame
// of RenderLightMap and RenderFlares after the scene, also with patches and
// flares beyond the edges of the view.
TEST_F(LightsRenderTest, TheMapDrawnBeforeTheSceneGivesTheSameFrame) {
    Lights.Ambient = 0xFF303050;
    const float places[][2] = {{10, 5}, {-30, -20}, {70, 0}, {0, -48}, {400, 400}};
    for (const auto& place : places) {
        TLight* light = Lights.AddLight();
        light->X = place[0];
        light->Y = place[1];
        light->Z = 2;
        light->ExtentX = 30;
        light->ExtentY = 20;
        light->Angle = 0.5f;
        light->Color = 0xFFC08040;
        light->FlareSize = 20;
    }
    const auto scene = [&] {
        Rectangle(0, 0, 0, 300, 300, 0xFF808080);
        Rectangle(-30, -20, 4, 6, 6, 0xFF4080C0); // hides one flare
    };
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < Lights.Count(); ++i) Lights.Light(i)->Visibility = 0.5f;
        const Picture together = Frame(scene);
        for (int i = 0; i < Lights.Count(); ++i) Lights.Light(i)->Visibility = 0.5f;
        ClearTo(0xFF000000);
        Device->BeginScene();
        Camera();
        Lights.DrawLightMap(*Device);
        scene();
        Lights.TestFlares(*Device);
        Lights.MultiplyByLightMap(*Device);
        Camera();
        Lights.DrawFlares(*Device);
        Device->EndScene();
        const Picture split = Read();
        ASSERT_EQ(together.Pixels.size(), split.Pixels.size());
        int differ = 0;
        for (size_t i = 0; i < split.Pixels.size(); ++i)
            differ += Near(split.Pixels[i], together.Pixels[i], 1) ? 0 : 1;
        EXPECT_EQ(differ, 0);
        EXPECT_GT(Bright(split).Count, 100);                  // the patch and the flares show
        EXPECT_NEAR(Lights.Light(1)->Visibility, 0.3f, 1e-6); // hidden
        EXPECT_NEAR(Lights.Light(0)->Visibility, 0.6f, 1e-6); // seen
    }
}

// The multiply samples the map only over the blocks a patch's texture may
// reach and multiplies the rest by the ambient colour: pixel for pixel the
// frame of one quad sampling the whole map, from above and from a low eye that
// has patches beside, in front of and behind it (cut by the near plane). The
// patches are untextured, a soft disc with a black rim as the lamps have, and
// a spot off the centre.
TEST_F(LightsRenderTest, TheMultiplySamplesTheMapOnlyWhereAPatchFalls) {
    Lights.Ambient = 0xFF303050;
    const gfx::TexturePtr disc = MakeTexture(32, 32, [](uint32_t x, uint32_t y) {
        const float d = std::hypot(x + 0.5f - 16, y + 0.5f - 16) / 14;
        const uint32_t level = d < 1 ? static_cast<uint32_t>(255 * (1 - d)) : 0;
        return 0xFF000000 | level << 16 | level << 8 | level;
    });
    const gfx::TexturePtr spot = MakeTexture(32, 32, [](uint32_t x, uint32_t y) {
        return x >= 20 && x < 26 && y >= 6 && y < 10 ? 0xFFFFFFFFu : 0xFF000000u;
    });
    ASSERT_TRUE(disc && spot);
    const float places[][3] = {{10, 5, 0.5f}, {-30, -20, 0},   {70, 0, 1},   {0, -48, 0},   {400, 400, 0},
                               {-3, 1, 0.2f}, {-20, 15, 0.8f}, {25, -25, 0}, {-45, 0, 2.0f}};
    for (size_t i = 0; i < std::size(places); ++i) {
        TLight* light = Lights.AddLight();
        light->X = places[i][0];
        light->Y = places[i][1];
        light->Angle = places[i][2];
        light->ExtentX = 12;
        light->ExtentY = 8;
        light->Color = 0xFFC08040;
        if (i % 3 == 1) light->LightTexture = disc;
        if (i % 3 == 2) light->LightTexture = spot;
    }
    const auto scene = [&] {
        Rectangle(0, 0, 0, 300, 300, 0xFF808080);
        Rectangle(20, -10, 3, 40, 30, 0xFFE0C0A0);
    };
    const auto wholeMap = [&] {
        SetOverlayView();
        ResetWorld();
        Device->SetRenderState(gfx::RenderState::Lighting, 0);
        Device->SetRenderState(gfx::RenderState::ZEnable, gfx::ZB_FALSE);
        Device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        Device->SetRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_ZERO);
        Device->SetRenderState(gfx::RenderState::DestBlend, gfx::BLEND_SRCCOLOR);
        TEngineQuad quad;
        QuadInit(quad);
        QuadSetup(*Device);
        QuadSetRect(quad, 0.5f, 0.5f, 1.0f, 1.0f, 0.0f);
        QuadSetColor(quad, 0xFFFFFFFF);
        QuadDraw(quad, *Device, Lights.LightMap);
    };
    const gfx::Matrix views[] = {gfx::MatrixLookAtLH({0, 0, EyeHeight}, {0, 0, 0}, {0, -1, 0}),
                                 gfx::MatrixLookAtLH({0, 0, 3}, {40, 0, 0}, {0, 0, 1})};
    for (const gfx::Matrix& view : views) {
        const auto frame = [&](const std::function<void()>& multiply) {
            ClearTo(0xFF000000);
            Device->BeginScene();
            Camera();
            View = view;
            Device->SetTransform(gfx::TransformType::View, View);
            // Filtered as the driving session samples it: a point sample on a
            // texel's edge could go either way with the quads' rounding.
            Device->SetTextureStageState(0, gfx::TextureStageState::MagFilter, gfx::TEXF_LINEAR);
            Device->SetTextureStageState(0, gfx::TextureStageState::MinFilter, gfx::TEXF_LINEAR);
            Lights.DrawLightMap(*Device);
            scene();
            multiply();
            Device->EndScene();
            return Read();
        };
        const Picture whole = frame(wholeMap);
        const Picture blocks = frame([&] { Lights.MultiplyByLightMap(*Device); });
        int lit = 0;
        for (int row = 0; row < TLightList::LitGridSize; ++row)
            for (int column = 0; column < TLightList::LitGridSize; ++column)
                lit += Lights.BlockLit(column, row);
        EXPECT_GT(lit, 0);
        EXPECT_LT(lit, TLightList::LitGridSize * TLightList::LitGridSize);
        ASSERT_EQ(whole.Pixels.size(), blocks.Pixels.size());
        int differ = 0;
        for (size_t i = 0; i < whole.Pixels.size(); ++i)
            differ += Near(blocks.Pixels[i], whole.Pixels[i], 1) ? 0 : 1;
        EXPECT_EQ(differ, 0);
        EXPECT_GT(Bright(blocks, 60).Count, 100); // the patches show
    }
}

TEST_F(LightsRenderTest, AFlareGrowsInViewAndFadesWhenSomethingNearerHidesIt) {
    Lights.Ambient = 0xFFFFFFFF;
    TLight* light = Lights.AddLight();
    light->Z = EyeHeight - 5; // five units below the eye: a flare of about 65 pixels at full size
    light->FlareSize = 50;
    light->Color = 0xFFFFFFFF;
    const auto ground = [&] { Rectangle(0, 0, 0, 200, 200, 0xFF000000); };
    const auto hidden = [&] {
        ground();
        Rectangle(0, 0, EyeHeight - 3, 20, 20, 0xFF000000);
    };

    std::vector<int> widths;
    for (int frame = 0; frame < 3; ++frame) widths.push_back(Bright(Frame(ground)).Width());
    EXPECT_GT(widths[0], 2);
    EXPECT_GT(widths[1], widths[0]);
    EXPECT_GT(widths[2], widths[1]);
    EXPECT_NEAR(widths[2], 3 * widths[0], 3);
    const Box centred = Bright(Frame(ground));
    EXPECT_NEAR((centred.X0 + centred.X1) / 2.0, Width / 2.0, 1.5);
    EXPECT_NEAR((centred.Y0 + centred.Y1) / 2.0, Height / 2.0, 1.5);

    const int seen = Bright(Frame(ground)).Width();    // visibility 0.5
    const int fading = Bright(Frame(hidden)).Width();  // 0.3
    const int fainter = Bright(Frame(hidden)).Width(); // 0.1
    EXPECT_LT(fading, seen);
    EXPECT_LT(fainter, fading);
    EXPECT_GT(fainter, 0);
    EXPECT_EQ(Bright(Frame(hidden)).Count, 0);
    EXPECT_EQ(Bright(Frame(hidden)).Count, 0);
    Frame(ground);
    EXPECT_GT(Bright(Frame(ground)).Count, 0) << "back in view";
}

// The game reads the flares' depth a frame late. A flare behind a wall stays
// hidden and one in the open shows, frame after frame; when the wall moves
// from one to the other each reacts one frame later, and a flare that comes
// onto the screen is read at once, in its first frame.
TEST_F(LightsRenderTest, LateDepthReadsKeepAFlareBehindAWallHidden) {
    Lights.Ambient = 0xFFFFFFFF;
    Lights.ReadFlareDepthLate = true;
    const auto flare = [&](float x, float y) {
        TLight* light = Lights.AddLight();
        light->X = x;
        light->Y = y;
        light->Z = 2;
        light->FlareSize = 300; // about 40 pixels across at full visibility
        light->Color = 0xFFFFFFFF;
        return light;
    };
    TLight* open = flare(-20, 0);
    TLight* walled = flare(20, 0);
    TLight* arriving = flare(400, 0); // off the screen at first
    float wallX = 20;
    const auto scene = [&] {
        Rectangle(0, 0, 0, 200, 200, 0xFF202020);
        Rectangle(wallX, 0, 6, 10, 10, 0xFF202020);
    };
    // Whether a flare shows around a light's place on the screen.
    const auto shows = [&](const Picture& picture, const TLight& light) {
        const gfx::Vector3 s = Screen(light.X, light.Y, light.Z);
        Box near;
        for (int y = int(s.y) - 6; y <= int(s.y) + 6; ++y)
            for (int x = int(s.x) - 6; x <= int(s.x) + 6; ++x) {
                if (x < 0 || y < 0 || x >= int(Width) || y >= int(Height)) continue;
                const uint32_t c = picture.At(uint32_t(x), uint32_t(y));
                near.Count += Red(c) > 40 && Green(c) > 40 && Blue(c) > 40 ? 1 : 0;
            }
        return near.Count > 0;
    };

    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 3) arriving->X = 0, arriving->Y = -30;
        const Picture picture = Frame(scene);
        EXPECT_NEAR(open->Visibility, 0.1f * float(frame), 1e-5);
        EXPECT_TRUE(shows(picture, *open));
        EXPECT_EQ(walled->Visibility, 0.0f);
        EXPECT_FALSE(shows(picture, *walled));
        EXPECT_NEAR(arriving->Visibility, frame < 3 ? 0.0f : 0.1f * float(frame - 2), 1e-5);
        EXPECT_EQ(shows(picture, *arriving), frame >= 3);
    }

    // The wall moves onto the open flare: the first frame still shows the
    // verdicts of the frame before.
    wallX = -20;
    Picture picture = Frame(scene);
    EXPECT_NEAR(open->Visibility, 0.6f, 1e-5);
    EXPECT_EQ(walled->Visibility, 0.0f);
    EXPECT_FALSE(shows(picture, *walled));
    picture = Frame(scene);
    EXPECT_NEAR(open->Visibility, 0.4f, 1e-5);
    EXPECT_NEAR(walled->Visibility, 0.1f, 1e-5);
    EXPECT_TRUE(shows(picture, *walled));
    for (int frame = 0; frame < 3; ++frame) picture = Frame(scene);
    EXPECT_FALSE(shows(picture, *open));
    EXPECT_NEAR(walled->Visibility, 0.4f, 1e-5);
    EXPECT_TRUE(shows(picture, *walled));
}

TEST_F(LightsRenderTest, AFlareExactlyOnTheLeftOrTopEdgeIsNotDrawn) {
    Lights.Ambient = 0xFFFFFFFF;
    // Identity view and projection: x -1 is the left edge, y 1 the top, and the
    // depth is z.
    const auto identity = [&] {
        Device->SetTransform(gfx::TransformType::View, gfx::MatrixIdentity());
        Device->SetTransform(gfx::TransformType::Projection, gfx::MatrixIdentity());
    };
    const auto frame = [&] {
        ClearTo(0xFF000000);
        Device->BeginScene();
        identity();
        Lights.RenderLightMap(*Device);
        identity();
        Lights.RenderFlares(*Device);
        Device->EndScene();
        return Bright(Read());
    };
    struct Case {
        float X, Y;
        bool Drawn;
    };
    const float quarterPixelX = 0.5f / float(Width), quarterPixelY = 0.5f / float(Height);
    const Case cases[] = {
        {-1, 0, false},
        {0, 1, false},
        {-1 + quarterPixelX, 0, true},
        {0, 1 - quarterPixelY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
        Lights.Clear();
        TLight* light = Lights.AddLight();
        light->X = c.X;
        light->Y = c.Y;
        light->Z = 0.5f;
        light->FlareSize = 10;
        light->Visibility = 0.9f;
        light->Color = 0xFFFFFFFF;
        const Box box = frame();
        EXPECT_EQ(box.Count > 0, c.Drawn);
        EXPECT_NEAR(light->Visibility, c.Drawn ? 1.0f : 0.9f, 1e-6);
    }
}

} // namespace
} // namespace render_test
