// replayplayer: watching a recorded drive: play, pause, scrub and speed. Pure
// logic over the frames (driverecord.h); the session shows the frame it
// points at.
//
// The replay's clock runs from the time just before the first frame to the
// last frame's time; the frame shown is the last one whose time has come.
// Speeds are x0.25, x0.5, x1, x2 and x4; at the end the replay pauses on the
// last frame.
#pragma once

#include "game/driverecord.h"

#include <array>
#include <cstddef>
#include <vector>

class TReplayPlayer {
public:
    static constexpr std::array<float, 5> Speeds = {0.25f, 0.5f, 1, 2, 4};

    // Starts at the beginning, at x1, playing.
    void Load(std::vector<TDriveFrame> frames, float startTime);
    bool Empty() const { return Recorded.empty(); }

    // The clock moves on by deltaTime at the speed unless paused.
    void Advance(float deltaTime);
    void TogglePause() { Paused = !Paused; }
    // Moves the clock by seconds (back when negative), within the replay.
    void Scrub(double seconds);
    // Shows the frame count frames after (before) the one shown.
    void StepFrames(int count);
    void Faster();
    void Slower();

    float Speed() const { return Speeds[SpeedIndex]; }
    const TDriveFrame& Current() const { return Recorded[Shown]; }
    size_t CurrentIndex() const { return Shown; }
    double Time() const { return Clock; }
    double StartTime() const { return Start; }
    double EndTime() const { return Recorded.empty() ? Start : Recorded.back().Time; }
    // 0 at the start, 1 at the end.
    float Progress() const;
    const std::vector<TDriveFrame>& Frames() const { return Recorded; }

    bool Paused = false;

private:
    void SetClock(double t);

    std::vector<TDriveFrame> Recorded;
    double Start = 0;
    double Clock = 0;
    size_t Shown = 0;
    size_t SpeedIndex = 2;
};
