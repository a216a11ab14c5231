// e_main: starting and stopping the engine (video device, then console).
#pragma once

#include <string>

// Opens the video device and starts the console (even when the device failed);
// the result is the device's. Never throws.
bool StartEngine();
// Frees the engine's global content, stops the console, then closes the
// video device.
void StopEngine();
void RenderConsole();
