// Lights: the lights.txt reader and writer, the light-map pass and the flare
// visibility test, on the recording device.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/core/textfile.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "platform/gfx/d3dx.h"
#include "platform/gfx/image.h"
#include "platform/gfx/recording/recording_device.h"
#include "tests/support/test_support.h"
#include "tools/trackinfo/trackinfo.h"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using testing_support::TempDir;

using EngineDevice = TRecordingDeviceScope;

void WritePicture(const std::string& path, uint32_t color) {
    gfx::Image image;
    image.Width = image.Height = 4;
    image.Pixels.assign(16, color);
    ASSERT_TRUE(gfx::WriteImageFile(path, image)) << path;
}

struct LineCase {
    const char* Line;
    float X, Y, Z, Angle;
    uint32_t Color;
    float ExtentX, ExtentY, FlareSize;
    // The warning after "lights.txt:1: light 0: "; "" for none.
    const char* Warning;
};

// Every field that is missing or not a number takes its default and is named
// in one warning for its line; a file of such lines alone says it has no
// usable record.
TEST(LightsFile, EachLineMakesOneLightWithDefaultsForWhatIsMissing) {
    const LineCase cases[] = {
        {"1.00,2.00,3.00,0.00,$FFFFFFFF,25.00,25.00,50.00,,", 1, 2, 3, 0, 0xFFFFFFFF, 25, 25, 50, ""},
        {"0,0,0,0,$FFFF0000", 0, 0, 0, 0, 0xFFFF0000, 0, 0, 0,
         "extent x, extent y and flare size are missing; each takes its default"},
        {"1,2,3,4,,5,6,7", 1, 2, 3, 4, 0xFFFFFFFF, 5, 6, 7, "colour is missing; it takes its default"},
        {"-1.5,2.25,,0.5,255,1e1", -1.5f, 2.25f, 0, 0.5f, 255, 10, 0, 0,
         "z, extent y and flare size are missing; each takes its default"},
        {"x,1,y,2,$XYZ,3,z,4", 0, 1, 0, 2, 0xFFFFFFFF, 3, 0, 4,
         "x \"x\", z \"y\", colour \"$XYZ\" and extent y \"z\" are not numbers; each takes its default"},
        {"this is not a light", 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0,
         "x \"this is not a light\" is not a number; y, z, angle, colour, extent x, extent y and flare size "
         "are missing; each takes its default"},
        {"", 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0,
         "x, y, z, angle, colour, extent x, extent y and flare size are missing; each takes its default"},
        {"1,2,3,4,$ff,5,6,7,,,extra,fields", 1, 2, 3, 4, 0xFF, 5, 6, 7, ""},
    };
    EngineDevice engine(32, 32);
    TempDir dir;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.Line);
        TLightList lights;
        TLoadWarnings warnings;
        const std::string file = dir.Write("lights.txt", std::string(c.Line) + "\r\n");
        lights.LoadFromFile(file, &warnings);
        if (*c.Warning)
            EXPECT_EQ(warnings.All(), (std::vector<std::string>{file + ":1: light 0: " + c.Warning,
                                                                file + ": no record reads as a light with "
                                                                       "its eight numbers"}));
        else
            EXPECT_TRUE(warnings.All().empty()) << warnings.All()[0];
        ASSERT_EQ(lights.Count(), 1);
        const TLight& light = *lights.Light(0);
        EXPECT_EQ(light.X, c.X);
        EXPECT_EQ(light.Y, c.Y);
        EXPECT_EQ(light.Z, c.Z);
        EXPECT_EQ(light.Angle, c.Angle);
        EXPECT_EQ(light.Color, c.Color);
        EXPECT_EQ(light.ExtentX, c.ExtentX);
        EXPECT_EQ(light.ExtentY, c.ExtentY);
        EXPECT_EQ(light.FlareSize, c.FlareSize);
        EXPECT_EQ(light.Visibility, 0);
        EXPECT_FALSE(light.LightTexture);
        EXPECT_FALSE(light.FlareTexture);
    }
}

TEST(LightsFile, BlankLinesCountButTheLastLineEndDoesNot) {
    EngineDevice engine(32, 32);
    TempDir dir;
    TLightList lights;
    lights.LoadFromFile(dir.Write("lights.txt", "1,0,0\r\n\r\n3,0,0\n4,0,0"));
    ASSERT_EQ(lights.Count(), 4);
    EXPECT_EQ(lights.Light(0)->X, 1);
    EXPECT_EQ(lights.Light(1)->X, 0);
    EXPECT_EQ(lights.Light(1)->Color, 0xFFFFFFFFu);
    EXPECT_EQ(lights.Light(2)->X, 3);
    EXPECT_EQ(lights.Light(3)->X, 4);
    EXPECT_EQ(lights.Light(4), nullptr);
    EXPECT_EQ(lights.Light(-1), nullptr);

    lights.LoadFromFile(dir.Write("empty.txt", ""));
    EXPECT_EQ(lights.Count(), 0);
}

