// platform/audio wav: sounds as 16-bit PCM in memory, and the WAV files that
// hold them (RIFF "WAVE" with a "fmt " and a "data" chunk).
//
// The reader treats every file as hostile: each chunk's size is checked
// against the bytes that are left before anything is copied, the file's size
// is bounded before it is read, and only the one format the game uses is
// accepted (PCM, 16 bits, one or two channels, 8 to 192 kHz), plainly or in
// the extensible header. Other chunks (LIST, fact, ...) are skipped. The
// writer writes the canonical 44-byte header and the samples, through the
// atomic writer, so a file is never left half written.
//
// No sound library is involved: the content generator, the game and the
// tests use this alone. Samples are signed 16-bit, interleaved left first
// when there are two channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

struct Sound {
    uint32_t SampleRate = 44100;  // frames a second
    uint16_t Channels = 1;        // 1 or 2
    std::vector<int16_t> Samples; // Frames() * Channels

    size_t Frames() const { return Channels == 0 ? 0 : Samples.size() / Channels; }
    double Seconds() const { return SampleRate == 0 ? 0 : static_cast<double>(Frames()) / SampleRate; }
};

// The bounds the reader accepts. The longest sound is ten minutes of stereo
// at 48 kHz; the bundled sounds are a few seconds each.
constexpr uint32_t MinWavSampleRate = 8000;
constexpr uint32_t MaxWavSampleRate = 192000;
constexpr uint64_t MaxWavFileBytes = uint64_t(128) << 20;

// Decodes a WAV file held in memory. False, with sound untouched and why
// (when given) saying what is wrong ("not a RIFF WAVE file", "24-bit samples
// (only 16-bit PCM is read)", "the data chunk claims 9000 bytes but 120
// follow", ...), for anything else.
bool DecodeWav(const uint8_t* data, size_t size, Sound& sound, std::string* why = nullptr);
// Reads and decodes a file (paths as os::ResolvePath takes them); why says
// what failed, naming neither the path nor the program.
bool LoadWavFile(const std::string& path, Sound& sound, std::string* why = nullptr);

// The file's bytes: the 44-byte header, then the samples little-endian.
// Empty when the sound cannot be a WAV file (no channels, more than two, or
// more than 4 GB of samples).
std::string EncodeWav(const Sound& sound);
bool WriteWavFile(const std::string& path, const Sound& sound, std::string& error);

} // namespace audio
