// The mixer on OpenAL Soft's loopback device: sounds come from where the
// camera shows them, the master gain 0 is digital silence, pitch and gain
// do what they say, one-shots end and loops go on, and the same calls mix
// the same samples.
#include "platform/audio/mixer.h"
#include "platform/gfx/d3dx.h"
#include "tests/support/sound_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using testing_support::ChannelOf;
using testing_support::Rms;

// Output rate of every loopback mixer here and the default rate of Tone buffers, so 44100 rendered
// frames are one second and 4410 are a tenth.
constexpr uint32_t Rate = 44100;

// Sets only SampleRate and Samples, leaving Channels at the Sound's default. The count is seconds
// times rate, truncated, so Tone(500, 0.1) holds 4410 samples. The peak of 12000 keeps every
// rounded sample well inside int16.
audio::Sound Tone(double hertz, double seconds, uint32_t rate = Rate) {
    audio::Sound sound;
    sound.SampleRate = rate;
    const size_t n = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < n; ++i)
        sound.Samples.push_back(static_cast<int16_t>(
            std::lround(12000 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate))));
    return sound;
}

// A failed open records a test failure with the mixer's error text but still returns null. Each
// caller therefore checks the pointer before use, as the ASSERT_TRUE lines and the run lambda do.
std::unique_ptr<audio::Mixer> Loopback() {
    std::string error;
    auto mixer = audio::Mixer::OpenLoopback(Rate, error);
    EXPECT_TRUE(mixer) << error;
    return mixer;
}

std::vector<int16_t> Render(audio::Mixer& mixer, uint32_t frames) {
    // Two int16 values per frame, left then right, as ChannelOf(out, 2, channel) reads them. The
    // 1234 fill makes any sample Render leaves unwritten non-zero, so it cannot pass the all-zero
    // silence check.
    std::vector<int16_t> out(size_t(frames) * 2, 1234);
    EXPECT_TRUE(mixer.Render(frames, out.data()));
    return out;
}

TEST(Mixer, ASoundRightOfTheCameraOnTheScreenIsHeardOnTheRight) {
    // The game's views, as the view matrix places the world on the screen.
    struct View {
        const char* Name;
        gfx::Vector3 Eye, At, Up;
    };
    const View views[] = {
        {"straight down (F2)", {50, 50, 120}, {50, 50, 0}, {0, -1, 0}},
        {"behind and above (F1)", {50, 30, 65}, {50, 50, 0}, {0, -1, 0}},
        {"chase, heading +x", {37, 50, 5.5f}, {50, 50, 1}, {0, 0, 1}},
        {"chase, heading -y", {50, 63, 5.5f}, {50, 50, 1}, {0, 0, 1}},
    };
    auto mixer = Loopback();
    ASSERT_TRUE(mixer);
    // A looping one-second 440 Hz tone, so the source keeps sounding while the listener and
    // position change for every view and offset.
    const audio::SourceId source = mixer->AddSource(mixer->AddBuffer(Tone(440, 1)), true);
    ASSERT_NE(source, 0u);
    // With 10 here and the source 40 away, the pitch test expects a quarter of the level. So 1000,
    // beyond every eye distance in these views, keeps distance from lowering the level and leaves
    // only the panning to tell left from right.
    mixer->SetDistances(source, 1000, 1);
    mixer->Play(source);
    for (const View& v : views) {
        const gfx::Matrix view = gfx::MatrixLookAtLH(v.Eye, v.At, v.Up);
        // Far enough to the side for the panning to show at the eye's distance.
        for (const gfx::Vector3 offset :
             {gfx::Vector3{40, 0, 0}, gfx::Vector3{0, 40, 0}, gfx::Vector3{-40, 0, 0}}) {
            const gfx::Vector3 at{v.At.x + offset.x, v.At.y + offset.y, v.At.z + offset.z};
            // In a left-handed look-at view, x is the screen's horizontal, positive to the right,
            // so its sign is the side the sound must come from.
            const float screenX = gfx::Vec3TransformCoord(at, view).x;
            // In the straight-down view the view's x axis is world +x. The offset (0, 40, 0)
            // therefore has screenX 0 and is skipped.
            if (std::fabs(screenX) < 1) continue; // straight ahead: no side to check
            // The listener gets the eye, the direction to the look-at point and the up vector the
            // view matrix was built from, so the mixer's left and right match the screen's.
            mixer->SetListener({v.Eye.x, v.Eye.y, v.Eye.z},
                               {v.At.x - v.Eye.x, v.At.y - v.Eye.y, v.At.z - v.Eye.z},
                               {v.Up.x, v.Up.y, v.Up.z});
            mixer->SetPosition(source, {at.x, at.y, at.z});
            Render(*mixer, 4096); // past the move's fade
            const std::vector<int16_t> out = Render(*mixer, 4096);
            // Over 4096 frames, about 93 ms, the near side must be at least 1.3 times the RMS of
            // the far side.
            const double left = Rms(ChannelOf(out, 2, 0), 0, 4096),
                         right = Rms(ChannelOf(out, 2, 1), 0, 4096);
            if (screenX > 0)
                EXPECT_GT(right, 1.3 * left)
                    << v.Name << ": a sound on the right, offset " << offset.x << "," << offset.y;
            else
                EXPECT_GT(left, 1.3 * right)
                    << v.Name << ": a sound on the left, offset " << offset.x << "," << offset.y;
        }
    }
}