TEST(LightsFile, AMissingFileEmptiesTheListAndIsReported) {
    TempDir dir;
    TLightList lights;
    lights.AddLight();
    TLoadWarnings warnings;
    lights.LoadFromFile(dir / "nowhere/lights.txt", &warnings);
    EXPECT_EQ(lights.Count(), 0);
    ASSERT_EQ(warnings.All().size(), 1u);
    EXPECT_NE(warnings.All()[0].find("lights.txt"), std::string::npos);
}

TEST(LightsFile, TextureNamesAreRelativeToTheFileAndFailuresAreNamed) {
    EngineDevice engine(32, 32);
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "track" / "pics");
    WritePicture(dir / "track/pics/patch.png", 0xFF808080);
    WritePicture(dir / "track/flare.png", 0xFFFFFFFF);
    WritePicture(dir / "elsewhere.png", 0xFFFFFFFF);
    const std::string file =
        dir.Write("track/lights.txt", "0,0,0,0,$FFFFFFFF,1,1,1,pics\\patch.png,flare.png\r\n"
                                      "0,0,0,0,$FFFFFFFF,1,1,1,missing.png,\r\n"
                                      "0,0,0,0,$FFFFFFFF,1,1,1,,elsewhere.png\r\n");
    TLoadWarnings warnings;
    TLightList lights;
    lights.LoadFromFile(file, &warnings);
    ASSERT_EQ(lights.Count(), 3);
    EXPECT_TRUE(lights.Light(0)->LightTexture);
    EXPECT_TRUE(lights.Light(0)->FlareTexture);
    EXPECT_NE(lights.Light(0)->LightTexture, lights.Light(0)->FlareTexture);
    EXPECT_FALSE(lights.Light(1)->LightTexture);
    EXPECT_FALSE(lights.Light(1)->FlareTexture);
    // A name is joined to the file's folder, so a picture beside the folder is
    // not found.
    EXPECT_FALSE(lights.Light(2)->FlareTexture);

    ASSERT_EQ(warnings.All().size(), 2u);
    EXPECT_NE(warnings.All()[0].find(":2:"), std::string::npos) << warnings.All()[0];
    EXPECT_NE(warnings.All()[0].find("missing.png"), std::string::npos);
    EXPECT_NE(warnings.All()[1].find(":3:"), std::string::npos) << warnings.All()[1];
    EXPECT_NE(warnings.All()[1].find("elsewhere.png"), std::string::npos);

    // Saving writes back the names that did not load, so nothing is lost.
    const std::string text = FormatLights(lights, (dir.Path() / "track").string() + "/");
    EXPECT_NE(text.find(",pics/patch.png,flare.png\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",missing.png,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",,elsewhere.png\r\n"), std::string::npos) << text;
}

TEST(LightsFile, WrittenLinesReadBackWithTheirTextures) {
    EngineDevice engine(32, 32);
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "track/pictures");
    WritePicture(dir / "track/pictures/patch.png", 0xFF808080);
    WritePicture(dir / "track/flare.png", 0xFFFFFFFF);

    TLightList lights;
    TLight* white = lights.AddLight();
    white->X = 1;
    white->Y = 2;
    white->Z = 3;
    white->Color = 0xFFFFFFFF;
    white->ExtentX = white->ExtentY = 25;
    white->FlareSize = 50;
    TLight* red = lights.AddLight();
    red->X = -12.25f;
    red->Y = 1000.5f;
    red->Z = 0.75f;
    red->Angle = -3.14f;
    red->Color = 0x00FF0000;
    red->ExtentX = 80;
    red->ExtentY = 40;
    red->FlareSize = 70;
    red->LightTexture = TextureManager.GetTexture(dir / "track/pictures/patch.png");
    red->FlareTexture = TextureManager.GetTexture(dir / "track/flare.png");
    ASSERT_TRUE(red->LightTexture && red->FlareTexture);

    const std::string folder = (dir.Path() / "track").string() + "/";
    const std::string text = FormatLights(lights, folder);
    EXPECT_EQ(text, "1.00,2.00,3.00,0.00,$FFFFFFFF,25.00,25.00,50.00,,\r\n"
                    "-12.25,1000.50,0.75,-3.14,$FF0000,80.00,40.00,70.00,pictures/patch.png,flare.png\r\n");

    std::string error;
    ASSERT_TRUE(WriteTextFileAtomically(folder + "lights.txt", text, error)) << error;
    TLightList loaded;
    loaded.LoadFromFile(folder + "lights.txt");
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TLight& a = *lights.Light(i);
        const TLight& b = *loaded.Light(i);
        EXPECT_FLOAT_EQ(a.X, b.X);
        EXPECT_FLOAT_EQ(a.Y, b.Y);
        EXPECT_FLOAT_EQ(a.Z, b.Z);
        EXPECT_FLOAT_EQ(a.Angle, b.Angle);
        EXPECT_EQ(a.Color, b.Color);
        EXPECT_FLOAT_EQ(a.ExtentX, b.ExtentX);
        EXPECT_FLOAT_EQ(a.ExtentY, b.ExtentY);
        EXPECT_FLOAT_EQ(a.FlareSize, b.FlareSize);
        EXPECT_EQ(!a.LightTexture, !b.LightTexture);
        EXPECT_EQ(!a.FlareTexture, !b.FlareTexture);
    }
    EXPECT_TRUE(std::filesystem::equivalent(TextureManager.NameOf(loaded.Light(1)->LightTexture.get()),
                                            dir / "track/pictures/patch.png"));
}

