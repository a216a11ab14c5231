// A whole lap of the default track test2, driven by the game itself from a
// scripted input (written by tools/lapscript) at a fixed 16 ms step. The
// trace must show the car passing every stretch of the circuit in order,
// never leaving the road between the walls, and taking a believable time.
#include "engine/world/e_control.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string BinDir = CINDERPIKE_BIN_DIR;

struct TTraceRow {
    uint64_t Frame = 0;
    uint32_t ClockMs = 0;
    double X = 0, Y = 0;
    int Lap = 0, Gate = 0;
    int64_t LapMs = 0;
};

std::vector<TTraceRow> ReadTrace(const std::string& path) {
    std::vector<TTraceRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[12];
        for (std::string& field : f) std::getline(fields, field, ',');
        rows.push_back({std::stoull(f[0]), static_cast<uint32_t>(std::stoul(f[1])), std::stod(f[2]),
                        std::stod(f[3]), std::stoi(f[9]), std::stoi(f[10]), std::stoll(f[11])});
    }
    return rows;
}

// The game's own record of the scripted run: a trace, with the records
// folder in a folder of its own.
struct TScriptedRun {
    testing_support::TempDir Temp;
    std::vector<TTraceRow> Rows;
    testing_support::ProgramResult Result;

    TScriptedRun(const std::string& script, int step, uint64_t frames) {
        const std::string trace = Temp / "lap.csv";
        Result = testing_support::RunProgram("cinderpike",
                                             {"--headless", "--device", "recording", "--fixed-step",
                                              std::to_string(step), "--input", script, "--trace", trace,
                                              "--frames", std::to_string(frames), "--stats"},
                                             BinDir, {{"XDG_DATA_HOME", Temp / "data"}});
        if (Result.ExitCode == 0) Rows = ReadTrace(trace);
    }
    std::string RecordsText() const {
        const std::filesystem::path folder = Temp.Path() / "data/cinderpike/records";
        if (!std::filesystem::is_directory(folder)) return "";
        // The records file, not the ghost or the map kept beside it.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".txt") return testing_support::ReadFile(entry.path().string());
        return "";
    }
};

// The "# frames to run: N" line lapscript writes into its scripts.
uint64_t FramesToRun(const std::string& script) {
    const std::string text = testing_support::ReadFile(script), key = "# frames to run: ";
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size()));
}

// The road is the area between the two wall loops: a ray from a point on it
// crosses the wall lines an odd number of times.
bool OnRoad(const TControlLayer& walls, double x, double y) {
    int crossings = 0;
    for (int i = 0; i < walls.Lines->Count(); ++i) {
        const TLine& line = *walls.Lines->Line(i);
        const double ax = line.V1->Position.X, ay = line.V1->Position.Y;
        const double bx = line.V2->Position.X, by = line.V2->Position.Y;
        if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) ++crossings;
    }
    return crossings % 2 == 1;
}

bool CrossesWall(const TControlLayer& walls, const TTraceRow& p, const TTraceRow& q) {
    const auto side = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (int i = 0; i < walls.Lines->Count(); ++i) {
        const TLine& line = *walls.Lines->Line(i);
        const double ax = line.V1->Position.X, ay = line.V1->Position.Y;
        const double bx = line.V2->Position.X, by = line.V2->Position.Y;
        if (side(ax, ay, bx, by, p.X, p.Y) * side(ax, ay, bx, by, q.X, q.Y) < 0 &&
            side(p.X, p.Y, q.X, q.Y, ax, ay) * side(p.X, p.Y, q.X, q.Y, bx, by) < 0)
            return true;
    }
    return false;
}

struct TCheckpoint {
    const char* Stretch;
    double X, Y;
};

// Points on the centre line of every stretch, in driving order from the start.
const TCheckpoint Checkpoints[] = {
    {"start straight", 124, 30},
    {"first bend", 166.8, 43.4},
    {"right side", 172.8, 89.6},
    {"right-side S", 163.7, 135.5},
    {"top-right bend", 147.4, 178},
    {"top straight", 94.4, 183.4},
    {"into the hairpin", 22.6, 162.8},
    {"hairpin", 26.6, 130.7},
    {"out of the hairpin", 48.5, 154.2},
    {"esses, top", 88, 150.1},
    {"esses, middle", 74.2, 107.3},
    {"loop", 44.1, 71.6},
    {"onto the start straight", 43.1, 32.9},
};

