// e_error: the engine's one last-error text, set where start-up fails and shown
// by the game in its "Fatal Error" box; and its message log, for what a player
// or a track maker should learn although nothing stops (a car script that
// failed, a handling number put back, a body whose motion went non-finite).
//
// Messages go to the sink the program sets (the game: its console and
// stderr); without one, to stderr. One thread, as everywhere in the engine.
#pragma once

#include "platform/gfx/types.h"

#include <functional>
#include <string>

void SetErrorText(const std::string& text);
// A copy of the last error text ("" until something failed).
std::string EngineErrorText();

using TMessageSink = std::function<void(const std::string&)>;
// Replaces the sink; an empty one restores stderr. Returns the previous sink.
TMessageSink SetMessageSink(TMessageSink sink);
void LogMessage(const std::string& text);
// For device calls that make what a picture needs (buffers, textures, fonts):
// true when result succeeded; otherwise logs "<what> could not be made: <the
// result's description>" and returns false, so a part missing from the
// picture is named in the log.
bool CreatedOrLogged(gfx::Result result, const std::string& what);
