// Hostile tracks, second round: floods of records and aliases of names that
// must cost bounded work, names that must not open anything outside the
// track, garbage that must not be taken without a word, and car scripts and
// car files that must not leave an immobile or invisible car. Each case is
// made here (the repository holds none of its files) from a copy of the
// walled fixture track, and runs trackinfo and then the game headless as a
// user starts them, under a limit of processor time and of address space
// (a generous wall-clock guard only catches a hang). Each must end within
// the limits, say what it took or refused naming the file, and never crash.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Fixture;
using testing_support::ProgramLimits;
using testing_support::ProgramResult;
using testing_support::RunBounded;
using testing_support::TempDir;

// The bounds every case keeps to: processor time (all threads, user and
// system) and address space, enforced by the kernel; the wall clock only
// guards against a hang.
const ProgramLimits Limits{.CpuSeconds = 10, .MemoryBytes = uint64_t(2) << 30};

// Makes the parent folders first, so a case can write straight into a folder that does not exist
// yet, such as a new subfolder of the track. It writes in binary mode, so "\r\n" line ends and
// embedded NUL bytes reach the disk exactly as given. If the open fails, ASSERT_NE records a fatal
// failure and returns from this function only.
void WriteBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Reserves the whole result up front, so a flood is built in one allocation: "0,1\r\n" (5 bytes)
// times 1,500,000 is 7.5 MB. A times of 0 gives an empty string.
std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Most significant byte first, the order that PNG chunk lengths and CRCs and the zlib Adler-32
// trailer use. For example, 4096 (0x1000) becomes the bytes 00 00 10 00.
std::string BigEndian32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A PNG chunk is length, type, data and CRC. The CRC-32 (reflected polynomial 0xEDB88320, starting
// from all ones and inverted at the end) covers the type and the data but not the length.
std::string PngChunk(const std::string& type, const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : type + data) {
        crc ^= byte;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in only on a set bit, with no branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return BigEndian32(static_cast<uint32_t>(data.size())) + type + data + BigEndian32(~crc);
}

// A zlib stream of count zero bytes: one block of fixed Huffman codes, a
// literal zero and then matches of 258 bytes one back, 13 bits each.
std::string DeflatedZeros(uint64_t count) {
    // The zlib header: deflate with a 32 KB window. 0x7801 is 30721, which is 31 × 991, as the
    // header check requires.
    std::string out("\x78\x01", 2);
    // The bit buffer. It holds the pending bits and how many of them there are; whole bytes leave
    // it as soon as eight are gathered.
    uint32_t bits = 0;
    int used = 0;
    // Deflate packs fields from the low bit of each byte upward. With at most 7 bits pending and
    // fields of at most 8 bits, value << used always fits in 32 bits.
    const auto put = [&](uint32_t value, int length) { // LSB first
        bits |= value << used;
        used += length;
        while (used >= 8) {
            out += char(bits & 0xFF);
            bits >>= 8;
            used -= 8;
        }
    };
    // Huffman codes are defined most significant bit first, so they go through put one bit at a
    // time, from the top bit down.
    const auto code = [&](uint32_t value, int length) { // Huffman codes go MSB first
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1, 1);
    };
    // BFINAL is 1, so this one block is the whole stream.
    put(1, 1); // the last block
    // BTYPE is 01, fixed Huffman codes, written as the value 1 in two bits, low bit first.
    put(1, 2); // fixed codes
    uint64_t left = count;
    // In the fixed code, literals 0 to 143 take 8 bits starting at 00110000, so literal 0 is 0x30.
    // At least one zero is always written here, so count is expected to be 1 or more.
    code(0x30, 8); // literal 0
    --left;
    // Length 258 is symbol 285. Its fixed code is 11000000 + (285 − 280) = 0xC5, with no extra
    // bits. Distance code 0 (distance 1, no extra bits) makes each match repeat the zero before
    // it, so 258 bytes cost 13 bits.
    for (; left >= 258; left -= 258) {
        code(0xC5, 8); // length 258
        code(0, 5);    // distance 1
    }
    // Fewer than 258 zeros remain; each goes out as an 8-bit literal.
    for (; left > 0; --left) code(0x30, 8);
    // End of block is symbol 256, whose fixed code is seven zero bits.
    code(0, 7); // end of block
    // Pads with zero bits to a byte boundary, since the Adler-32 trailer starts on a whole byte.
    if (used > 0) put(0, 8 - used);
    // Adler-32 of zeros: a stays 1, b adds 1 each byte.
    out += BigEndian32(uint32_t(count % 65521) << 16 | 1);
    return out;
}

