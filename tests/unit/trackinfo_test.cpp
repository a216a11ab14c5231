// The track inspector's steps: its JSON writer, its command line, and the
// description of loaded track folders. The program itself is run by
// tests/e2e/trackinfo_test.cpp.
#include "engine/core/dx8gfx.h"
#include "engine/core/textfile.h"
#include "engine/world/e_content.h"
#include "engine/world/e_control.h"
#include "engine/world/e_lights.h"
#include "engine/world/e_meshes.h"
#include "engine/world/e_terrain.h"
#include "engine/world/e_textures.h"
#include "platform/os/paths.h"
#include "tests/support/json_value.h"
#include "tests/support/test_support.h"
#include "tools/trackinfo/trackinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using testing_support::Fixture;
using testing_support::JsonParser;
using testing_support::JsonValue;

// A parse failure is recorded as a non-fatal failure that names the offset. The value is returned
// all the same, so callers keep going and report their own mismatches too.
JsonValue ParseJson(const std::string& text) {
    JsonValue value;
    JsonParser parser(text);
    EXPECT_TRUE(parser.Parse(value)) << "not JSON at offset " << parser.Offset() << ": " << text;
    return value;
}

// JsonString reads its input as Windows-1252 and must produce valid JSON whose decoded text is the
// UTF-8 form. By that code page, 0xE9 becomes U+00E9, 0x80 the euro sign U+20AC, 0x9F U+0178, and
// 0x7F stays as it is. Control characters, quotes, backslashes and an embedded NUL must all
// survive the round trip.
TEST(TrackInfoJson, StringsAreUtf8AndEscaped) {
    struct Case {
        std::string Cp1252;
        std::string Utf8;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \"hi\""},
        {"C:\\tracks\\test2", "C:\\tracks\\test2"},
        {"tab\tline\nreturn\rbell\x07 nul", "tab\tline\nreturn\rbell\x07 nul"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"caf\xE9 \x80 \x9F\x7F", "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8\x7F"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Cp1252);
        const std::string json = JsonString(c.Cp1252);
        // No byte below 0x20 may appear raw, so tab, newline, carriage return, bell and NUL must
        // all be escaped. 0x7F is not below 0x20 and may stay unescaped.
        for (char ch : json)
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << "raw control character in " << json;
        const JsonValue value = ParseJson(json);
        EXPECT_EQ(value.Type, JsonValue::Kind::String);
        EXPECT_EQ(value.Text, c.Utf8);
    }
}

