/*
 * Draws the console each frame and routes keys: Tab toggles it, Escape stops the session, and
 * anything else falls through to TSession.
 */
#include "game/consolesession.h"

#include "engine/core/e_video.h"
#include "engine/world/e_console.h"
#include "game/e_main.h"

void TConsoleSession::Update(float) {
    VideoBeginScene();
    RenderConsole();
    VideoEndScene();
}

void TConsoleSession::KeyDown(uint16_t key) {
    switch (key) {
    case os::VK_TAB:
        SetConsoleVisible(!IsConsoleVisible());
        break;
    case os::VK_ESCAPE:
        Stop(0);
        break;
    default:
        TSession::KeyDown(key);
        break;
    }
}

void TConsoleSession::KeyPress(char ch) {
    // A character the console takes never reaches the session's own handler.
    if (ConsoleKey(ch)) return;
    TSession::KeyPress(ch);
}