// An RGBA PNG of side by side pixels whose data stops one row short: a few
// hundred kilobytes that a decoder inflates to side * side * 4 bytes before
// it finds the picture incomplete.
std::string PngThatFailsLate(uint32_t side) {
    // Each of the side − 1 rows is a filter byte of 0 plus side × 4 pixel bytes. For side 4096
    // that is 4095 × 16385 = 67,096,575 zeros: about 260,064 matches of 13 bits plus 62 literals,
    // roughly 423 KB of IDAT. The IHDR still promises the full 4096 rows.
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           PngChunk("IHDR", BigEndian32(side) + BigEndian32(side) + std::string("\x08\x06\x00\x00\x00", 5)) +
           PngChunk("IDAT", DeflatedZeros(uint64_t(side - 1) * (1 + side * 4))) + PngChunk("IEND", "");
}

// Where a case makes its files: the track (a copy of the walled fixture) and
// the game's data folder (a copy of the build's), both in dir.
struct TCaseFolders {
    // A reference to the fixture's own TempDir, so a TCaseFolders must not outlive the fixture
    // that made it.
    const TempDir& Dir;
    std::string Track;
    std::string Data; // holds data/...
};

// gtest finds this PrintTo by argument-dependent lookup and prints a failing parameter by its name
// rather than as raw bytes.
struct HostileTrackCase;
void PrintTo(const HostileTrackCase& c, std::ostream* out);

struct HostileTrackCase {
    const char* Name;
    // Runs from SetUp after the track and data copies exist, and changes only those copies.
    std::function<void(const TCaseFolders&)> Make;
    std::vector<std::string> TrackInfoSays; // each in trackinfo's output or messages
    // GameCases leaves out a case whose GameSays is empty, so such a case runs under trackinfo
    // only.
    std::vector<std::string> GameSays;      // each in the game's messages; empty: the game is not run
    // No case in Cases sets this, so trackinfo is expected to exit 0 in every case here.
    int TrackInfoExit = 0;
};

void PrintTo(const HostileTrackCase& c, std::ostream* out) {
    *out << c.Name;
}

std::string TerrainOf(int cells, const std::string& tiles) {
    return "size:100.00|100.00|" + std::to_string(cells) + "|" + std::to_string(cells) + "\r\n" + tiles;
}

