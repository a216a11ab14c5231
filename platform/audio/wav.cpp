/*
 * Reads and writes 16-bit PCM WAV data. DecodeWav walks the RIFF chunks after the 12-byte header,
 * hands the single "fmt " chunk to ReadFormat for checking, remembers where the single "data"
 * chunk lies, and copies samples only once both were found and the data is whole frames.
 * LoadWavFile reads the file with the size cap before decoding; EncodeWav builds the 44-byte
 * header and little-endian samples, which WriteWavFile passes to the atomic file writer. The
 * little-endian readers and writers are shared by both directions.
 */
#include "platform/audio/wav.h"

#include "platform/os/files.h"

#include <cstring>

namespace audio {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatExtensible = 0xFFFE;
// The extensible header's subformat for PCM: 00000001-0000-0010-8000-00aa00389b71,
// stored as its first two bytes (the format tag) and these fourteen.
constexpr uint8_t PcmSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian: bytes 0x34, 0x12 give 0x1234. The caller must have checked two bytes are there.
uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before shifting so the top byte cannot overflow a signed int.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Low byte first, matching Read16.
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Always returns false so callers can write return Fail(...).
bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

struct Format {
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
};

// Checks a "fmt " chunk's body of size bytes.
bool ReadFormat(const uint8_t* body, uint32_t size, Format& format, std::string* why) {
    // The base layout read below: tag at 0, channels at 2, rate at 4, block align at 12, bits at
    // 14; the byte rate at 8 is not checked.
    if (size < 16) return Fail(why, "the fmt chunk is " + std::to_string(size) + " bytes, less than 16");
    uint16_t tag = Read16(body);
    const uint16_t channels = Read16(body + 2);
    const uint32_t rate = Read32(body + 4);
    const uint16_t blockAlign = Read16(body + 12);
    const uint16_t bits = Read16(body + 14);
    if (tag == FormatExtensible) {
        // A cbSize of at least 22 at offset 16, in a chunk of at least 40 bytes, keeps the reads
        // at 18 and 24..39 inside the chunk.
        if (size < 40 || Read16(body + 16) < 22)
            return Fail(why, "the extensible fmt chunk is too short for its subformat");
        const uint16_t validBits = Read16(body + 18);
        if (validBits != 16)
            return Fail(why, std::to_string(validBits) + " valid bits a sample (only 16-bit PCM is read)");
        if (std::memcmp(body + 26, PcmSubformatTail, sizeof PcmSubformatTail) != 0)
            return Fail(why, "an extensible format that is not PCM (only 16-bit PCM is read)");
        // The subformat's first two bytes replace the tag, so the PCM test below serves both
        // header kinds.
        tag = Read16(body + 24);
    }
    if (tag != FormatPcm)
        return Fail(why, "format " + std::to_string(tag) +
                             " (only PCM, format 1, is read: no compression, "
                             "no floating point)");
    if (bits != 16) return Fail(why, std::to_string(bits) + "-bit samples (only 16-bit PCM is read)");
    if (channels != 1 && channels != 2)
        return Fail(why, std::to_string(channels) + " channels (one or two are read)");
    if (rate < MinWavSampleRate || rate > MaxWavSampleRate)
        return Fail(why, "a sample rate of " + std::to_string(rate) + " Hz (" +
                             std::to_string(MinWavSampleRate) + " to " + std::to_string(MaxWavSampleRate) +
                             " are read)");
    // Must equal two bytes per channel: 4 for stereo, 2 for mono.
    if (blockAlign != channels * 2)
        return Fail(why, "a block of " + std::to_string(blockAlign) + " bytes for " +
                             std::to_string(channels) + " 16-bit channels");
    format.Channels = channels;
    format.SampleRate = rate;
    return true;
}

} // namespace

