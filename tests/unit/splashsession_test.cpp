// The splash session in process, on the recording device: its picture, the
// frame it draws, and the black frame and result of a key press.
#include "engine/core/dx8gfx.h"
#include "engine/core/e_d3ddef.h"
#include "engine/world/e_content.h"
#include "engine/world/e_textures.h"
#include "game/splashsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Makes the session's protected KeyDown, Start and Update callable from the tests, and builds the
// base with a null argument.
class TestSplash : public TSplashSession {
public:
    TestSplash() : TSplashSession(nullptr) {}
    using TSplashSession::KeyDown;
    using TSplashSession::Start;
    using TSplashSession::Update;
};

class SplashSessionTest : public ::testing::Test {
protected:
    // The working folder is switched before Start because the picture is found by a path relative
    // to the binary folder; Previous keeps the old folder so TearDown can restore it for later
    // tests.
    void SetUp() override {
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(CINDERPIKE_BIN_DIR);
        Splash.Start();
    }
    void TearDown() override {
        // The splash texture is released here, while the content and device scopes are still
        // alive, and only then is the working folder restored.
        Splash.SplashTexture.reset();
        std::filesystem::current_path(Previous);
    }

    std::filesystem::path Previous;
    // Engine is declared before Content and Splash, so the recording device exists when they are
    // built and is destroyed after them.
    TRecordingDeviceScope Engine{1024, 768};
    TEngineContentScope Content;
    TestSplash Splash;
};

TEST_F(SplashSessionTest, EachFrameClearsToBlackAndDrawsThePictureInTheMiddleBand) {
    ASSERT_TRUE(Splash.SplashTexture) << "data/splash.jpg is missing from " << CINDERPIKE_BIN_DIR;
    uint32_t lighting = 1, filter = 0;
    // The starting values 1 and 0 are the opposite of the expected ones, so the checks fail if the
    // getters leave the variables untouched; Start must have turned lighting off and chosen linear
    // magnification.
    Engine.Device->GetRenderState(gfx::RenderState::Lighting, lighting);
    Engine.Device->GetTextureStageState(0, gfx::TextureStageState::MagFilter, filter);
    EXPECT_EQ(lighting, 0u);
    EXPECT_EQ(filter, static_cast<uint32_t>(gfx::TEXF_LINEAR));

    // Only the calls of a single Update stay in the log, so the first and last calls can be
    // checked as BeginScene and Present.
    Engine.Device->ClearLog();
    Splash.Update(0.016f);
    const std::vector<std::string> calls = Engine.Device->CallStrings();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "BeginScene()");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Clear(0, Target, 0x00000000, 1, 0)"), calls.end());
    EXPECT_EQ(calls.back(), "Present()");

    const std::vector<gfx::CallRecord> draws = Engine.Device->CallsOf(gfx::CallKind::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].Data.size(), 4 * sizeof(TEngineVertex));
    // The minima start at 1 and the maxima at 0, the ends of the overlay range, so the first
    // vertex sets both; the expected band is x 0.1 to 0.9 (width 0.8) and y 0.375 to 0.625 (height
    // 0.25).
    float minX = 1, maxX = 0, minY = 1, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        TEngineVertex v;
        std::memcpy(&v, draws[0].Data.data() + i * sizeof v, sizeof v);
        EXPECT_EQ(v.Color, 0xFFFFFFFFu);
        minX = std::min(minX, v.X);
        maxX = std::max(maxX, v.X);
        minY = std::min(minY, v.Y);
        maxY = std::max(maxY, v.Y);
    }
    // Overlay units: 80 % of the width, a quarter of the height, centred.
    EXPECT_FLOAT_EQ(minX, 0.1f);
    EXPECT_FLOAT_EQ(maxX, 0.9f);
    EXPECT_FLOAT_EQ(minY, 0.375f);
    EXPECT_FLOAT_EQ(maxY, 0.625f);
    const std::vector<gfx::CallRecord> textures = Engine.Device->CallsOf(gfx::CallKind::SetTexture);
    ASSERT_FALSE(textures.empty());
    // The recording device names resources by id, so the last texture bound must be the splash
    // texture that Start loaded.
    EXPECT_EQ(textures.back().Args[1], gfx::RecordingDevice::IdOf(Splash.SplashTexture.get()));
}

TEST_F(SplashSessionTest, AnyKeyPresentsOneBlackFrameAndEndsWithZero) {
    // A space, a letter and escape each end the session the same way.
    for (uint16_t key : {uint16_t{os::VK_SPACE}, uint16_t{'Q'}, uint16_t{os::VK_ESCAPE}}) {
        // Each key starts from a running session whose result is not 0, so each iteration proves
        // that the key press itself stopped the session and set the result.
        Splash.Running = true;
        Splash.SessionResult = 5;
        Engine.Device->ClearLog();
        Splash.KeyDown(key);
        // Unlike Update, the key press clears before BeginScene and draws nothing between
        // BeginScene and EndScene.
        EXPECT_EQ(Engine.Device->CallStrings(),
                  (std::vector<std::string>{"Clear(0, Target, 0x00000000, 1, 0)", "BeginScene()",
                                            "EndScene()", "Present()"}))
            << key;
        EXPECT_FALSE(Splash.Running);
        EXPECT_EQ(Splash.SessionResult, 0);
    }
}

} // namespace
