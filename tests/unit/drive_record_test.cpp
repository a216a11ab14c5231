// Recording a drive: the bounded recorder, replay and ghost files (written,
// read back, and refused with their reasons when damaged), the ghost's poses
// between frames, and watching a replay (scrub, step, speed, pause).
#include "game/driverecord.h"
#include "game/replayplayer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Every field gets a value, most unlike a default, so a field lost or swapped in a round trip
// shows. Positions follow x, so frames differ, and the ghost sits 3 behind the car: Frame(t, 13)
// puts the car at X 13 and the ghost at X 10.
TDriveFrame Frame(float time, float x) {
    TDriveFrame f;
    f.Time = time;
    f.Car = TCarPose{x, 2 * x, 0.5f, 1.25f, Vec3Make(0.1f, 0, 0.99f)};
    f.After = Vec2Make(x + 0.5f, 2 * x);
    f.Velocity = Vec2Make(30, -1);
    f.AfterAngle = 0.51f;
    f.Spin = -0.25f;
    f.Keys = TDriveFrame::KeyUp | TDriveFrame::KeyLeft;
    f.Snow = false;
    f.Ambient = 0xFF333388;
    f.Eye = Vec3Make(x, 20, 65);
    f.LookAt = Vec3Make(x, 0, 0);
    f.Fov = 0.87f;
    f.HasRace = true;
    f.Race.Laps = 3;
    f.Race.Lap = 2;
    f.Race.NextGate = 7;
    f.Race.LapTime = time - 30;
    f.Race.BestLap = 31.5f;
    f.Race.SplitShown = true;
    f.Race.SplitDelta = -0.25f;
    f.Ghost = true;
    f.GhostPose = TCarPose{x - 3, 2 * x, 0.4f, 1.0f, Vec3Make(0, 0, 1)};
    return f;
}

// Frame i is stamped 2.5 + 0.016 * (i + 1) with car X 10 + i. So frame 0 is at 2.516 s and X 10,
// and the 100th at 4.1 s and X 109; the start time lies one step before the first frame.
TReplay SampleReplay(int frames = 100) {
    TReplay replay{"/tracks/test2", "0123456789abcdef", 2.5f, {}};
    for (int i = 0; i < frames; ++i) replay.Frames.push_back(Frame(2.5f + 0.016f * (i + 1), 10.0f + i));
    return replay;
}

TEST(DriveRecorder, KeepsTheNewestFramesWithinItsBound) {
    // With a bound of 50 and 120 frames added, frames 70 to 119 stay, 70 count as dropped, and the
    // start time is the stamp of frame 69, the last one dropped.
    TDriveRecorder recorder(50);
    for (int i = 0; i < 120; ++i) recorder.Add(Frame(0.016f * (i + 1), static_cast<float>(i)));
    EXPECT_EQ(recorder.Count(), 50u);
    EXPECT_EQ(recorder.Dropped(), 70u);
    EXPECT_EQ(recorder.At(0).Car.X, 70) << "the oldest went";
    EXPECT_FLOAT_EQ(recorder.StartTime(), 0.016f * 70) << "the time just before the first frame kept";
    // From(n) gives the kept frames from index n on: 45 leaves 5, and 50, equal to the count,
    // leaves none.
    EXPECT_EQ(recorder.From(45).size(), 5u);
    EXPECT_TRUE(recorder.From(50).empty());
    // The default bound holds an hour at 60 frames a second in 64 MB.
    EXPECT_GE(TDriveRecorder::DefaultMaxFrames, 3600u * 60u);
    // 3600 * 60 is 216000 frames and 64 MB is 67108864 bytes, so this holds only while a frame
    // takes at most 310 bytes; growing TDriveFrame past that fails here.
    EXPECT_LE(TDriveRecorder::DefaultMaxFrames * sizeof(TDriveFrame), size_t(64) << 20);
}