TEST(LapE2E, ScriptedLapOfTest2PassesEveryStretchBetweenTheWalls) {
    const std::string script = testing_support::Fixture("good/input/test2_lap_16ms.txt");
    const uint64_t frames = FramesToRun(script);
    ASSERT_GT(frames, 0u) << script << " names no frame count";

    TControlLayer walls;
    walls.LoadFromFiles(BinDir + "/data/tracks/test2/vertices.txt", BinDir + "/data/tracks/test2/lines.txt");
    ASSERT_GT(walls.Lines->Count(), 100) << "the generated track is missing from " << BinDir;
    for (const TCheckpoint& c : Checkpoints)
        ASSERT_TRUE(OnRoad(walls, c.X, c.Y)) << c.Stretch << " is off the road";

    // The trace is all this test reads, so the game draws into memory only:
    // the simulation is the same, and the lap takes seconds instead of minutes.
    testing_support::TempDir temp;
    const std::string trace = temp / "lap.csv";
    const testing_support::ProgramResult run =
        testing_support::RunProgram("cinderpike",
                                    {"--headless", "--device", "recording", "--fixed-step", "16", "--input",
                                     script, "--trace", trace, "--frames", std::to_string(frames)},
                                    BinDir);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    const std::vector<TTraceRow> rows = ReadTrace(trace);
    ASSERT_GT(rows.size(), frames / 2);
    EXPECT_NEAR(rows.front().X, 90, 1e-3);
    EXPECT_NEAR(rows.front().Y, 30, 1e-3);

    size_t next = 0;
    uint32_t lapEndMs = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TTraceRow& r = rows[i];
        ASSERT_TRUE(OnRoad(walls, r.X, r.Y))
            << "off the road at frame " << r.Frame << " (" << r.X << ", " << r.Y << ")";
        if (i > 0) {
            ASSERT_FALSE(CrossesWall(walls, rows[i - 1], r)) << "through a wall at frame " << r.Frame;
        }
        if (next < std::size(Checkpoints) &&
            std::hypot(r.X - Checkpoints[next].X, r.Y - Checkpoints[next].Y) < 6)
            ++next;
        // Back across the start point after the last stretch: the lap is done.
        if (next == std::size(Checkpoints) && lapEndMs == 0 && i > 0 && rows[i - 1].X < 90 && r.X >= 90 &&
            std::fabs(r.Y - 30) < 8)
            lapEndMs = r.ClockMs;
    }
    ASSERT_EQ(next, std::size(Checkpoints))
        << "never reached " << Checkpoints[std::min(next, std::size(Checkpoints) - 1)].Stretch;
    ASSERT_GT(lapEndMs, 0u) << "the car did not come back past the start";
    const double lapSeconds = (lapEndMs - rows.front().ClockMs) / 1000.0;
    EXPECT_GE(lapSeconds, 25);
    EXPECT_LE(lapSeconds, 90);
    std::printf("lap of test2: %.2f s of game time\n", lapSeconds);
}

// The same drive counts a lap: the race clock starts at the start line, the
// lap ends there after every gate, --stats prints it, and the records folder
// keeps it.
TEST(LapE2E, TheScriptedLapIsTimedAndKept) {
    const std::string script = testing_support::Fixture("good/input/test2_lap_16ms.txt");
    const TScriptedRun run(script, 16, FramesToRun(script));
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Err;
    ASSERT_FALSE(run.Rows.empty());
    EXPECT_EQ(run.Rows.front().Lap, 0) << "the clock waits for the start line";
    size_t finished = 0;
    for (size_t i = 1; i < run.Rows.size() && !finished; ++i)
        if (run.Rows[i].Lap == 2) finished = i;
    ASSERT_GT(finished, 0u) << "lap 1 never finished";
    const TTraceRow& end = run.Rows[finished];
    EXPECT_NEAR(end.X, 96, 2) << "the lap ends at the start/finish line";
    EXPECT_EQ(end.Gate, 1);
    const int64_t lapMs = run.Rows[finished - 1].LapMs;
    EXPECT_GT(lapMs, 25000);
    EXPECT_LT(lapMs, 90000);

    const std::string stats = run.Result.Out;
    const size_t at = stats.find("lap 1: ");
    ASSERT_NE(at, std::string::npos) << stats;
    const double statsSeconds = std::stod(stats.substr(at + 7));
    EXPECT_NEAR(statsSeconds * 1000, lapMs, 20);

    const std::string records = run.RecordsText();
    const size_t best = records.find("best_lap_ms:");
    ASSERT_NE(best, std::string::npos) << records;
    EXPECT_NEAR(std::stod(records.substr(best + 12)), statsSeconds * 1000, 1);
    EXPECT_NE(records.find("track:test2"), std::string::npos);
}

