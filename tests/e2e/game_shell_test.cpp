// The game program as a user runs it: its command line, the start-up checks
// and failures, where it finds its data, the splash screen, its keys and
// window closing, the testing options.
#include "platform/gfx/image.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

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
        Dir.Write("data/tracks/test2/terrain.txt", "size:10.00|10.00|1|1\r\n");
    }

    ProgramResult Run(const std::string& script, std::vector<std::string> args) {
        const std::string input = Dir.Write("input.txt", script);
        std::vector<std::string> all = {"--headless", "--fixed-step", "16", "--input", input, "--data", "."};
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

// No display and no video driver chosen: what a shell over ssh looks like.
const std::map<std::string, std::string> NoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};

// What every program answers is in command_line_test.cpp; these are the game's own.
TEST(GameCommandLine, AnswersWithoutADisplayAndRefusesMistakesWithoutWritingFiles) {
    struct Case {
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Out, Err; // text each must contain
    };
    const Case cases[] = {
        {{"--help"}, 0, "--fixed-step", ""},
        {{"-x", "light", "255"}, 2, "", "unknown option -x\n"},
        {{"--screenshot", "--help"}, 2, "", "--screenshot needs a file or folder, not the option --help\n"},
        {{"--trace"}, 2, "", "--trace needs a value\n"},
        {{"--frames", "many"}, 2, "", "--frames takes a positive number of frames, not 'many'\n"},
        {{"--input", "none.txt"}, 2, "", "cannot read the input script"},
        {{"--audio-out", "out.wav"}, 2, "", "--audio-out needs --headless"},
        {{"--headless", "--no-sound", "--audio-out", "out.wav"}, 2, "", "cannot go together"},
        // The one word that is not an option is light, with a colour after it.
        {{"extra_word"}, 2, "", "unknown word 'extra_word'"},
        {{"light", "notacolour"},
         2,
         "",
         "light takes a colour as $AARRGGBB, 0xAARRGGBB or a decimal number, not 'notacolour'\n"},
        {{"--headless", "light"}, 2, "", "light needs a colour"},
        {{"LIGHT", "255", "light", "0x10"}, 2, "", "light is given more than once\n"},
        {{"Light", "$FF202040", "--help"}, 0, "--fixed-step", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        TempDir dir;
        const ProgramResult r = RunProgram("cinderpike", c.Arguments, dir.Path().string(), NoDisplay, 10);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a file was written";
    }
}

TEST(GameStart, WithoutADisplayItSaysWhyAndStopsAtOnce) {
    TempDir dir;
    const ProgramResult r = RunProgram("cinderpike", {}, dir.Path().string(), NoDisplay, 10);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("no X11 or Wayland display found"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("--headless renders offscreen"), std::string::npos) << r.Err;
}

TEST(GameStart, BelowOpenGL33CoreTheBoxNamesTheVersionFound) {
    // Mesa offers no 3.3 core context while its version is held at 3.1.
    TempDir dir;
    const ProgramResult r =
        RunProgram("cinderpike", {"--headless"}, dir.Path().string(), {{"MESA_GL_VERSION_OVERRIDE", "3.1"}});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Fatal Error: Unable to Open Video"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("OpenGL 3.3 core is needed; this system offers OpenGL 3.1"), std::string::npos)
        << r.Err;
}

TEST(GameStart, ATrackThatCannotBeReadIsRefusedBeforeAnyFrame) {
    struct Case {
        bool Headless;
        std::string Layout; // a file below the track folder, "" for none
        std::string Reason;
    };
    const Case cases[] = {
        {true, "", "no such file"},
        {false, "", "no such file"},
        {true, "terrain.txt/inside.txt", "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Layout + (c.Headless ? " headless" : " in a window"));
        TempDir dir;
        std::filesystem::create_directories(dir / "mine");
        if (!c.Layout.empty()) dir.Write("mine/" + c.Layout, "");
        std::vector<std::string> args = {"--track", "mine", "--screenshot", "shot.png", "--frames", "5"};
        if (c.Headless) args.push_back("--headless");
        const ProgramResult r = RunProgram("cinderpike", args, dir.Path().string(), {}, 10);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(r.Err.find("cannot read the terrain file " + (dir / "mine/terrain.txt") + ": " + c.Reason),
                  std::string::npos)
            << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "shot.png")); // no frame was drawn
    }
}

