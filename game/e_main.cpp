#include "e_main.h"

#include "e_console.h"
#include "e_video.h"

bool StartEngine() {
    const bool opened = OpenVideo();
    InitConsole();
    return opened;
}

void StopEngine() {
    DoneConsole();
    CloseVideo();
}

void RenderConsole() { DrawConsole(); }
