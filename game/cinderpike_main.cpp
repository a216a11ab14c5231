// The program entry of the game: number format, options, the data folder,
// the start-up checks, engine start (or the "Fatal Error" box and exit code
// 1), the sessions, engine stop, exit code 0. A failure inside a session is
// reported in a message box naming it, and the program exits with code 2
// after stopping the engine. Before any window opens, a track whose
// terrain.txt cannot be read ends the program with exit code 2 (said on stderr,
// and in a box too when started without a terminal), and a desktop without a
// display that answers (unless --headless) with exit code 1. The testing options
// (--headless, --fixed-step, --input, --frames, --screenshot, --stats, --trace,
// --device, --audio-out) are set up here, and the sound: the default output
// device (none with --no-sound or --headless; without one the game says so
// once and runs silently), or with --audio-out the loopback device, mixed at
// every presented frame up to the game clock and written as WAV at the end.
#include "engine/core/commandline.h"
#include "engine/core/cwin32.h"
#include "engine/core/dx8gfx.h"
#include "engine/core/e_error.h"
#include "engine/core/e_video.h"
#include "engine/core/paramutils.h"
#include "engine/world/e_console.h"
#include "engine/world/e_terrain.h"
#include "game/audioout.h"
#include "game/driverecord.h"
#include "game/drivetrace.h"
#include "game/e_main.h"
#include "game/gameoptions.h"
#include "game/main.h"
#include "game/session.h"
#include "game/settings.h"
#include "platform/audio/mixer.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image.h"
#include "platform/gfx/recording/recording_device.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Frame times between presents, and the processor time the whole process
// (every thread, the rasteriser's too) spent in between, for --stats.
struct FrameTimer {
    std::chrono::steady_clock::time_point Last = std::chrono::steady_clock::now();
    std::clock_t LastCpu = std::clock();
    std::vector<double> Milliseconds;
    std::vector<double> CpuMilliseconds;

    void OnFrame() {
        const auto now = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        Milliseconds.push_back(std::chrono::duration<double, std::milli>(now - Last).count());
        CpuMilliseconds.push_back(1000.0 * static_cast<double>(cpu - LastCpu) / CLOCKS_PER_SEC);
        Last = now;
        LastCpu = cpu;
    }
};

std::string ScreenshotName(const std::string& pattern, uint64_t frame) {
    const std::string placeholder = "{frame}";
    const size_t at = pattern.find(placeholder);
    if (at == std::string::npos) return pattern;
    char number[32];
    std::snprintf(number, sizeof number, "%06llu", static_cast<unsigned long long>(frame));
    return pattern.substr(0, at) + number + pattern.substr(at + placeholder.size());
}

// The back buffer as a PNG file; false with the reason when it cannot be written.
bool SaveBackBuffer(const std::string& path, std::string& why) {
    const gfx::DevicePtr device = GetDevice();
    gfx::SurfacePtr backBuffer;
    if (!device || gfx::Failed(device->GetBackBuffer(0, backBuffer)) || !backBuffer) {
        why = "there is no picture to read";
        return false;
    }
    return gfx::Succeeded(gfx::SaveSurfaceToPng(*backBuffer, path, &why));
}

// The game's icon, drawn by the content generator, from the data folder.
void SetGameWindowIcon() {
    gfx::Image icon;
    if (gfx::LoadImageFile(os::DataFolder() + "data/icons/hicolor/64x64/apps/cinderpike.png", icon))
        os::SetWindowIcon(VideoWindow(), icon.Width, icon.Height, icon.Pixels.data());
}

// Stops the engine and frees the device's owner when main returns, however
// it returns once the engine has started.
struct EngineStopper {
    EngineStopper() = default;
    EngineStopper(const EngineStopper&) = delete;
    EngineStopper& operator=(const EngineStopper&) = delete;
    ~EngineStopper() {
        StopEngine();
        FreeD3D8Instance();
    }
};

// Installs the per-frame hook for its lifetime.
struct FrameHookScope {
    explicit FrameHookScope(std::function<void()> hook) { SetVideoFrameHook(std::move(hook)); }
    FrameHookScope(const FrameHookScope&) = delete;
    FrameHookScope& operator=(const FrameHookScope&) = delete;
    ~FrameHookScope() { SetVideoFrameHook(nullptr); }
};

// The longest input script read: a minute of keys is a few kilobytes.
constexpr uint64_t MaxInputScriptBytes = uint64_t(16) << 20;

