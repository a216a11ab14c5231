// The track inspector run as a user runs it: its output, its messages and its
// exit codes.
#include "tests/support/json_value.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::Fixture;
using testing_support::JsonParser;
using testing_support::JsonValue;
using testing_support::RunProgram;
using testing_support::TempDir;

JsonValue ParseJson(const std::string& text) {
    JsonValue value;
    JsonParser parser(text);
    EXPECT_TRUE(parser.Parse(value)) << "not JSON at offset " << parser.Offset() << ": " << text;
    return value;
}

TEST(TrackInfoProgram, PrintsTheTrackAsJson) {
    const std::string folder = Fixture("good/track_two_tiles");
    const auto result = RunProgram("trackinfo", {"--objects", Fixture("good/meshes"), folder},
                                   std::filesystem::temp_directory_path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue track = ParseJson(result.Out);
    ASSERT_EQ(track["terrain"]["tiles"].Size(), 2u);
    EXPECT_TRUE(track["terrain"]["tiles"][0]["texture_loaded"].Boolean);
    EXPECT_TRUE(track["terrain"]["tiles"][1]["texture_loaded"].Boolean);
    EXPECT_EQ(track["terrain"]["tiles"][1]["heights"][8].Number, 2);
    EXPECT_EQ(track["control"]["lines"].Size(), 4u);
    ASSERT_EQ(track["objects"].Size(), 3u);
    EXPECT_TRUE(track["objects"][1]["loaded"].Boolean);
    EXPECT_EQ(track["lights"].Type, JsonValue::Kind::Array);
    EXPECT_EQ(track["warnings"].Size(), 0u) << result.Out;
}

TEST(TrackInfoProgram, ReadsFoldersWrittenTheWindowsWay) {
    // Another letter case and backslashes, relative to the current folder.
    TempDir dir;
    std::filesystem::create_directories(dir / "Tracks");
    std::filesystem::copy(Fixture("good/track_two_tiles"), dir / "Tracks/Test2",
                          std::filesystem::copy_options::recursive);
    const auto result =
        RunProgram("trackinfo", {"--objects", Fixture("good/meshes"), "tracks\\test2"}, dir.Path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue track = ParseJson(result.Out);
    EXPECT_EQ(track["terrain"]["tiles"][1]["texture"].Text, "tracks\\test2/textures\\Green.bmp");
    EXPECT_TRUE(track["terrain"]["tiles"][1]["texture_loaded"].Boolean);
    EXPECT_EQ(track["warnings"].Size(), 0u) << result.Out;
}

TEST(TrackInfoProgram, NamesWhatTheReadersSkipped) {
    const auto result =
        RunProgram("trackinfo", {Fixture("bad/track_skipped_records"), "--objects", Fixture("good/meshes")},
                   std::filesystem::temp_directory_path());
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const JsonValue track = ParseJson(result.Out);
    ASSERT_EQ(track["warnings"].Size(), 12u) << result.Out;
    EXPECT_NE(track["warnings"][3].Text.find("terrain.txt:7: vtx record names tile 2"), std::string::npos);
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
        {{}, 2, "", "usage: trackinfo"},
        {{"--height", "1", noTerrain}, 2, "", "--height needs two numbers"},
        {{"--colour", noTerrain}, 2, "", "unknown option --colour"},
        {{"a", "b"}, 2, "", "more than one track folder"},
        {{"--help"}, 0, "usage: trackinfo", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const auto result = RunProgram("trackinfo", c.Arguments, std::filesystem::temp_directory_path());
        EXPECT_EQ(result.ExitCode, c.ExitCode);
        EXPECT_NE(result.Out.find(c.Stdout), std::string::npos) << result.Out;
        EXPECT_NE(result.Err.find(c.Stderr), std::string::npos) << result.Err;
        if (c.ExitCode != 0) {
            EXPECT_EQ(result.Out, "");
        }
    }
}

} // namespace
