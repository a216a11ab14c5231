// drivetrace: the driving session's per-frame trace, one CSV file with a
// header line and then one line per frame: frame number, game clock in
// milliseconds, the car's position x y, velocity x y, angle, angular velocity
// and ground height (world units, seconds, radians), then the race: the lap in
// progress (0 before the start; the last lap once finished), the next gate's
// index and the running lap time in milliseconds (-1, -1, 0 on a track
// without a race).
//
// The game writes it with --trace after every presented frame; tools/lapscript
// writes the same columns for its own simulated frames, so the two can be
// compared line by line. The trace owns its file and closes it when destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TCar;
class TRace;

// One line's values after the frame's number and clock.
struct TTraceLine {
    float X = 0, Y = 0, VX = 0, VY = 0, Angle = 0, Spin = 0, Ground = 0;
    int Lap = -1, Gate = -1;
    long long LapMs = 0;
};
// The car's line: its body after the frame's step, and the race's lap, next
// gate and lap time (-1, -1, 0 without a race).
TTraceLine TraceLineOf(const TCar& car, const TRace* race);

class TDriveTrace {
public:
    // Creates (or empties) the file and writes the header; false when the
    // file cannot be written.
    bool Open(const std::string& path);
    bool IsOpen() const { return File != nullptr; }
    // One line for the car's state after a frame; nothing when not open.
    void Write(uint64_t frame, uint32_t clockMs, const TCar& car, const TRace* race = nullptr);
    void Write(uint64_t frame, uint32_t clockMs, const TTraceLine& line);

    static constexpr const char* Header =
        "frame,clock_ms,x,y,vx,vy,angle,angular_velocity,ground_height,lap,gate,lap_ms";

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> File;
};
