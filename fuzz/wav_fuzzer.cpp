// WAV files through the reader the game's sounds load with: a file either
// decodes into whole frames of one or two channels at a rate the reader
// accepts, or is refused with a reason; what decodes writes back and reads
// back the same.
#include "fuzz/fuzz_support.h"
#include "platform/audio/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    audio::Sound sound;
    std::string why;
    if (!audio::DecodeWav(data, size, sound, &why)) {
        fuzz::Check(!why.empty(), "a file that does not decode says why");
        fuzz::Check(sound.Samples.empty(), "a file that does not decode gives no samples");
        return 0;
    }
    fuzz::Check(sound.Channels == 1 || sound.Channels == 2, "one or two channels");
    fuzz::Check(sound.SampleRate >= audio::MinWavSampleRate && sound.SampleRate <= audio::MaxWavSampleRate,
                "a rate within the bounds");
    fuzz::Check(!sound.Samples.empty() && sound.Samples.size() % sound.Channels == 0, "whole frames");
    fuzz::Check(sound.Samples.size() * 2 <= size, "no more samples than the file has bytes");
    const std::string again = audio::EncodeWav(sound);
    audio::Sound back;
    fuzz::Check(audio::DecodeWav(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) &&
                    back.Samples == sound.Samples && back.SampleRate == sound.SampleRate &&
                    back.Channels == sound.Channels,
                "what decodes writes back and reads back the same");
    return 0;
}
