// contentgen sounds: the game's sounds (data\sounds), synthesised from
// sine waves and seeded noise, 16-bit mono at 44.1 kHz.
//
// Loops (engine, slide, wind) are periodic over their whole length: every
// tone has a whole number of cycles in the loop and every noise is filtered
// round the loop until its filter has forgotten where it started, so the last
// sample leads into the first without a click. One-shots (wall hit, gate
// beep, lap tone) start and end at zero.
//
// Bands, so the mix can be told apart by ear and by a test: the engine's
// fundamental is EngineLoopHertz at pitch 1 with its harmonics below about
// 1 kHz at idle; the slide is tyre squeal and scrub between about 1.5 and
// 5 kHz; the wind is a gusting rush around 300 to 900 Hz; the wall hit is a
// low thump with a sharp knock; the gate beep is 1 kHz, the lap tone two
// notes (660 and 990 Hz).
#pragma once

#include "platform/audio/wav.h"

#include <string>
#include <vector>

namespace contentgen {

constexpr uint32_t SoundSampleRate = 44100;
// The engine loop's fundamental in Hz (the game's pitch 1: idle).
constexpr int EngineLoopHertz = 60;

audio::Sound MakeEngineLoop();
audio::Sound MakeSlideLoop();
audio::Sound MakeWindLoop();
audio::Sound MakeWallHit();
audio::Sound MakeGateBeep();
audio::Sound MakeLapTone();

struct TNamedSound {
    std::string FileName; // in data\sounds
    audio::Sound (*Make)();
    bool Loops;
};
// Every sound the game plays, by the file name it reads.
const std::vector<TNamedSound>& GameSounds();

} // namespace contentgen