// Each case writes with CRLF line ends and builds its floods at run time, so the test's own memory
// and time grow with them.
std::vector<HostileTrackCase> Cases() {
    // Writes one file into the track copy, named relative to the track folder.
    const auto track = [](const TCaseFolders& f, const std::string& name, const std::string& text) {
        WriteBytes(f.Track + "/" + name, text);
    };
    // Shared by the trackinfo and game expectations of the stacked-tiles case.
    const std::string stack =
        "tile records from here on are skipped: at most 4 tiles lie at one grid position";
    return {
        // Floods: bounded by what can matter.
        {"OneWallAMillionAndAHalfTimesAcrossTheStart",
         [=](const TCaseFolders& f) {
             track(f, "vertices.txt", "80.00,30.00\r\n100.00,30.00\r\n");
             track(f, "lines.txt", Repeat("0,1\r\n", 1500000));
         },
         {"lines.txt:1048577: a control layer has at most 1048576 lines; this record and those after it are "
          "skipped",
          "lines.txt: 1048575 lines repeat the ends of an earlier line; each wall stops the car once"},
         {"lines repeat the ends of an earlier line"}},
        {"OnePineAMillionTimes",
         [=](const TCaseFolders& f) {
             track(f, "objects.txt", Repeat("pine.x,100.00,40.00,0.00,0.00,0.00,0.00\r\n", 1000000));
         },
         {"objects.txt:65537: a track has at most 65536 placed objects; this record and those after it are "
          "skipped"},
         {"a track has at most 65536 placed objects"}},
        {"OneLightAMillionTimes",
         [=](const TCaseFolders& f) {
             track(f, "lights.txt",
                   Repeat("100.00,40.00,4.00,0.00,$FFFFCC88,30.00,30.00,10.00,,\r\n", 1000000));
         },
         {"lights.txt:16385: a track has at most 16384 lights; this record and those after it are skipped"},
         {"a track has at most 16384 lights"}},
        {"AMillionTilesAtOnePlace",
         [=](const TCaseFolders& f) {
             track(f, "terrain.txt", TerrainOf(1, Repeat("tile:|0|0\r\n", 1000000)));
         },
         {"terrain.txt:6: 999996 " + stack},
         {stack}},
        {"AMillionTilesSideBySide",
         [=](const TCaseFolders& f) {
             std::string tiles;
             for (int i = 0; i < 1000000; ++i)
                 tiles += "tile:|" + std::to_string(i % 1000) + "|" + std::to_string(i / 1000) + "\r\n";
             track(f, "terrain.txt", TerrainOf(1, tiles));
         },
         {"terrain.txt:32770: 967232 tile records from here on are skipped: a terrain has at most 32768 "
          "tiles"},
         {"a terrain has at most 32768 tiles"}},
        {"VerticesOf127MegabytesOfBlankLines",
         [=](const TCaseFolders& f) { track(f, "vertices.txt", std::string(127u << 20, '\n')); },
         {"vertices.txt:1048577: a control layer has at most 1048576 vertices; this record and those after "
          "it "
          "are skipped"},
         {"a control layer has at most 1048576 vertices"}},

        // Aliases: one file, one cache entry, one decode.
        {"TwentyThousandNamesOfOneModelBehindANul",
         [=](const TCaseFolders& f) {
             // Each name is "tyres.x", a NUL, then a number. Read up to the control character, all
             // 20,000 names are the one file tyres.x, which the expected JSON shows as loaded.
             std::string objects;
             for (int n = 0; n < 20000; ++n)
                 objects += std::string("tyres.x\0", 8) + std::to_string(n) + ",92,32,0,0,0,0\r\n";
             track(f, "objects.txt", objects);
         },
         {"objects.txt:2: mesh name \"tyres.x?1\": the name ends at a control character (0x00) after 7 bytes",
          "\"mesh\": \"../data/data/objects/tyres.x\", \"loaded\": true, \"position\": [92, 32, 0]"},
         {"the name ends at a control character (0x00) after 7 bytes"}},
        {"SixtyFourSpellingsOfAPictureThatFailsLate",
         [=](const TCaseFolders& f) {
             // One 4096 by 4096 picture whose data ends a row early. Every tile below names it.
             WriteBytes(f.Track + "/bad.png", PngThatFailsLate(4096));
             std::string tiles, prefix;
             for (int i = 0; i < 64; ++i) {
                 prefix += i % 2 ? ".//" : "./";
                 tiles += "tile:" + prefix + "bad.png|" + std::to_string(i) + "|0\r\n";
             }
             track(f, "terrain.txt", TerrainOf(1, tiles));
         },
         {"terrain.txt:65: texture bad.png did not load ("},
         {"bad.png did not load ("}},
        {"SixtyFourPicturesThatFailLate",
         [=](const TCaseFolders& f) {
             // One picture, written under 64 different names, so no two names share a file.
             const std::string png = PngThatFailsLate(4096);
             std::string tiles;
             for (int i = 0; i < 64; ++i) {
                 WriteBytes(f.Track + "/bad" + std::to_string(i) + ".png", png);
                 tiles += "tile:bad" + std::to_string(i) + ".png|" + std::to_string(i) + "|0\r\n";
             }
             track(f, "terrain.txt", TerrainOf(1, tiles));
         },
         {"terrain.txt:6: texture bad4.png did not load (the textures loaded before it take 256 MB of the "
          "256 MB "
          "a track's textures may take)"},
         {"bad63.png did not load (the picture is 4096 by 4096 pixels"}},

        // Names whose length or number cost only linear time.
        {"ATileTextureOf200000Folders",
         [=](const TCaseFolders& f) {
             // "a/" 200,000 times plus "x.bmp" is 400,000 + 5 = 400,005 bytes, the length the
             // expected message gives.
             track(f, "terrain.txt", TerrainOf(1, "tile:" + Repeat("a/", 200000) + "x.bmp|0|0\r\n"));
         },
         {"is refused: it is 400005 bytes long, more than the 4096 a name may have"},
         {"is refused: it is 400005 bytes long, more than the 4096 a name may have"}},
        {"AModelTextureOf200000Folders",
         [=](const TCaseFolders& f) {
             // Replaces the text between the quotes after TextureFilename in the copied rock.x.
             // GameSays is empty, so only trackinfo reads it.
             std::string model = testing_support::ReadFile(f.Data + "/data/objects/rock.x");
             const size_t at = model.find('"', model.find("TextureFilename"));
             model.replace(at + 1, model.find('"', at + 1) - at - 1, Repeat("a/", 200000) + "x.bmp");
             WriteBytes(f.Data + "/data/objects/rock.x", model);
             track(f, "objects.txt", "rock.x,100.00,40.00,0.00,0.00,0.00,0.00\r\n");
         },
         {"did not load (the name is refused: it is 400005 bytes long, more than the 4096 a name may have)"},
         {}},
        {"ATileTextureOf2000Folders",
         [=](const TCaseFolders& f) {
             // 2000 folders make 4005 bytes, under the 4096-byte cap, so the name is looked up on
             // disk and reported missing rather than refused.
             track(f, "terrain.txt", TerrainOf(1, "tile:" + Repeat("a/", 2000) + "x.bmp|0|0\r\n"));
         },
         {"/x.bmp did not load (no such file)"},
         {"/x.bmp did not load (no such file)"}},
        {"TwentyThousandMissingNamesBesideThreeThousandFiles",
         [=](const TCaseFolders& f) {
             // 3000 empty files beside the 20,000 missing names. The warnings are expected to be
             // cut short ("more warnings were left out").
             for (int i = 0; i < 3000; ++i) WriteBytes(f.Track + "/file" + std::to_string(i) + ".dat", "");
             std::string tiles;
             for (int i = 0; i < 20000; ++i)
                 tiles += "tile:Missing" + std::to_string(i) + ".bmp|" + std::to_string(i % 200) + "|" +
                          std::to_string(i / 200) + "\r\n";
             track(f, "terrain.txt", TerrainOf(1, tiles));
         },
         {"terrain.txt:2: texture Missing0.bmp did not load (no such file)", "more warnings were left out"},
         {"Missing0.bmp did not load (no such file)"}},

        // Garbage: taken as the format's defaults say, never without a word.
        {"ATerrainOfRandomBytes",
         [=](const TCaseFolders& f) {
             // A fixed seed gives the same megabyte of bytes on every run.
             std::mt19937 random(33);
             std::string bytes(1 << 20, '\0');
             for (char& c : bytes) c = char(random());
             track(f, "terrain.txt", bytes);
         },
         {"is not a record of a terrain file (size, tile or vtx); skipped",
          "terrain.txt: no tile record made a tile; the terrain is empty"},
         {"no tile record made a tile; the terrain is empty"}},
        {"ATerrainOfOne127MegabyteLine",
         [=](const TCaseFolders& f) { track(f, "terrain.txt", std::string(127u << 20, 'x')); },
         {"terrain.txt:1: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a record of a terrain file",
          "terrain.txt: no tile record made a tile; the terrain is empty"},
         {"no tile record made a tile; the terrain is empty"}},
        {"FieldsThatDoNotReadAndRecordsTwice",
         [=](const TCaseFolders& f) {
             track(
                 f, "terrain.txt",
                 "size:nan|nan|2|2\r\nsize:100.00|100.00|2|2\r\ntile:|1e39|1e39\r\nvtx:0|0|$FFFFFFFF|abc\r\n"
                 "tile:|0|0\r\ntile:|0|0\r\n");
         },
         {"terrain.txt:1: size record: tile size x \"nan\" and tile size y \"nan\" are not numbers; each "
          "takes "
          "its default",
          "terrain.txt:2: size record replaces the one of line 1",
          "terrain.txt:3: tile record: grid x \"1e39\" and grid y \"1e39\" are not numbers; each takes its "
          "default",
          "terrain.txt:4: vtx record: height \"abc\" is not a number; it takes its default",
          "terrain.txt:5: tile at grid 0, 0 lies on the tile of line 3",
          "terrain.txt:6: tile at grid 0, 0 lies on the tile of line 3"},
         {"vtx record: height \"abc\" is not a number"}},
        {"ALightThatIsNotALight",
         [=](const TCaseFolders& f) { track(f, "lights.txt", "this is not a light\r\n"); },
         {"lights.txt:1: light 0: x \"this is not a light\" is not a number; y, z, angle, colour, extent x, "
          "extent y and flare size are missing; each takes its default",
          "lights.txt: no record reads as a light with its eight numbers"},
         {"x \"this is not a light\" is not a number"}},
        {"AModelOfNumbersThatAreNotFinite",
         [=](const TCaseFolders& f) {
             // The first two vertices of the rock's mesh: not a number, and infinite.
             std::string model = testing_support::ReadFile(f.Data + "/data/objects/rock.x");
             // Starts on the line after the first line ending in ";" that follows the "Mesh
             // RockMesh" header. This assumes the model's lines end in CRLF.
             size_t at = model.find(";\r\n", model.find("Mesh RockMesh")) + 3;
             // For each of the two lines: skip the leading spaces, replace the rest of the line up
             // to '\r' with the odd text, then move to the next line.
             for (const char* odd : {"nan;nan;nan;,", "inf;0;-inf;,"}) {
                 at = model.find_first_not_of(" ", at);
                 const size_t end = model.find('\r', at);
                 model.replace(at, end - at, odd);
                 at = model.find('\n', at) + 1;
             }
             WriteBytes(f.Data + "/data/objects/rock.x", model);
             track(f, "objects.txt", "rock.x,100.00,40.00,0.00,0.00,0.00,0.00\r\n");
         },
         {"rock.x: its vertices hold numbers that are not finite; what uses them does not draw rightly"},
         {}},
        {"HeightsOfThreeTimesTenToThe38",
         [=](const TCaseFolders& f) {
             std::string vertices;
             for (int tile = 0; tile < 4; ++tile)
                 for (int k = 0; k < 9; ++k)
                     vertices += "vtx:" + std::to_string(tile) + "|" + std::to_string(k) + "|$FFFFFFFF|" +
                                 (k % 2 ? "" : "-") + "340000000000000000000000000000000000000.00\r\n";
             track(f, "terrain.txt",
                   TerrainOf(2, "tile:|0|0\r\ntile:|1|0\r\ntile:|0|1\r\ntile:|1|1\r\n" + vertices));
         },
         {"terrain.txt:6: vtx record: height -3.4e+38 lies beyond 1e+06 either way; it is taken as -1e+06"},
         {"lies beyond 1e+06 either way"}},

        // The race: a flood of gates, numbers far beyond any track, and
        // numbers that are not numbers.
        {"AMillionGates",
         [=](const TCaseFolders& f) {
             // 1,000,000 identical gates against a cap of 1000, so 999,000 are skipped.
             track(f, "race.txt", "laps:3\r\n" + Repeat("gate:80.00,20.00,80.00,40.00\r\n", 1000000));
         },
         {"race.txt: more than 1000 gates; the last 999000 were skipped"},
         {"race.txt: more than 1000 gates; the last 999000 were skipped"}},
        {"ARaceOfHugeNumbersAndNaN",
         [=](const TCaseFolders& f) {
             track(f, "race.txt",
                   "start:3e38,-3e38,1e38\r\ngate:nan,20,80,40\r\ngate:3e38,3e38,-3e38,-3e38\r\n"
                   "gate:80,20,80,inf\r\ngate:110,20,110,40\r\nlaps:99999999999\r\n");
         },
         {"race.txt:2: gate skipped: field 1 is not a finite number",
          "race.txt:4: gate skipped: field 4 is not a finite number",
          "race.txt:6: laps must be a whole number from 1 to 99; 3 laps",
          "race.txt: gate 0 has an end off the terrain",
          ") is off the terrain; the car starts at the nearest point on it"},
         {"race.txt:2: gate skipped: field 1 is not a finite number",
          "race.txt: the start is off the terrain", "race.txt: gate 0 has an end off the terrain"}},

        // Nothing outside the track.
        {"NamesThatLeaveTheTrack",
         [=](const TCaseFolders& f) {
             // Twelve "../" are 36 characters, so the expected message quotes the first 40
             // ("...proc") and ends it with "...".
             track(f, "terrain.txt",
                   TerrainOf(2, "tile:" + Repeat("../", 12) +
                                    "proc/self/mem|0|0\r\ntile:/etc/hostname|1|0\r\n"
                                    "tile:link.bmp|0|1\r\n"));
             // The link is made inside the track and points outside it. It is refused whether or
             // not /etc/hostname exists.
             fs::create_symlink("/etc/hostname", f.Track + "/link.bmp");
             track(f, "lights.txt",
                   "100.00,40.00,4.00,0.00,$FFFFCC88,30.00,30.00,10.00,../outside.bmp,link.bmp\r\n");
         },
         {"terrain.txt:2: texture \"../../../../../../../../../../../../proc...\" is refused: it "
          "climbs "
          "out of its folder with \"..\"; save the track again from the editor to bring the texture into its "
          "folder",
          "terrain.txt:3: texture \"/etc/hostname\" is refused: it is an absolute name",
          "terrain.txt:4: texture \"link.bmp\" is refused: it leads through a symbolic link to "
          "/etc/hostname, "
          "outside its folder",
          "lights.txt:1: texture \"../outside.bmp\" is refused",
          "lights.txt:1: texture \"link.bmp\" is refused"},
         {"texture \"/etc/hostname\" is refused: it is an absolute name",
          "texture \"link.bmp\" is refused: it leads through a symbolic link to /etc/hostname"}},
    };
}

