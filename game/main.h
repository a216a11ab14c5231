// main: the sequence of sessions the game runs: the splash screen and, when it
// ended with a key press, the driving session on the track folder, then a new
// driving session on each track the player chooses from the track list.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TDriveTrace;
namespace audio {
class Mixer;
}
class TSettingsStore;
struct TReplay;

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
    // Shown instead of a drive (on its track, which TrackFolder names).
    std::shared_ptr<TReplay> Replay;
    // The player's settings, changed as the player changes them (not owned;
    // without a store the defaults are used).
    TSettingsStore* Settings = nullptr;
};

// Finds the track a replay was driven on: the folder it names, else a track
// of that folder's name in the data folder's tracks, whose files still hash
// as they did. False with a message naming the file and the track when there
// is none (missing, or changed since).
bool FindReplayTrack(const TReplay& replay, const std::string& file, std::string& folder, std::string& error);

// Runs the sessions. Failures inside a session propagate to the caller.
void RunGame(const TGameRun& run = TGameRun());
