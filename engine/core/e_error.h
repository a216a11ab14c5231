// e_error: the engine's one last-error text, set where start-up fails and shown
// by the game in its "Fatal Error" box.
#pragma once

#include <string>

void SetErrorText(const std::string& text);
// A copy of the last error text ("" until something failed).
std::string EngineErrorText();