TEST(GameStart, FromAnyFolderItReadsItsOwnDataAndTakesPathsFromTheCaller) {
    // The bundled track from an empty folder, then a track folder given
    // relative to the caller's folder; headless without input, the drive
    // starts at once. Outputs land in the caller's folder.
    TempDir dir;
    std::filesystem::create_directories(dir / "tracks");
    std::filesystem::copy(std::string(CINDERPIKE_FIXTURES) + "/good/tracks/walled", dir / "tracks/mine",
                          std::filesystem::copy_options::recursive);
    for (const std::vector<std::string>& track : {std::vector<std::string>{}, {"--track", "tracks/mine"}}) {
        SCOPED_TRACE(testing::PrintToString(track));
        std::vector<std::string> args = {"--headless", "--fixed-step", "16",           "--frames", "5",
                                         "--trace",    "trace.csv",    "--screenshot", "shot.png"};
        args.insert(args.end(), track.begin(), track.end());
        const ProgramResult r = RunProgram("cinderpike", args, dir.Path().string());
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const std::string trace = testing_support::ReadFile(dir / "trace.csv");
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 6) << trace; // the header and five frames
        gfx::Image shot;
        ASSERT_TRUE(gfx::LoadImageFile(dir / "shot.png", shot));
        EXPECT_FALSE(IsBlack(MeanOf(shot, 0.0, 0.5, 1.0, 1.0))); // ground under the car
    }
}

