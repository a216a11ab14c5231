// The game program as a user runs it: start-up failure, the splash screen, its
// keys and window closing, the testing options.
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

// A working folder with a splash picture of one colour.
class SplashRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Dir.Path() / "data");
        gfx::Image picture;
        picture.Width = 64;
        picture.Height = 16;
        picture.Pixels.assign(64 * 16, 0xFF30C050);
        ASSERT_TRUE(gfx::WriteImageFile(Dir / "data/splash.jpg", picture));
        // A key press goes on to the driving session, which needs a terrain.
        Dir.Write("Data/Tracks/test2/terrain.txt", "size:10.00|10.00|1|1\r\n");
    }

    ProgramResult Run(const std::string& script, std::vector<std::string> args) {
        const std::string input = Dir.Write("input.txt", script);
        std::vector<std::string> all = {"--headless", "--fixed-step", "16", "--input", input};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("cinderpike", all, Dir.Path().string());
    }

    gfx::Image Frame(int number) {
        char name[64];
        std::snprintf(name, sizeof name, "frame-%06d.png", number);
        gfx::Image image;
        EXPECT_TRUE(gfx::LoadImageFile(Dir / name, image)) << name;
        return image;
    }

    TempDir Dir;
};

// Mean colour of a rectangle given in fractions of the picture.
struct Mean {
    double R = 0, G = 0, B = 0;
};
Mean MeanOf(const gfx::Image& image, double x0, double y0, double x1, double y1) {
    Mean m;
    int n = 0;
    const uint32_t left = uint32_t(x0 * image.Width), right = uint32_t(x1 * image.Width);
    const uint32_t top = uint32_t(y0 * image.Height), bottom = uint32_t(y1 * image.Height);
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x) {
            const uint32_t p = image.Pixels[y * image.Width + x];
            m.R += (p >> 16) & 0xFF;
            m.G += (p >> 8) & 0xFF;
            m.B += p & 0xFF;
            ++n;
        }
    if (n) m.R /= n, m.G /= n, m.B /= n;
    return m;
}

bool IsPictureColour(const Mean& m) {
    return std::abs(m.R - 0x30) < 16 && std::abs(m.G - 0xC0) < 16 && std::abs(m.B - 0x50) < 16;
}
bool IsBlack(const Mean& m) {
    return m.R < 2 && m.G < 2 && m.B < 2;
}

TEST(GameStart, WithoutOpenGLTheFatalErrorBoxAndExitCodeOne) {
    TempDir dir;
    const ProgramResult r = RunProgram("cinderpike", {"--screenshot", dir / "shot.png"}, dir.Path().string(),
                                       {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Fatal Error"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Unable to Open Video"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png")); // no session ran
}

TEST(GameStart, BadOptionsAreUsageErrors) {
    TempDir dir;
    EXPECT_EQ(RunProgram("cinderpike", {"--frames", "many"}, dir.Path().string()).ExitCode, 2);
    EXPECT_EQ(RunProgram("cinderpike", {"--input", dir / "none.txt"}, dir.Path().string()).ExitCode, 2);
    const ProgramResult help = RunProgram("cinderpike", {"--help"}, dir.Path().string());
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("--fixed-step"), std::string::npos);
}

TEST_F(SplashRun, ThePictureFillsItsBandUntilAKeyThenOneBlackFrame) {
    // Frames come every 16 ms; the key arrives with the seventh.
    const ProgramResult r =
        Run("100 down SPACE\n116 up SPACE\n", {"--frames", "7", "--screenshot", Dir / "frame-{frame}.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const gfx::Image splash = Frame(6);
    ASSERT_EQ(splash.Width, 1024u);
    ASSERT_EQ(splash.Height, 768u);
    EXPECT_TRUE(IsPictureColour(MeanOf(splash, 0.11, 0.385, 0.89, 0.615)));
    EXPECT_TRUE(IsBlack(MeanOf(splash, 0.0, 0.0, 1.0, 0.36)));
    EXPECT_TRUE(IsBlack(MeanOf(splash, 0.0, 0.64, 1.0, 1.0)));
    EXPECT_TRUE(IsBlack(MeanOf(splash, 0.0, 0.4, 0.09, 0.6)));
    EXPECT_TRUE(IsBlack(MeanOf(splash, 0.91, 0.4, 1.0, 0.6)));
    EXPECT_TRUE(IsBlack(MeanOf(Frame(7), 0.0, 0.0, 1.0, 1.0))); // the frame the key produced
}

TEST_F(SplashRun, ClosingTheWindowEndsWithZeroAndNoDrive) {
    const std::string trace = Dir / "trace.csv";
    const ProgramResult r = Run("50 close\n", {"--frames", "100", "--trace", trace});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::string text = testing_support::ReadFile(trace);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text; // the header alone
}

TEST_F(SplashRun, AltAndF10DoNotEndTheSplash) {
    const ProgramResult r = Run("40 down MENU\n60 up MENU\n80 down F10\n100 up F10\n",
                                {"--frames", "12", "--screenshot", Dir / "last.png"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    gfx::Image last;
    ASSERT_TRUE(gfx::LoadImageFile(Dir / "last.png", last));
    EXPECT_TRUE(IsPictureColour(MeanOf(last, 0.11, 0.385, 0.89, 0.615)));
}

TEST_F(SplashRun, StatsReportFrameTimes) {
    const ProgramResult r = Run("", {"--frames", "5", "--stats"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("frames 5; start-up to first frame"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("median"), std::string::npos) << r.Out;
}

} // namespace