TEST(LightsFile, TheTrackInspectorListsEachLightAsLoaded) {
    EngineDevice engine(32, 32);
    TempDir dir;
    WritePicture(dir / "flare.png", 0xFFFFFFFF);
    const std::string file = dir.Write("lights.txt", "1.5,2,3,0.25,$FFFF0000,25,12.5,50,,flare.png\r\n");
    TLightList lights;
    lights.LoadFromFile(file);
    const TTerrain terrain;
    const TControlLayer control;
    const TMeshObjectList objects;
    const std::string json = DescribeTrack(terrain, control, objects, lights, TLoadWarnings());
    const std::string expected =
        "\"lights\": [{\"position\": [1.5, 2, 3], \"angle\": 0.25, \"color\": \"$FFFF0000\", "
        "\"extent\": [25, 12.5], \"flare_size\": 50, \"light_texture\": null, "
        "\"flare_texture\": " +
        JsonString(dir / "flare.png") + "}]";
    EXPECT_NE(json.find(expected), std::string::npos) << json;
}

// The light map pass on the recording device: identity transforms, so world
// x and y in -1..1 cover the target.
class LightMapTest : public ::testing::Test {
protected:
    EngineDevice Engine{64, 48};
    gfx::RecordingDevice& Device = *Engine.Device;
    TLightList Lights;
};

TEST_F(LightMapTest, NothingIsDrawnWithoutTargets) {
    Lights.AddLight()->ExtentX = 1;
    Device.BeginScene();
    Device.ClearLog();
    Lights.RenderLightMap(Device);
    EXPECT_EQ(Device.TotalCount(), 0u);
}

// Over a white ambient every texel is white whatever the patches add, so the
// map and the multiply are left out; the states they set are set all the same.
TEST_F(LightMapTest, AWhiteAmbientDrawsNothingButLeavesTheSameStates) {
    Lights.InitTargets(Device);
    TLight* light = Lights.AddLight();
    light->ExtentX = light->ExtentY = 0.5f;
    light->Color = 0xFF0000FF;
    const gfx::RenderState states[] = {gfx::RenderState::Lighting, gfx::RenderState::ZEnable,
                                       gfx::RenderState::AlphaBlendEnable, gfx::RenderState::SrcBlend,
                                       gfx::RenderState::DestBlend};
    const auto stateValues = [&] {
        std::vector<uint32_t> values;
        for (gfx::RenderState state : states) {
            uint32_t value = 0;
            Device.GetRenderState(state, value);
            values.push_back(value);
        }
        gfx::TexturePtr texture;
        Device.GetTexture(0, texture);
        values.push_back(texture == Lights.LightMap);
        uint32_t fvf = 0;
        Device.GetVertexShader(fvf);
        values.push_back(fvf);
        gfx::Matrix view;
        Device.GetTransform(gfx::TransformType::View, view);
        values.push_back(std::bit_cast<uint32_t>(view.m[3][2]));
        return values;
    };
    Lights.Ambient = 0xFF101010;
    Device.BeginScene();
    Lights.RenderLightMap(Device);
    Device.EndScene();
    const std::vector<uint32_t> drawn = stateValues();

    for (const uint32_t white : {0xFFFFFFFFu, 0x00FFFFFFu}) {
        Lights.Ambient = white;
        EXPECT_FALSE(Lights.LightMapChangesFrame());
        Device.SetRenderState(gfx::RenderState::Lighting, 1);
        Device.SetRenderState(gfx::RenderState::ZEnable, 1);
        Device.SetTransform(gfx::TransformType::View, gfx::MatrixIdentity());
        Device.BeginScene();
        Device.ClearLog();
        Lights.RenderLightMap(Device);
        Device.EndScene();
        EXPECT_EQ(Device.CountOf(gfx::CallKind::DrawPrimitiveUP), 0u);
        EXPECT_EQ(Device.CountOf(gfx::CallKind::Clear), 0u);
        for (const gfx::CallRecord& c : Device.CallsOf(gfx::CallKind::SetRenderTarget))
            EXPECT_NE(c.Args[0], gfx::RecordingDevice::IdOf(Lights.LightMapSurface.get()));
        EXPECT_EQ(stateValues(), drawn);
    }
    Lights.Ambient = 0xFFFFFFFE;
    EXPECT_TRUE(Lights.LightMapChangesFrame());
}