bool DecodeWav(const uint8_t* data, size_t size, Sound& sound, std::string* why) {
    // The size test comes first so both memcmp calls read inside the buffer.
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return Fail(why, "not a RIFF WAVE file");
    if (size > MaxWavFileBytes) return Fail(why, "larger than a sound file may be");
    // The RIFF size may overstate (a writer that never went back to fill it
    // in) or understate (bytes appended later): the chunks end at whichever
    // comes first, the file's end or the RIFF's.
    const uint64_t riffEnd = uint64_t(Read32(data + 4)) + 8;
    const size_t end = riffEnd < size ? static_cast<size_t>(riffEnd) : size;

    Format format;
    bool haveFormat = false;
    const uint8_t* samples = nullptr;
    uint32_t sampleBytes = 0;
    size_t at = 12;
    // Fewer than 8 bytes left cannot hold a chunk header and are ignored.
    while (at + 8 <= end) {
        const uint8_t* header = data + at;
        const uint32_t chunkSize = Read32(header + 4);
        at += 8;
        // Compared as chunkSize > end - at, which cannot overflow since at never passes end.
        if (chunkSize > end - at) {
            const std::string name(reinterpret_cast<const char*>(header), 4);
            return Fail(why, "the chunk '" + name + "' claims " + std::to_string(chunkSize) + " bytes but " +
                                 std::to_string(end - at) + " follow");
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (haveFormat) return Fail(why, "two fmt chunks");
            // ReadFormat sets why itself.
            if (!ReadFormat(data + at, chunkSize, format, why)) return false;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) return Fail(why, "the data chunk comes before the fmt chunk");
            if (samples) return Fail(why, "two data chunks");
            samples = data + at;
            sampleBytes = chunkSize;
        }
        // Chunks are padded to an even size; a missing pad byte at the very end is forgiven.
        at += chunkSize;
        // A chunk of 3 bytes starting at 20 moves at to 23, then 24 for its pad byte; chunks other
        // than fmt and data are skipped this way.
        if ((chunkSize & 1) && at < end) ++at;
    }
    if (!haveFormat) return Fail(why, "no fmt chunk");
    if (!samples) return Fail(why, "no data chunk");
    const uint32_t blockBytes = uint32_t(format.Channels) * 2;
    // Stereo data of 6 bytes is refused: frames are 4 bytes.
    if (sampleBytes % blockBytes != 0)
        return Fail(why, "the data chunk's " + std::to_string(sampleBytes) +
                             " bytes are not whole frames of " + std::to_string(blockBytes) + " bytes");
    // Zero passes the remainder test, so it is refused separately.
    if (sampleBytes == 0) return Fail(why, "no samples");

    // Decoded into a local and moved in only at the end, so sound is untouched on every failure.
    Sound decoded;
    decoded.SampleRate = format.SampleRate;
    decoded.Channels = format.Channels;
    decoded.Samples.resize(sampleBytes / 2);
    for (size_t i = 0; i < decoded.Samples.size(); ++i)
        decoded.Samples[i] = static_cast<int16_t>(Read16(samples + 2 * i));
    sound = std::move(decoded);
    return true;
}

bool LoadWavFile(const std::string& path, Sound& sound, std::string* why) {
    std::string bytes, reason;
    if (!os::ReadWholeFile(path, MaxWavFileBytes, bytes, reason)) return Fail(why, reason);
    return DecodeWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sound, why);
}

std::string EncodeWav(const Sound& sound) {
    if (sound.Channels != 1 && sound.Channels != 2) return {};
    const uint64_t dataBytes = uint64_t(sound.Samples.size()) * 2;
    // 36 is the header after the RIFF size field, so the RIFF size 36 + data must fit 32 bits;
    // samples must be whole frames.
    if (dataBytes + 36 > 0xFFFFFFFFu || sound.Samples.size() % sound.Channels != 0) return {};
    std::string out;
    out.reserve(static_cast<size_t>(dataBytes) + 44);
    out += "RIFF";
    Put32(out, static_cast<uint32_t>(36 + dataBytes));
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, FormatPcm);
    Put16(out, sound.Channels);
    Put32(out, sound.SampleRate);
    // Byte rate: 44100 Hz stereo gives 176400.
    Put32(out, sound.SampleRate * sound.Channels * 2);
    Put16(out, static_cast<uint16_t>(sound.Channels * 2));
    Put16(out, 16);
    out += "data";
    Put32(out, static_cast<uint32_t>(dataBytes));
    // The unsigned cast keeps the sample's bit pattern for Put16.
    for (const int16_t s : sound.Samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

bool WriteWavFile(const std::string& path, const Sound& sound, std::string& error) {
    const std::string bytes = EncodeWav(sound);
    // An empty encoding is the only failure signal from EncodeWav.
    if (bytes.empty()) {
        error = "a sound of " + std::to_string(sound.Channels) + " channels and " +
                std::to_string(sound.Samples.size()) + " samples cannot be a WAV file";
        return false;
    }
    return os::WriteFileAtomically(path, bytes, error);
}

} // namespace audio
