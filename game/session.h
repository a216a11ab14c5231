// Session: the game's one message loop and frame clock.
//
// A session is run once: Start, then passes of the loop until Stop, then
// Finish. Each pass takes at most one window message (translated and
// dispatched, then handed to KeyDown or KeyPress), and then, when the
// millisecond tick count has advanced (as a signed 32-bit difference), calls
// Update with the elapsed seconds. The quit message ends the loop at once with
// result -1. Everything runs on the one thread; the loop never blocks.
#pragma once

#include "platform/os/os.h"

#include <cstdint>

class TSession {
public:
    explicit TSession(os::WindowHandle window) : Window(window) {}
    virtual ~TSession() = default;
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Runs the session to its end; 0 after a normal end, -1 after the quit message.
    int32_t Run();
    // Ends the loop after the current pass with this result.
    void Stop(int32_t result);
    // True while the key is down at the moment of the call.
    static bool IsKeyDown(uint16_t virtualKey);

    bool Running = false;
    int32_t SessionResult = 0;
    os::WindowHandle Window = nullptr;

protected:
    // One frame; deltaTime in seconds.
    virtual void Update(float deltaTime) = 0;
    virtual void KeyDown(uint16_t key);
    virtual void KeyPress(char ch);
    virtual void Start();
    virtual void Finish();
};

// How long the Start of the session that ran last took, in milliseconds (the
// driving session loads its track there); 0 before any. For --stats.
double LastSessionStartMilliseconds();