// The map sees what the camera sees (here the identity: x and y in -1..1 and z
// in 0..1): a patch wholly outside adds nothing and is not drawn.
TEST_F(LightMapTest, PatchesOutsideTheViewAreNotDrawn) {
    Lights.InitTargets(Device);
    Lights.Ambient = 0xFF000000;
    struct Case {
        float X, Y, ExtentX, ExtentY, Angle;
        bool Drawn;
    };
    const Case cases[] = {
        {0, 0, 0.5f, 0.5f, 0, true},          {3, 0, 0.5f, 0.5f, 0, false},
        {0, -3, 0.5f, 0.5f, 0, false},        {1.5f, 0, 1.2f, 0.2f, 0, true}, // reaches in along x
        {1.5f, 0, 0.2f, 0.2f, 0, false},                                      // small, just outside
        {1.5f, 0, 0.2f, 1.2f, 1.5708f, true}, // long across y, turned to reach in
    };
    for (const Case& c : cases) {
        TLight* light = Lights.AddLight();
        light->X = c.X;
        light->Y = c.Y;
        light->ExtentX = c.ExtentX;
        light->ExtentY = c.ExtentY;
        light->Angle = c.Angle;
        light->Color = 0xFFFFFFFF;
    }
    Device.BeginScene();
    Device.ClearLog();
    Lights.DrawLightMap(Device);
    Device.EndScene();
    std::vector<float> drawnX;
    for (const gfx::CallRecord& draw : Device.CallsOf(gfx::CallKind::DrawPrimitiveUP)) {
        TEngineVertex patch[4];
        std::memcpy(patch, draw.Data.data(), sizeof patch);
        drawnX.push_back((patch[0].X + patch[3].X) / 2);
    }
    std::vector<float> expected;
    for (const Case& c : cases)
        if (c.Drawn) expected.push_back(c.X);
    ASSERT_EQ(drawnX.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(drawnX[i], expected[i], 1e-5f);
}

TEST_F(LightMapTest, PatchesAddIntoTheMapAndTheMapMultipliesTheFrame) {
    Lights.InitTargets(Device);
    ASSERT_TRUE(Lights.LightMap && Lights.LightMapSurface && Lights.SavedTarget && Lights.SavedDepth);
    gfx::SurfaceDesc desc = Lights.LightMapSurface->GetDesc();
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_EQ(desc.Format, gfx::Format::X8R8G8B8);
    EXPECT_TRUE(desc.Usage & gfx::USAGE_RENDERTARGET);

    TLight* light = Lights.AddLight();
    light->X = 0.25f;
    light->Y = -0.5f;
    light->ExtentX = 0.5f;
    light->ExtentY = 0.25f;
    light->Angle = 0;
    light->Color = 0xFFFF0000;
    Lights.Ambient = 0xFF203040;

    Device.BeginScene();
    Device.ClearLog();
    Lights.RenderLightMap(Device);
    Device.EndScene();

    // The patch, then the multiply: one draw for the blocks of the map it
    // cannot reach and one for those it may.
    const std::vector<gfx::CallRecord> draws = Device.CallsOf(gfx::CallKind::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 3u);
    for (const gfx::CallRecord& draw : draws) EXPECT_EQ(draw.Outcome, gfx::Ok) << gfx::FormatCall(draw);

    // The patch: a quad of the light's extent around its position, in its colour.
    ASSERT_EQ(draws[0].Data.size(), 4 * sizeof(TEngineVertex));
    TEngineVertex patch[4];
    std::memcpy(patch, draws[0].Data.data(), sizeof patch);
    EXPECT_FLOAT_EQ(patch[0].X, 0.0f);
    EXPECT_FLOAT_EQ(patch[0].Y, -0.625f);
    EXPECT_FLOAT_EQ(patch[3].X, 0.5f);
    EXPECT_FLOAT_EQ(patch[3].Y, -0.375f);
    for (const TEngineVertex& v : patch) {
        EXPECT_EQ(v.Color, 0xFFFF0000u);
        EXPECT_EQ(v.Z, 0);
    }

    // The map is cleared to the ambient colour with the patches adding up, then
    // the frame is drawn to again, with the map as the texture.
    const std::vector<gfx::CallRecord>& calls = Device.Calls();
    const auto first = [&](const auto& match) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (match(calls[i])) return static_cast<int>(i);
        return -1;
    };
    const auto id = [](const auto& resource) { return gfx::RecordingDevice::IdOf(resource.get()); };
    const int toMap = first([&](const gfx::CallRecord& c) {
        return c.Kind == gfx::CallKind::SetRenderTarget && c.Args[0] == id(Lights.LightMapSurface) &&
               c.Args[1] == 0;
    });
    const int clear = first([&](const gfx::CallRecord& c) {
        return c.Kind == gfx::CallKind::Clear && c.Args[1] == gfx::CLEAR_TARGET && c.Args[2] == 0xFF203040u;
    });
    const int additive = first([&](const gfx::CallRecord& c) {
        return c.Kind == gfx::CallKind::SetRenderState &&
               c.Args[0] == uint32_t(gfx::RenderState::DestBlend) && c.Args[1] == gfx::BLEND_ONE;
    });
    const int patchDraw =
        first([](const gfx::CallRecord& c) { return c.Kind == gfx::CallKind::DrawPrimitiveUP; });
    const int toFrame = first([&](const gfx::CallRecord& c) {
        return c.Kind == gfx::CallKind::SetRenderTarget && c.Args[0] == id(Lights.SavedTarget) &&
               c.Args[1] == id(Lights.SavedDepth);
    });
    const int mapBound = first([&](const gfx::CallRecord& c) {
        return c.Kind == gfx::CallKind::SetTexture && c.Args[1] == id(Lights.LightMap);
    });
    ASSERT_GE(toMap, 0) << testing::PrintToString(Device.CallStrings());
    EXPECT_LT(toMap, clear);
    EXPECT_LT(additive, patchDraw);
    EXPECT_LT(clear, patchDraw);
    EXPECT_LT(patchDraw, toFrame);
    EXPECT_LT(toFrame, mapBound);

    // The patch covers texels 64..96 across and 88..104 down the 128 x 128
    // map (identity transforms); with the texels filtering reads beside them
    // and the margin for rounding (62.5..97.5 and 86.5..105.5), blocks 31..48
    // across and 43..52 down of the 64 x 64.
    for (int row = 0; row < TLightList::LitGridSize; ++row)
        for (int column = 0; column < TLightList::LitGridSize; ++column)
            EXPECT_EQ(Lights.BlockLit(column, row), column >= 31 && column <= 48 && row >= 43 && row <= 52)
                << column << ", " << row;

    // The frame pass: triangles over the unit square (overlay units), each
    // point once. Unlit blocks in the ambient colour without a texture, lit
    // ones in white over the map; both multiply.
    const auto triangles = [](const gfx::CallRecord& draw) {
        std::vector<TEngineVertex> v(draw.Data.size() / sizeof(TEngineVertex));
        std::memcpy(v.data(), draw.Data.data(), v.size() * sizeof(TEngineVertex));
        return v;
    };
    double area = 0;
    for (int k = 1; k <= 2; ++k) {
        const std::vector<TEngineVertex> v = triangles(draws[k]);
        ASSERT_EQ(v.size() % 3, 0u);
        for (size_t i = 0; i < v.size(); i += 3)
            area += std::abs((v[i + 1].X - v[i].X) * (v[i + 2].Y - v[i].Y) -
                             (v[i + 2].X - v[i].X) * (v[i + 1].Y - v[i].Y)) /
                    2;
        for (const TEngineVertex& p : v) {
            EXPECT_EQ(p.Color, k == 1 ? 0xFF203040u : 0xFFFFFFFFu);
            EXPECT_EQ(p.U, p.X);
            EXPECT_EQ(p.V, p.Y);
            EXPECT_TRUE(p.X >= 0 && p.X <= 1 && p.Y >= 0 && p.Y <= 1);
        }
    }
    EXPECT_NEAR(area, 1.0, 1e-6);
    const std::vector<gfx::CallRecord> textures = Device.CallsOf(gfx::CallKind::SetTexture);
    ASSERT_GE(textures.size(), 2u);
    EXPECT_EQ(textures[textures.size() - 2].Args[1], 0u); // the flat blocks: no texture
    EXPECT_EQ(textures.back().Args[1], id(Lights.LightMap));
    uint32_t value = 0;
    Device.GetRenderState(gfx::RenderState::SrcBlend, value);
    EXPECT_EQ(value, gfx::BLEND_ZERO);
    Device.GetRenderState(gfx::RenderState::DestBlend, value);
    EXPECT_EQ(value, gfx::BLEND_SRCCOLOR);
    Device.GetRenderState(gfx::RenderState::AlphaBlendEnable, value);
    EXPECT_EQ(value, 1u);

    // Back on the frame with its depth buffer and the whole viewport.
    gfx::SurfacePtr target, depthSurface;
    Device.GetRenderTarget(target);
    Device.GetDepthStencilSurface(depthSurface);
    EXPECT_EQ(target, Lights.SavedTarget);
    EXPECT_EQ(depthSurface, Lights.SavedDepth);
    gfx::Viewport viewport;
    Device.GetViewport(viewport);
    EXPECT_EQ(viewport.Width, 64u);
    EXPECT_EQ(viewport.Height, 48u);
}