TEST(Mixer, MasterGainZeroIsDigitalSilenceAndTheSoundComesBack) {
    auto mixer = Loopback();
    ASSERT_TRUE(mixer);
    const audio::SourceId source = mixer->AddSource(mixer->AddBuffer(Tone(300, 0.5)), true);
    mixer->Play(source);
    // A tenth of a second at the master gain the mixer opened with; this level is the reference
    // for the half-gain check at the end.
    const std::vector<int16_t> playing = Render(*mixer, 4410);
    EXPECT_GT(Rms(ChannelOf(playing, 2, 0), 0, 4410), 0.05);

    mixer->SetMasterGain(0);
    EXPECT_EQ(mixer->MasterGain(), 0);
    Render(*mixer, 2048); // the fade to silence
    // A whole second must be exact zeros. With Render's 1234 fill, a frame the mixer failed to
    // write would fail this too.
    const std::vector<int16_t> muted = Render(*mixer, 44100);
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](int16_t s) { return s == 0; }));

    mixer->SetMasterGain(0.5f);
    Render(*mixer, 2048);
    const std::vector<int16_t> back = Render(*mixer, 4410);
    // Gain 0.5 must give half the level measured before muting, within 0.01, so the source comes
    // back at the new gain without being played again.
    EXPECT_NEAR(Rms(ChannelOf(back, 2, 0), 0, 4410), 0.5 * Rms(ChannelOf(playing, 2, 0), 0, 4410), 0.01);
}

