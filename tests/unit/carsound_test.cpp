// The player's sound keys: M mutes and unmutes, keypad * and / step the
// volume, each answered by a notice in the HUD that goes after a moment;
// the driving session plays through a mixer when it has one and is silent
// (saying so to the keys) without.
#include "engine/core/dx8gfx.h"
#include "engine/world/e_content.h"
#include "engine/world/e_physics.h"
#include "engine/world/e_view.h"
#include "game/car.h"
#include "game/carsound.h"
#include "game/gamesession.h"
#include "game/main.h"
#include "platform/audio/mixer.h"
#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SoundControls, KeysStepTheVolumeAndMuteWithTheNoticeSayingSo) {
    // 'M' is the character code that KeyDown takes as the mute key.
    const uint16_t Mute = 'M', Up = os::VK_MULTIPLY, Down = os::VK_DIVIDE;
    struct Case {
        const char* Name;
        std::vector<uint16_t> Keys;
        bool Muted;
        int Volume;
        const char* Notice;
    };
    // The controls start at volume 8 and unmuted: "M mutes" leaves 8. From 8, three steps up stop
    // at 10, and nine steps down stop at 0.
    const Case cases[] = {
        {"M mutes", {Mute}, true, 8, "Sound off"},
        {"M again unmutes", {Mute, Mute}, false, 8, "Volume 80%"},
        {"up to the top and no further", {Up, Up, Up}, false, 10, "Volume 100%"},
        {"down to nothing and no further", std::vector<uint16_t>(9, Down), false, 0, "Volume 0%"},
        {"a step while muted unmutes", {Mute, Down}, false, 7, "Volume 70%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        // A loopback mixer is opened for each case, so every case starts from the default gain.
        auto mixer = audio::Mixer::OpenLoopback(44100, error);
        ASSERT_TRUE(mixer) << error;
        TSoundControls controls;
        std::string notice;
        // KeyDown returns true for each handled key and overwrites the notice, so only the last
        // key's text is checked.
        for (const uint16_t key : c.Keys) ASSERT_TRUE(controls.KeyDown(key, mixer.get(), notice));
        EXPECT_EQ(controls.Muted, c.Muted);
        EXPECT_EQ(controls.Volume, c.Volume);
        EXPECT_EQ(notice, c.Notice);
        // The master gain is the square of the volume fraction: volume 7 gives 0.7 * 0.7 = 0.49,
        // and muted gives 0.
        const float fraction = c.Muted ? 0 : c.Volume / 10.0f;
        EXPECT_FLOAT_EQ(mixer->MasterGain(), fraction * fraction);
    }
    TSoundControls controls;
    std::string notice;
    // A key that is not a sound key returns false. Without a mixer, M is still handled and reports
    // "No sound".
    EXPECT_FALSE(controls.KeyDown('S', nullptr, notice));
    EXPECT_TRUE(controls.KeyDown('M', nullptr, notice));
    EXPECT_EQ(notice, "No sound");
}

// Opens the protected frame steps to the tests.
class TestSession : public TGameSession {
public:
    // A session with a null first argument on the default track folder.
    TestSession() : TGameSession(nullptr, TGameSessionInfo{DefaultTrackFolder, ""}) {}
    using TGameSession::KeyDown;
    using TGameSession::Update;
};

// The working directory moves to the binary folder so the session's relative data paths resolve;
// TearDown puts it back.
class SessionSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(CINDERPIKE_BIN_DIR);
    }
    void TearDown() override {
        // Finish runs before the session is destroyed.
        if (Session) Session->Finish();
        Session.reset();
        std::filesystem::current_path(Previous);
    }
    TestSession& Start(audio::Mixer* mixer) {
        Session = std::make_unique<TestSession>();
        // The mixer is set before Start; the test shows that a mixer given this way yields Sound,
        // and a null one does not.
        Session->SetMixer(mixer);
        Session->Start();
        return *Session;
    }

    testing_support::PrivateHome Home;
    // The device is given a 1024 by 768 size.
    TRecordingDeviceScope Engine{1024, 768};
    TEngineContentScope Content;
    std::unique_ptr<TestSession> Session;
    std::filesystem::path Previous;
};

