// main: the sequence of sessions the game runs: the splash screen and, when it
// ended with a key press, the driving session on the track folder.
#pragma once

#include <functional>
#include <string>

class TDriveTrace;
namespace audio {
class Mixer;
}

// The track the game drives on unless told otherwise, spelt as the folder is
// on disk in the data folder.
inline const std::string DefaultTrackFolder = "data/tracks/test2";

// What a run of the game is given.
struct TGameRun {
    std::string TrackFolder = DefaultTrackFolder;
    // Receives the driving session's per-frame lines when given.
    TDriveTrace* Trace = nullptr;
    // Without the splash the driving session starts at once (a headless run
    // that nothing presses keys in).
    bool Splash = true;
    // Called with each lap's number and time as the car finishes it.
    std::function<void(int lap, double seconds)> LapReport;
    // The driving session's sounds play through it (not owned); null: silent.
    audio::Mixer* Mixer = nullptr;
};

// Runs the sessions. Failures inside a session propagate to the caller.
void RunGame(const TGameRun& run = TGameRun());
