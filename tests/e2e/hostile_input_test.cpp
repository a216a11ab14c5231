// Hostile input run through the programs as a user starts them: track folders
// and car scripts made to exhaust memory or time, to confuse the readers, or
// to stand where a file should be. Each case runs trackinfo, and the game
// headless where the track loads, under a 2 GB address-space limit and 10
// seconds of processor time (testing_support::RunBounded: the kernel enforces
// both, and only a hang meets the wall clock); each must end within them with
// its warning or message, and never crash. The large files are made here,
// sparse, so the repository holds none of them.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testing_support::Fixture;
using testing_support::ProgramLimits;
using testing_support::ProgramResult;
using testing_support::RunBounded;
using testing_support::TempDir;

const ProgramLimits Limits{.CpuSeconds = 10, .MemoryBytes = uint64_t(2) << 30};

// A file of the given size that takes no room on the disk.
void WriteSparse(const std::string& path, uint64_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fclose(file);
    std::filesystem::resize_file(path, size);
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string BigEndian32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
    return BigEndian32(static_cast<uint32_t>(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

// A PNG whose header promises side by side pixels (8-bit RGBA) and whose
// data is a stored (uncompressed) zlib stream of one empty block: a few
// dozen bytes that would ask a decoder for side * side * 4 bytes.
std::string PngBomb(uint32_t side) {
    const std::string header = BigEndian32(side) + BigEndian32(side) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string zlib("\x78\x01\x01\x00\x00\xFF\xFF\x00\x00\x00\x01", 11);
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", zlib) +
           PngChunk("IEND", "");
}

// A run-length TGA of side by side pixels of one colour: 5 bytes for every
// 128 pixels, so a 4096 by 4096 picture (64 MB decoded) takes 640 KB.
std::string TgaOfOneColour(uint16_t side, uint8_t shade) {
    std::string tga(18, '\0');
    tga[2] = 10; // run-length true colour
    tga[12] = char(side & 0xFF), tga[13] = char(side >> 8);
    tga[14] = char(side & 0xFF), tga[15] = char(side >> 8);
    tga[16] = 32;
    tga[17] = 0x28; // top-left origin, 8 bits of alpha
    const std::string packet = {char(0xFF), char(shade), char(shade), char(shade), char(0xFF)};
    const uint64_t packets = uint64_t(side) * side / 128;
    tga.reserve(tga.size() + packets * packet.size());
    for (uint64_t i = 0; i < packets; ++i) tga += packet;
    return tga;
}

// The tile records of a terrain of count tiles of cells by cells cells, each
// naming texture(i).
std::string Terrain(int count, int cells, const std::function<std::string(int)>& texture) {
    std::string text = "size:10.00|10.00|" + std::to_string(cells) + "|" + std::to_string(cells) + "\r\n";
    for (int i = 0; i < count; ++i)
        text += "tile:" + texture(i) + "|" + std::to_string(i % 64) + "|" + std::to_string(i / 64) + "\r\n";
    return text;
}

std::string NoTexture(int) {
    return {};
}

struct HostileCase;
void PrintTo(const HostileCase& c, std::ostream* out);

struct HostileCase {
    const char* Name;
    // Changes the copy of a small good track in track (a folder of dir), or
    // the car's script in car.
    std::function<void(const TempDir& dir, const std::string& track, const std::string& car)> Make;
    std::string TrackInfoSays; // in trackinfo's output or messages
    int TrackInfoExit = 0;
    bool InGame = false;  // whether the game, which loads the track, runs it too
    std::string GameSays; // in the game's messages
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.Name;
}

// The handling script the cases start from: a car that drives.
const char* const GoodCar =
    "engine = 40\nrolldrag = 0.6\nairdrag = 0.01\nturn = 12\nturndrag = 4\ngrip = 4\n";

std::vector<HostileCase> Cases() {
    const auto write = [](const std::string& path, const std::string& text) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    };
    const auto terrain = [](const std::string& track) { return track + "/terrain.txt"; };
    return {
        {"TerrainTileFlood",
         [=](const TempDir&, const std::string& track, const std::string&) {
             // 4000 tiles of 65,536 vertices each in 40 KB.
             write(terrain(track), Terrain(4000, 255, NoTexture));
         },
         "vertices would take the terrain past 4194304 vertices", 0, true,
         "vertices would take the terrain past 4194304 vertices"},
        {"TerrainWithAByteOrderMark",
         [=](const TempDir&, const std::string& track, const std::string&) {
             write(terrain(track), "\xEF\xBB\xBF" + testing_support::ReadFile(terrain(track)));
         },
         "starts with a UTF-8 byte-order mark, which was skipped", 0, true,
         "starts with a UTF-8 byte-order mark, which was skipped"},
        {"TerrainInUtf16",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::string wide = "\xFF\xFE";
             for (char c : testing_support::ReadFile(terrain(track))) wide += {c, '\0'};
             write(terrain(track), wide);
         },
         "is UTF-16 (little-endian); read as 8-bit text", 0, true,
         "is UTF-16 (little-endian); read as 8-bit text"},
        {"TerrainIsANamedPipe",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::filesystem::remove(terrain(track));
             ASSERT_EQ(::mkfifo(terrain(track).c_str(), 0644), 0);
         },
         "it is a named pipe (FIFO)", 1, false, ""},
        {"TerrainIsALoopOfLinks",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::filesystem::remove(terrain(track));
             std::filesystem::create_symlink("terrain.txt", terrain(track));
         },
         "a loop of symbolic links", 1, false, ""},
        {"TerrainIsAFolder",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::filesystem::remove(terrain(track));
             std::filesystem::create_directory(terrain(track));
         },
         "it is a folder", 1, false, ""},
        {"TerrainOfAGigabyte",
         [=](const TempDir&, const std::string& track, const std::string&) {
             WriteSparse(terrain(track), uint64_t(1) << 30);
         },
         "it is 1 GB, more than the 128 MB such a file may have", 1, false, ""},
        {"TexturesThatPromiseHugePictures",
         [=](const TempDir&, const std::string& track, const std::string&) {
             write(track + "/bomb.png", PngBomb(16384));
             write(terrain(track), Terrain(4, 8, [](int) { return std::string("bomb.png"); }));
         },
         "16384 by 16384 pixels, more than the 16777216 pixels allowed", 0, true,
         "16384 by 16384 pixels, more than the 16777216 pixels allowed"},
        {"OneGigabyteTextureOnEveryTile",
         [=](const TempDir&, const std::string& track, const std::string&) {
             WriteSparse(track + "/huge.bmp", uint64_t(1) << 30);
             write(terrain(track), Terrain(156, 8, [](int) { return std::string("huge.bmp"); }));
         },
         "it is 1 GB, more than the 65 MB such a file may have", 0, true,
         "it is 1 GB, more than the 65 MB such a file may have"},
        {"TexturesPastTheTracksBudget",
         [=](const TempDir&, const std::string& track, const std::string&) {
             // Eight different 4096 by 4096 pictures, 64 MB each once decoded.
             for (int i = 0; i < 8; ++i)
                 write(track + "/big" + std::to_string(i) + ".tga", TgaOfOneColour(4096, uint8_t(30 * i)));
             write(terrain(track), Terrain(8, 8, [](int i) { return "big" + std::to_string(i) + ".tga"; }));
         },
         "of the 256 MB a track's textures may take", 0, true, "of the 256 MB a track's textures may take"},
        {"SixtyThousandDistinctMeshes",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::string objects;
             for (int i = 0; i < 60000; ++i) objects += "mesh" + std::to_string(i) + ".x,1,2,0,0,0,0\r\n";
             write(track + "/objects.txt", objects);
         },
         "more warnings were left out", 0, true, "more warnings were left out"},
        {"ThreeHundredThousandControlLines",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::string vertices, lines;
             for (int i = 0; i <= 300000; ++i) {
                 vertices +=
                     std::to_string(10 + (i % 1000) * 0.1) + "," + std::to_string(10 + i / 1000) + "\r\n";
                 if (i < 300000) lines += std::to_string(i) + "," + std::to_string(i + 1) + "\r\n";
             }
             write(track + "/vertices.txt", vertices);
             write(track + "/lines.txt", lines);
         },
         "\"v1\": 299999, \"v2\": 300000", 0, true, ""},
        {"LightsOfBinaryBytes",
         [=](const TempDir&, const std::string& track, const std::string&) {
             std::string bytes;
             for (int i = 0; i < 65536; ++i) bytes += char((i * 7919) >> 3);
             write(track + "/lights.txt", bytes);
         },
         "\"lights\": [", 0, true, ""},
        {"CarScriptOfLongStringWork",
         [=](const TempDir&, const std::string&, const std::string& car) {
             write(car + "/params.txt", std::string(GoodCar) + "s = 'x'\nfor i = 1, 22 do s = s .. s end\n"
                                                               "for i = 1, 3e6 do local t = s .. s end\n");
         },
         "params.txt:9: the script runs too long (more than 250 ms of processor time)", 0, true,
         "params.txt:9: the script runs too long (more than 250 ms of processor time)"},
        {"CarScriptOfLongComparisons",
         [=](const TempDir&, const std::string&, const std::string& car) {
             write(car + "/params.txt", std::string(GoodCar) +
                                            "s = 'x'\nfor i = 1, 22 do s = s .. s end\nt = s .. 'y'\n"
                                            "for i = 1, 3e6 do local b = s < t end\n");
         },
         "params.txt:10: the script runs too long (more than 250 ms of processor time)", 0, true,
         "params.txt:10: the script runs too long (more than 250 ms of processor time)"},
        {"CarOfAbsurdNumbers",
         [=](const TempDir&, const std::string&, const std::string& car) {
             write(car + "/params.txt", std::string(GoodCar) + "airdrag = 1e30\ngrip = -4\n");
         },
         "airdrag = 1e+30 is outside", 0, true, "airdrag = 1e+30 is outside"},
    };
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        std::filesystem::copy(Fixture("good/tracks/walled"), Track);
        std::filesystem::create_directories(Car);
        Dir.Write("data/cars/toy/params.txt", GoodCar);
        GetParam().Make(Dir, Track, Car);
    }

    void Expect(const char* program, const ProgramResult& r, int exitCode, const std::string& says) {
        SCOPED_TRACE(program);
        // The figures the closing checks ask for, in the test's output.
        std::printf("%s %s: %.2f s of processor time (%.2f s on the clock), %.0f MB at most\n",
                    GetParam().Name, program, r.CpuSeconds, r.Seconds, r.PeakMemoryKB / 1024.0);
        EXPECT_FALSE(r.TimedOut) << "hung";
        EXPECT_EQ(r.Signal, 0) << "ended by a signal (SIGXCPU: over its processor time)";
        EXPECT_EQ(r.ExitCode, exitCode) << r.Err;
        EXPECT_LT(r.CpuSeconds, Limits.CpuSeconds);
        const std::string all = r.Out + r.Err;
        EXPECT_NE(all.find(says), std::string::npos) << "missing: " << says << "\n" << all.substr(0, 4000);
    }

    TempDir Dir;
    const std::string Track = Dir / "track";
    const std::string Car = Dir / "data/cars/toy";
};

TEST_P(HostileInput, TrackInfoEndsInTimeAndSaysWhy) {
    const HostileCase& c = GetParam();
    Expect("trackinfo", RunBounded("trackinfo", {"--car", Car, Track}, Dir.Path().string(), Limits),
           c.TrackInfoExit, c.TrackInfoSays);
}

// The cases whose track the game loads.
class HostileGame : public HostileInput {};

TEST_P(HostileGame, TheGameEndsInTimeAndSaysWhy) {
    const HostileCase& c = GetParam();
    const std::string input = Dir.Write("input.txt", "16 down RETURN\n32 up RETURN\n100 down UP\n");
    Expect("cinderpike",
           RunBounded("cinderpike",
                      {"--headless", "--fixed-step", "16", "--input", input, "--track", Track, "--frames",
                       "20", "--data", Dir.Path().string()},
                      Dir.Path().string(), Limits),
           0, c.GameSays);
}

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
    return info.param.Name;
}

std::vector<HostileCase> GameCases() {
    std::vector<HostileCase> cases;
    for (const HostileCase& c : Cases())
        if (c.InGame) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TrackInfo, HostileInput, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Game, HostileGame, ::testing::ValuesIn(GameCases()), CaseName);

} // namespace
