// main: the sequence of sessions the game runs: the splash screen and, when it
// ended with a key press, the driving session on the track folder.
#pragma once

#include <string>

class TDriveTrace;

// The track the game drives on unless told otherwise.
inline const std::string DefaultTrackFolder = "Data\\Tracks\\test2";

// Runs the sessions. trace, when given, receives the driving session's
// per-frame lines. Without splash the driving session starts at once (a
// headless run that nothing presses keys in). Failures inside a session
// propagate to the caller.
void RunGame(const std::string& trackFolder = DefaultTrackFolder, TDriveTrace* trace = nullptr,
             bool splash = true);
