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
};

std::vector<TTraceRow> ReadTrace(const std::string& path) {
    std::vector<TTraceRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[4];
        for (std::string& field : f) std::getline(fields, field, ',');
        rows.push_back(
            {std::stoull(f[0]), static_cast<uint32_t>(std::stoul(f[1])), std::stod(f[2]), std::stod(f[3])});
    }
    return rows;
}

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

} // namespace
