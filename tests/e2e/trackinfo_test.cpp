// The track inspector run as a user runs it: its output, its messages and its
// exit codes.
#include "tests/support/json_value.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::Fixture;
using testing_support::JsonParser;
using testing_support::JsonValue;
using testing_support::RunProgram;
using testing_support::TempDir;

// Parses all of the text as one JSON value. A parse failure is a non-fatal test failure that
// reports the offset and the text, and the value is still returned, so the caller's own checks go
// on and fail by themselves.
JsonValue ParseJson(const std::string& text) {
    JsonValue value;
    JsonParser parser(text);
    EXPECT_TRUE(parser.Parse(value)) << "not JSON at offset " << parser.Offset() << ": " << text;
    return value;
}

TEST(TrackInfoProgram, PrintsTheTrackAsJson) {
    const std::string folder = Fixture("good/track_two_tiles");
    // Runs from the system temp folder, so the fixture is reached only through the paths given as
    // arguments.
    const auto result = RunProgram("trackinfo", {"--objects", Fixture("good/meshes"), folder},
                                   std::filesystem::temp_directory_path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue track = ParseJson(result.Out);
    ASSERT_EQ(track["terrain"]["tiles"].Size(), 2u);
    EXPECT_TRUE(track["terrain"]["tiles"][0]["texture_loaded"].Boolean);
    EXPECT_TRUE(track["terrain"]["tiles"][1]["texture_loaded"].Boolean);
    EXPECT_EQ(track["terrain"]["tiles"][1]["heights"][8].Number, 2);
    EXPECT_EQ(track["control"]["lines"].Size(), 4u);
    // Three object entries, and the one at index 1 must have its mesh loaded from the --objects
    // folder.
    ASSERT_EQ(track["objects"].Size(), 3u);
    EXPECT_TRUE(track["objects"][1]["loaded"].Boolean);
    // Only the type is checked: lights must come out as an array even when the track has none.
    EXPECT_EQ(track["lights"].Type, JsonValue::Kind::Array);
    EXPECT_EQ(track["warnings"].Size(), 0u) << result.Out;
}

TEST(TrackInfoProgram, ReadsFoldersWrittenTheWindowsWay) {
    // Another letter case and backslashes, relative to the current folder.
    TempDir dir;
    std::filesystem::create_directories(dir / "Tracks");
    std::filesystem::copy(Fixture("good/track_two_tiles"), dir / "Tracks/Test2",
                          std::filesystem::copy_options::recursive);
    // The copy lies on disk as Tracks/Test2, but the argument is lower case with a backslash and
    // is relative to the working folder dir, so the program must match both the case and the
    // separator.
    const auto result =
        RunProgram("trackinfo", {"--objects", Fixture("good/meshes"), "tracks\\test2"}, dir.Path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue track = ParseJson(result.Out);
    EXPECT_EQ(track["terrain"]["tiles"][1]["texture"].Text, "textures/Green.bmp"); // the name cleaned
    EXPECT_TRUE(track["terrain"]["tiles"][1]["texture_loaded"].Boolean);
    EXPECT_EQ(track["warnings"].Size(), 0u) << result.Out;
}

TEST(TrackInfoProgram, PrettyPrintsTheBundledTrackWithItsNamesFromTheTrackFolder) {
    // The generated track with the models of the data folder beside the
    // program: nothing skipped, every name relative to the track.
    const std::string track = std::string(CINDERPIKE_BIN_DIR) + "/data/tracks/test2";
    // Runs the bundled track twice, once compact and once with --pretty; both must parse and list
    // the same number of objects.
    const auto compact = RunProgram("trackinfo", {track}, std::filesystem::temp_directory_path());
    const auto pretty = RunProgram("trackinfo", {"--pretty", track}, std::filesystem::temp_directory_path());
    ASSERT_EQ(pretty.ExitCode, 0) << pretty.Err;
    const JsonValue a = ParseJson(compact.Out), b = ParseJson(pretty.Out);
    // On failure, prints only the tail of the output from the last "warnings" key, not the whole
    // long document.
    EXPECT_EQ(b["warnings"].Size(), 0u) << pretty.Out.substr(pretty.Out.rfind("\"warnings\""));
    EXPECT_EQ(a["objects"].Size(), b["objects"].Size());
    // More than 1000 newlines shows that the pretty form puts items on lines of their own.
    EXPECT_GT(std::count(pretty.Out.begin(), pretty.Out.end(), '\n'), 1000);
    // Two spaces per level: "terrain" is at level one, and a tile's "grid" is at level four, while
    // a short array such as [-1, -1] stays on one line.
    for (const std::string& line :
         {std::string("\n  \"terrain\": {\n"), std::string("\n      {\n        \"grid\": [-1, -1],\n")})
        EXPECT_NE(pretty.Out.find(line), std::string::npos) << line;
    // rfind(prefix, 0) == 0 tests for a prefix: the track is data/tracks/test2, so ../../objects/
    // leads to data/objects beside it.
    EXPECT_EQ(b["objects"][0]["mesh"].Text.rfind("../../objects/", 0), 0u) << b["objects"][0]["mesh"].Text;
    // Tile textures carry no folder part at all, so they name files in the track folder itself.
    for (const JsonValue& tile : b["terrain"]["tiles"].Items)
        EXPECT_EQ(tile["texture"].Text.find('/'), std::string::npos) << tile["texture"].Text;
    for (const JsonValue& light : b["lights"].Items) {
        // Flare textures may be null; those that are set must not be absolute paths.
        if (!light["flare_texture"].IsNull()) {
            EXPECT_NE(light["flare_texture"].Text.front(), '/') << light["flare_texture"].Text;
        }
    }
}

TEST(TrackInfoProgram, NamesWhatTheReadersSkipped) {
    // The track folder comes before --objects here, so the order of the arguments must not matter.
    const auto result =
        RunProgram("trackinfo", {Fixture("bad/track_skipped_records"), "--objects", Fixture("good/meshes")},
                   std::filesystem::temp_directory_path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue track = ParseJson(result.Out);
    ASSERT_EQ(track["warnings"].Size(), 19u) << result.Out;
    // The fourth warning must start with the file name, line number and record, as in
    // terrain.txt:7.
    EXPECT_EQ(track["warnings"][3].Text.rfind("terrain.txt:7: vtx record names tile 2", 0), 0u);
}

TEST(TrackInfoProgram, AnswersAHeightQuery) {
    const auto result = RunProgram("trackinfo", {"--height", "15", "7.5", Fixture("good/track_two_tiles")},
                                   std::filesystem::temp_directory_path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue answer = ParseJson(result.Out);
    EXPECT_TRUE(answer["inside"].Boolean);
    EXPECT_EQ(answer["height"].Number, 1);
    EXPECT_NEAR(answer["normal"][2].Number, 0.9284767, 1e-6);
}

// The table expects 1 when the track cannot be read, 2 for wrong usage, and 0 for --help and
// --version. An empty expected text always matches, because find("") returns 0.
TEST(TrackInfoProgram, ExitCodes) {
    struct Case {
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Stdout, Stderr; // text each must contain
    };
    const std::string noTerrain = Fixture("bad/track_without_terrain");
    const Case cases[] = {
        {{noTerrain}, 1, "", noTerrain + "/terrain.txt: no such file"},
        {{Fixture("nothing/here")}, 1, "", "terrain.txt: no such file"},
        {{}, 2, "", "trackinfo: no track folder\nTry 'trackinfo --help' for the options.\n"},
        {{"--height", "1", noTerrain}, 2, "", "--height needs two numbers"},
        {{"--colour", noTerrain}, 2, "", "unknown option --colour"},
        {{"a", "b"}, 2, "", "more than one track folder"},
        {{"--help"}, 0, "usage: trackinfo", ""},
        {{"--version"}, 0, "trackinfo 0.", ""},
    };
    for (const Case& c : cases) {
        // Prints the arguments of the case next to any failure inside this loop.
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const auto result = RunProgram("trackinfo", c.Arguments, std::filesystem::temp_directory_path());
        EXPECT_EQ(result.ExitCode, c.ExitCode);
        EXPECT_NE(result.Out.find(c.Stdout), std::string::npos) << result.Out;
        EXPECT_NE(result.Err.find(c.Stderr), std::string::npos) << result.Err;
        // A failing run must leave stdout empty, with everything it says on stderr.
        if (c.ExitCode != 0) {
            EXPECT_EQ(result.Out, "");
        }
    }
}

} // namespace