// Real must write text that reads back as the very same float, and the shortest such text.
TEST(TrackInfoJson, RealsAreTheShortestTextOfTheSameFloat) {
    const float cases[] = {0.0f,   -0.0f, 1.0f,    0.1f,          1.23f,       -0.5f,       12.3f,  1.57f,
                           1e-45f, 1e20f, 3.0e-5f, 3.4028235e38f, 16777217.0f, 123456.789f, -7.125f};
    for (float f : cases) {
        TJsonWriter json;
        json.Real(f);
        SCOPED_TRACE(json.Text());
        const JsonValue value = ParseJson(json.Text());
        ASSERT_EQ(value.Type, JsonValue::Kind::Number);
        // The text is read back with strtof, so "0.1" round-trips to 0.1f even though 0.1f is not
        // 0.1 as a double.
        const float back = std::strtof(json.Text().c_str(), nullptr);
        // The bits are compared rather than the values, so -0.0f must keep its sign (== would
        // treat it as 0.0f). The subnormal 1e-45f must also survive. The literal 16777217.0f
        // already rounds to 16777216, and that value is what has to round-trip.
        EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
    }
    const auto text = [](float f) {
        TJsonWriter json;
        json.Real(f);
        return json.Text();
    };
    EXPECT_EQ(text(0.1f), "0.1");
    EXPECT_EQ(text(1.23f), "1.23");
    // Whole values get no decimal point or exponent.
    EXPECT_EQ(text(10.0f), "10");
    // JSON has no infinities or NaN, so non-finite reals are written as null.
    EXPECT_EQ(text(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(text(-std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(text(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(TrackInfoJson, ColoursHaveEightUpperCaseDigitsAndStructuresNest) {
    // The format is "$" followed by exactly eight upper-case hex digits, zero-padded: 0 becomes
    // "$00000000".
    EXPECT_EQ(JsonColor(0xFFFFFFFF), "$FFFFFFFF");
    EXPECT_EQ(JsonColor(0x0000ab0c), "$0000AB0C");
    EXPECT_EQ(JsonColor(0), "$00000000");

    // The writer places commas and colons itself; callers only call Key before each value in an
    // object. Every kind of value is written here once, and the result must still parse.
    TJsonWriter json;
    json.BeginObject();
    json.Key("a");
    json.BeginArray();
    json.EndArray();
    json.Key("b");
    json.BeginArray();
    json.Integer(-3);
    json.Null();
    json.Bool(true);
    json.BeginObject();
    json.EndObject();
    json.Color(0x12345678);
    // An empty string is written as null, as the check on index 5 shows.
    json.StringOrNull("");
    json.EndArray();
    json.Key("c\"");
    json.Reals({1.5f, 2});
    json.EndObject();
    const JsonValue value = ParseJson(json.Text());
    // Order keeps the keys in the order they were written, including a key that needs its quote
    // escaped.
    EXPECT_EQ(value.Order, (std::vector<std::string>{"a", "b", "c\""}));
    EXPECT_EQ(value["a"].Size(), 0u);
    ASSERT_EQ(value["b"].Size(), 6u);
    EXPECT_EQ(value["b"][0].Number, -3);
    EXPECT_TRUE(value["b"][1].IsNull());
    EXPECT_TRUE(value["b"][2].Boolean);
    EXPECT_EQ(value["b"][3].Type, JsonValue::Kind::Object);
    EXPECT_EQ(value["b"][4].Text, "$12345678");
    EXPECT_TRUE(value["b"][5].IsNull());
    EXPECT_EQ(value["c\""][1].Number, 2);
}

TEST(TrackInfoJson, PrettyIndentsKeepsShortArraysAndFillsLinesWithLongOnes) {
    struct Case {
        std::string Compact, Pretty;
    };
    // Builds a 40-number array in compact form and in the expected pretty form. The pretty lines
    // break after indices 15 and 31, giving rows of 16, 16 and 8 numbers, and the last number has
    // no trailing comma.
    std::string longArray = "[", longPretty = "[\n  ";
    for (int i = 0; i < 40; ++i) {
        longArray += (i ? ", " : "") + std::to_string(1000 + i);
        // Sixteen "1000," and their spaces fit in 100 columns after the indent.
        longPretty += std::to_string(1000 + i) + (i + 1 < 40 ? (i % 16 == 15 ? ",\n  " : ", ") : "");
    }
    longArray += "]";
    longPretty += "\n]\n";
    // Short arrays stay on one line and empty containers stay as {} or []. A comma, bracket and
    // escaped quote inside a string must not be mistaken for structure. Every pretty result ends
    // with a newline.
    const Case cases[] = {
        {"{}", "{}\n"},
        {"[]", "[]\n"},
        {"1.5", "1.5\n"},
        {"{\"a\": 1, \"b\": [1, 2], \"c\": {}}", "{\n  \"a\": 1,\n  \"b\": [1, 2],\n  \"c\": {}\n}\n"},
        {"[{\"s\": \"x, \\\"]y\"}, [true, null]]",
         "[\n  {\n    \"s\": \"x, \\\"]y\"\n  },\n  [true, null]\n]\n"},
        {longArray, longPretty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Compact);
        const std::string pretty = PrettyJson(c.Compact);
        EXPECT_EQ(pretty, c.Pretty);
        // Pretty-printing must keep the keys and their order and the size of the top-level value.
        const JsonValue before = ParseJson(c.Compact), after = ParseJson(pretty);
        EXPECT_EQ(testing::PrintToString(after.Order), testing::PrintToString(before.Order));
        EXPECT_EQ(after.Size(), before.Size());
    }
}

// One positional track folder is required, and a second one is an error. --objects and --car each
// take a value, and --height takes two numbers, with exponents allowed. --help, -h and --version
// win wherever they appear. "--car c" still yields Run; the car folder itself is not checked here.
TEST(TrackInfoArguments, CommandLines) {
    using A = std::vector<std::string>;
    struct Case {
        A Arguments;
        TTrackInfoCommand Command;
        std::string Folder, Meshes;
        bool Height;
        float X, Y;
    };
    const Case cases[] = {
        {A{"track"}, TTrackInfoCommand::Run, "track", "", false, 0, 0},
        {A{"--objects", "m", "track"}, TTrackInfoCommand::Run, "track", "m", false, 0, 0},
        {A{"track", "--car", "c"}, TTrackInfoCommand::Run, "track", "", false, 0, 0},
        {A{"track", "--car"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"track", "--height", "-1.5", "2e1"}, TTrackInfoCommand::Run, "track", "", true, -1.5f, 20},
        {A{"--help"}, TTrackInfoCommand::Help, "", "", false, 0, 0},
        {A{"track", "--version"}, TTrackInfoCommand::Version, "", "", false, 0, 0},
        {A{"--objects", "--pretty", "track"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"track", "-h"}, TTrackInfoCommand::Help, "", "", false, 0, 0},
        {A{}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"--objects"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"track", "--height", "1"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"track", "--height", "1", "y"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"one", "two"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
        {A{"--bogus", "track"}, TTrackInfoCommand::UsageError, "", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        TTrackInfoOptions options;
        std::string error;
        const TTrackInfoCommand command = ParseTrackInfoArguments(c.Arguments, options, error);
        EXPECT_EQ(command, c.Command);
        // Error text is set exactly when the result is UsageError, and left empty otherwise.
        EXPECT_EQ(error.empty(), command != TTrackInfoCommand::UsageError);
        // Options are checked only for Run, the one command that uses them.
        if (command != TTrackInfoCommand::Run) continue;
        EXPECT_EQ(options.TrackFolder, c.Folder);
        EXPECT_EQ(options.MeshFolder, c.Meshes);
        EXPECT_EQ(options.HeightQuery, c.Height);
        EXPECT_EQ(options.X, c.X);
        EXPECT_EQ(options.Y, c.Y);
    }
}

class TrackInfoTest : public ::testing::Test {
protected:
    // Runs the inspector on folder with meshes taken from the good/meshes fixture, expects the
    // given exit code (showing the error text if it differs), and returns the parsed output.
    JsonValue Inspect(const std::string& folder, int expectedCode = 0) {
        TTrackInfoOptions options;
        options.TrackFolder = folder;
        options.MeshFolder = Fixture("good/meshes");
        std::string out, error;
        EXPECT_EQ(InspectTrack(options, out, error), expectedCode) << error;
        return ParseJson(out);
    }

    // The fixture holds both scopes for the whole of each test. As members, they are built in
    // declaration order, Device first, and destroyed in reverse.
    TRecordingDeviceScope Device;
    TEngineContentScope Content;
};

TEST_F(TrackInfoTest, DescribesWhatTheGameLoads) {
    const std::string folder = Fixture("good/track_two_tiles");
    const JsonValue track = Inspect(folder);
    // The top-level keys and their order are part of the output format. "car" appears only when a
    // car folder is given.
    EXPECT_EQ(track.Order, (std::vector<std::string>{"terrain", "control", "objects", "lights", "warnings"}));

    const JsonValue& terrain = track["terrain"];
    // The fixture's tiles are 10 across with 2 cells per side. That gives 3 vertices per side and
    // 9 heights and colours per tile, and puts the second tile, at grid x 1, at origin x 10.
    EXPECT_EQ(terrain["tile_size"][0].Number, 10);
    EXPECT_EQ(terrain["cells"][1].Number, 2);
    ASSERT_EQ(terrain["tiles"].Size(), 2u);
    const JsonValue& second = terrain["tiles"][1];
    EXPECT_EQ(second["grid"][0].Number, 1);
    EXPECT_EQ(second["origin"][0].Number, 10);
    EXPECT_EQ(second["verts"][0].Number, 3);
    EXPECT_EQ(second["texture"].Text,
              "textures/Green.bmp"); // as the file names it (cleaned), from the folder
    EXPECT_TRUE(second["texture_loaded"].Boolean);
    ASSERT_EQ(second["heights"].Size(), 9u);
    ASSERT_EQ(second["colors"].Size(), 9u);
    EXPECT_EQ(second["heights"][6].Number, 2);
    EXPECT_EQ(second["heights"][5].Number, 0);
    EXPECT_EQ(second["colors"][4].Text, "$FF0000FF");
    EXPECT_EQ(second["colors"][0].Text, "$FFFFFFFF");
    EXPECT_EQ(terrain["tiles"][0]["heights"][4].Number, 1.5);

    const JsonValue& control = track["control"];
    ASSERT_EQ(control["vertices"].Size(), 4u);
    EXPECT_EQ(control["vertices"][1][0].Number, 18);
    ASSERT_EQ(control["lines"].Size(), 4u);
    EXPECT_EQ(control["lines"][3]["v1"].Number, 3);
    EXPECT_EQ(control["lines"][3]["v2"].Number, 0);
    EXPECT_EQ(control["lines"][1]["normal"][0].Number, -1);

    const JsonValue& objects = track["objects"];
    ASSERT_EQ(objects.Size(), 3u);
    // Mesh names are shown relative to the track folder, so a mesh from the sibling meshes fixture
    // appears with "../".
    EXPECT_EQ(objects[0]["mesh"].Text, "../meshes/box.x");
    EXPECT_TRUE(objects[0]["loaded"].Boolean);
    EXPECT_EQ(objects[0]["position"][1].Number, 5);
    // The JSON number is compared as a float because 1.57f is not exactly 1.57 as a double.
    EXPECT_EQ(static_cast<float>(objects[0]["rotation"][2].Number), 1.57f);
    EXPECT_EQ(objects[2]["position"][0].Number, 12.5);

    EXPECT_EQ(track["lights"].Type, JsonValue::Kind::Array);
    EXPECT_EQ(track["warnings"].Size(), 0u);
}

TEST_F(TrackInfoTest, WarnsOfEverySkippedRecordAndEveryFileThatDidNotLoad) {
    // Every malformed or unloadable record is still listed, each falling back to its default or to
    // no model. Each problem also becomes a warning prefixed with its file name and, where there
    // is one, its line.
    const std::string folder = Fixture("bad/track_skipped_records");
    const JsonValue track = Inspect(folder);
    const JsonValue& tiles = track["terrain"]["tiles"];
    ASSERT_EQ(tiles.Size(), 2u);
    EXPECT_EQ(tiles[0]["texture"].Text, "nosuch.bmp");
    EXPECT_FALSE(tiles[0]["texture_loaded"].Boolean);
    // A tile with no texture shows null rather than an empty string.
    EXPECT_TRUE(tiles[1]["texture"].IsNull());
    EXPECT_EQ(tiles[0]["colors"][3].Text, "$FF00FF00");
    EXPECT_EQ(tiles[1]["colors"][1].Text, "$FFFFFFFF");
    EXPECT_EQ(tiles[1]["colors"][2].Text, "$000000FF");
    EXPECT_EQ(tiles[1]["heights"][2].Number, 0.5);
    EXPECT_FALSE(track["objects"][1]["loaded"].Boolean);
    EXPECT_FALSE(track["objects"][2]["loaded"].Boolean);
    EXPECT_TRUE(track["objects"][3]["loaded"].Boolean);

    std::vector<std::string> warnings;
    // Only the warning texts are kept, in the order the inspector wrote them.
    for (const JsonValue& w : track["warnings"].Items) warnings.push_back(w.Text);
    const std::vector<std::string> expected = {
        "terrain.txt:1: tile record",
        "terrain.txt:3: texture",
        "terrain.txt:5: size record after",
        "terrain.txt:7: vtx record",
        "terrain.txt:8: vtx record",
        "terrain.txt:9: vtx record",
        "terrain.txt:10: vtx record: colour \"green\" and height \"abc\" are not numbers; each takes its "
        "default",
        "terrain.txt:12: \"garbage line without a colon\" is not a record of a terrain file",
        "terrain.txt:14: \"note\" is not a record of a terrain file",
        "vertices.txt:3: vertex 2: x \"x\" and y \"y\" are not numbers; each takes its default",
        "lines.txt:2: line 1,7 names a missing vertex",
        "lines.txt:3: line 2,-1: second vertex is missing; skipped",
        "objects.txt:2: object \"nosuch.x\": z, rotation x, rotation y and rotation z are missing",
        "objects.txt:2: mesh",
        "objects.txt:3: object: x, y, z",
        "objects.txt:3: mesh",
        "objects.txt:4: object \"lostbox.x\": rotation x, rotation y and rotation z are missing",
        "objects.txt:4: texture",
        "lights.txt: cannot be read",
    };
    // The count must match exactly, so an extra or a missing warning fails even if every prefix
    // matches.
    ASSERT_EQ(warnings.size(), expected.size()) << testing::PrintToString(warnings);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(warnings[i].rfind(expected[i], 0), 0u) << warnings[i]; // named from the track folder
}

// With --car the handling numbers appear as the game reads them, and what
// the script got wrong appears among the warnings with its file and line.
TEST_F(TrackInfoTest, DescribesTheCarsHandlingAndWarnsOfItsScript) {
    // params.txt gives three of the fifteen handling numbers: engine, grip and turn. That leaves
    // twelve missing, each with its own warning, plus grip, which lies outside its range, for 13
    // warnings in all.
    testing_support::TempDir car;
    TTrackInfoOptions options;
    options.TrackFolder = Fixture("good/track_two_tiles");
    options.MeshFolder = Fixture("good/meshes");
    options.CarFolder = car.Path().string();
    car.Write("params.txt", "engine = 40\ngrip = -2\nturn = 12\n");
    // Names in the description are relative to the track folder.
    const std::string params = os::JoinPath(
        os::RelativePath(os::ResolvePath(options.TrackFolder), car.Path().string()), "params.txt");
    std::string out, error;
    ASSERT_EQ(InspectTrack(options, out, error), 0) << error;
    JsonValue track = ParseJson(out);
    EXPECT_EQ(track.Order,
              (std::vector<std::string>{"terrain", "control", "objects", "lights", "car", "warnings"}));
    EXPECT_TRUE(track["car"]["script_ran"].Boolean);
    EXPECT_EQ(track["car"]["handling"]["engine"].Number, 40);
    // What the script does not give usably, the car takes from its shipped script.
    EXPECT_EQ(track["car"]["handling"]["grip"].Number, 11);
    EXPECT_EQ(static_cast<float>(track["car"]["handling"]["airdrag"].Number), 0.006f);
    EXPECT_EQ(track["car"]["handling"].Order.size(), 15u);
    EXPECT_EQ(track["car"]["params_file"].Text, params);
    ASSERT_EQ(track["warnings"].Size(), 13u); // twelve missing, one out of range
    // The first warning is a missing value and the last is the out-of-range grip. Each names the
    // value the car uses instead.
    EXPECT_EQ(track["warnings"][0].Text, params + ": airdrag is missing; it takes its shipped value 0.006");
    EXPECT_EQ(track["warnings"][12].Text, params + ": grip = -2 is outside 0 to 100; it takes 11");

    car.Write("params.txt", "engine = 40\nturn = turn + 1\n");
    ASSERT_EQ(InspectTrack(options, out, error), 0) << error;
    track = ParseJson(out);
    EXPECT_FALSE(track["car"]["script_ran"].Boolean);
    EXPECT_EQ(track["car"]["handling"]["engine"].Number, 23.5);
    ASSERT_EQ(track["warnings"].Size(), 1u);
    EXPECT_EQ(track["warnings"][0].Text, params +
                                             ":2: attempt to perform arithmetic on a nil value (global "
                                             "'turn'); the car drives with its shipped handling numbers");
}

TEST_F(TrackInfoTest, AnswersHeightQueriesFromTheFirstTileThatHoldsThePoint) {
    // The terrain is loaded straight from the fixture, without the inspector, and DescribeHeight
    // is asked about single points.
    TTerrain terrain;
    terrain.LoadFromFile(Fixture("good/track_two_tiles/terrain.txt"));
    struct Case {
        float X, Y;
        bool Inside;
        double Height, NormalY;
    };
    // The fixture has two 10-wide tiles side by side, so x = 10 is their common edge and x = 25
    // lies beyond both. Outside a tile, height is 0 and the normal's third component is 0.
    const Case cases[] = {
        {15, 7.5f, true, 1, -0.3713907},
        {5, 5, true, 1.5, 0.2873479},
        {2.5f, 2.5f, true, 0.375, 0.0},
        {10, 5, false, 0, 0}, // the shared edge belongs to neither tile
        {25, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
        const JsonValue answer = ParseJson(DescribeHeight(terrain, c.X, c.Y));
        EXPECT_EQ(answer.Order, (std::vector<std::string>{"inside", "height", "normal"}));
        EXPECT_EQ(answer["inside"].Boolean, c.Inside);
        EXPECT_NEAR(answer["height"].Number, c.Height, 1e-6);
        ASSERT_EQ(answer["normal"].Size(), 3u);
        EXPECT_NEAR(answer["normal"][1].Number, c.NormalY, 1e-6);
        // The normal's third component is zero exactly when the point lies outside every tile.
        EXPECT_EQ(answer["normal"][2].Number == 0, !c.Inside);
    }
}

TEST_F(TrackInfoTest, AFolderWithoutTerrainFails) {
    TTrackInfoOptions options;
    options.TrackFolder = Fixture("bad/track_without_terrain");
    std::string out, error;
    // A missing terrain.txt fails the run with code 1 and writes nothing to out. The error names
    // the full path and says there is no such file.
    EXPECT_EQ(InspectTrack(options, out, error), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(error.find(options.TrackFolder + "/terrain.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

// Every name a track file gives is resolved by one rule, the game's: inside
// the track folder, spelt any way, never outside it. The inspector shows
// what the game reads, and says why it reads nothing else.
TEST_F(TrackInfoTest, NamesThatLeaveTheTrackAreRefusedWithAWarning) {
    // Builds a track folder holding red.bmp, with outside.bmp beside the folder and link.bmp
    // inside it as a symbolic link to outside.bmp. Each track file then names textures and meshes
    // in allowed and refused ways.
    testing_support::TempDir dir;
    const std::string track = dir / "track";
    std::filesystem::create_directories(track);
    for (const char* name : {"track/red.bmp", "outside.bmp"})
        std::filesystem::copy_file(Fixture("good/track_two_tiles/red.bmp"), dir / name);
    // Creating the link needs POSIX symlink; if it cannot be made, the test stops here.
    ASSERT_EQ(::symlink((dir / "outside.bmp").c_str(), (dir / "track/link.bmp").c_str()), 0);
    // Six tiles: three spellings of red.bmp (plain, "./" with different case, and ".//"), then a
    // name that climbs out with "..", an absolute name, and the link. The lines end in CRLF.
    dir.Write("track/terrain.txt", "size:10|10|1|1\r\ntile:red.bmp|0|0\r\ntile:./RED.bmp|1|0\r\n"
                                   "tile:.//red.bmp|2|0\r\ntile:../outside.bmp|3|0\r\n"
                                   "tile:/etc/hostname|4|0\r\ntile:link.bmp|5|0\r\n");
    dir.Write("track/lights.txt", "1,2,3,0,$FFFFFFFF,5,5,5,red.bmp,link.bmp\r\n"
                                  "1,2,3,0,$FFFFFFFF,5,5,5,..\\outside.bmp,\r\n");
    dir.Write("track/objects.txt", "/abs/box.x,0,0,0,0,0,0\r\nbox.x,1,0,0,0,0,0\r\n");
    dir.Write("track/vertices.txt", "");
    dir.Write("track/lines.txt", "");
    const JsonValue info = Inspect(track);
    const JsonValue& tiles = info["terrain"]["tiles"];
    ASSERT_EQ(tiles.Size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        // The first three tiles all load. The shown name drops "./" but keeps the case as the file
        // spelt it.
        EXPECT_TRUE(tiles[i]["texture_loaded"].Boolean) << i;
        EXPECT_EQ(tiles[i]["texture"].Text, i == 1 ? "RED.bmp" : "red.bmp") << i;
    }
    for (size_t i = 3; i < 6; ++i) EXPECT_FALSE(tiles[i]["texture_loaded"].Boolean) << i;
    EXPECT_EQ(info["lights"][0]["light_texture"].Text, "red.bmp");
    // The refused flare texture appears as null, while the light itself is still listed.
    EXPECT_TRUE(info["lights"][0]["flare_texture"].IsNull());
    EXPECT_FALSE(info["objects"][0]["loaded"].Boolean);
    // The absolute mesh name gets no model, but box.x, given as a plain name, loads.
    EXPECT_TRUE(info["objects"][1]["loaded"].Boolean);
    // One picture, however it was spelt: one entry in the cache.
    EXPECT_EQ(TextureManager.IndexOfName("red.bmp"), 0);

    // The hint follows only the ".." and absolute-name texture refusals; the link refusals and the
    // mesh refusal go without it.
    const std::string hint = "; save the track again from the editor to bring the texture into its folder";
    const std::string link =
        "it leads through a symbolic link to " + dir / "outside.bmp" + ", outside its folder";
    std::vector<std::string> warnings;
    for (const JsonValue& w : info["warnings"].Items) warnings.push_back(w.Text);
    // The comparison is exact. The six refusals come in file order (terrain, objects, lights), a
    // backslash ".." counts as climbing out, and the empty vertices.txt and lines.txt add no
    // warnings.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "terrain.txt:5: texture \"../outside.bmp\" is refused: it climbs out of its folder "
                  "with \"..\"" +
                      hint,
                  "terrain.txt:6: texture \"/etc/hostname\" is refused: it is an absolute name, and names "
                  "are relative to their folder" +
                      hint,
                  "terrain.txt:7: texture \"link.bmp\" is refused: " + link,
                  "objects.txt:1: mesh name \"/abs/box.x\" is refused: it is an absolute name, and names "
                  "are relative to their folder; the object has no model",
                  "lights.txt:1: texture \"link.bmp\" is refused: " + link,
                  "lights.txt:2: texture \"..\\outside.bmp\" is refused: it climbs out of its folder with "
                  "\"..\"" +
                      hint,
              }));
}

} // namespace
