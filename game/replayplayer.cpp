/*
 * Keeps the replay's clock between its start and the last frame's time. Every change of the clock
 * goes through SetClock, which also picks the shown frame index, so the clock and the frame stay
 * in step.
 */
#include "game/replayplayer.h"

#include <algorithm>

void TReplayPlayer::Load(std::vector<TDriveFrame> frames, float startTime) {
    Recorded = std::move(frames);
    // Start is the earlier of startTime and the first frame's time, so the clock may begin before
    // any frame.
    Start = Recorded.empty() ? startTime : std::min<double>(startTime, Recorded.front().Time);
    SpeedIndex = 2;
    Paused = false;
    SetClock(Start);
}

void TReplayPlayer::SetClock(double t) {
    Clock = std::clamp(t, Start, EndTime());
    Shown = Recorded.empty() ? 0 : FrameAt(Recorded, Clock);
}

void TReplayPlayer::Advance(float deltaTime) {
    if (Paused || Recorded.empty()) return;
    SetClock(Clock + static_cast<double>(deltaTime) * Speed());
    // Reaching the end pauses playback, so later Advance calls do nothing until TogglePause.
    if (Clock >= EndTime()) Paused = true;
}

void TReplayPlayer::Scrub(double seconds) {
    SetClock(Clock + seconds);
}

void TReplayPlayer::StepFrames(int count) {
    if (Recorded.empty()) return;
    const auto last = static_cast<std::ptrdiff_t>(Recorded.size()) - 1;
    // The target index is clamped to the frames held, and the clock jumps to that frame's time.
    const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(Shown) + count, 0, last);
    SetClock(Recorded[static_cast<size_t>(to)].Time);
}

void TReplayPlayer::Faster() {
    if (SpeedIndex + 1 < Speeds.size()) ++SpeedIndex;
}

void TReplayPlayer::Slower() {
    if (SpeedIndex > 0) --SpeedIndex;
}

float TReplayPlayer::Progress() const {
    const double length = EndTime() - Start;
    // A replay with no length reports 1.
    return length > 0 ? static_cast<float>((Clock - Start) / length) : 1.0f;
}
