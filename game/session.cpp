/*
 * Runs the game's message loop on a TSession and times how long its Start takes, keeping that for
 * LastSessionStartMilliseconds.
 */
#include "game/session.h"

#include <chrono>

namespace {

// Milliseconds the last Start took. It is file-wide, so it outlives the session that set it.
double LastStart = 0;

} // namespace

double LastSessionStartMilliseconds() {
    return LastStart;
}

int32_t TSession::Run() {
    SessionResult = 0;
    Running = true;
    const auto started = std::chrono::steady_clock::now();
    Start();
    LastStart = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    uint32_t previous = os::GetTickCount();
    while (Running) {
        os::Message message;
        const bool taken = os::PeekMessage(message);
        if (taken) {
            os::TranslateMessage(message);
            os::DispatchMessage(message);
            // WM_QUIT is checked after dispatch, and it ends the loop before Update runs again.
            if (message.Msg == os::WM_QUIT) {
                Stop(-1);
                break;
            }
            if (message.Msg == os::WM_KEYDOWN) KeyDown(static_cast<uint16_t>(message.WParam & 0xFFFF));
            if (message.Msg == os::WM_CHAR) KeyPress(static_cast<char>(message.WParam & 0xFF));
        }
        const uint32_t now = os::GetTickCount();
        // The unsigned difference, cast to signed, stays right across the tick count's wrap. A
        // pass with no new millisecond skips Update.
        const int32_t elapsed = static_cast<int32_t>(now - previous);
        if (elapsed > 0) Update(static_cast<float>(elapsed) / 1000.0f);
        previous = now;
    }
    Finish();
    return SessionResult;
}

void TSession::Stop(int32_t result) {
    SessionResult = result;
    Running = false;
}

bool TSession::IsKeyDown(uint16_t virtualKey) {
    // The high bit of the async key state means the key is down at this moment.
    return (os::GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

void TSession::KeyDown(uint16_t) {}
void TSession::KeyPress(char) {}
void TSession::Start() {}
void TSession::Finish() {}
