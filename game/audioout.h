// audioout: the game's sound written to a WAV file (--audio-out). The mixer's
// loopback device mixes, at every presented frame, the samples from the
// recording's start up to the game clock's time, so a run at a fixed step
// writes the same samples every time: sample i of the file is the sound at
// i / SampleRate seconds after the clock's reading when the recording began.
// The samples due are counted from the clock's milliseconds exactly (44.1 a
// millisecond at 44.1 kHz: 705 or 706 in a 16 ms frame, never drifting).
//
// The recording is kept in memory (10.6 MB a minute of stereo at 44.1 kHz)
// and written at the end through the atomic writer; it stops growing at the
// largest WAV file (4 GB).
#pragma once

#include "platform/audio/mixer.h"

#include <cstdint>
#include <string>
#include <vector>

class TAudioRecording {
public:
    static constexpr uint32_t SampleRate = 44100;

    // Records what mixer (a loopback mixer) plays from the clock reading startMs on.
    TAudioRecording(audio::Mixer& mixer, uint32_t startMs);

    // Mixes the samples due up to the clock reading nowMs.
    void Advance(uint32_t nowMs);
    // Stereo frames recorded so far.
    uint64_t Frames() const { return Samples.size() / 2; }
    bool Save(const std::string& path, std::string& error) const;

private:
    audio::Mixer& Mixer;
    uint32_t StartMs;
    std::vector<int16_t> Samples;
};
