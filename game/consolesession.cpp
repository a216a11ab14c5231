#include "consolesession.h"

#include "e_console.h"
#include "e_main.h"
#include "e_video.h"

void TConsoleSession::Update(float) {
    VideoBeginScene();
    RenderConsole();
    VideoEndScene();
}

void TConsoleSession::KeyDown(uint16_t key) {
    switch (key) {
    case os::VK_TAB: SetConsoleVisible(!IsConsoleVisible()); break;
    case os::VK_ESCAPE: Stop(0); break;
    default: TSession::KeyDown(key); break;
    }
}

void TConsoleSession::KeyPress(char ch) {
    if (ConsoleKey(ch)) return;
    TSession::KeyPress(ch);
}
