// The driving session as a user plays it: scripted keys at a fixed step on a
// fixture track (flat dark ground, one wall across the road at x = 130 facing
// the start at (90, 30)), checked through the trace and screenshots.
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

struct TraceRow {
    double Frame, Clock, X, Y, Vx, Vy, Angle, Spin, Ground;
};

std::vector<TraceRow> ReadTrace(const std::string& path) {
    std::vector<TraceRow> rows;
    std::istringstream in(testing_support::ReadFile(path));
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        TraceRow r{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &r.Frame, &r.Clock, &r.X, &r.Y,
                        &r.Vx, &r.Vy, &r.Angle, &r.Spin, &r.Ground) == 9)
            rows.push_back(r);
    }
    return rows;
}

double Brightness(const gfx::Image& image) {
    double sum = 0;
    for (uint32_t p : image.Pixels) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return image.Pixels.empty() ? 0 : sum / (3.0 * image.Pixels.size());
}

// Mean red, green and blue of the bottom left of the picture, far from the
// car's headlights.
struct Tint {
    double R = 0, G = 0, B = 0;
};
Tint CornerTint(const gfx::Image& image) {
    Tint t;
    int n = 0;
    for (uint32_t y = image.Height * 8 / 10; y < image.Height; ++y)
        for (uint32_t x = 0; x < image.Width / 2; ++x, ++n) {
            const uint32_t p = image.Pixels[y * image.Width + x];
            t.R += (p >> 16) & 0xFF;
            t.G += (p >> 8) & 0xFF;
            t.B += p & 0xFF;
        }
    if (n) t.R /= n, t.G /= n, t.B /= n;
    return t;
}

double Difference(const gfx::Image& a, const gfx::Image& b) {
    if (a.Pixels.size() != b.Pixels.size() || a.Pixels.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(int((a.Pixels[i] >> shift) & 0xFF) - int((b.Pixels[i] >> shift) & 0xFF));
    return sum / (3.0 * a.Pixels.size());
}

// Where the bright pixels (the car's flares) lie, outside the help text's corner.
std::pair<double, double> BrightCentroid(const gfx::Image& image) {
    double sx = 0, sy = 0;
    int n = 0;
    for (uint32_t y = 0; y < image.Height; ++y)
        for (uint32_t x = 0; x < image.Width; ++x) {
            if (x < 220 && y < 100) continue;
            const uint32_t p = image.Pixels[y * image.Width + x];
            if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200)
                sx += x, sy += y, ++n;
        }
    return n ? std::make_pair(sx / n, sy / n) : std::make_pair(-1.0, -1.0);
}

class DriveRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A lively car without any generated content: the data folder is Dir.
        Dir.Write(
            "data/cars/toy/params.txt",
            "engine = 40\nrolldrag = 0.6\nairdrag = 0.01\nturn = 12\nturndrag = 4\n"
            "grip = 4\nslip_min = 2\nslip_max = 10\ngripfactor_min = 0.5\ngripfactor_max = 1\n"
            "angleslip_min = 1\nangleslip_max = 4\nanglegripfactor_min = 0.6\nanglegripfactor_max = 1\n");
        Track = std::string(CINDERPIKE_FIXTURES) + "/good/tracks/walled";
    }

    // Presses a key to leave the splash at 16 ms, then plays script (times on
    // the game clock, 16 ms a frame).
    ProgramResult Drive(const std::string& script, int frames, std::vector<std::string> extra = {}) {
        const std::string input = Dir.Write("input.txt", "16 down RETURN\n32 up RETURN\n" + script);
        std::vector<std::string> args = {"--headless",
                                         "--fixed-step",
                                         "16",
                                         "--input",
                                         input,
                                         "--track",
                                         Track,
                                         "--frames",
                                         std::to_string(frames),
                                         "--trace",
                                         Dir / "trace.csv",
                                         "--data",
                                         Dir.Path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProgram("cinderpike", args, Dir.Path().string());
    }

    gfx::Image Shot(const std::string& name) {
        gfx::Image image;
        EXPECT_TRUE(gfx::LoadImageFile(Dir / name, image)) << name;
        return image;
    }

    TempDir Dir;
    std::string Track;
};