// A patch lights the blocks its texture can reach and few others: every block
// with a texel that a texel of the patch showing something other than black
// is filtered into, and no block all of whose texels lie more than a few
// texels from every such texel. With identity transforms, world (x, y) is
// texel ((1 + x) * 64, (1 - y) * 64) of the 128 x 128 map.
TEST_F(LightMapTest, APatchLightsTheBlocksWhereItsTextureShowsAndFewOthers) {
    Lights.InitTargets(Device);
    Lights.Ambient = 0xFF202020;
    // 16 x 16 textures: a spot of 3 x 2 texels off the centre, and one that
    // is black but for a texel on its rim (coordinates wrap, so it reaches
    // round to the far side).
    const auto texture = [&](std::initializer_list<std::pair<int, int>> lit) {
        gfx::TexturePtr made;
        EXPECT_EQ(Device.CreateTexture(16, 16, 1, 0, gfx::Format::X8R8G8B8, gfx::Pool::Managed, made),
                  gfx::Ok);
        gfx::LockedRect locked;
        EXPECT_EQ(made->LockRect(0, locked, nullptr, 0), gfx::Ok);
        auto* texels = static_cast<uint32_t*>(locked.Bits);
        for (int i = 0; i < 256; ++i) texels[i] = 0xFF000000;
        for (const auto& [x, y] : lit) texels[y * (locked.Pitch / 4) + x] = 0xFF102030;
        made->UnlockRect(0);
        return made;
    };
    const gfx::TexturePtr spot = texture({{10, 4}, {11, 4}, {12, 4}, {10, 5}, {11, 5}, {12, 5}});
    const gfx::TexturePtr rim = texture({{0, 9}});
    struct Case {
        const char* Name;
        float Angle;
        const gfx::TexturePtr* Texture;
        bool WholeSquare; // shows something other than black over all of it
    };
    const Case cases[] = {
        {"untextured, square to the map", 0, nullptr, true},
        {"untextured, turned 45 degrees", 0.7853982f, nullptr, true},
        {"a spot off the centre, turned", 0.3f, &spot, false},
        {"black but for a rim texel", 0.3f, &rim, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Lights.Clear();
        TLight* light = Lights.AddLight();
        light->ExtentX = light->ExtentY = 1.0f; // 64 x 64 texels around the map's centre
        light->Angle = c.Angle;
        light->Color = 0xFFFFFFFF;
        if (c.Texture) light->LightTexture = *c.Texture;
        Device.BeginScene();
        Lights.DrawLightMap(Device);
        Device.EndScene();

        // The map texels the patch shows something other than black on.
        constexpr int Map = 128, Block = Map / TLightList::LitGridSize;
        std::vector<std::pair<int, int>> shown;
        const float cosine = std::cos(c.Angle), sine = std::sin(c.Angle);
        for (int ty = 0; ty < Map; ++ty)
            for (int tx = 0; tx < Map; ++tx) {
                const float x = (tx + 0.5f) / 64 - 1, y = 1 - (ty + 0.5f) / 64;
                // Into the patch's texture coordinates (turned back).
                const float u = cosine * x + sine * y + 0.5f, v = -sine * x + cosine * y + 0.5f;
                if (u < 0 || u > 1 || v < 0 || v > 1) continue;
                bool bright = c.WholeSquare;
                if (!bright)
                    // Filtering reads the texels within one of the sample point.
                    for (const int sx : {10, 11, 12})
                        for (const int sy : {4, 5})
                            bright = bright ||
                                     (std::abs(u * 16 - 0.5f - sx) < 1 && std::abs(v * 16 - 0.5f - sy) < 1);
                if (bright) shown.emplace_back(tx, ty);
            }
        // The distance in texels (along the larger axis) from a block to the nearest shown texel.
        const auto distance = [&](int column, int row) {
            int nearest = Map;
            for (const auto& [tx, ty] : shown) {
                const int dx = std::max({column * Block - tx, tx - (column * Block + Block - 1), 0});
                const int dy = std::max({row * Block - ty, ty - (row * Block + Block - 1), 0});
                nearest = std::min(nearest, std::max(dx, dy));
            }
            return nearest;
        };
        int lit = 0;
        for (int row = 0; row < TLightList::LitGridSize; ++row)
            for (int column = 0; column < TLightList::LitGridSize; ++column) {
                const int away = distance(column, row);
                lit += Lights.BlockLit(column, row);
                if (away <= 1) {
                    EXPECT_TRUE(Lights.BlockLit(column, row)) << column << ", " << row;
                } else if (away > 5) {
                    EXPECT_FALSE(Lights.BlockLit(column, row)) << column << ", " << row;
                }
            }
        EXPECT_GT(lit, 0);
    }
}

// Flares on the recording device, whose depth surface holds what Clear wrote.
// With identity transforms a light at x, y lands at ((1 + x) * 32, (1 - y) *
// 24) on the 64 x 48 target, and its depth is z.
class FlareTest : public ::testing::Test {
protected:
    void SetUp() override { Lights.InitTargets(Device); }

    TLight* AddFlare(float sx, float sy, float z, float size = 50) {
        TLight* light = Lights.AddLight();
        light->X = sx / 32 - 1;
        light->Y = 1 - sy / 24;
        light->Z = z;
        light->FlareSize = size;
        light->Color = 0xFFFFFFFF;
        return light;
    }

    void ClearDepth(float z, const gfx::Rect* rect = nullptr) {
        Device.Clear(rect ? 1 : 0, rect, gfx::CLEAR_ZBUFFER, 0, z, 0);
    }

    // One frame of flares; returns the point sizes drawn, in order.
    std::vector<float> Frame() {
        Device.BeginScene();
        Device.ClearLog();
        Lights.RenderFlares(Device);
        Device.EndScene();
        std::vector<float> sizes;
        float size = 0;
        for (const gfx::CallRecord& call : Device.Calls()) {
            if (call.Kind == gfx::CallKind::SetRenderState &&
                call.Args[0] == static_cast<uint32_t>(gfx::RenderState::PointSize))
                size = call.ArgFloat(1);
            if (call.Kind == gfx::CallKind::DrawPrimitiveUP) {
                EXPECT_EQ(call.Args[0], static_cast<uint32_t>(gfx::PrimitiveType::PointList));
                EXPECT_EQ(call.Outcome, gfx::Ok);
                sizes.push_back(size);
            }
        }
        return sizes;
    }

    EngineDevice Engine{64, 48};
    gfx::RecordingDevice& Device = *Engine.Device;
    TLightList Lights;
};

TEST_F(FlareTest, VisibilityRisesWhileSeenAndFallsWhileHidden) {
    TLight* light = AddFlare(20, 20, 0.5f);
    TLight* noFlare = AddFlare(30, 30, 0.5f, 0);
    ClearDepth(1.0f);
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_NEAR(light->Visibility, 0.3f, 1e-6);
    ClearDepth(0.25f);
    const std::vector<float> sizes = Frame();
    EXPECT_NEAR(light->Visibility, 0.1f, 1e-6);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0], 5.0f, 1e-4);
    EXPECT_EQ(noFlare->Visibility, 0);

    EXPECT_EQ(Frame().size(), 0u) << "visibility -0.1 draws nothing";
    EXPECT_NEAR(light->Visibility, -0.1f, 1e-6);
    EXPECT_EQ(Frame().size(), 0u);
    EXPECT_NEAR(light->Visibility, -0.1f, 1e-6) << "no lower than the first step below 0";

    ClearDepth(1.0f);
    for (int frame = 0; frame < 14; ++frame) Frame();
    EXPECT_NEAR(light->Visibility, 1.0f, 1e-5);
    EXPECT_EQ(noFlare->Visibility, 0);
}

