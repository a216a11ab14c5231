/*
 * Parses the game's command line into TGameOptions, gives the usage text, and summarises measured
 * frame times. ParseGameOptions walks the words once from index 1. Its value and path lambdas take
 * the next word by advancing the shared index, and it stops at the first problem, leaving a
 * message in error. Checks that join two options run only after every word is read.
 * ComputeFrameStats takes the times by value, sets the first aside as start-up, sorts the rest and
 * reads nearest-rank percentiles; FormatFrameStats prints them as one line.
 */
#include "game/gameoptions.h"

#include "engine/core/commandline.h"
#include "engine/core/fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Only ASCII A to Z change, so comparing with "light" does not depend on the locale; every other
// byte passes through.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// from_chars must consume the whole text: an empty string, trailing characters ("12x") or a value
// outside T's range fail, and '-' is accepted only when T is signed.
template <typename T> bool ParseCount(const std::string& text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Nearest-rank percentile: rank = ceil(p × n), used 1-based. For n = 10, p = 0.95 gives rank 10,
// the largest, and p = 0.5 gives rank 5, so an even count takes the lower middle rather than an
// average.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    // Clamping the rank to 1..n keeps p = 0 from indexing before the start and p above 1 from
    // running past the end.
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

} // namespace

bool ParseGameOptions(const std::vector<std::string>& args, TGameOptions& options, std::string& error) {
    bool lightSeen = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Takes the next word as this option's value by advancing the loop's i, so the loop's own
        // ++i then steps past it; an option given as the last word fails.
        const auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = word + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // A file or folder: never another option.
        const auto path = [&](std::string& out) {
            // A following word that LooksLikeOption accepts is refused as a path, so an option
            // written after a missing path is reported rather than taken as a file name.
            if (i + 1 < args.size() && LooksLikeOption(args[i + 1])) {
                error = word + " needs a file or folder, not the option " + args[i + 1];
                return false;
            }
            return value(out);
        };
        std::string text;
        if (word == "--headless") {
            options.Headless = true;
        } else if (word == "--stats") {
            options.Stats = true;
        } else if (word == "--help" || word == "-h") {
            options.Help = true;
        } else if (word == "--version") {
            options.Version = true;
        } else if (word == "--frames") {
            if (!value(text)) return false;
            // Zero is refused, so a parsed value always differs from the default 0.
            if (!ParseCount(text, options.Frames) || options.Frames == 0) {
                error = "--frames takes a positive number of frames, not '" + text + "'";
                return false;
            }
        } else if (word == "--fixed-step") {
            if (!value(text)) return false;
            if (!ParseCount(text, options.FixedStep) || options.FixedStep == 0) {
                error = "--fixed-step takes a positive number of milliseconds, not '" + text + "'";
                return false;
            }
        } else if (word == "--input") {
            if (!path(options.InputFile)) return false;
        } else if (word == "--screenshot") {
            if (!path(options.ScreenshotFile)) return false;
        } else if (word == "--track") {
            if (!path(options.TrackFolder)) return false;
        } else if (word == "--trace") {
            if (!path(options.TraceFile)) return false;
        } else if (word == "--replay") {
            if (!path(options.ReplayFile)) return false;
        } else if (word == "--fullscreen") {
            options.FullScreen = true;
        } else if (word == "--window") {
            if (!value(text)) return false;
            // Either case of x splits width from height. "1280x" fails because the empty height
            // does not parse, and "1280x720x1" fails because the height text "720x1" has a
            // trailing character.
            const size_t x = text.find_first_of("xX");
            if (x == std::string::npos || !ParseCount(text.substr(0, x), options.WindowWidth) ||
                !ParseCount(text.substr(x + 1), options.WindowHeight) || options.WindowWidth < 64 ||
                options.WindowHeight < 48 || options.WindowWidth > 16384 || options.WindowHeight > 16384) {
                error = "--window takes a size such as 1280x720 (64x48 to 16384x16384), not '" + text + "'";
                return false;
            }
        } else if (word == "--device") {
            if (!value(text)) return false;
            // Only these exact lowercase words are accepted; anything else is an error instead of
            // a fallback to opengl.
            if (text != "recording" && text != "opengl") {
                error = "--device takes opengl or recording, not '" + text + "'";
                return false;
            }
            options.RecordingDevice = text == "recording";
        } else if (word == "--data") {
            if (!path(options.DataFolder)) return false;
        } else if (word == "--no-sound") {
            options.NoSound = true;
        } else if (word == "--audio-out") {
            if (!path(options.AudioOutFile)) return false;
        } else if (LooksLikeOption(word)) {
            error = "unknown option " + word;
            return false;
        } else if (LowerAscii(word) == "light") {
            // The driving session reads the colour itself; here it is only
            // checked, so that a mistyped one is said rather than ignored.
            if (lightSeen) {
                error = "light is given more than once";
                return false;
            }
            lightSeen = true;
            if (i + 1 >= args.size()) {
                error = "light needs a colour such as '$FF202040'";
                return false;
            }
            int32_t colour = 0;
            // The colour is parsed only to check it and is then dropped; the ++i also stops the
            // loop from reading the colour as a word.
            if (!ParseCommandLineInteger(args[++i], colour)) {
                error = "light takes a colour as $AARRGGBB, 0xAARRGGBB or a decimal number, not '" + args[i] +
                        "'";
                return false;
            }
        } else {
            error = "unknown word '" + word + "' (the only word without -- is light COLOR)";
            return false;
        }
    }
    // These checks run after the loop so option order does not matter: "--audio-out a.wav
    // --headless" passes.
    if (!options.AudioOutFile.empty() && !options.Headless) {
        error = "--audio-out needs --headless (a window plays its sound on the sound device)";
        return false;
    }
    if (!options.AudioOutFile.empty() && options.NoSound) {
        error = "--audio-out and --no-sound cannot go together";
        return false;
    }
    return true;
}