TEST_F(DriveRun, HoldingUpDrivesAlongTheHeading) {
    const ProgramResult r = Drive("100 down UP\n", 60);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto trace = ReadTrace(Dir / "trace.csv");
    ASSERT_GT(trace.size(), 40u);
    EXPECT_DOUBLE_EQ(trace.front().X, 90);
    EXPECT_DOUBLE_EQ(trace.front().Y, 30);
    EXPECT_GT(trace.back().X, 95);
    EXPECT_NEAR(trace.back().Y, 30, 0.01);
    EXPECT_GT(trace.back().Vx, 5);
    EXPECT_EQ(trace.back().Ground, 0);
}

// A handling script that fails is named in the game's log with its line and
// reason; a field out of range is named too; the car still drives, with the
// shipped numbers where the script gave none it could use.
TEST_F(DriveRun, AFailingOrOutOfRangeHandlingScriptIsReported) {
    Dir.Write("data/cars/toy/params.txt", "engine = 40\ngrip = -3\n");
    ProgramResult r = Drive("100 down UP\n", 30);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(
        r.Err.find("cinderpike: data\\cars\\toy\\params.txt: grip = -3 is outside 0 to 100; it takes 11"),
        std::string::npos)
        << r.Err;
    EXPECT_GT(ReadTrace(Dir / "trace.csv").back().X, 91);

    Dir.Write("data/cars/toy/params.txt", "engine = 40\nwhile true do end\n");
    r = Drive("100 down UP\n", 30);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("cinderpike: data\\cars\\toy\\params.txt:2: the script runs too long"),
              std::string::npos)
        << r.Err;
    EXPECT_GT(ReadTrace(Dir / "trace.csv").back().X, 91);
}

TEST_F(DriveRun, SteeringTurnsTheCar) {
    const ProgramResult r = Drive("100 down UP\n300 down RIGHT\n", 60);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto trace = ReadTrace(Dir / "trace.csv");
    ASSERT_FALSE(trace.empty());
    EXPECT_GT(trace.back().Angle, 0.2); // right turns +x toward +y
    EXPECT_GT(trace.back().Y, 30);
}

TEST_F(DriveRun, TheWallBouncesTheCarBack) {
    const ProgramResult r = Drive("100 down UP\n", 400);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto trace = ReadTrace(Dir / "trace.csv");
    ASSERT_GT(trace.size(), 300u);
    double maxX = 0;
    bool bounced = false;
    for (const TraceRow& row : trace) {
        maxX = std::max(maxX, row.X);
        bounced = bounced || (row.X > 120 && row.Vx < 0);
    }
    EXPECT_LT(maxX + 2.5, 130 + 1.0); // the front stays within the wall's band
    EXPECT_GT(maxX, 120);             // it did reach the wall
    EXPECT_TRUE(bounced);
}

