// A race made in the editor and driven in the game: a track from New Track,
// its start kept where New Track put it, four gates drawn with the race tool
// (Ctrl-drags through the viewport's dispatch) across the circle the car
// drives with Up and Left held, saved; then the game, headless and scripted,
// counts the laps the car drives round them.
#include "tests/editor/editor_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include "editor/core/edittools.h"
#include "editor/core/newtrack.h"
#include "editor/ui/trackedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TTracePoint {
    double X = 0, Y = 0;
    int Lap = 0;
};

// The game's --trace: frame, clock, x, y, ..., lap (column 9), gate, lap_ms.
std::vector<TTracePoint> ReadTrace(const std::string& path) {
    std::vector<TTracePoint> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[12];
        for (std::string& field : f) std::getline(fields, field, ',');
        rows.push_back({std::stod(f[2]), std::stod(f[3]), std::stoi(f[9])});
    }
    return rows;
}

class RaceTrack : public editor_test::EditorWindows {
protected:
    // The game on folder for frames at 16 ms a frame: Enter leaves the
    // splash screen, then Up and Left stay held.
    testing_support::ProgramResult Drive(const std::string& folder, const std::string& trace) {
        const std::string script =
            Temp.Write("circle.txt", "16 down RETURN\n32 up RETURN\n40 down UP\n40 down LEFT\n");
        return testing_support::RunProgram("cinderpike",
                                           {"--headless", "--device", "recording", "--fixed-step", "16",
                                            "--input", script, "--trace", trace, "--frames", "1500",
                                            "--stats", "--track", folder},
                                           CINDERPIKE_BIN_DIR, {{"XDG_DATA_HOME", Temp / "data"}});
    }
    // A Ctrl-drag of the race tool from a to b, as the viewport hands it on.
    void DrawGate(double ax, double ay, double bx, double by) {
        TEditTools& tools = Editor->Tools;
        const TShiftState ctrlLeft{TShift::Ctrl, TShift::Left};
        const TVector3D a = Vec3Make(static_cast<float>(ax), static_cast<float>(ay), 0);
        const TVector3D b = Vec3Make(static_cast<float>(bx), static_cast<float>(by), 0);
        tools.Press(&tools.Race, {ctrlLeft, a, {}, a, {}});
        tools.Move(&tools.Race, {ctrlLeft, b, {}, a, {}});
        tools.Release(&tools.Race, {TShiftState{}, b, {}, a, {}});
    }
};

TEST_F(RaceTrack, ATrackMadeFromNewTrackWithAStartAndGatesIsRacedWithLapsCounted) {
    TNewTrackSettings settings;
    settings.TilesX = settings.TilesY = 8;
    settings.TileSize = 50;
    settings.Cells = 4;
    ASSERT_TRUE(Editor->MakeNewTrack(settings));
    TTrackDocument& document = Editor->Document;
    ASSERT_TRUE(document.Race.HasStart);
    EXPECT_FLOAT_EQ(document.Race.Start.X, 200);
    EXPECT_FLOAT_EQ(document.Race.Start.Y, 200);
    const std::string folder = Temp / "made";
    std::string error;
    ASSERT_TRUE(document.Save(folder, error)) << error;

    // Without gates the car drives freely: where does its circle lie?
    const std::string freeTrace = Temp / "free.csv";
    const testing_support::ProgramResult free = Drive(folder, freeTrace);
    ASSERT_EQ(free.ExitCode, 0) << free.Err;
    const std::vector<TTracePoint> path = ReadTrace(freeTrace);
    ASSERT_GT(path.size(), 1000u);
    EXPECT_EQ(path.back().Lap, -1) << "no race without gates";
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (size_t i = path.size() / 2; i < path.size(); ++i) {
        minX = std::min(minX, path[i].X);
        maxX = std::max(maxX, path[i].X);
        minY = std::min(minY, path[i].Y);
        maxY = std::max(maxY, path[i].Y);
    }
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2, r = (maxX - minX) / 2;
    ASSERT_GT(r, 2) << "the car drives a circle";
    ASSERT_NEAR((maxY - minY) / 2, r, r * 0.25) << "a round one";
    // Which way round: the sign of the turn from one point to the next.
    double turn = 0;
    for (size_t i = path.size() / 2; i + 1 < path.size(); ++i)
        turn += (path[i].X - cx) * (path[i + 1].Y - cy) - (path[i].Y - cy) * (path[i + 1].X - cx);
    const double way = turn > 0 ? 1 : -1;

    // Four gates across the circle, a quarter turn apart, in the order the car
    // meets them; the first is the start/finish line.
    const double first = std::atan2(path.back().Y - cy, path.back().X - cx);
    for (int k = 0; k < 4; ++k) {
        const double angle = first + way * (std::numbers::pi / 4 + k * std::numbers::pi / 2);
        const double ux = std::cos(angle), uy = std::sin(angle);
        DrawGate(cx + 0.5 * r * ux, cy + 0.5 * r * uy, cx + 1.6 * r * ux, cy + 1.6 * r * uy);
    }
    ASSERT_EQ(document.Race.Gates.size(), 4u);
    Editor->Tools.Race.SetLaps(2);
    ASSERT_TRUE(document.Save(folder, error)) << error;

    const std::string raceTrace = Temp / "race.csv";
    const testing_support::ProgramResult raced = Drive(folder, raceTrace);
    ASSERT_EQ(raced.ExitCode, 0) << raced.Err;
    const std::vector<TTracePoint> rows = ReadTrace(raceTrace);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().Lap, 0) << "the clock waits for the start/finish line";
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TTracePoint& p) { return p.Lap == 2; }))
        << "lap 1 never finished";
    EXPECT_NE(raced.Out.find("lap 1: "), std::string::npos) << raced.Out;
    EXPECT_NE(raced.Out.find("lap 2: "), std::string::npos) << "two laps make the race: " << raced.Out;
}

} // namespace
