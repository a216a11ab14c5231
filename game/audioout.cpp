#include "game/audioout.h"

#include <algorithm>

namespace {

// The most stereo frames a WAV file's 32-bit size can hold.
constexpr uint64_t MaxFrames = (uint64_t(0xFFFFFFFF) - 36) / 4;

} // namespace

TAudioRecording::TAudioRecording(audio::Mixer& mixer, uint32_t startMs) : Mixer(mixer), StartMs(startMs) {}

void TAudioRecording::Advance(uint32_t nowMs) {
    // Whole milliseconds of the clock since the start (it may wrap round);
    // the frames due at that time, counted from the start, not per frame.
    const uint64_t elapsedMs = static_cast<uint32_t>(nowMs - StartMs);
    const uint64_t due = std::min(elapsedMs * SampleRate / 1000, MaxFrames);
    const uint64_t have = Frames();
    if (due <= have) return;
    const auto count = static_cast<uint32_t>(due - have);
    Samples.resize(static_cast<size_t>(due) * 2);
    if (!Mixer.Render(count, Samples.data() + have * 2))
        std::fill(Samples.begin() + static_cast<long>(have * 2), Samples.end(), int16_t(0));
}

bool TAudioRecording::Save(const std::string& path, std::string& error) const {
    audio::Sound sound;
    sound.SampleRate = SampleRate;
    sound.Channels = 2;
    sound.Samples = Samples;
    if (sound.Samples.empty()) sound.Samples.assign(2, 0); // a WAV with no frames is not read back
    return audio::WriteWavFile(path, sound, error);
}