// Read late, a frame's verdict is the one its depth gave the frame before,
// through one depth query; the first frame, and the first after new targets,
// reads at once.
TEST_F(FlareTest, ReadLateAFlareTakesTheVerdictOfTheFrameBefore) {
    Lights.ReadFlareDepthLate = true;
    TLight* light = AddFlare(20, 20, 0.5f);
    ClearDepth(1.0f);
    Frame();
    EXPECT_NEAR(light->Visibility, 0.1f, 1e-6);
    EXPECT_EQ(Device.CountOf(gfx::CallKind::CreateDepthQuery), 1u);
    Frame();
    Frame();
    EXPECT_NEAR(light->Visibility, 0.3f, 1e-6);
    EXPECT_EQ(Device.CountOf(gfx::CallKind::CreateDepthQuery), 0u) << "made once";

    ClearDepth(0.25f); // a wall in front from now on
    EXPECT_EQ(Frame().size(), 1u);
    EXPECT_NEAR(light->Visibility, 0.4f, 1e-6) << "the frame before saw it";
    Frame();
    EXPECT_NEAR(light->Visibility, 0.2f, 1e-6);

    // New targets (after a resize): nothing read before counts.
    ClearDepth(1.0f);
    Frame(); // its read says seen; the verdict is still hidden
    EXPECT_NEAR(light->Visibility, 0.0f, 1e-6);
    ClearDepth(0.25f);
    Lights.InitTargets(Device);
    Frame();
    EXPECT_NEAR(light->Visibility, 0.0f, 1e-6) << "read at once: hidden";
}

