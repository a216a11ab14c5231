// The WAV reader and writer: what it writes reads back the same, the forms
// other programs write are read, and every file it cannot read is refused
// with a reason before anything past its end is touched.
#include "platform/audio/wav.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Sample i is (i * 7919) mod 65536 minus 32768, so samples 0, 1 and 5 are -32768, -24849 and 6827.
// Below 32768 the subtraction wraps in size_t; the cast to int16_t keeps the low 16 bits, which
// gives the signed value. The odd step reaches every int16 value before repeating, and neighbours
// differ, so a lost, doubled or shifted sample shows.
audio::Sound Ramp(uint16_t channels, uint32_t rate, size_t frames) {
    audio::Sound sound;
    sound.Channels = channels;
    sound.SampleRate = rate;
    for (size_t i = 0; i < frames * channels; ++i)
        sound.Samples.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    return sound;
}

// Decodes a byte string as an in-memory WAV file; why is optional.
bool Decode(const std::string& bytes, audio::Sound& sound, std::string* why = nullptr) {
    return audio::DecodeWav(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sound, why);
}

// Writes v low byte first over two existing bytes, so the string must already reach at + 1.
void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
// The four bytes of v, low byte first, as WAV sizes and rates are stored; Le32(5) gives the bytes
// 05 00 00 00.
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// Overwrites four bytes in place, so the string's length does not change.
void Put32(std::string& s, size_t at, uint32_t v) {
    s.replace(at, 4, Le32(v));
}

// A canonical file's offsets: 12 "fmt " ... 20 format tag, 22 channels, 24
// rate, 32 block align, 34 bits, 36 "data", 40 its size, 44 the samples.
std::string Canonical() {
    // 50 stereo frames at 22050 Hz: 100 samples, 200 data bytes and 244 bytes in all. Every
    // altered file below starts from this.
    return audio::EncodeWav(Ramp(2, 22050, 50));
}

TEST(Wav, WhatIsWrittenReadsBackSampleForSample) {
    for (const audio::Sound& original : {Ramp(1, 44100, 1001), Ramp(2, 48000, 333), Ramp(1, 8000, 1)}) {
        const std::string bytes = audio::EncodeWav(original);
        // A 44-byte header plus two bytes a sample. Ramp(2, 48000, 333) has 666 samples and
        // encodes to 1376 bytes; Ramp(1, 8000, 1) encodes to 46.
        ASSERT_EQ(bytes.size(), 44 + original.Samples.size() * 2);
        audio::Sound back;
        std::string why;
        ASSERT_TRUE(Decode(bytes, back, &why)) << why;
        EXPECT_EQ(back.Channels, original.Channels);
        EXPECT_EQ(back.SampleRate, original.SampleRate);
        EXPECT_EQ(back.Samples, original.Samples);
    }

    // temp / "name" gives a path string inside a directory the TempDir owns.
    testing_support::TempDir temp;
    const std::string path = temp / "ramp.wav";
    std::string error;
    ASSERT_TRUE(audio::WriteWavFile(path, Ramp(2, 44100, 10), error)) << error;
    audio::Sound loaded;
    ASSERT_TRUE(audio::LoadWavFile(path, loaded, &error)) << error;
    EXPECT_EQ(loaded.Samples, Ramp(2, 44100, 10).Samples);
    // 20 samples over 2 channels make 10 frames.
    EXPECT_EQ(loaded.Frames(), 10u);
}

