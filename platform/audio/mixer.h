// platform/audio mixer: the game's sound output, over OpenAL Soft.
//
// A mixer is opened either on the default output device (what players hear)
// or as a loopback device that plays nowhere and mixes the next samples when
// asked (ALC_SOFT_loopback): the same mix, rendered in step with the game
// clock, so a scripted run can be written to a WAV file and tested. Both
// render stereo; the loopback's samples are mixed in floating point and
// rounded to 16 bits here, without dither, so silence is digital silence.
//
// Buffers hold sounds (audio/wav.h); sources play a buffer, once or looping,
// with a gain, a pitch (1: as recorded; higher plays faster and higher) and a
// position. Positions and directions are the game's world coordinates: x and
// y on the ground, z up, left-handed. OpenAL's frame is right-handed, so the
// mixer mirrors one axis on the way in (world z becomes OpenAL's up and world
// y its depth); what is right of the camera on the screen is heard on the
// right. Distances are world units; a source's gain falls off as
// reference / (reference + rolloff * (distance - reference)) beyond its
// reference distance and is not raised nearer than that.
//
// Buffers and sources are small numbers that live as long as the mixer (0 is
// none). Every call is made on the game's one thread. No OpenAL type or
// header reaches the caller.
#pragma once

#include "platform/audio/wav.h"

#include <cstdint>
#include <memory>
#include <string>

namespace audio {

// A point or a direction in the game's world.
struct Vec3 {
    float X = 0, Y = 0, Z = 0;
};

using BufferId = uint32_t;
using SourceId = uint32_t;

class Mixer {
public:
    // The system's default output device; null, with error saying why, when
    // there is none (no sound card, no sound server) or it cannot be used.
    static std::unique_ptr<Mixer> OpenDevice(std::string& error);
    // A device that plays nowhere, mixing stereo at sampleRate when Render
    // asks; null with error when the library lacks the loopback extension.
    static std::unique_ptr<Mixer> OpenLoopback(uint32_t sampleRate, std::string& error);

    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    bool IsLoopback() const;
    uint32_t SampleRate() const;
    // The device's name, for messages.
    std::string DeviceName() const;

    // A buffer holding a copy of sound; 0 (error says why) when it cannot be
    // made. One-channel sounds are placed in space; two-channel sounds play
    // as recorded, wherever their source is.
    BufferId AddBuffer(const Sound& sound, std::string* error = nullptr);
    // A stopped source of the buffer at the origin, gain 1, pitch 1; 0 when
    // no more sources can be made.
    SourceId AddSource(BufferId buffer, bool looping);
    void RemoveSource(SourceId source);

    void SetGain(SourceId source, float gain);   // 0 and up; 1 as recorded
    void SetPitch(SourceId source, float pitch); // 0.1 to 8
    void SetPosition(SourceId source, const Vec3& position);
    // A source that moves with the listener: its position is taken from the
    // listener (the origin: in the listener's head), without falling off.
    void SetFollowsListener(SourceId source, bool follows);
    void SetDistances(SourceId source, float reference, float rolloff);
    // Plays from the start, also when already playing.
    void Play(SourceId source);
    void Stop(SourceId source);
    bool IsPlaying(SourceId source) const;

    // The listener's place and orientation (forward and up need not be
    // perpendicular, nor of unit length; a degenerate pair keeps the last).
    void SetListener(const Vec3& position, const Vec3& forward, const Vec3& up);
    // Scales everything the mixer plays; 0 is silence.
    void SetMasterGain(float gain);
    float MasterGain() const;

    // Loopback only: mixes the next frames into out, interleaved left then
    // right (2 * frames samples). False (out untouched) on a device that
    // plays by itself.
    bool Render(uint32_t frames, int16_t* out);

private:
    struct Impl;
    explicit Mixer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> P;
};

} // namespace audio