// Each test gets its own TempDir, so the cases share no files.
class HostileTrack : public ::testing::TestWithParam<HostileTrackCase> {
protected:
    void SetUp() override {
        // Recursive, so the track's subfolders come along too.
        fs::copy(Fixture("good/tracks/walled"), Folders.Track, fs::copy_options::recursive);
        fs::create_directories(Folders.Data);
        // A copy of the build's data folder (CINDERPIKE_BIN_DIR), so a case can change a model
        // file without touching the build.
        fs::copy(std::string(CINDERPIKE_BIN_DIR) + "/data", Folders.Data + "/data",
                 fs::copy_options::recursive);
        // Make runs last, after both copies exist.
        GetParam().Make(Folders);
    }

    void Expect(const char* program, const ProgramResult& r, int exitCode,
                const std::vector<std::string>& says) {
        SCOPED_TRACE(program);
        // The figures of the closing note, in the test's output.
        std::printf("%s %s: %.2f s of processor time (%.2f s on the clock), %.0f MB at most\n",
                    GetParam().Name, program, r.CpuSeconds, r.Seconds, r.PeakMemoryKB / 1024.0);
        // Only the first 2000 bytes of the messages go into a failure report.
        EXPECT_EQ(r.ExitCode, exitCode) << r.Err.substr(0, 2000);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_LT(r.CpuSeconds, Limits.CpuSeconds);
        // The peak comes in kilobytes, so it is scaled to bytes to compare with the 2 GB limit.
        EXPECT_LT(uint64_t(r.PeakMemoryKB) * 1024, Limits.MemoryBytes);
        // trackinfo's warnings stand in JSON strings, with quotes and
        // backslashes escaped: they are looked for as written too.
        std::string unescaped;
        // Drops a backslash that comes before a quote or a backslash. For example, texture
        // \"link.bmp\" becomes texture "link.bmp", as the expectations are written.
        for (size_t i = 0; i < r.Out.size(); ++i) {
            if (r.Out[i] == '\\' && i + 1 < r.Out.size() && (r.Out[i + 1] == '"' || r.Out[i + 1] == '\\'))
                ++i;
            unescaped += r.Out[i];
        }
        // Each expected text may appear in the output, in the messages, or in the unescaped
        // output.
        const std::string all = r.Out + r.Err + unescaped;
        for (const std::string& text : says)
            EXPECT_NE(all.find(text), std::string::npos) << "missing: " << text << "\n"
                                                         << all.substr(0, 3000);
    }

