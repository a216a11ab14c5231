#include "game/main.h"

#include "engine/core/e_video.h"
#include "game/gamesession.h"
#include "game/splashsession.h"

void RunGame(const TGameRun& run) {
    if (run.Splash) {
        TSplashSession session(VideoWindow());
        if (session.Run() != 0) return;
    }

    TGameSessionInfo info;
    info.TrackFolder = run.TrackFolder;
    TGameSession game(VideoWindow(), info);
    game.SetTrace(run.Trace);
    game.SetLapReport(run.LapReport);
    game.SetMixer(run.Mixer);
    game.Run();
}