TEST(ReplayFile, RoundTripsEveryField) {
    const TReplay replay = SampleReplay();
    TReplay read;
    std::string error;
    ASSERT_TRUE(ParseReplay(FormatReplay(replay), read, error)) << error;
    EXPECT_EQ(read.TrackFolder, replay.TrackFolder);
    EXPECT_EQ(read.TrackHash, replay.TrackHash);
    EXPECT_EQ(read.StartTime, replay.StartTime);
    ASSERT_EQ(read.Frames.size(), replay.Frames.size());
    // Written again, the bytes are the same: nothing was lost on the way.
    EXPECT_EQ(FormatReplay(read), FormatReplay(replay));
    const TDriveFrame& f = read.Frames[3];
    EXPECT_EQ(f.Car.Up.X, 0.1f);
    EXPECT_EQ(f.Keys, TDriveFrame::KeyUp | TDriveFrame::KeyLeft);
    EXPECT_FALSE(f.Snow);
    EXPECT_EQ(f.Race.NextGate, 7);
    EXPECT_EQ(f.Race.SplitDelta, -0.25f);
    EXPECT_EQ(f.GhostPose.X, 10.0f);
}

TEST(ReplayFile, DamagedFilesAreRefusedWithTheirReason) {
    const std::string good = FormatReplay(SampleReplay(10));
    // The per-frame size is the file's growth from no frames to ten, divided by ten. The offsets
    // below rest on every frame having that size and the frames ending the file.
    const auto frameBytes = (good.size() - FormatReplay(SampleReplay(0)).size()) / 10;
    // Bytes are overwritten in place, so the file keeps its length and only those bytes differ.
    const auto with = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const std::string nan("\x00\x00\xc0\x7f", 4);
    struct Case {
        const char* What;
        std::string Bytes;
        const char* Reason;
    };
    // The count case writes just before the first frame and the non-finite case four bytes into
    // the last frame. The cut and padded files show that the frame count must match the bytes that
    // follow.
    const Case cases[] = {
        {"empty", "", "not a replay"},
        {"another file", "PNG\r\n\x1a\n and so on", "not a replay"},
        {"another version", with(8, std::string("\x02\x00\x00\x00", 4)), "version 2"},
        {"cut short", good.substr(0, good.size() - 7), "frames but holds"},
        {"longer than its frames", good + "xx", "frames but holds"},
        {"cut inside the header", good.substr(0, 20), "cut short"},
        {"a frame count far beyond the file", with(good.size() - 10 * frameBytes - 4, "\xff\xff\xff\x0f"),
         "frames but holds"},
        {"a track name longer than a path", with(16, std::string("\x00\x00\x10\x00", 4)), "bytes long"},
        {"a number that is not finite", with(good.size() - frameBytes + 4, nan), "not finite"},
    };
    for (const Case& c : cases) {
        TReplay read;
        std::string error;
        EXPECT_FALSE(ParseReplay(c.Bytes, read, error)) << c.What;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << c.What << ": " << error;
        EXPECT_TRUE(read.Frames.empty()) << c.What;
    }
    // A file on disk is named in the reason.
    testing_support::TempDir dir;
    TReplay read;
    std::string error;
    EXPECT_FALSE(LoadReplay(dir.Write("bad.replay", "junk"), read, error));
    EXPECT_NE(error.find("bad.replay"), std::string::npos) << error;
    EXPECT_FALSE(LoadReplay(dir / "missing.replay", read, error));
    EXPECT_NE(error.find("missing.replay"), std::string::npos) << error;
}