    // Declared before Folders, so Dir is built first and Folders can hold a reference to it.
    TempDir Dir;
    TCaseFolders Folders{Dir, Dir / "track", Dir / "data"};
};

TEST_P(HostileTrack, TrackInfoEndsWithinItsLimitsAndSaysWhy) {
    const HostileTrackCase& c = GetParam();
    // trackinfo is pointed at the copied objects folder, so a case's changed rock.x is the one it
    // reads.
    Expect("trackinfo",
           RunBounded("trackinfo", {"--objects", Folders.Data + "/data/objects", Folders.Track},
                      Dir.Path().string(), Limits),
           c.TrackInfoExit, c.TrackInfoSays);
}

// The same fixture, instantiated only with the cases that run the game.
class HostileTrackGame : public HostileTrack {};

TEST_P(HostileTrackGame, TheGameEndsWithinItsLimitsAndSaysWhy) {
    // The same key input the car cases use. The game runs 20 frames at a fixed step of 16.
    const std::string input = Dir.Write("input.txt", "16 down RETURN\n32 up RETURN\n100 down UP\n");
    // The game is expected to exit 0 in every case, whatever the track holds.
    Expect("cinderpike",
           RunBounded("cinderpike",
                      {"--headless", "--fixed-step", "16", "--input", input, "--track", Folders.Track,
                       "--frames", "20", "--data", Folders.Data},
                      Dir.Path().string(), Limits),
           0, GetParam().GameSays);
}

