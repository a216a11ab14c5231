// driverecord: what a drive looked like, frame by frame, so that it can be
// watched again (the replay) and raced against (the ghost of the best lap).
//
// A replay plays back recorded states; it does not simulate the drive again,
// so it is exact at any speed and costs little. A frame keeps what drawing
// the car, its lights and the view needs: the car's pose as drawn (position,
// heading, ground height and the smoothed up vector), its position after the
// frame's step (where the light above it stands), the keys held (the exhaust
// smokes while accelerating), the camera, the night colour, snow, the race's
// corner text and the ghost's pose. Units: world units, seconds, radians.
//
// TDriveRecorder keeps a drive in memory, bounded: past MaxFrames the oldest
// part goes. Replay and ghost files are little-endian binary with a magic
// word, a version, the frame size and count, checked against the file's
// length before anything is allocated; every number must be finite. They are
// written through the atomic writer and read as hostile input.
#pragma once

#include "engine/core/kvvector2d.h"
#include "engine/core/kvvector3d.h"
#include "game/car.h"
#include "game/race.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct TDriveFrame {
    float Time = 0; // seconds since the drive began
    TCarPose Car;
    // The body after the frame's step, as the trace gives it.
    TVector2D After;
    TVector2D Velocity;
    float AfterAngle = 0, Spin = 0;
    uint8_t Keys = 0; // KeyUp | KeyDown | KeyLeft | KeyRight as held
    bool Snow = true;
    uint32_t Ambient = 0xFFFFFFFF;
    TVector3D Eye, LookAt, CameraUp{0, -1, 0};
    float Fov = 0;
    bool HasRace = false;
    TRaceView Race;
    bool Ghost = false; // the ghost car was drawn, at GhostPose
    TCarPose GhostPose;

    enum : uint8_t { KeyUp = 1, KeyDown = 2, KeyLeft = 4, KeyRight = 8 };
};

// The drive in memory, oldest first; at most MaxFrames (an hour at 60 frames
// a second is 216,000 frames, about 25 MB).
class TDriveRecorder {
public:
    explicit TDriveRecorder(size_t maxFrames = DefaultMaxFrames) : MaxFrames(maxFrames) {}

    void Add(const TDriveFrame& frame);
    void Clear();
    size_t Count() const { return Frames.size(); }
    const TDriveFrame& At(size_t index) const { return Frames[index]; }
    // Frames dropped from the front because the bound was reached.
    uint64_t Dropped() const { return DroppedFrames; }
    // The bytes the frames hold.
    size_t Bytes() const { return Frames.size() * sizeof(TDriveFrame); }
    // Copies frames from index first to the end.
    std::vector<TDriveFrame> From(size_t first) const;
    // The drive's time just before the first frame kept.
    float StartTime() const { return LastDroppedTime; }

    // 64 MB of frames.
    static constexpr size_t DefaultMaxFrames = (size_t(64) << 20) / sizeof(TDriveFrame);

private:
    size_t MaxFrames;
    std::deque<TDriveFrame> Frames;
    uint64_t DroppedFrames = 0;
    float LastDroppedTime = 0;
};

// The index of the last frame whose time is at most t, give or take a tenth of
// a millisecond (0 for a t before the first); frames are in time order.
size_t FrameAt(const std::vector<TDriveFrame>& frames, double t);

// A replay file: the track it was driven on (its folder and the hash of its
// files, see records.h) and the frames.
struct TReplay {
    std::string TrackFolder;
    std::string TrackHash;
    float StartTime = 0; // the drive's time just before the first frame
    std::vector<TDriveFrame> Frames;
};

std::string FormatReplay(const TReplay& replay);
// False with the reason when the bytes are not a replay this game reads.
bool ParseReplay(std::string_view bytes, TReplay& replay, std::string& error);
bool SaveReplay(const std::string& path, const TReplay& replay, std::string& error);
bool LoadReplay(const std::string& path, TReplay& replay, std::string& error);

// The best lap as a ghost: the car's pose at lap times from 0 (the start
// line) to the lap's end.
struct TGhostLap {
    std::vector<float> Times;
    std::vector<TCarPose> Poses;

    void Clear();
    void Add(float lapTime, const TCarPose& pose);
    bool Empty() const { return Times.empty(); }
    // The pose at lap time t, between the two nearest frames; false past the
    // lap's end (or before its start).
    bool PoseAt(double t, TCarPose& pose) const;
};

std::string FormatGhost(const TGhostLap& ghost);
bool ParseGhost(std::string_view bytes, TGhostLap& ghost, std::string& error);
bool SaveGhost(const std::string& path, const TGhostLap& ghost, std::string& error);
// A missing file is no ghost and true.
bool LoadGhost(const std::string& path, TGhostLap& ghost, std::string& error);

// $XDG_DATA_HOME/cinderpike/replays (or ~/.local/share/...), not created.
std::string ReplaysFolder();
