// splashsession: the first session, the splash picture "data\splash.jpg"
// centred on a black screen (80 % of the width, 25 % of the height) until a
// key is pressed; then one black frame, and the session ends with 0. Closing
// the window ends it with -1.
#pragma once

#include "game/session.h"

#include "platform/gfx/device.h"

class TSplashSession : public TSession {
public:
    explicit TSplashSession(os::WindowHandle window) : TSession(window) {}

    gfx::TexturePtr SplashTexture;

protected:
    void Update(float deltaTime) override;
    void KeyDown(uint16_t key) override;
    void Start() override;
    void Finish() override;

private:
    // The overlay view and the two states, set at the start and again after
    // the device was reset for a new window size.
    void SetStates();
    uint64_t SeenResets = 0;
};