TEST_F(FlareTest, DrawnAtTheLightWithItsSizeColourAndTexture) {
    TLight* light = AddFlare(10, 12, 0.5f, 40);
    light->Color = 0x80FF8000;
    ASSERT_EQ(gfx::Ok, Device.CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                                            light->FlareTexture));
    ClearDepth(1.0f);
    const std::vector<float> sizes = Frame();
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0], 4.0f, 1e-5);
    const gfx::CallRecord draw = Device.CallsOf(gfx::CallKind::DrawPrimitiveUP).at(0);
    TEngineVertex point;
    ASSERT_EQ(draw.Data.size(), sizeof point);
    std::memcpy(&point, draw.Data.data(), sizeof point);
    EXPECT_EQ(point.X, light->X);
    EXPECT_EQ(point.Y, light->Y);
    EXPECT_EQ(point.Z, light->Z);
    EXPECT_EQ(point.Color, 0x80FF8000u);
    const std::vector<std::string> textures = Device.CallStringsOf(gfx::CallKind::SetTexture);
    ASSERT_FALSE(textures.empty());
    EXPECT_EQ(textures.back(), "SetTexture(0, #" +
                                   std::to_string(gfx::RecordingDevice::IdOf(light->FlareTexture.get())) +
                                   ")");

    uint32_t value = 0;
    const std::pair<gfx::RenderState, uint32_t> states[] = {
        {gfx::RenderState::AlphaBlendEnable, 1},
        {gfx::RenderState::SrcBlend, gfx::BLEND_ONE},
        {gfx::RenderState::DestBlend, gfx::BLEND_ONE},
        {gfx::RenderState::ZEnable, gfx::ZB_FALSE},
        {gfx::RenderState::PointSpriteEnable, 1},
        {gfx::RenderState::PointScaleEnable, 1},
        {gfx::RenderState::Lighting, 0},
        {gfx::RenderState::PointSizeMin, FloatToDWord(1)},
        {gfx::RenderState::PointSizeMax, FloatToDWord(1024)},
        {gfx::RenderState::PointScaleA, FloatToDWord(10)},
        {gfx::RenderState::PointScaleB, FloatToDWord(100)},
        {gfx::RenderState::PointScaleC, FloatToDWord(200)},
    };
    for (const auto& [state, expected] : states) {
        Device.GetRenderState(state, value);
        EXPECT_EQ(value, expected) << static_cast<uint32_t>(state);
    }
}

