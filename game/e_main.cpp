/*
 * Brings the video device and console up together, then tears engine state down: content, then
 * console, then video.
 */
#include "game/e_main.h"

#include "engine/core/e_video.h"
#include "engine/world/e_console.h"
#include "engine/world/e_content.h"

bool StartEngine() {
    const bool opened = OpenVideo();
    InitConsole();
    return opened;
}

void StopEngine() {
    FreeEngineContent();
    DoneConsole();
    CloseVideo();
}

void RenderConsole() {
    DrawConsole();
}