// Text from files and options made safe for a terminal: Windows-1252 turned
// into UTF-8, control characters shown as \xNN.
std::string Printable(const std::string& cp1252) {
    std::string text;
    for (const char c : os::Cp1252ToUtf8(cp1252)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// The game's log for its lifetime: the console (Tab shows it) and stderr.
struct GameLogScope {
    GameLogScope() {
        SetMessageSink([](const std::string& text) {
            ConsolePrint(text);
            std::fprintf(stderr, "cinderpike: %s\n", Printable(text).c_str());
            std::fflush(stderr);
        });
    }
    GameLogScope(const GameLogScope&) = delete;
    GameLogScope& operator=(const GameLogScope&) = delete;
    ~GameLogScope() { SetMessageSink(nullptr); }
};

// Where the window is and whether it covers the screen.
struct TWindowPlace {
    os::Rect Rect;
    bool FullScreen = false;
    bool operator==(const TWindowPlace& other) const {
        return FullScreen == other.FullScreen && Rect.Left == other.Rect.Left && Rect.Top == other.Rect.Top &&
               Rect.Right == other.Rect.Right && Rect.Bottom == other.Rect.Bottom;
    }
};

TWindowPlace CurrentWindowPlace() {
    return {os::GetWindowRect(VideoWindow()), VideoFullScreen()};
}

// After the drive: a window the player moved, sized or put full screen is
// kept for the next run (a place the command line chose is not).
void KeepWindowPlace(TSettingsStore& settings, const TWindowPlace& atStart) {
    const TWindowPlace now = CurrentWindowPlace();
    if (now == atStart) return;
    TSettings& s = settings.Change();
    s.FullScreen = now.FullScreen;
    if (!now.FullScreen && now.Rect.Right > now.Rect.Left && now.Rect.Bottom > now.Rect.Top) {
        s.WindowWidth = now.Rect.Right - now.Rect.Left;
        s.WindowHeight = now.Rect.Bottom - now.Rect.Top;
        s.HasPosition = true;
        s.WindowX = now.Rect.Left;
        s.WindowY = now.Rect.Top;
    }
    std::string error;
    if (!settings.Save(error)) LogMessage("cannot keep the settings: " + error);
}

void ReportSessionFailure(const std::string& what) {
    os::MessageBox(VideoWindow(), "The game had to stop:\r\n" + what, "Cinderpike");
}

// A start refused before any window: always on stderr, and in a box as well
// when nobody reads stderr (started from a desktop entry) and a display can
// show one.
void ReportStartFailure(const std::string& what, bool boxAllowed) {
    std::fprintf(stderr, "cinderpike: %s\n", Printable(what).c_str());
    std::fflush(stderr);
    if (boxAllowed && !os::HasTerminal() && os::HasDisplay())
        os::MessageBox(nullptr, "The game cannot start:\r\n" + what, "Cinderpike");
}

} // namespace

int main(int argc, char** argv) {
    FrameTimer timer; // frame times, from the program's start
    // Numbers in files and on the command line always use "." as the decimal
    // separator, whatever the user's locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    SetParams(argc, argv);

    std::vector<std::string> args(argv, argv + argc);
    TGameOptions options;
    std::string error;
    if (!ParseGameOptions(args, options, error)) {
        std::fputs(UsageErrorText("cinderpike", error).c_str(), stderr);
        return 2;
    }
    if (options.Help || options.Version) {
        AnswerStandardOption(options.Help ? "--help" : "--version", "cinderpike", GameUsage());
        return 0;
    }

    // The paths on the command line mean the caller's folder; the game's own
    // files are read from its data folder, which becomes the current folder.
    for (std::string* path :
         {&options.TrackFolder, &options.InputFile, &options.ScreenshotFile, &options.TraceFile,
          &options.DataFolder, &options.AudioOutFile, &options.ReplayFile})
        if (!path->empty()) *path = os::ExpandFileName(*path);
    if (!options.DataFolder.empty()) os::SetDataFolder(options.DataFolder);
    if (!os::SetCurrentFolder(os::DataFolder())) {
        std::fprintf(stderr, "cinderpike: cannot open the data folder %s\n", os::DataFolder().c_str());
        return 1;
    }

    if (!options.InputFile.empty()) {
        std::string text, reason;
        std::vector<os::InputEvent> events;
        if (!os::ReadWholeFile(options.InputFile, MaxInputScriptBytes, text, reason)) {
            std::fprintf(stderr, "cinderpike: cannot read the input script %s: %s\n",
                         Printable(options.InputFile).c_str(), reason.c_str());
            return 2;
        }
        if (!os::ParseInputScript(text, events, error)) {
            std::fprintf(stderr, "cinderpike: %s: %s\n", Printable(options.InputFile).c_str(),
                         Printable(error).c_str());
            return 2;
        }
        os::SetInputScript(std::move(events));
    }

    if (options.Headless) os::UseOffscreenVideo();

    // What cannot work is said before a window opens: a track without its
    // terrain, and a desktop without a display.
    // A replay is shown on the track it was driven on, found before a window opens.
    std::shared_ptr<TReplay> replay;
    std::string track = options.TrackFolder.empty() ? DefaultTrackFolder : options.TrackFolder;
    if (!options.ReplayFile.empty()) {
        if (!options.TrackFolder.empty()) {
            std::fputs(
                UsageErrorText("cinderpike", "--replay plays on the replay's own track; leave out --track")
                    .c_str(),
                stderr);
            return 2;
        }
        replay = std::make_shared<TReplay>();
        std::string reason;
        if (!LoadReplay(options.ReplayFile, *replay, reason) ||
            !FindReplayTrack(*replay, options.ReplayFile, track, reason)) {
            std::fprintf(stderr, "cinderpike: %s\n", Printable(reason).c_str());
            return 2;
        }
        if (replay->Frames.empty()) {
            std::fprintf(stderr, "cinderpike: the replay %s holds no frames\n",
                         Printable(options.ReplayFile).c_str());
            return 2;
        }
    }
    const std::string missingDisplay = options.Headless ? std::string() : os::MissingDisplayReason();
    const std::string problem =
        TerrainFileProblem(os::ResolvePath(os::JoinPath(os::ExpandFileName(track), "terrain.txt")));
    if (!problem.empty()) {
        ReportStartFailure(problem, !options.Headless && missingDisplay.empty());
        return 2;
    }
    if (!missingDisplay.empty()) {
        std::fprintf(stderr, "cinderpike: %s; --headless renders offscreen without one\n",
                     Printable(missingDisplay).c_str());
        return 1;
    }

    if (options.RecordingDevice) gfx::SetBackend(gfx::Backend::Recording);
    if (options.FixedStep > 0) os::SetClock(os::MakeFixedStepClock(options.FixedStep));

    TDriveTrace trace;
    if (!options.TraceFile.empty() && !trace.Open(options.TraceFile)) {
        std::fprintf(stderr, "cinderpike: cannot write the trace %s\n", options.TraceFile.c_str());
        return 2;
    }

    // The player's settings; scripted and headless runs read them but never
    // change them.
    TSettingsStore settings;
    std::vector<std::string> settingsWarnings;
    settings.Open(SettingsFile(), !options.Headless && options.InputFile.empty() && !replay,
                  settingsWarnings);

    if (!StartEngine()) {
        os::MessageBox(nullptr, EngineErrorText(), "Fatal Error");
        return 1;
    }
    const EngineStopper engine;
    const GameLogScope log;
    SetGameWindowIcon();
    for (const std::string& warning : settingsWarnings) LogMessage(warning);
    // The window as the settings keep it, unless the command line says otherwise for this run.
    const TSettings& kept = settings.Current();
    if (options.WindowWidth > 0) {
        SetVideoWindowSize(options.WindowWidth, options.WindowHeight);
    } else {
        if (kept.WindowWidth != TSettings().WindowWidth || kept.WindowHeight != TSettings().WindowHeight)
            SetVideoWindowSize(kept.WindowWidth, kept.WindowHeight);
        if (kept.HasPosition) SetVideoWindowPosition(kept.WindowX, kept.WindowY);
    }
    if (options.FullScreen || kept.FullScreen) SetVideoFullScreen(true);
    const TWindowPlace startPlace = CurrentWindowPlace();
    // Measuring the game's own cost: count the calls, keep no log.
    if (auto* recording = dynamic_cast<gfx::RecordingDevice*>(GetDevice().get()))
        recording->SetMode(gfx::RecordingDevice::Mode::CountOnly);

    // Sound: a player's output device, or the mix of a headless run into a file.
    std::unique_ptr<audio::Mixer> mixer;
    std::unique_ptr<TAudioRecording> recording;
    if (!options.AudioOutFile.empty()) {
        std::string why;
        mixer = audio::Mixer::OpenLoopback(TAudioRecording::SampleRate, why);
        if (!mixer) {
            std::fprintf(stderr, "cinderpike: cannot mix the sound for %s: %s\n",
                         Printable(options.AudioOutFile).c_str(), why.c_str());
            return 2;
        }
        recording = std::make_unique<TAudioRecording>(*mixer, os::PeekTickCount());
    } else if (!options.NoSound && !options.Headless) {
        std::string why;
        mixer = audio::Mixer::OpenDevice(why);
        if (!mixer) LogMessage("No sound: " + why + "; the game runs silently.");
    }

    const bool everyFrame = options.ScreenshotFile.find("{frame}") != std::string::npos;
    SetVideoFrameLimit(options.Frames);
    int exitCode = 0;
    bool screenshotsFailed = false;
    std::vector<double> laps; // finished laps' times, for --stats
    {
        // The hook refers to this function's locals: it is set only around
        // the sessions, the one place that presents frames.
        const FrameHookScope hook([&] {
            if (recording) recording->Advance(os::PeekTickCount());
            if (options.Stats) timer.OnFrame();
            std::string why;
            if (everyFrame &&
                !SaveBackBuffer(ScreenshotName(options.ScreenshotFile, VideoFrameCount()), why) &&
                !screenshotsFailed) {
                screenshotsFailed = true;
                std::fprintf(stderr, "cinderpike: cannot write the screenshot %s: %s\n",
                             Printable(ScreenshotName(options.ScreenshotFile, VideoFrameCount())).c_str(),
                             Printable(why).c_str());
            }
        });
        try {
            // Headless with no input script, nothing could press the splash's key.
            TGameRun run;
            run.TrackFolder = track;
            run.Trace = trace.IsOpen() ? &trace : nullptr;
            run.Splash = !replay && (!options.Headless || !options.InputFile.empty());
            run.Replay = replay;
            run.LapReport = [&laps](int, double seconds) { laps.push_back(seconds); };
            run.Mixer = mixer.get();
            run.Settings = &settings;
            RunGame(run);
            KeepWindowPlace(settings, startPlace);
        } catch (const ED3D8Error& e) {
            ReportSessionFailure(e.Message);
            exitCode = 2;
        } catch (const EWindowError& e) {
            ReportSessionFailure(e.Message);
            exitCode = 2;
        } catch (const std::bad_alloc&) {
            // The readers bound what they allocate, so this is a machine short of memory.
            ReportSessionFailure("There is not enough memory to load the track and the car.");
            exitCode = 2;
        } catch (const std::exception& e) {
            ReportSessionFailure(e.what());
            exitCode = 2;
        } catch (...) {
            ReportSessionFailure("an unknown failure");
            exitCode = 2;
        }
    }

    std::string screenshotProblem;
    if (!options.ScreenshotFile.empty() && !everyFrame &&
        !SaveBackBuffer(options.ScreenshotFile, screenshotProblem)) {
        std::fprintf(stderr, "cinderpike: cannot write the screenshot %s: %s\n",
                     Printable(options.ScreenshotFile).c_str(), Printable(screenshotProblem).c_str());
        screenshotsFailed = true;
    }
    // Asked for a picture and got none: a script relying on it must see the failure.
    if (screenshotsFailed && exitCode == 0) exitCode = 2;
    if (recording) {
        std::string why;
        if (!recording->Save(options.AudioOutFile, why)) {
            std::fprintf(stderr, "cinderpike: cannot write the sound %s: %s\n",
                         Printable(options.AudioOutFile).c_str(), Printable(why).c_str());
            if (exitCode == 0) exitCode = 2;
        }
    }
    if (options.Stats) {
        std::fputs(FormatFrameStats(ComputeFrameStats(timer.Milliseconds)).c_str(), stdout);
        // Like the frame times, the first entry is the start-up and is left out.
        const TFrameStats cpu = ComputeFrameStats(timer.CpuMilliseconds);
        std::printf("cpu time per frame ms (all threads): median %.3f, p95 %.3f; driving session started in "
                    "%.1f ms\n",
                    cpu.Median, cpu.P95, LastSessionStartMilliseconds());
        for (size_t i = 0; i < laps.size(); ++i) std::printf("lap %zu: %.3f s\n", i + 1, laps[i]);
    }
    return exitCode;
}