std::string GameUsage() {
    return "Usage: cinderpike [light COLOR] [options]\n"
           "\n"
           "Drives the toy car round a track. Relative paths mean the current folder;\n"
           "the game's own files come from its data folder.\n"
           "\n"
           "  light COLOR         ambient colour of the night as $AARRGGBB, 0x... or decimal;\n"
           "                      quote the $: light '$FF202040' (F4 to F7 change it)\n"
           "  --track DIR         drive on another track folder (default data/tracks/test2\n"
           "                      in the data folder)\n"
           "  --data DIR          the folder holding data/ (default: beside the program, else\n"
           "                      the installed share/cinderpike)\n"
           "  --headless          run without a visible window (without --input the drive\n"
           "                      starts at once: nothing could press the splash's key)\n"
           "  --fullscreen        start full screen (F11 or Alt+Enter switch back and forth)\n"
           "  --window WxH        the window's size, e.g. --window 1280x720 (default 1024x768)\n"
           "  --frames N          stop after N frames\n"
           "  --fixed-step MS     advance the game clock by MS milliseconds every frame\n"
           "  --input FILE        play a script of timed keys: lines '<ms> down|up|char <key>' or '<ms> "
           "close'\n"
           "  --screenshot FILE   write the last frame as PNG ('{frame}' in FILE writes every frame)\n"
           "  --stats             print frame-time statistics at the end\n"
           "  --trace FILE        write one CSV line per frame with the car's state and the race\n"
           "  --replay FILE       watch a saved replay (F12 saves one) on the track it was driven on\n"
           "  --device recording  draw into memory only, to measure the game's own cost per frame\n"
           "  --no-sound          play no sound (M mutes and unmutes while driving)\n"
           "  --audio-out FILE    with --headless: mix the sound in step with the game clock\n"
           "                      and write it to FILE as a 44.1 kHz stereo WAV\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Settings (window, camera, night colour, snow, sound, keys) are kept in\n"
           "$XDG_CONFIG_HOME/cinderpike/cinderpike.conf (~/.config/cinderpike/cinderpike.conf);\n"
           "the options above win over it for their run. Tracks for F9's list: the data\n"
           "folder's data/tracks and $XDG_DATA_HOME/cinderpike/tracks.\n"
           "\n"
           "Exit codes: 0 after a normal end, 1 when the game cannot start (no display,\n"
           "no OpenGL 3.3), 2 for a usage error, a track that cannot be read or a failure\n"
           "while driving.\n";
}

TFrameStats ComputeFrameStats(std::vector<double> frameMilliseconds) {
    TFrameStats stats;
    // Frames counts every entry, the start-up frame included; with none, every field stays 0.
    stats.Frames = frameMilliseconds.size();
    if (frameMilliseconds.empty()) return stats;
    stats.StartUp = frameMilliseconds.front();
    // The first entry is start-up time rather than a frame time, so it is dropped before sorting.
    // With a single entry it stays, and min, median, p95 and max all equal the start-up.
    if (frameMilliseconds.size() > 1) frameMilliseconds.erase(frameMilliseconds.begin());
    // Times {300, 16, 18, 17} give StartUp 300 and sorted {16, 17, 18}: min 16, median rank
    // ceil(1.5) = 2 gives 17, p95 rank ceil(2.85) = 3 gives 18, max 18.
    std::sort(frameMilliseconds.begin(), frameMilliseconds.end());
    stats.Min = frameMilliseconds.front();
    stats.Max = frameMilliseconds.back();
    stats.Median = Percentile(frameMilliseconds, 0.5);
    stats.P95 = Percentile(frameMilliseconds, 0.95);
    return stats;
}

std::string FormatFrameStats(const TFrameStats& stats) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "frames %llu; start-up to first frame %.1f ms; frame time ms: min %.3f, median %.3f, p95 %.3f, "
        "max %.3f\n",
        static_cast<unsigned long long>(stats.Frames), stats.StartUp, stats.Min, stats.Median, stats.P95,
        stats.Max);
    return text;
}