TEST(Wav, SoundsThatCannotBeWavFilesAreNotWritten) {
    audio::Sound none = Ramp(1, 44100, 4);
    none.Channels = 0;
    audio::Sound three = Ramp(1, 44100, 4);
    three.Channels = 3;
    audio::Sound ragged = Ramp(2, 44100, 4);
    // Seven samples over two channels leave half a frame.
    ragged.Samples.pop_back();
    testing_support::TempDir temp;
    for (const audio::Sound& bad : {none, three, ragged}) {
        // Each one must encode to an empty string. Writing it must fail with a reason and leave no
        // file behind.
        EXPECT_TRUE(audio::EncodeWav(bad).empty());
        std::string error;
        EXPECT_FALSE(audio::WriteWavFile(temp / "bad.wav", bad, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(temp / "bad.wav"));
    }
}

TEST(Wav, ReadsTheFormsOtherProgramsWrite) {
    const audio::Sound expected = Ramp(2, 22050, 50);
    const std::string canonical = Canonical();
    const std::string samples = canonical.substr(44);
    // Other chunks before and after the samples, one of odd size with its pad byte.
    std::string withChunks = canonical.substr(0, 36) + "LIST" + Le32(5) + "INFOx" + '\0' +
                             canonical.substr(36) + "id3 " + Le32(3) + "abc";
    // A 5-byte LIST chunk, with the pad byte its odd size needs, goes between fmt and data. A
    // 3-byte id3 chunk follows the samples. The RIFF size is then reset to count everything after
    // the first 8 bytes.
    Put32(withChunks, 4, static_cast<uint32_t>(withChunks.size() - 8));
    // The extensible header: 40 bytes of fmt, 16-bit PCM subformat.
    std::string extensible =
        canonical.substr(0, 12) + "fmt " + Le32(40) + canonical.substr(20, 16) +
        std::string("\x16\x00\x10\x00\x03\x00\x00\x00", 8) +
        std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16) +
        canonical.substr(36);
    // The 16 base fmt bytes from offset 20, 8 more bytes and a 16-byte subformat make the 40 bytes
    // declared. The tag at 20 then becomes 0xFFFE, the extensible tag, so only the subformat says
    // PCM.
    Put16(extensible, 20, 0xFFFE);
    Put32(extensible, 4, static_cast<uint32_t>(extensible.size() - 8));
    // A RIFF size never filled in, and one that leaves bytes appended after.
    std::string unfilled = canonical;
    // A RIFF size larger than the file, which must be read as reaching the end of the bytes given.
    Put32(unfilled, 4, 0xFFFFFFFF);
    // The RIFF size still counts only the canonical file, so the appended text lies outside it.
    std::string appended = canonical + "trailing bytes";
    // An odd-sized last chunk without its pad byte.
    std::string unpadded = canonical + "junk" + Le32(3) + "abc";
    // The 3-byte chunk ends the file without the pad byte an odd size calls for.
    Put32(unpadded, 4, static_cast<uint32_t>(unpadded.size() - 8));

    const std::pair<const char*, std::string> cases[] = {
        {"other chunks", withChunks},      {"extensible header", extensible},
        {"RIFF size unfilled", unfilled},  {"bytes after the RIFF", appended},
        {"last chunk unpadded", unpadded},
    };
    // Every form must yield the canonical file's 100 samples, its rate and its channel count.
    for (const auto& [name, bytes] : cases) {
        audio::Sound sound;
        std::string why;
        ASSERT_TRUE(Decode(bytes, sound, &why)) << name << ": " << why;
        EXPECT_EQ(sound.Samples, expected.Samples) << name;
        EXPECT_EQ(sound.SampleRate, 22050u) << name;
        EXPECT_EQ(sound.Channels, 2) << name;
    }
}

