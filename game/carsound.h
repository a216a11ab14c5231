// carsound: what the driving session sounds like. An engine note whose pitch
// follows the car's speed along its heading and whose loudness follows the
// throttle, tyre noise as loud as the tyres slide sideways, a knock at a
// wall as loud as the car hit it (one per contact), wind while the snow
// falls, a beep at each gate and a tone at each finished lap.
//
// The engine, the tyres and the knocks sound at the car; the wind, the beep
// and the lap tone are heard in the listener's head; the listener is the
// camera. The sounds are the content generator's WAV files in data\sounds
// (a file that cannot be read leaves its sound silent and is reported once).
// Levels change smoothly over a few hundredths of a second, so a key pressed
// and released every frame (as the autopilot drives) does not buzz.
//
// TSoundControls is the player's side: M mutes and unmutes, keypad * and /
// set the volume in steps; it works with or without a mixer and answers
// each key with the text the HUD shows.
//
// Units: world units, seconds; the mixer (platform/audio) does the rest.
#pragma once

#include "engine/core/kvvector3d.h"
#include "platform/audio/mixer.h"

#include <cstdint>
#include <string>

class TCar;
class TCamera;
class TRace;

class TCarSound {
public:
    // The files, in data\sounds.
    static constexpr const char* EngineFile = "engine.wav";
    static constexpr const char* SlideFile = "slide.wav";
    static constexpr const char* WindFile = "wind.wav";
    static constexpr const char* WallHitFile = "wallhit.wav";
    static constexpr const char* GateFile = "gate.wav";
    static constexpr const char* LapFile = "lap.wav";

    // The speed (world units a second, along the heading, either way) at
    // which the engine note is highest: EngineTopPitch times its idle pitch.
    static constexpr float EngineTopSpeed = 45;
    static constexpr float EngineTopPitch = 3.4f;
    // Sideways speeds at which the tyres start to be heard and are loudest.
    static constexpr float SlideQuiet = 0.8f, SlideLoudest = 4.5f;
    // The least speed into a wall that knocks, and the speed that knocks
    // loudest; a contact ends after ContactGap seconds without any.
    static constexpr float WallHitLeast = 1.5f, WallHitLoudest = 25;
    static constexpr float ContactGap = 0.1f;

    // Loads the sounds from folder ("data\\sounds") into the mixer and starts
    // the loops (the engine at idle, the rest silent).
    TCarSound(audio::Mixer& mixer, const std::string& folder);
    ~TCarSound(); // removes its sources
    TCarSound(const TCarSound&) = delete;
    TCarSound& operator=(const TCarSound&) = delete;

    // One frame of deltaTime seconds, after the physics stepped: the car's
    // state and keys, the largest speed into a wall during the frame
    // (TBody::WallHitSpeed), the camera, whether snow falls and the race
    // (null without one).
    void Update(const TCar& car, const TCamera& camera, bool snow, const TRace* race, float deltaTime);

    // How many knocks were played so far (for tests).
    int WallHits() const { return Knocks; }

private:
    audio::SourceId Load(const std::string& folder, const char* file, bool looping);

    audio::Mixer& Mixer;
    audio::SourceId Engine = 0, Slide = 0, Wind = 0, WallHit = 0, Gate = 0, Lap = 0;
    float EngineLoad = 0, SlideLevel = 0, WindLevel = 0;
    float SinceContact = ContactGap; // seconds since the last frame with a wall contact
    bool ContactKnocked = false;     // the current contact has knocked
    int Knocks = 0;
    const TRace* SeenRace = nullptr;
    int SeenGates = 0, SeenLaps = 0;
};

// Mute and volume: the master gain of the mixer (when there is one) and the
// text the HUD shows for a moment after each change.
class TSoundControls {
public:
    static constexpr int VolumeSteps = 10; // 0 to 10 tenths
    static constexpr int DefaultVolume = 8;

    enum class TStep { Mute, Louder, Softer };
    // Mutes or unmutes, or steps the volume (which unmutes); applies it to
    // the mixer (null: none) and says what happened in notice.
    void Step(TStep step, audio::Mixer* mixer, std::string& notice);
    // M, keypad * and keypad /: their steps; false for other keys.
    bool KeyDown(uint16_t key, audio::Mixer* mixer, std::string& notice);
    // Sets the mixer's master gain from the setting.
    void Apply(audio::Mixer& mixer) const;

    bool Muted = false;
    int Volume = DefaultVolume;
};
