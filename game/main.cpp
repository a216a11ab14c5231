/*
 * Runs the game's chain of sessions and finds the track a replay belongs to. RunGame shows the
 * splash when asked and stops on a nonzero result. It then builds a fresh driving session for each
 * track, each one taking the previous session's NextTrack as its folder; only the first session
 * gets the replay.
 */
#include "game/main.h"

#include "engine/core/e_video.h"
#include "game/driverecord.h"
#include "game/gamesession.h"
#include "game/records.h"
#include "game/splashsession.h"
#include "platform/os/paths.h"

#include <vector>

void RunGame(const TGameRun& run) {
    if (run.Splash) {
        TSplashSession session(VideoWindow());
        if (session.Run() != 0) return;
    }

    TGameSessionInfo info;
    info.TrackFolder = run.TrackFolder;
    info.Settings = run.Settings;
    // Ends when a session returns nonzero or leaves NextTrack empty.
    for (bool first = true;; first = false) {
        TGameSession game(VideoWindow(), info);
        game.SetTrace(run.Trace);
        game.SetLapReport(run.LapReport);
        game.SetMixer(run.Mixer);
        if (first && run.Replay) game.PlayOnStart(*run.Replay);
        if (game.Run() != 0 || game.NextTrack.empty()) return;
        info.TrackFolder = game.NextTrack;
    }
}

bool FindReplayTrack(const TReplay& replay, const std::string& file, std::string& folder,
                     std::string& error) {
    const std::string name = os::ExtractFileName(replay.TrackFolder);
    std::vector<std::string> candidates = {replay.TrackFolder};
    if (!name.empty() && name != "." && name != "..")
        candidates.push_back(os::DataFolder() + "data/tracks/" + name);
    // Notes whether any candidate has a terrain.txt, so the message says "changed" rather than
    // "missing" when folders exist but none hashes as the replay recorded.
    bool found = false;
    for (const std::string& candidate : candidates) {
        if (!os::FileExists(os::JoinPath(candidate, "terrain.txt"))) continue;
        found = true;
        if (TrackHash(candidate) == replay.TrackHash) {
            folder = candidate;
            return true;
        }
    }
    error =
        found ? "the track " + replay.TrackFolder + " has changed since the replay " + file +
                    " was driven on it, so the replay cannot be shown"
              : "the track " + replay.TrackFolder + " that the replay " + file + " was driven on is missing";
    return false;
}