std::string CaseName(const ::testing::TestParamInfo<HostileTrackCase>& info) {
    return info.param.Name;
}

// Keeps the cases with a non-empty GameSays, in the order Cases lists them.
std::vector<HostileTrackCase> GameCases() {
    std::vector<HostileTrackCase> cases;
    for (const HostileTrackCase& c : Cases())
        if (!c.GameSays.empty()) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TrackInfo, HostileTrack, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Game, HostileTrackGame, ::testing::ValuesIn(GameCases()), CaseName);

// The car's handling script and the car's own files, as the game reads them
// from its data folder: whatever is wrong is named, and the car still drives
// (with the shipped numbers where the script gives none it can use) and is
// drawn, or the log says why not.
struct CarCase {
    const char* Name;
    // Gets the path of the copied car folder.
    std::function<void(const std::string& car)> Make; // changes the copy of data/cars/toy
    std::vector<std::string> Says;                    // each in the game's messages
};

void PrintTo(const CarCase& c, std::ostream* out) {
    *out << c.Name;
}

std::vector<CarCase> CarCases() {
    // Turns a script text into a Make that overwrites the copied params.txt with it.
    const auto script = [](const std::string& text) {
        return [text](const std::string& car) { WriteBytes(car + "/params.txt", text); };
    };
    // The game names the car's files with backslashes in its messages, so the expected texts use
    // them too.
    const std::string params = "data\\cars\\toy\\params.txt: ";
    return {
        {"EngineIsATable",
         script("engine = {}\n"),
         {params + "engine is a table, not a number; it takes its shipped value 23.5"}},
        {"EngineIsAWord",
         script("engine = 'fast'\n"),
         {params + "engine = \"fast\" is not a number; it takes its shipped value 23.5"}},
        {"EngineIsInfinite",
         script("engine = 1e999\n"),
         {params + "engine = inf is not a finite number; it takes its shipped value 23.5"}},
        {"TheScriptIsEmpty",
         script(""),
         {params + "airdrag is missing; it takes its shipped value 0.006",
          params + "anglegripfactor_max is missing; it takes its shipped value 1"}},
        {"TheScriptFails",
         script("engine = = 3\n"),
         {"data\\cars\\toy\\params.txt:1: unexpected symbol near '='; the car drives with its shipped "
          "handling "
          "numbers"}},
        {"TheScriptIsAFolder",
         [](const std::string& car) {
             // A folder stands where the script file should be.
             fs::remove(car + "/params.txt");
             fs::create_directory(car + "/params.txt");
         },
         {"data\\cars\\toy\\params.txt: cannot be read (it is a folder); the car drives with its shipped "
          "handling "
          "numbers"}},
        {"TheModelIsAFolderAndThePicturesArePipes",
         [](const std::string& car) {
             // The model becomes a folder, and both pictures become named pipes. Opening a pipe
             // for reading can block until a writer appears, and none ever does.
             fs::remove(car + "/mesh.x");
             fs::create_directory(car + "/mesh.x");
             for (const char* name : {"envmap.jpg", "shadow.bmp"}) {
                 fs::remove(car + "/" + name);
                 ASSERT_EQ(::mkfifo((car + "/" + name).c_str(), 0644), 0);
             }
         },
         {"data\\cars\\toy\\mesh.x: the car's model did not load (it is a folder); the car is not drawn",
          "data\\cars\\toy\\shadow.bmp: the picture did not load (it is a named pipe (FIFO))"}},
        {"TheModelCannotBeRead",
         [](const std::string& car) {
             // Only a user other than root is kept out by the mode.
             if (::geteuid() == 0) {
                 // Root ignores permission bits, so the model is replaced with a link to a file
                 // that does not exist.
                 fs::remove(car + "/mesh.x");
                 fs::create_symlink(car + "/nowhere.x", car + "/mesh.x");
             } else {
                 // No permissions at all, so another user cannot open the model.
                 fs::permissions(car + "/mesh.x", fs::perms::none);
             }
         },
         {"data\\cars\\toy\\mesh.x: the car's model did not load ("}},
    };
}

