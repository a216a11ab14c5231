/*
 * Shows the splash picture until a key is pressed. Start loads the texture and sets the render
 * states, and Update draws the picture on a cleared screen each frame, setting the states again
 * whenever the video reset counter has moved. KeyDown shows one black frame and ends the session
 * with 0.
 */
#include "game/splashsession.h"

#include "engine/core/e_d3ddef.h"
#include "engine/core/e_video.h"
#include "engine/world/e_textures.h"
#include "engine/world/e_view.h"

void TSplashSession::Start() {
    TextureManager.GetTexture("data\\splash.jpg", SplashTexture);
    SetStates();
}

void TSplashSession::SetStates() {
    // Recording the counter here lets Update call this again only after a later device reset.
    SeenResets = VideoResetCount();
    ResetWorld();
    SetOverlayView();
    if (const gfx::DevicePtr device = GetDevice()) {
        device->SetRenderState(gfx::RenderState::Lighting, 0);
        device->SetTextureStageState(0, gfx::TextureStageState::MagFilter, gfx::TEXF_LINEAR);
    }
}

void TSplashSession::Update(float) {
    if (VideoResetCount() != SeenResets) SetStates();
    VideoBeginScene();
    const gfx::DevicePtr device = GetDevice();
    if (device) {
        device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1.0f, 0);
        TEngineQuad quad;
        QuadInit(quad);
        QuadSetColor(quad, 0xFFFFFFFF);
        QuadSetRect(quad, 0.5f, 0.5f, 0.8f, 0.25f, 0);
        QuadSetup(*device);
        QuadDraw(quad, *device, SplashTexture);
    }
    VideoEndScene();
}

void TSplashSession::KeyDown(uint16_t key) {
    // The base class handles the key first; the cleared frame is shown before Stop ends the
    // session with 0.
    TSession::KeyDown(key);
    if (const gfx::DevicePtr device = GetDevice()) device->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1.0f, 0);
    VideoBeginScene();
    VideoEndScene();
    Stop(0);
}

void TSplashSession::Finish() {}
