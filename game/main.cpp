#include "game/main.h"

#include "engine/core/e_video.h"
#include "game/gamesession.h"
#include "game/splashsession.h"

void RunGame(const std::string& trackFolder, TDriveTrace* trace, bool splash) {
    if (splash) {
        TSplashSession session(VideoWindow());
        if (session.Run() != 0) return;
    }

    TGameSessionInfo info;
    info.TrackFolder = trackFolder;
    TGameSession game(VideoWindow(), info);
    game.SetTrace(trace);
    game.Run();
}