class HostileCar : public ::testing::TestWithParam<CarCase> {};

TEST_P(HostileCar, TheGameSaysWhatIsWrongAndTheCarStillDrives) {
    TempDir dir;
    // Each run copies the build's data folder, so the change stays in this test's TempDir.
    fs::copy(std::string(CINDERPIKE_BIN_DIR) + "/data", dir / "data", fs::copy_options::recursive);
    GetParam().Make(dir / "data/cars/toy");
    const std::string input = dir.Write("input.txt", "16 down RETURN\n32 up RETURN\n100 down UP\n");
    // The fixture track is used in place, since no car case changes it. The trace file records the
    // car's position for every frame.
    const ProgramResult r = RunBounded("cinderpike",
                                       {"--headless", "--fixed-step", "16", "--input", input, "--track",
                                        Fixture("good/tracks/walled"), "--frames", "60", "--trace",
                                        dir / "trace.csv", "--data", dir.Path().string()},
                                       dir.Path().string(), Limits);
    std::printf("%s: %.2f s of processor time, %.0f MB at most\n", GetParam().Name, r.CpuSeconds,
                r.PeakMemoryKB / 1024.0);
    // ASSERT, so the trace of a run that failed is not read.
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(r.CpuSeconds, Limits.CpuSeconds);
    // The car messages are looked for in the error stream only.
    for (const std::string& text : GetParam().Says)
        EXPECT_NE(r.Err.find(text), std::string::npos) << "missing: " << text << "\n" << r.Err;
    // The last line of the trace: frame, clock, x, ...; the car starts at x 90.
    std::istringstream trace(testing_support::ReadFile(dir / "trace.csv"));
    std::string line, last;
    // Keeps the last non-empty line, the final frame.
    while (std::getline(trace, line))
        if (!line.empty()) last = line;
    double frame = 0, clock = 0, x = 0;
    // Only the first three fields are needed.
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf,%lf,%lf", &frame, &clock, &x), 3) << last;
    // The car must end more than one unit past its start at x 90.
    EXPECT_GT(x, 91) << "the car did not move";
}

std::string CarCaseName(const ::testing::TestParamInfo<CarCase>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Game, HostileCar, ::testing::ValuesIn(CarCases()), CarCaseName);

} // namespace