TEST(Mixer, PitchScalesTheFrequencyAndGainTheLevel) {
    auto mixer = Loopback();
    ASSERT_TRUE(mixer);
    // A buffer at another rate plays at its own speed: 22.05 kHz, 200 Hz.
    const audio::SourceId source = mixer->AddSource(mixer->AddBuffer(Tone(200, 1, 22050)), true);
    // The pitch and gain checks run with this on; it is turned off below before the distance check
    // places the source.
    mixer->SetFollowsListener(source, true);
    mixer->Play(source);
    // Pitch 1.5 must move the 200 Hz peak to 300 Hz and 2.5 to 500 Hz, each within 2 Hz.
    for (const float pitch : {1.0f, 1.5f, 2.5f}) {
        mixer->SetPitch(source, pitch);
        // Frames just after each pitch change are discarded before measuring.
        Render(*mixer, 4096);
        const std::vector<double> left = ChannelOf(Render(*mixer, 8192), 2, 0);
        EXPECT_NEAR(testing_support::PeakFrequency(left, 0, 8192, Rate, 50, 2000), 200 * pitch, 2) << pitch;
    }
    mixer->SetPitch(source, 1);
    Render(*mixer, 4096);
    // Level at pitch 1 and gain 1, the reference for the gain and distance checks.
    const double full = Rms(ChannelOf(Render(*mixer, 8192), 2, 0), 0, 8192);
    mixer->SetGain(source, 0.25f);
    Render(*mixer, 4096);
    EXPECT_NEAR(Rms(ChannelOf(Render(*mixer, 8192), 2, 0), 0, 8192), 0.25 * full, 0.01 * full);
    // Farther than its reference distance, a placed source falls off.
    mixer->SetGain(source, 1);
    mixer->SetFollowsListener(source, false);
    mixer->SetDistances(source, 10, 1);
    mixer->SetListener({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    // With 10 as the reference distance and the source 40 units straight ahead of a listener at
    // the origin facing +x, the expected level is 10 / 40 = 0.25 of full, within 3%.
    mixer->SetPosition(source, {40, 0, 0});
    Render(*mixer, 4096);
    EXPECT_NEAR(Rms(ChannelOf(Render(*mixer, 8192), 2, 0), 0, 8192), 0.25 * full, 0.03 * full);
}

TEST(Mixer, AOneShotEndsAndALoopGoesOn) {
    auto mixer = Loopback();
    ASSERT_TRUE(mixer);
    // One 0.1 s buffer of 4410 samples, shared by a one-shot and a looping source.
    const audio::BufferId buffer = mixer->AddBuffer(Tone(500, 0.1));
    const audio::SourceId once = mixer->AddSource(buffer, false), loop = mixer->AddSource(buffer, true);
    mixer->Play(once);
    EXPECT_TRUE(mixer->IsPlaying(once));
    // 8820 frames are 0.2 s, twice the sound's length.
    const std::vector<double> left = ChannelOf(Render(*mixer, 8820), 2, 0);
    EXPECT_GT(Rms(left, 0, 4000), 0.05);
    // The 4000 frames from 4500 start 90 frames after the sound's 4410 samples end and must be
    // exact zeros.
    EXPECT_EQ(Rms(left, 4500, 4000), 0) << "a 0.1 s sound still sounds after 0.1 s";
    // A finished one-shot stops reporting as playing without a call to Stop.
    EXPECT_FALSE(mixer->IsPlaying(once));
    // Played again, it starts from the beginning.
    mixer->Play(once);
    EXPECT_GT(Rms(ChannelOf(Render(*mixer, 4000), 2, 0), 0, 4000), 0.05);

    mixer->Play(loop);
    // A full second, ten times the buffer's length, after which the loop must still be playing and
    // audible.
    Render(*mixer, 44100);
    EXPECT_TRUE(mixer->IsPlaying(loop));
    EXPECT_GT(Rms(ChannelOf(Render(*mixer, 4410), 2, 0), 0, 4410), 0.05);
    mixer->Stop(loop);
    EXPECT_FALSE(mixer->IsPlaying(loop));
    // The variable still holds the old id, but it names no source, so the Play below must start
    // nothing.
    mixer->RemoveSource(loop);
    mixer->Play(loop); // a removed source is ignored
    EXPECT_FALSE(mixer->IsPlaying(loop));
}

TEST(Mixer, TheSameCallsMixTheSameSamples) {
    const auto run = [] {
        auto mixer = Loopback();
        std::vector<int16_t> all;
        if (!mixer) return all;
        const audio::SourceId a = mixer->AddSource(mixer->AddBuffer(Tone(110, 0.7)), true);
        const audio::SourceId b = mixer->AddSource(mixer->AddBuffer(Tone(1234, 0.05)), false);
        mixer->Play(a);
        // Sixty steps each raise a's pitch (1 at the first step, 2.77 at the last) and move it
        // along x from 0 to 59. Steps 5, 25 and 45 restart b, so the mix depends on the order and
        // timing of the calls.
        for (int frame = 0; frame < 60; ++frame) {
            mixer->SetPitch(a, 1 + frame * 0.03f);
            mixer->SetPosition(a, {static_cast<float>(frame), 10, 0});
            if (frame % 20 == 5) mixer->Play(b);
            // 706 frames on steps 4, 9, …, 59 (twelve of the sixty) and 705 on the other 48: 42312
            // frames in all.
            const uint32_t frames = frame % 5 == 4 ? 706 : 705; // 44.1 samples a millisecond at 16 ms
            const std::vector<int16_t> out = Render(*mixer, frames);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    };
    const std::vector<int16_t> first = run();
    // 84624 samples, two per frame. A failed open inside run returns an empty vector and stops the
    // test here.
    ASSERT_EQ(first.size(), 2u * (48 * 705 + 12 * 706));
    // A fresh mixer given the same calls must produce every sample identically.
    EXPECT_EQ(run(), first);
}

TEST(Mixer, RefusesSoundsItCannotPlay) {
    auto mixer = Loopback();
    ASSERT_TRUE(mixer);
    audio::Sound empty;
    audio::Sound three = Tone(100, 0.1);
    three.Channels = 3;
    std::string why;
    // A refused buffer gets id 0 and fills the reason.
    EXPECT_EQ(mixer->AddBuffer(empty, &why), 0u);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(mixer->AddBuffer(three, &why), 0u);
    // AddSource refuses both 0, the id of a refused buffer, and an id no AddBuffer returned,
    // answering 0 for each.
    EXPECT_EQ(mixer->AddSource(0, true), 0u);
    EXPECT_EQ(mixer->AddSource(99, true), 0u);
    EXPECT_TRUE(mixer->IsLoopback());
    // The rate passed to OpenLoopback is the rate reported.
    EXPECT_EQ(mixer->SampleRate(), Rate);
}

} // namespace