TEST_F(SessionSoundTest, TheVolumeShowsForAMomentAndTheSessionPlaysItsSounds) {
    std::string error;
    auto mixer = audio::Mixer::OpenLoopback(44100, error);
    ASSERT_TRUE(mixer) << error;
    TestSession& s = Start(mixer.get());
    ASSERT_TRUE(s.Sound) << "a session with a mixer makes its sounds";
    s.Update(0.016f);
    // 4410 stereo frames are 0.1 s at 44100 Hz, which needs 2 * 4410 samples.
    std::vector<int16_t> samples(2 * 4410);
    ASSERT_TRUE(mixer->Render(4410, samples.data()));
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t x) { return x != 0; }))
        << "the idling engine is heard";

    s.KeyDown(os::VK_DIVIDE);
    EXPECT_EQ(s.Hud.Notice, "Volume 70%");
    // 1.6 s is not long enough for the notice to clear.
    for (int frame = 0; frame < 100; ++frame) s.Update(0.016f); // 1.6 s
    EXPECT_EQ(s.Hud.Notice, "Volume 70%");
    // M replaces the volume notice; after another 2.08 s it is gone, so NoticeSeconds lies between
    // 1.6 and 2.08.
    s.KeyDown('M');
    EXPECT_EQ(s.Hud.Notice, "Sound off");
    EXPECT_EQ(mixer->MasterGain(), 0);
    for (int frame = 0; frame < 130; ++frame) s.Update(0.016f); // 2.08 s
    EXPECT_EQ(s.Hud.Notice, "") << "the notice stays " << NoticeSeconds << " s";

    // The first session is finished and freed before the silent one starts in the same fixture.
    Session->Finish();
    Session.reset();
    TestSession& silent = Start(nullptr);
    EXPECT_FALSE(silent.Sound);
    silent.Update(0.016f);
    silent.KeyDown('M');
    EXPECT_EQ(silent.Hud.Notice, "No sound");
}

// The knocks, frame by frame: a contact is the frames with a speed into a
// wall and ends after 0.1 s without one; it knocks once when it begins, if
// it is hard enough to hear.
TEST_F(SessionSoundTest, AWallContactKnocksOnceWhenItBegins) {
    struct Case {
        const char* Name;
        std::vector<float> IntoWall; // each 16 ms frame's hardest speed into a wall
        int Knocks;
    };
    // Twenty 16 ms frames at speed 3 form one unbroken contact of 0.32 s.
    const std::vector<float> scrape(20, 3.0f);
    // The bounce case has three empty frames (48 ms), within the 0.1 s gap; the two-hit case has
    // seven (112 ms), so the second hit starts a new contact. The soft case is never loud enough,
    // and the touch-then-hit case knocks only at the 10.
    const Case cases[] = {
        {"one hit held against the wall", {12, 8, 5, 5, 5, 0, 0}, 1},
        {"a scrape along the wall", scrape, 1},
        {"a bounce within 0.1 s is the same contact", {12, 0, 0, 0, 9}, 1},
        {"two hits 0.13 s apart", {12, 0, 0, 0, 0, 0, 0, 0, 9}, 2},
        {"a touch too soft to hear", {1, 1, 0}, 0},
        {"a touch that turns into a hit knocks at the hit", {1, 1, 10, 4, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        auto mixer = audio::Mixer::OpenLoopback(44100, error);
        ASSERT_TRUE(mixer) << error;
        TCar car;
        TCamera camera;
        // The sounds load from a path relative to the working directory that SetUp set.
        TCarSound sound(*mixer, "data\\sounds");
        for (const float speed : c.IntoWall) {
            // The body's WallHitSpeed stands for that frame's hardest impact, and it is set before
            // each Update reads it.
            car.Body->WallHitSpeed = speed;
            sound.Update(car, camera, false, nullptr, 0.016f);
        }
        EXPECT_EQ(sound.WallHits(), c.Knocks);
    }
}

} // namespace
