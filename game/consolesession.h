// consolesession: a session with the text console overlay; Tab shows and
// hides the console, Escape ends the session, and typed characters go to the
// console while it is visible.
#pragma once

#include "game/session.h"

class TConsoleSession : public TSession {
public:
    explicit TConsoleSession(os::WindowHandle window) : TSession(window) {}

protected:
    // Draws the console over whatever the frame holds (no clear).
    void Update(float deltaTime) override;
    void KeyDown(uint16_t key) override;
    void KeyPress(char ch) override;
};