TEST(Wav, RefusesWhatItCannotReadAndSaysWhy) {
    struct Case {
        const char* Name;
        std::function<std::string(std::string)> Change;
        const char* Reason; // a word the reason holds
    };
    // Each Change edits a fresh 244-byte canonical file whose data size at offset 40 is 200.
    // Cutting at 100 bytes leaves 56 of those 200 data bytes. 0xFFFFFFF0 plus its offset passes
    // 2^32, yet it must be refused by the same "claims" reason as a plain cut.
    const Case cases[] = {
        {"empty", [](std::string) { return std::string(); }, "RIFF"},
        {"not RIFF", [](std::string s) { return s.replace(0, 4, "RIFX"); }, "RIFF"},
        {"not WAVE", [](std::string s) { return s.replace(8, 4, "AVI "); }, "RIFF"},
        {"header only", [](std::string s) { return s.substr(0, 12); }, "no fmt"},
        {"cut in the samples", [](std::string s) { return s.substr(0, 100); }, "claims"},
        {"cut in a chunk header", [](std::string s) { return s.substr(0, 40); }, "no data"},
        {"data before fmt", [](std::string s) { return s.substr(0, 12) + s.substr(36) + s.substr(12, 24); },
         "before"},
        {"two fmt chunks", [](std::string s) { return s.substr(0, 36) + s.substr(12); }, "two fmt"},
        {"two data chunks", [](std::string s) { return s + s.substr(36); }, "two data"},
        {"fmt too short", [](std::string s) { return s.replace(16, 4, Le32(14)); }, "less than 16"},
        {"floating point",
         [](std::string s) {
             Put16(s, 20, 3);
             return s;
         },
         "format 3"},
        {"8-bit",
         [](std::string s) {
             Put16(s, 34, 8);
             return s;
         },
         "8-bit"},
        {"24-bit",
         [](std::string s) {
             Put16(s, 34, 24);
             return s;
         },
         "24-bit"},
        {"three channels",
         [](std::string s) {
             Put16(s, 22, 3);
             // A block align of 6 fits three 2-byte samples, so the channel count is the only
             // field that is wrong.
             Put16(s, 32, 6);
             return s;
         },
         "3 channels"},
        {"no channels",
         [](std::string s) {
             Put16(s, 22, 0);
             return s;
         },
         "0 channels"},
        {"rate too low",
         [](std::string s) {
             Put32(s, 24, 4000);
             return s;
         },
         "4000 Hz"},
        {"rate too high",
         [](std::string s) {
             Put32(s, 24, 400000);
             return s;
         },
         "400000 Hz"},
        {"block align wrong",
         [](std::string s) {
             // For 16-bit samples the block align must be a multiple of 2, and 3 fits no channel
             // count.
             Put16(s, 32, 3);
             return s;
         },
         "block"},
        {"half a frame", [](std::string s) { return s.replace(40, 4, Le32(198)); }, "whole frames"},
        {"no samples", [](std::string s) { return s.substr(0, 40) + Le32(0); }, "no samples"},
        {"chunk size past the end", [](std::string s) { return s.replace(40, 4, Le32(0xFFFFFFF0u)); },
         "claims"},
        {"extensible, not PCM",
         [](std::string s) {
             // Identical to the accepted extensible header except for the first subformat byte;
             // the reason must name format 3.
             std::string e =
                 s.substr(0, 12) + "fmt " + Le32(40) + s.substr(20, 16) +
                 std::string("\x16\x00\x10\x00\x03\x00\x00\x00", 8) +
                 std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16) +
                 s.substr(36);
             Put16(e, 20, 0xFFFE);
             return e;
         },
         "format 3"},
        {"extensible, cut short",
         [](std::string s) {
             // fmt declares 18 bytes: the 16 base bytes and a 2-byte extension size, too few for
             // the extensible fields the 0xFFFE tag announces.
             std::string e = s.substr(0, 12) + "fmt " + Le32(18) + s.substr(20, 16) +
                             std::string("\x16\x00", 2) + s.substr(36);
             Put16(e, 20, 0xFFFE);
             return e;
         },
         "too short"},
    };
    for (const Case& c : cases) {
        // The target starts with 3 mono samples, so any change a failed decode made to it would
        // show.
        audio::Sound sound = Ramp(1, 11025, 3);
        const audio::Sound before = sound;
        // Only the empty case is shorter than 8 bytes, so it is the one left without a RIFF size
        // to rewrite.
        std::string why, bytes = c.Change(Canonical());
        // The RIFF size follows the change, so every chunk is read.
        if (bytes.size() >= 8) Put32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
        EXPECT_FALSE(Decode(bytes, sound, &why)) << c.Name;
        EXPECT_NE(why.find(c.Reason), std::string::npos) << c.Name << ": " << why;
        EXPECT_EQ(sound.Samples, before.Samples) << c.Name << ": the sound was touched";
    }
}

TEST(Wav, FilesThatAreNotSoundsAreRefusedBeforeTheyAreRead) {
    testing_support::TempDir temp;
    // Larger than any sound may be: refused by its size (a sparse file, so
    // nothing is written to the disk).
    const std::string huge = temp / "huge.wav";
    {
        // The file begins as a valid WAV, so the size is the only reason it can be refused.
        std::ofstream out(huge, std::ios::binary);
        out << Canonical();
    }
    std::filesystem::resize_file(huge, audio::MaxWavFileBytes + 1);
    audio::Sound sound;
    std::string why;
    EXPECT_FALSE(audio::LoadWavFile(huge, sound, &why));
    EXPECT_NE(why.find("more than"), std::string::npos) << why;
    // The TempDir's own directory, passed as a file name, must be refused as a folder.
    EXPECT_FALSE(audio::LoadWavFile(temp.Path().string(), sound, &why));
    EXPECT_NE(why.find("folder"), std::string::npos) << why;
    EXPECT_FALSE(audio::LoadWavFile(temp / "missing.wav", sound, &why));
    EXPECT_FALSE(why.empty());
    // None of the three refusals put samples into the sound.
    EXPECT_TRUE(sound.Samples.empty());
}

} // namespace