TEST_F(DriveRun, FunctionKeysChangeTheView) {
    // Snow off first, so that only the view changes; flares settle in the first frames.
    const ProgramResult r = Drive("48 down S\n64 up S\n400 down F2\n416 up F2\n600 down F3\n616 up F3\n"
                                  "800 down F1\n816 up F1\n",
                                  60, {"--screenshot", Dir / "f-{frame}.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // A frame every 16 ms, the splash's two first.
    const gfx::Image first = Shot("f-000022.png"), second = Shot("f-000034.png"),
                     third = Shot("f-000046.png"), back = Shot("f-000060.png");
    // The car's flares move on the screen with each view and come back with F1.
    const auto a = BrightCentroid(first), b = BrightCentroid(second), c = BrightCentroid(third),
               d = BrightCentroid(back);
    ASSERT_GE(a.first, 0);
    const auto apart = [](std::pair<double, double> p, std::pair<double, double> q) {
        return std::hypot(p.first - q.first, p.second - q.second);
    };
    EXPECT_GT(apart(a, b), 20);
    EXPECT_GT(apart(b, c), 20);
    EXPECT_LT(apart(a, d), 2);
    EXPECT_LT(Difference(first, back), 0.5);
}

// The race's lines in the top right corner, at three window sizes: the
// same drive on the same track with and without race.txt differs only
// there, never over the help text, and the text grows with the window.
TEST_F(DriveRun, TheRaceHudShowsInTheTopRightCornerOnlyOnATrackWithARace) {
    const std::string plain = Track;
    const std::string raced = (Dir / "raced");
    std::filesystem::copy(plain, raced);
    Dir.Write("raced/race.txt", "laps:2\r\ngate:100,20,100,40\r\ngate:120,20,120,40\r\n");
    int previousRows = 0;
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1024, 768}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        Track = plain;
        ProgramResult r = Drive("48 down UP\n", 60, {"--window", size, "--screenshot", Dir / "plain.png"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        Track = raced;
        r = Drive("48 down UP\n", 60, {"--window", size, "--screenshot", Dir / "raced.png"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const gfx::Image a = Shot("plain.png"), b = Shot("raced.png");
        ASSERT_EQ(a.Width, static_cast<uint32_t>(width));
        ASSERT_EQ(b.Width, a.Width);
        // Where the two pictures differ: the HUD's box.
        uint32_t left = a.Width, top = a.Height, right = 0, bottom = 0;
        for (uint32_t y = 0; y < a.Height; ++y)
            for (uint32_t x = 0; x < a.Width; ++x)
                if (a.Pixels[y * a.Width + x] != b.Pixels[y * a.Width + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LE(left, right) << size << ": no HUD on the track with a race";
        EXPECT_GT(left, a.Width / 2) << size << ": the HUD keeps to the right half";
        EXPECT_GT(right, a.Width * 9 / 10) << size;
        EXPECT_LT(bottom, a.Height / 3) << size << ": and to the top";
        const int rows = static_cast<int>(bottom - top);
        EXPECT_GT(rows, previousRows) << size << ": the text grows with the window";
        previousRows = rows;
    }
}

TEST_F(DriveRun, TheLightWordAndF4ToF7SetTheNight) {
    ProgramResult r = Drive("", 12, {"--screenshot", Dir / "day.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = Drive("", 12, {"--screenshot", Dir / "night.png", "light", "$FF202040"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = Drive("100 down F7\n116 up F7\n", 12, {"--screenshot", Dir / "f7.png", "LIGHT", "$FF202040"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = Drive("100 down F4\n116 up F4\n", 12, {"--screenshot", Dir / "f4.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The ground is 0x404040; where no light falls it is multiplied by the ambient colour.
    const Tint day = CornerTint(Shot("day.png")), night = CornerTint(Shot("night.png"));
    EXPECT_NEAR(day.R, 0x40, 2);
    EXPECT_NEAR(night.R, 0x40 * 0x20 / 255.0, 2);
    EXPECT_NEAR(night.B, 0x40 * 0x40 / 255.0, 2);
    EXPECT_NEAR(CornerTint(Shot("f7.png")).G, 0x40, 2);
    const Tint f4 = CornerTint(Shot("f4.png")); // 0xFF333388
    EXPECT_NEAR(f4.R, 0x40 * 0x33 / 255.0, 2);
    EXPECT_NEAR(f4.B, 0x40 * 0x88 / 255.0, 2);
}

TEST_F(DriveRun, PressingSTwiceBringsTheSnowBack) {
    // Snow falls from the first frame; S stops it, a second S restores it.
    ProgramResult r = Drive("300 down S\n316 up S\n", 60, {"--screenshot", Dir / "off.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = Drive("300 down S\n316 up S\n340 down S\n356 up S\n", 60, {"--screenshot", Dir / "on.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_GT(Brightness(Shot("on.png")), Brightness(Shot("off.png")) + 0.5);
}

TEST_F(DriveRun, EscapeEndsTheGameWithZero) {
    const ProgramResult r = Drive("200 down ESCAPE\n", 1000);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_LT(ReadTrace(Dir / "trace.csv").size(), 50u);
}

TEST_F(DriveRun, ATrackWithoutTerrainStopsWithItsName) {
    TempDir empty;
    Track = empty.Path().string();
    const ProgramResult r = Drive("", 100);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("terrain.txt"), std::string::npos) << r.Err;
}

} // namespace