TEST(GhostLap, PosesBetweenFramesAndFiles) {
    TGhostLap ghost;
    TCarPose a{0, 0, 3.1f, 1, Vec3Make(0, 0, 1)}, b{10, 4, -3.1f, 3, Vec3Make(0, 0.2f, 1)};
    ghost.Add(0, a);
    ghost.Add(1, b);
    // A frame stamped before the last one added is dropped, so the pose at 0.25 still lies between
    // a and b.
    ghost.Add(0.5f, a); // out of order: ignored
    TCarPose p;
    // At 0.25 each value lies a quarter of the way from a to b: X 0 + 2.5, Y 0 + 1, Ground 1 +
    // 0.5.
    ASSERT_TRUE(ghost.PoseAt(0.25, p));
    EXPECT_FLOAT_EQ(p.X, 2.5f);
    EXPECT_FLOAT_EQ(p.Y, 1);
    EXPECT_FLOAT_EQ(p.Ground, 1.5f);
    // From 3.1 to -3.1 the short way is about +0.083 across pi, not -6.2, so a quarter of it is
    // about 0.021 past 3.1. The remainder folds the difference into one turn, so a heading wrapped
    // to the negative side passes too.
    EXPECT_NEAR(std::remainder(p.Angle - 3.1f, 6.2831853f), (6.2831853f - 6.2f) / 4, 1e-4)
        << "the heading turns the short way round";
    ASSERT_TRUE(ghost.PoseAt(1, p));
    EXPECT_EQ(p.X, 10);
    EXPECT_FALSE(ghost.PoseAt(1.01, p)) << "past the lap's end";
    EXPECT_FALSE(ghost.PoseAt(-0.1, p));

    TGhostLap read;
    std::string error;
    ASSERT_TRUE(ParseGhost(FormatGhost(ghost), read, error)) << error;
    EXPECT_EQ(FormatGhost(read), FormatGhost(ghost));
    const std::string bytes = FormatGhost(ghost);
    EXPECT_FALSE(ParseGhost(bytes.substr(0, bytes.size() - 1), read, error));
    EXPECT_NE(error.find("frames but holds"), std::string::npos) << error;
    EXPECT_TRUE(read.Empty());
    std::string other = bytes;
    // Byte 8 carries the version in ghost files too, and the error names the number found.
    other[8] = 9;
    EXPECT_FALSE(ParseGhost(other, read, error));
    EXPECT_NE(error.find("version 9"), std::string::npos) << error;
    testing_support::TempDir dir;
    EXPECT_TRUE(LoadGhost(dir / "none.ghost", read, error)) << "no ghost yet is no problem";
    EXPECT_TRUE(read.Empty());
    // Nothing here makes the folder deep first, so the save has to make it.
    ASSERT_TRUE(SaveGhost(dir / "deep/lap.ghost", ghost, error)) << error;
    ASSERT_TRUE(LoadGhost(dir / "deep/lap.ghost", read, error)) << error;
    EXPECT_EQ(read.Times.size(), 2u);
}

TEST(ReplayPlayer, PlaysScrubsStepsAndChangesSpeed) {
    TReplay replay = SampleReplay(100); // frames every 16 ms from 2.516 s
    TReplayPlayer player;
    player.Load(replay.Frames, replay.StartTime);
    EXPECT_EQ(player.CurrentIndex(), 0u);
    EXPECT_FLOAT_EQ(player.Progress(), 0);
    // After 0.016 s the clock is at 2.516, frame 0's stamp; 0.16 s more bring it to 2.676, frame
    // 10's.
    player.Advance(0.016f);
    EXPECT_EQ(player.CurrentIndex(), 0u);
    player.Advance(0.016f * 10);
    EXPECT_EQ(player.CurrentIndex(), 10u);
    player.Faster(); // x2
    // At x2, 0.08 s play 0.16 s, ten frames; at x0.25, 0.064 s play 0.016 s, one frame.
    player.Advance(0.016f * 5);
    EXPECT_EQ(player.CurrentIndex(), 20u);
    EXPECT_EQ(player.Speed(), 2);
    for (int i = 0; i < 10; ++i) player.Slower();
    EXPECT_EQ(player.Speed(), 0.25f) << "the slowest is x0.25";
    player.Advance(0.016f * 4);
    EXPECT_EQ(player.CurrentIndex(), 21u);
    player.TogglePause();
    player.Advance(1);
    EXPECT_EQ(player.CurrentIndex(), 21u) << "paused";
    player.StepFrames(1);
    EXPECT_EQ(player.CurrentIndex(), 22u);
    player.StepFrames(-3);
    EXPECT_EQ(player.CurrentIndex(), 19u);
    // Scrub moves by replay seconds: 0.16 s is ten frames, 19 to 29. A move past either end stops
    // at the first or last frame.
    player.Scrub(0.16);
    EXPECT_EQ(player.CurrentIndex(), 29u);
    player.Scrub(-100);
    EXPECT_EQ(player.CurrentIndex(), 0u);
    player.Scrub(+100);
    EXPECT_EQ(player.CurrentIndex(), 99u);
    EXPECT_FLOAT_EQ(player.Progress(), 1);
    player.TogglePause();
    for (int i = 0; i < 10; ++i) player.Faster();
    EXPECT_EQ(player.Speed(), 4) << "the fastest is x4";
    // One second back from frame 99 is about 62 frames. One second at x4 plays four seconds of
    // replay, more than is left, so playback stops on the last frame.
    player.Scrub(-1);
    player.Advance(1);
    EXPECT_EQ(player.CurrentIndex(), 99u);
    EXPECT_TRUE(player.Paused) << "at the end it pauses on the last frame";
}

} // namespace
