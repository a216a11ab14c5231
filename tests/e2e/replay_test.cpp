// Replays as a player uses them: F12 during the scripted lap keeps the drive
// as a file, and cinderpike --replay shows it again: the same pixels as the
// live frame it recorded, and, scrubbed or at another speed, the car where
// the drive's own trace put it. Damaged files and missing tracks are named.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

const std::string BinDir = CINDERPIKE_BIN_DIR;

std::vector<std::string> TraceStates(const std::string& path) {
    // The columns after the frame number and the clock: the car and the race.
    std::vector<std::string> states;
    std::istringstream in(testing_support::ReadFile(path));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const size_t second = line.find(',', line.find(',') + 1);
        states.push_back(line.substr(second + 1));
    }
    return states;
}

class ReplayRun : public ::testing::Test {
protected:
    // The scripted lap with F12 after it (the keys it presses queue up, so
    // F12 comes some frames after its time), driven once into memory.
    void SetUp() override {
        std::string script =
            testing_support::ReadFile(testing_support::Fixture("good/input/test2_lap_16ms.txt"));
        script += "33400 down F12\n33416 up F12\n";
        Script = Dir.Write("lap.txt", script);
        const ProgramResult r =
            RunProgram("cinderpike",
                       {"--headless", "--device", "recording", "--fixed-step", "16", "--input", Script,
                        "--frames", "2450", "--trace", Dir / "live.csv"},
                       BinDir, {{"XDG_DATA_HOME", Dir / "drive"}});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const std::filesystem::path replays = Dir.Path() / "drive/cinderpike/replays";
        ASSERT_TRUE(std::filesystem::is_directory(replays)) << r.Err;
        for (const auto& entry : std::filesystem::directory_iterator(replays)) Replay = entry.path().string();
        ASSERT_FALSE(Replay.empty());
        EXPECT_NE(Replay.find("test2-"), std::string::npos) << "named after the track and the date";
    }

    TempDir Dir;
    std::string Script, Replay;
};

// The replay's frame N is the live drive's frame N (after the splash's two).
TEST_F(ReplayRun, ShowsTheSamePicturesAsTheLiveDrive) {
    for (const int frame : {5, 700}) {
        const std::string n = std::to_string(frame);
        ProgramResult r =
            RunProgram("cinderpike",
                       {"--headless", "--fixed-step", "16", "--window", "320x240", "--input", Script,
                        "--frames", std::to_string(frame + 2), "--screenshot", Dir / "live.png"},
                       BinDir, {{"XDG_DATA_HOME", Dir / ("fresh" + n)}});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        r = RunProgram("cinderpike",
                       {"--headless", "--fixed-step", "16", "--window", "320x240", "--replay", Replay,
                        "--frames", n, "--screenshot", Dir / "replay.png"},
                       BinDir, {{"XDG_DATA_HOME", Dir / ("other" + n)}});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(testing_support::ReadFile(Dir / "replay.png"), testing_support::ReadFile(Dir / "live.png"))
            << "frame " << frame;
    }
}

// Scrubbed, stepped and at other speeds, every frame the replay shows is one
// the drive's trace has, and the speed keys skip or repeat frames.
TEST_F(ReplayRun, EveryFrameShownIsOneTheDriveHad) {
    const std::vector<std::string> live = TraceStates(Dir / "live.csv");
    const std::set<std::string> known(live.begin(), live.end());
    const std::string keys =
        Dir.Write("keys.txt", "100 down RIGHT\n116 up RIGHT\n" // a second on
                              "300 down UP\n316 up UP\n"       // x2
                              "800 down SPACE\n816 up SPACE\n" // pause
                              "900 down SHIFT\n916 down LEFT\n932 up LEFT\n948 up SHIFT\n"
                              "1000 down SPACE\n1016 up SPACE\n" // play on
                              "1100 down DOWN\n1116 up DOWN\n1132 down DOWN\n1148 up DOWN\n");
    const ProgramResult r =
        RunProgram("cinderpike",
                   {"--headless", "--device", "recording", "--fixed-step", "16", "--replay", Replay,
                    "--input", keys, "--frames", "120", "--trace", Dir / "replay.csv"},
                   BinDir, {{"XDG_DATA_HOME", Dir / "watch"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<std::string> shown = TraceStates(Dir / "replay.csv");
    ASSERT_EQ(shown.size(), 120u);
    std::vector<long> index;
    for (const std::string& state : shown) {
        ASSERT_TRUE(known.count(state)) << "a frame the drive never had: " << state;
        index.push_back(std::find(live.begin(), live.end(), state) - live.begin());
    }
    EXPECT_EQ(index[3] - index[2], 1) << "x1";
    EXPECT_GT(index[8] - index[5], 60) << "Right scrubbed a second on";
    EXPECT_EQ(index[30] - index[29], 2) << "x2 shows every other frame";
    EXPECT_EQ(index[55], index[52]) << "Space paused";
    EXPECT_EQ(index[60], index[52] - 1) << "Shift+Left stepped back one frame";
    EXPECT_EQ(index[100] - index[98], 1) << "x0.5 shows each frame twice";
}

TEST(ReplayFiles, DamagedFilesAndMissingTracksAreNamed) {
    TempDir dir;
    const std::string junk = dir.Write("junk.replay", "not a replay at all");
    ProgramResult r = RunProgram("cinderpike", {"--headless", "--replay", junk}, BinDir);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("junk.replay"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("not a replay"), std::string::npos) << r.Err;
    r = RunProgram("cinderpike", {"--headless", "--replay", dir / "none.replay"}, BinDir);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("none.replay"), std::string::npos) << r.Err;
}

} // namespace
