// gameoptions: the game's own command-line options, beside the "light" word
// that the driving session reads. They make runs scriptable and measurable and
// change nothing a player sees when absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TGameOptions {
    bool Headless = false;      // --headless: no visible window
    uint64_t Frames = 0;        // --frames N: stop after N presented frames
    uint32_t FixedStep = 0;     // --fixed-step MS: every frame advances the clock by MS
    std::string InputFile;      // --input FILE: a script of timed key events
    std::string ScreenshotFile; // --screenshot FILE: the last frame as PNG ("{frame}" in FILE: every frame)
    bool Stats = false;         // --stats: frame-time statistics on stdout
    std::string TrackFolder;    // --track DIR: another track folder
    std::string TraceFile;      // --trace FILE: one CSV line per frame
    std::string ReplayFile;     // --replay FILE: watch a saved replay
    bool RecordingDevice =
        false;               // --device recording: draw into memory only (measures the engine's own cost)
    std::string DataFolder;  // --data DIR: the folder holding data/ (default: found beside the program)
    bool Help = false;       // --help
    bool Version = false;    // --version
    bool FullScreen = false; // --fullscreen: start covering the screen (F11 and Alt+Enter toggle)
    int32_t WindowWidth = 0; // --window WxH: the window's client area (default 1024x768)
    int32_t WindowHeight = 0;
    bool NoSound = false; // --no-sound: open no sound device
    std::string
        AudioOutFile; // --audio-out FILE (with --headless): the sound, mixed in step with the clock, as WAV
};

// Reads the options from args (args[0] is the program). The word "light" (in
// any case) and the colour after it are checked, not kept: the driving session
// reads them. False with a reason for an unknown or malformed option, any
// other word, a missing or malformed colour, and for --audio-out without
// --headless or with --no-sound; a file or folder option never takes another
// option as its value. Paths are kept as given.
bool ParseGameOptions(const std::vector<std::string>& args, TGameOptions& options, std::string& error);

std::string GameUsage();

// Start-up time and the minimum, median, 95th percentile and maximum of the
// frame times, in milliseconds. The first frame's time is the start-up: from
// the program's start to its first frame.
struct TFrameStats {
    uint64_t Frames = 0;
    double StartUp = 0;
    double Min = 0, Median = 0, P95 = 0, Max = 0;
};
TFrameStats ComputeFrameStats(std::vector<double> frameMilliseconds);
std::string FormatFrameStats(const TFrameStats& stats);