// Up held for ten seconds from the start at 100 ms frames: the car runs into
// the first bend's wall and along the walls, on the road at every frame.
TEST(LapE2E, FlatOutAtATenthOfASecondAFrameStaysOnTheRoad) {
    TControlLayer walls;
    walls.LoadFromFiles(BinDir + "/data/tracks/test2/vertices.txt", BinDir + "/data/tracks/test2/lines.txt");
    ASSERT_GT(walls.Lines->Count(), 100);
    testing_support::TempDir temp;
    const std::string script = temp.Write("up.txt", "100 down RETURN\n200 up RETURN\n300 down UP\n");
    const std::string trace = temp / "up.csv";
    const testing_support::ProgramResult run =
        testing_support::RunProgram("cinderpike",
                                    {"--headless", "--device", "recording", "--fixed-step", "100", "--input",
                                     script, "--trace", trace, "--frames", "110"},
                                    BinDir, {{"XDG_DATA_HOME", temp / "data"}});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<TTraceRow> rows = ReadTrace(trace);
    ASSERT_GT(rows.size(), 100u);
    double travelled = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(OnRoad(walls, rows[i].X, rows[i].Y))
            << "off the road at frame " << rows[i].Frame << " (" << rows[i].X << ", " << rows[i].Y << ")";
        if (i > 0) {
            ASSERT_FALSE(CrossesWall(walls, rows[i - 1], rows[i]))
                << "through a wall at frame " << rows[i].Frame;
            travelled += std::hypot(rows[i].X - rows[i - 1].X, rows[i].Y - rows[i - 1].Y);
        }
    }
    EXPECT_GT(travelled, 150) << "it drove on along the road";
}

// A lap written for 33 ms frames, played at 33 ms: walls hold, the lap is
// counted, and its time is close to the 16 ms lap's.
TEST(LapE2E, TheLapAtThirtyThreeMillisecondsAFrame) {
    const std::string script33 = testing_support::Fixture("good/input/test2_lap_33ms.txt");
    const TScriptedRun run(script33, 33, FramesToRun(script33));
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Err;
    TControlLayer walls;
    walls.LoadFromFiles(BinDir + "/data/tracks/test2/vertices.txt", BinDir + "/data/tracks/test2/lines.txt");
    int64_t lapMs = 0;
    for (size_t i = 0; i < run.Rows.size(); ++i) {
        ASSERT_TRUE(OnRoad(walls, run.Rows[i].X, run.Rows[i].Y)) << "frame " << run.Rows[i].Frame;
        if (i > 0 && run.Rows[i].Lap == 2 && run.Rows[i - 1].Lap == 1) {
            lapMs = run.Rows[i - 1].LapMs;
            EXPECT_NEAR(run.Rows[i].X, 96, 3) << "the lap ends at the start/finish line";
        }
    }
    ASSERT_GT(lapMs, 0) << "lap 1 never finished";
    const std::string script16 = testing_support::Fixture("good/input/test2_lap_16ms.txt");
    const TScriptedRun run16(script16, 16, FramesToRun(script16));
    int64_t lap16 = 0;
    for (size_t i = 1; i < run16.Rows.size() && !lap16; ++i)
        if (run16.Rows[i].Lap == 2) lap16 = run16.Rows[i - 1].LapMs;
    ASSERT_GT(lap16, 0);
    EXPECT_NEAR(static_cast<double>(lapMs), static_cast<double>(lap16), 0.05 * lap16);
}

} // namespace