TEST_F(FlareTest, OnlyLightsStrictlyInsideTheViewportAreTestedAndDrawn) {
    struct Case {
        float Sx, Sy;
        bool Drawn;
    };
    const Case
        cases[] =
            {
                {0, 20, false},         {20, 0, false},  {64, 20, false},   {20, 48, false},
                {-3, 20, false},        {20, 60, false}, {0.01f, 20, true}, {20, 0.01f, true},
                {63.75f, 47.75f, true}, // rounds onto the edge: reads the last column and row
            };
    ClearDepth(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Sx << ", " << c.Sy);
        Lights.Clear();
        TLight* light = AddFlare(c.Sx, c.Sy, 0.5f);
        EXPECT_EQ(Frame().size(), c.Drawn ? 1u : 0u);
        EXPECT_NEAR(light->Visibility, c.Drawn ? 0.1f : 0.0f, 1e-6);
    }
}

TEST_F(FlareTest, ReadsTheDepthAtTheRoundedPixel) {
    // Only pixel (10, 20) is nearer than the lights. Columns round half to
    // even (x is exact in halves here, y is not).
    ClearDepth(1.0f);
    const gfx::Rect pixel{10, 20, 11, 21};
    ClearDepth(0.0f, &pixel);
    struct Case {
        float Sx, Sy;
        bool Hidden;
    };
    const Case cases[] = {
        {10.5f, 20.4f, true}, {9.5f, 20.0f, true},   {11.5f, 20.0f, false}, {9.6f, 20.0f, true},
        {10.4f, 19.6f, true}, {10.0f, 20.6f, false}, {10.0f, 19.4f, false}, {10.6f, 20.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Sx << ", " << c.Sy);
        Lights.Clear();
        TLight* light = AddFlare(c.Sx, c.Sy, 0.5f);
        Frame();
        EXPECT_NEAR(light->Visibility, c.Hidden ? 0.0f : 0.1f, 1e-6);
    }
}

TEST_F(FlareTest, HiddenWhenItsDepthIsAtOrBehindTheBuffer) {
    ClearDepth(0.5f); // stored as 32768
    float atBuffer = 32768.0f / 65535.0f;
    while (atBuffer * 65535.0f < 32768.0f) atBuffer = std::nextafter(atBuffer, 1.0f);
    ASSERT_EQ(atBuffer * 65535.0f, 32768.0f);
    TLight* equal = AddFlare(20, 20, atBuffer);
    TLight* nearer = AddFlare(30, 20, 32767.0f / 65535.0f);
    equal->Visibility = nearer->Visibility = 0.5f;
    Frame();
    EXPECT_NEAR(equal->Visibility, 0.3f, 1e-6);
    EXPECT_NEAR(nearer->Visibility, 0.6f, 1e-6);
}

TEST(Flares, NoFlaresWithoutALockableDepthBuffer) {
    const gfx::Format formats[] = {gfx::Format::D16, gfx::Format::Unknown};
    for (const gfx::Format format : formats) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        EngineDevice engine(64, 48, format);
        gfx::RecordingDevice& device = *engine.Device;
        TLightList lights;
        lights.InitTargets(device);
        TLight* light = lights.AddLight();
        light->FlareSize = 50;
        light->Visibility = 0.5f;
        device.BeginScene();
        device.ClearLog();
        lights.RenderFlares(device);
        device.EndScene();
        EXPECT_EQ(device.CountOf(gfx::CallKind::DrawPrimitiveUP), 0u);
        EXPECT_EQ(light->Visibility, 0.5f);
    }
}

} // namespace