// The back buffer follows the window: a --window size or full screen gives a
// picture of that size, with the splash in the same place relative to it.
TEST_F(SplashRun, TheWindowSizeAndFullScreenGiveAPictureOfTheirOwnSize) {
    const struct {
        std::vector<std::string> Args;
        uint32_t Width, Height; // 0: whatever the screen is
    } cases[] = {
        {{"--window", "640x360"}, 640, 360}, {{"--window", "600X800"}, 600, 800}, {{"--fullscreen"}, 0, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--frames", "3", "--screenshot", Dir / "shot.png"});
        const ProgramResult r = Run("", args);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        gfx::Image shot;
        ASSERT_TRUE(gfx::LoadImageFile(Dir / "shot.png", shot));
        if (c.Width > 0) {
            EXPECT_EQ(shot.Width, c.Width) << c.Args[0];
            EXPECT_EQ(shot.Height, c.Height) << c.Args[0];
        }
        EXPECT_TRUE(IsPictureColour(MeanOf(shot, 0.11, 0.385, 0.89, 0.615))) << c.Args[0];
        EXPECT_TRUE(IsBlack(MeanOf(shot, 0.0, 0.0, 1.0, 0.36))) << c.Args[0];
    }
    for (const char* bad : {"640", "0x480", "640x", "wide"})
        EXPECT_EQ(RunProgram("cinderpike", {"--window", bad}, Dir.Path().string()).ExitCode, 2) << bad;
}

// The bounding box of the toy car's red body in a picture of the bundled
// track's start: the red pixels right of the start line's red bar.
struct Box {
    uint32_t Width = 0, Height = 0;
};
Box CarBox(const gfx::Image& image) {
    const auto red = [&](uint32_t x, uint32_t y) {
        const uint32_t p = image.Pixels[y * image.Width + x];
        return ((p >> 16) & 0xFF) > 170 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
    };
    std::vector<uint32_t> columns; // the columns holding red, left to right
    for (uint32_t x = 0; x < image.Width; ++x)
        for (uint32_t y = 0; y < image.Height; ++y)
            if (red(x, y)) {
                columns.push_back(x);
                break;
            }
    if (columns.empty()) return {};
    size_t first = columns.size() - 1; // the last run of columns with gaps of at most 3
    while (first > 0 && columns[first] - columns[first - 1] <= 3) --first;
    uint32_t top = image.Height, bottom = 0;
    for (uint32_t x = columns[first]; x <= columns.back(); ++x)
        for (uint32_t y = 0; y < image.Height; ++y)
            if (red(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    return {columns.back() - columns[first] + 1, bottom - top + 1};
}

// The picture keeps its proportions whatever the window's shape: the view's
// height stays the same angle and its width follows the window, so the car
// is as wide for its height as in the default window, and as tall for the
// picture's height.
TEST(GameWindow, TheDriveKeepsItsProportionsInAnyWindowShape) {
    const auto shoot = [](const std::vector<std::string>& size) {
        TempDir dir;
        std::vector<std::string> args = {"--headless",   "--fixed-step",  "16", "--frames", "3",
                                         "--screenshot", dir / "shot.png"};
        args.insert(args.end(), size.begin(), size.end());
        const ProgramResult r = RunProgram("cinderpike", args, CINDERPIKE_BIN_DIR);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        gfx::Image shot;
        EXPECT_TRUE(gfx::LoadImageFile(dir / "shot.png", shot));
        return shot;
    };
    const gfx::Image standard = shoot({});
    ASSERT_EQ(standard.Width, 1024u);
    const Box car = CarBox(standard);
    ASSERT_GT(car.Height, 20u);
    const double shape = double(car.Width) / car.Height, size = double(car.Height) / standard.Height;
    for (const auto& window : {std::vector<std::string>{"--window", "1280x480"},
                               {"--window", "600x800"},
                               {"--window", "1600x600"},
                               {"--fullscreen"}}) {
        SCOPED_TRACE(testing::PrintToString(window));
        const gfx::Image shot = shoot(window);
        const Box box = CarBox(shot);
        ASSERT_GT(box.Height, 10u);
        EXPECT_NEAR(double(box.Width) / box.Height, shape, shape * 0.1);
        EXPECT_NEAR(double(box.Height) / shot.Height, size, size * 0.1);
    }
}

// --input must name a readable file, said how it is not; errors never echo raw bytes.
TEST(GameStart, AnInputScriptThatIsNotAReadableFileIsNamed) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    const std::string binary = dir.Write("binary.txt", std::string("\x1b[31m\x01\x02 down X\n", 12));
    struct Case {
        std::string Path;
        const char* Message;
    };
    const Case cases[] = {
        {dir / "folder", ": it is a folder"},
        {dir / "none.txt", ": no such file"},
        {"/dev/zero", ": it is a character device"},
        {binary, "\\x1B[31m\\x01\\x02"},
    };
    for (const Case& c : cases) {
        const ProgramResult r =
            RunProgram("cinderpike", {"--headless", "--input", c.Path}, dir.Path().string());
        EXPECT_EQ(r.ExitCode, 2) << c.Path;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find('\x1b'), std::string::npos) << r.Err;
    }
}

TEST_F(SplashRun, AScreenshotThatCannotBeWrittenEndsWithAFailureAndItsReason) {
    for (const std::string& shot : {Dir / "no/such/folder/shot.png", Dir / "frame-{frame}/x.png"}) {
        const ProgramResult r = Run("", {"--frames", "2", "--screenshot", shot});
        EXPECT_EQ(r.ExitCode, 2) << shot;
        EXPECT_NE(r.Err.find("cannot write the screenshot"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find(std::strerror(ENOENT)), std::string::npos) << r.Err;
    }
}

TEST(GameStart, ATerrainFileWithoutAUsableRecordIsAWarningNamingIt) {
    // Random bytes: the drive starts on an empty terrain, and says so, naming
    // the file with the system's separator.
    TempDir dir;
    std::string noise;
    uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        noise += static_cast<char>(state >> 24);
    }
    dir.Write("noise/terrain.txt", noise);
    const ProgramResult r =
        RunProgram("cinderpike", {"--headless", "--frames", "3", "--track", "noise"}, dir.Path().string());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find(dir / "noise/terrain.txt: no tile record made a tile; the terrain is empty"),
              std::string::npos)
        << r.Err;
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
