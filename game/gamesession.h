// GameSession: the driving session. It loads a track folder, puts one car on
// it and then, frame by frame, reads the keyboard, moves the car and the
// camera, simulates snow and smoke, and draws terrain, car shadow, smoke,
// placed objects, snow, help text, the light map over the whole frame and the
// lens flares.
//
// The session owns its terrain, camera, cars, physics and snow; the global
// MeshObjects, LightList and ControlLayer are loaded from the track and kept
// after it ends; SmokeSystem is made and freed on its behalf by the car unit.
// Escape ends it with 0, closing the window with -1.
#pragma once

#include "game/consolesession.h"
#include "platform/gfx/device.h"
#include "platform/gfx/font.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TTerrain;
class TCamera;
class TCar;
class TPhysics;
class TParticleSystem;
class TEmitter;

struct TGameSessionInfo {
    std::string TrackFolder;  // relative paths are taken from the current folder
    std::string ObjectFolder; // always replaced by the program's mesh folder
};

class TGameSession : public TConsoleSession {
public:
    TGameSession(os::WindowHandle window, const TGameSessionInfo& info);
    ~TGameSession() override;

    // After every frame, one CSV line to this file: frame, game clock in ms,
    // car position x y, velocity x y, angle, angular velocity, ground height.
    void SetTraceFile(std::FILE* trace) { Trace = trace; }

    std::unique_ptr<TTerrain> Terrain;
    TGameSessionInfo Info;
    std::unique_ptr<TCamera> Camera;
    std::vector<std::unique_ptr<TCar>> Cars;
    std::unique_ptr<TPhysics> Physics;
    std::unique_ptr<TParticleSystem> Snow;
    TEmitter* SnowEmitter = nullptr; // owned by Snow
    gfx::FontPtr HelpFont;

protected:
    void Update(float deltaTime) override;
    void KeyDown(uint16_t key) override;
    void Start() override;
    void Finish() override;

private:
    void RenderScene();
    void WriteTrace();

    std::FILE* Trace = nullptr;
};

// Fills a font description and creates the font on device; count is accepted
// and ignored, the face name is cut to 31 characters.
gfx::Result MakeFont(gfx::Device& device, int32_t height, int32_t width, int32_t weight, int32_t count,
                     int32_t italic, uint8_t charSet, uint8_t outputPrecision, uint8_t quality,
                     uint8_t pitchAndFamily, const std::string& faceName, gfx::FontPtr& font);

// The ambient colour given by the command-line word after "light" (decimal, or
// hexadecimal after "$" or "0x"); 0xFFFFFFFF when absent or unreadable.
uint32_t AmbientFromCommandLine();
