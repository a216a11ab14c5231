// The game as a player meets its settings and its track list: a rebound key
// drives the car, the kept window size is used unless the command line says
// otherwise, a bad line is named, and F9 chooses another track (a track that
// cannot be read is marked and leaves the drive alone).
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string BinDir = CINDERPIKE_BIN_DIR;

struct TPosition {
    uint32_t ClockMs = 0;
    double X = 0, Y = 0;
};

std::vector<TPosition> ReadPositions(const std::string& path) {
    std::vector<TPosition> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[4];
        for (std::string& field : f) std::getline(fields, field, ',');
        rows.push_back({static_cast<uint32_t>(std::stoul(f[1])), std::stod(f[2]), std::stod(f[3])});
    }
    return rows;
}

// A player's home: settings under config/, tracks and records under data/.
struct TPlayer {
    testing_support::TempDir Temp;
    std::map<std::string, std::string> Environment() const {
        return {{"XDG_CONFIG_HOME", Temp / "config"}, {"XDG_DATA_HOME", Temp / "data"}};
    }
    std::string Settings(const std::string& text) const {
        return Temp.Write("config/cinderpike/cinderpike.conf", text);
    }
    testing_support::ProgramResult Run(const std::vector<std::string>& args) const {
        return testing_support::RunProgram("cinderpike", args, BinDir, Environment());
    }
    // A headless drive of frames 16 ms frames from keys (after the splash's
    // Enter): the trace's positions, none when the game failed.
    std::vector<TPosition> Drive(const std::string& keys, int frames,
                                 testing_support::ProgramResult& result) const {
        const std::string script = Temp.Write("keys.txt", "33 down RETURN\n66 up RETURN\n" + keys);
        const std::string trace = Temp / "trace.csv";
        result = Run({"--headless", "--device", "recording", "--fixed-step", "16", "--input", script,
                      "--trace", trace, "--frames", std::to_string(frames)});
        return result.ExitCode == 0 ? ReadPositions(trace) : std::vector<TPosition>{};
    }
};

// The car stands at test2's start in every row before the time.
void ExpectAtTheStartBefore(const std::vector<TPosition>& rows, uint32_t ms, const char* why) {
    for (const TPosition& row : rows) {
        if (row.ClockMs < ms) {
            EXPECT_NEAR(row.X, 90, 0.5) << why << " at " << row.ClockMs << " ms";
        }
    }
}

TEST(GameSettings, AReboundKeyDrivesAndAScriptedRunLeavesTheFileAlone) {
    const TPlayer player;
    const std::string file = player.Settings("key:accelerate,W\n");
    testing_support::ProgramResult result;
    const std::vector<TPosition> rows =
        player.Drive("100 down UP\n1000 up UP\n1100 down W\n2000 up W\n", 140, result);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    ASSERT_FALSE(rows.empty());
    ExpectAtTheStartBefore(rows, 1000, "Up still drives");
    EXPECT_GT(rows.back().X, 95) << "W did not drive";
    EXPECT_EQ(testing_support::ReadFile(file), "key:accelerate,W\n");
}

TEST(GameSettings, TheKeptWindowSizeYieldsToTheCommandLineAndABadLineIsNamed) {
    const TPlayer player;
    player.Settings("window:640,480\ncamera:sideways\n");
    for (const auto& [args, width, height] :
         std::vector<std::tuple<std::vector<std::string>, uint32_t, uint32_t>>{
             {{}, 640, 480}, {{"--window", "320x240"}, 320, 240}}) {
        const std::string picture = player.Temp / "shot.png";
        std::vector<std::string> all = {"--headless", "--frames", "3", "--screenshot", picture};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = player.Run(all);
        ASSERT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_NE(
            result.Err.find("cinderpike.conf:2: camera is follow, top, low or chase; the default is kept"),
            std::string::npos)
            << result.Err;
        gfx::Image image;
        ASSERT_TRUE(gfx::LoadImageFile(picture, image));
        EXPECT_EQ(image.Width, width);
        EXPECT_EQ(image.Height, height);
    }
}

TEST(GameTrackList, F9DrivesATrackFromThePlayersFolderAndPassesOverOneThatCannotBeRead) {
    const TPlayer player;
    const std::filesystem::path mine = player.Temp.Path() / "data/cinderpike/tracks/zz_mine";
    std::filesystem::create_directories(mine.parent_path());
    std::filesystem::copy(std::string(CINDERPIKE_SOURCE_DIR) + "/tests/fixtures/good/tracks/walled", mine,
                          std::filesystem::copy_options::recursive);
    player.Temp.Write("data/cinderpike/tracks/zz_mine/race.txt", "start:150,50,0\n");
    std::filesystem::create_directories(mine.parent_path() / "zz_pipe");
    ASSERT_EQ(mkfifo((mine.parent_path() / "zz_pipe/terrain.txt").c_str(), 0600), 0);

    // F9, End (the pipe, listed last), Enter (refused), Up (mine), Enter.
    testing_support::ProgramResult result;
    const std::vector<TPosition> rows =
        player.Drive("500 down F9\n533 up F9\n700 down END\n733 up END\n"
                     "900 down RETURN\n933 up RETURN\n1100 down UP\n1133 up UP\n"
                     "1300 down RETURN\n1333 up RETURN\n",
                     120, result);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    ASSERT_FALSE(rows.empty());
    ExpectAtTheStartBefore(rows, 1300, "left test2 too early");
    EXPECT_NEAR(rows.back().X, 150, 0.5);
    EXPECT_NEAR(rows.back().Y, 50, 0.5);
    // The maps of the tracks chosen were drawn and kept beside the records.
    int maps = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(player.Temp.Path() / "data/cinderpike/records"))
        maps += entry.path().extension() == ".png";
    EXPECT_EQ(maps, 2); // test2, chosen on opening, and zz_mine
}

} // namespace
