// What a player hears, taken from the game's own mix: scripted drives at a
// fixed 16 ms step with --audio-out (OpenAL Soft's loopback device, in step
// with the game clock) and --trace, read back and measured against the
// trace. Sample i of the file is the sound at i / 44100 s of the game clock,
// and the frame the trace stamps with clock T is heard in the 16 ms before T.
#include "platform/audio/wav.h"
#include "tests/support/run_program.h"
#include "tests/support/sound_analysis.h"
#include "tests/support/test_support.h"
#include "tools/contentgen/sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::BandPower;
using testing_support::Decibels;
using testing_support::PeakFrequency;
using testing_support::Rms;

const std::string BinDir = CINDERPIKE_BIN_DIR;
constexpr double Rate = 44100;

// The bands the generated sounds keep to (tools/contentgen/sounds.h).
constexpr double EngineLo = 40, EngineHi = 1000;
constexpr double SlideLo = 1500, SlideHi = 5000;
// The wind's band above the idling engine's strong harmonics.
constexpr double WindLo = 600, WindHi = 900;

struct TFrame {
    int Frame = 0;
    double ClockMs = 0;
    double X = 0, Y = 0, Vx = 0, Vy = 0, Angle = 0;
    int Lap = 0, Gate = 0;
    double Speed() const { return std::hypot(Vx, Vy); }
    double Forward() const { return Vx * std::cos(Angle) + Vy * std::sin(Angle); }
    double Sideways() const { return -Vx * std::sin(Angle) + Vy * std::cos(Angle); }
};

std::vector<TFrame> ReadTrace(const std::string& path) {
    std::vector<TFrame> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[11];
        for (std::string& field : f) std::getline(fields, field, ',');
        rows.push_back({std::stoi(f[0]), std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4]),
                        std::stod(f[5]), std::stod(f[6]), std::stoi(f[9]), std::stoi(f[10])});
    }
    return rows;
}

struct TScriptFile {
    std::string Path;
};

// A scripted drive (the splash is left at once), its trace and what it sounded like.
struct TDrive {
    testing_support::TempDir Temp;
    testing_support::ProgramResult Result;
    std::vector<TFrame> Trace;
    std::string TraceText;
    audio::Sound Sound;
    std::vector<double> Mono; // both channels together, -1..1

    // keys: "ms down|up KEY" lines after leaving the splash; the options
    // (--audio-out is followed by the file) and variables for the run.
    TDrive(const std::string& keys, int frames,
           std::vector<std::string> options = {"--headless", "--audio-out"},
           const std::map<std::string, std::string>& environment = {}) {
        const std::string script = Temp.Write("keys.txt", "16 down RETURN\n32 up RETURN\n" + keys);
        RunWith(script, frames, std::move(options), environment);
    }
    // A whole input script from a file.
    TDrive(const TScriptFile& script, int frames) {
        RunWith(script.Path, frames, {"--headless", "--audio-out"}, {});
    }

    size_t At(double ms) const { return static_cast<size_t>(std::max(0.0, ms) * Rate / 1000); }
    size_t Length(double ms) const { return At(ms); }
    // The power in a band over the stretch [fromMs, toMs) of the game clock, in dB.
    double Band(double fromMs, double toMs, double lo, double hi) const {
        return Decibels(BandPower(Mono, At(fromMs), Length(toMs - fromMs), Rate, lo, hi));
    }

private:
    void RunWith(const std::string& script, int frames, std::vector<std::string> options,
                 const std::map<std::string, std::string>& environment) {
        const std::string trace = Temp / "trace.csv", wav = Temp / "sound.wav";
        std::vector<std::string> args = {
            "--device", "recording", "--fixed-step", "16",       "--input",
            script,     "--trace",   trace,          "--frames", std::to_string(frames)};
        bool audioOut = false;
        for (const std::string& option : options) {
            args.push_back(option);
            if (option == "--audio-out") args.push_back(wav), audioOut = true;
        }
        std::map<std::string, std::string> env = environment;
        env["XDG_DATA_HOME"] = Temp / "data";
        Result = testing_support::RunProgram("cinderpike", args, BinDir, env);
        if (Result.ExitCode != 0) return;
        Trace = ReadTrace(trace);
        TraceText = testing_support::ReadFile(trace);
        std::string why;
        if (audioOut && audio::LoadWavFile(wav, Sound, &why)) {
            const std::vector<double> left = testing_support::ChannelOf(Sound.Samples, 2, 0);
            const std::vector<double> right = testing_support::ChannelOf(Sound.Samples, 2, 1);
            Mono.resize(left.size());
            for (size_t i = 0; i < left.size(); ++i) Mono[i] = (left[i] + right[i]) / 2;
        } else if (audioOut) {
            ADD_FAILURE() << "the sound cannot be read: " << why;
        }
    }
};

#define ASSERT_DROVE(drive)                                                                                  \
    ASSERT_EQ((drive).Result.ExitCode, 0) << (drive).Result.Err;                                             \
    ASSERT_FALSE((drive).Trace.empty())

// Transients: the 5 ms stretches whose high-frequency energy (first
// differences) jumps well above the 100 ms before them; a run of them is one
// transient, reported at its first stretch's start, in ms.
std::vector<double> Transients(const std::vector<double>& x) {
    const size_t window = static_cast<size_t>(Rate / 200);
    std::vector<double> energy;
    for (size_t start = 1; start + window <= x.size(); start += window) {
        double sum = 0;
        for (size_t k = start; k < start + window; ++k) sum += (x[k] - x[k - 1]) * (x[k] - x[k - 1]);
        energy.push_back(sum / static_cast<double>(window));
    }
    std::vector<double> found;
    size_t lastLoud = 0;
    bool inRun = false;
    for (size_t i = 20; i < energy.size(); ++i) {
        std::vector<double> before(energy.begin() + static_cast<long>(i - 20),
                                   energy.begin() + static_cast<long>(i));
        std::nth_element(before.begin(), before.begin() + 10, before.end());
        const bool loud = energy[i] > 8 * before[10] && energy[i] > 1.5e-4;
        if (loud && (!inRun || i > lastLoud + 6))
            found.push_back(static_cast<double>(i * window) * 1000 / Rate);
        if (loud) lastLoud = i;
        inRun = loud || (inRun && i <= lastLoud + 6);
    }
    return found;
}

// Standing at the start, the engine idles at its idle note and level and
// nothing else sounds but the wind of the snow, which S takes away.
TEST(SoundE2E, StandingTheEngineIdlesAloneAndTheSnowAddsWind) {
    const TDrive drive("1000 down S\n1016 up S\n", 190);
    ASSERT_DROVE(drive);
    for (const TFrame& f : drive.Trace) ASSERT_LT(f.Speed(), 0.01) << "the car moved at frame " << f.Frame;
    ASSERT_GE(drive.Mono.size(), drive.At(3000));

    const double idle = PeakFrequency(drive.Mono, drive.At(1500), drive.Length(1000), Rate, 40, 250);
    EXPECT_NEAR(idle, contentgen::EngineLoopHertz, 2) << "the engine's idle note";
    // The level holds: the engine alone, without throttle, at idle.
    double quietest = 1e9, loudest = -1e9;
    for (double from = 1500; from < 2900; from += 350) {
        const double level = Decibels(std::pow(Rms(drive.Mono, drive.At(from), drive.Length(350)), 2));
        quietest = std::min(quietest, level), loudest = std::max(loudest, level);
    }
    EXPECT_GT(quietest, -40) << "the idling engine is heard";
    EXPECT_LT(loudest - quietest, 1.5) << "the idle level wanders";
    const double engine = drive.Band(1500, 2900, EngineLo, EngineHi);
    EXPECT_LT(drive.Band(1500, 2900, SlideLo, SlideHi), engine - 25) << "tyres heard standing still";
    EXPECT_GT(drive.Band(300, 950, WindLo, WindHi), drive.Band(1800, 2450, WindLo, WindHi) + 6)
        << "the wind of the snow";
}

// A lap of test2 (tools/lapscript's drive): the WAV covers the run; the
// engine's note follows the car's speed along the trace; where the trace
// slides, the tyres are heard above straight driving; the gates beep and
// the lap sounds where the trace passes them.
TEST(SoundE2E, TheLapSoundsWhereTheTraceDrivesIt) {
    const TDrive drive(TScriptFile{testing_support::Fixture("good/input/test2_lap_16ms.txt")}, 2121);
    ASSERT_DROVE(drive);
    EXPECT_EQ(drive.Sound.Frames(), drive.At(drive.Trace.back().ClockMs)) << "in step with the game clock";

    // The note over 100 ms against the speed in its middle frame, straight and at steady speed.
    std::vector<std::pair<double, double>> notes; // speed, Hz
    for (size_t i = 6; i + 3 < drive.Trace.size(); i += 25) {
        const TFrame& f = drive.Trace[i];
        if (std::fabs(drive.Trace[i + 3].Speed() - drive.Trace[i - 3].Speed()) > 0.6) continue;
        notes.push_back({f.Forward(), PeakFrequency(drive.Mono, drive.At(f.ClockMs - 58), drive.Length(100),
                                                    Rate, 40, 300)});
    }
    ASSERT_GT(notes.size(), 30u);
    // A straight line through them: the note rises with speed, and every
    // point lies near the line.
    double sv = 0, sf = 0, svv = 0, svf = 0;
    const double n = static_cast<double>(notes.size());
    for (const auto& [v, f] : notes) sv += v, sf += f, svv += v * v, svf += v * f;
    const double slope = (n * svf - sv * sf) / (n * svv - sv * sv), start = (sf - slope * sv) / n;
    EXPECT_GT(slope, 1.5) << "Hz for each unit a second";
    EXPECT_NEAR(start, contentgen::EngineLoopHertz, 6);
    for (const auto& [v, f] : notes) EXPECT_NEAR(f, start + slope * v, 0.06 * f) << "at speed " << v;

    // Each frame's last 48 ms in the tyres' band (in dB, so a stray loud
    // moment does not carry the mean), away from the gate beeps and lap tones.
    double slides = 0, straights = 0;
    int slideCount = 0, straightCount = 0;
    double lastSignalMs = -1e9;
    for (size_t i = 1; i < drive.Trace.size(); ++i) {
        const TFrame& f = drive.Trace[i];
        if (f.Lap != drive.Trace[i - 1].Lap || f.Gate != drive.Trace[i - 1].Gate) lastSignalMs = f.ClockMs;
        if (f.ClockMs - lastSignalMs < 1500) continue;
        const double level = drive.Band(f.ClockMs - 48, f.ClockMs, SlideLo, SlideHi);
        if (std::fabs(f.Sideways()) > 1.6)
            slides += level, ++slideCount;
        else if (std::fabs(f.Sideways()) < 0.3 && f.Forward() > 10)
            straights += level, ++straightCount;
    }
    ASSERT_GT(slideCount, 50);
    ASSERT_GT(straightCount, 50);
    EXPECT_GT(slides / slideCount, straights / straightCount + 8)
        << "the tyres in a slide against straight driving";
    // Each gate passed beeps (1 kHz) and the finished lap sounds its first
    // note (660 Hz), starting within the frame that crossed the line.
    int gates = 0, laps = 0;
    for (size_t i = 1; i < drive.Trace.size(); ++i) {
        const TFrame &before = drive.Trace[i - 1], &f = drive.Trace[i];
        if (f.Gate == before.Gate && f.Lap == before.Lap) continue;
        const bool lap = f.Lap > before.Lap && before.Lap > 0;
        const double hz = lap ? 660 : 1000;
        EXPECT_GT(drive.Band(f.ClockMs - 16, f.ClockMs + 84, hz - 20, hz + 20),
                  drive.Band(f.ClockMs - 216, f.ClockMs - 116, hz - 20, hz + 20) + 10)
            << (lap ? "the lap tone" : "the gate beep") << " at " << f.ClockMs << " ms";
        ++(lap ? laps : gates);
    }
    EXPECT_EQ(laps, 1);
    EXPECT_GE(gates, 9);
    // The lap's road is clear of the walls: no knock anywhere.
    EXPECT_TRUE(Transients(drive.Mono).empty());
}

// Accelerating from the start and then coasting: the engine is louder while
// the throttle is held than when the car coasts at the same speed (the same
// note) without it.
TEST(SoundE2E, TheEngineIsLouderUnderThrottle) {
    const TDrive drive("100 down UP\n2000 up UP\n", 190);
    ASSERT_DROVE(drive);
    const double coastingMs = 2450;
    double coasting = 0, pulling = 0;
    for (const TFrame& f : drive.Trace)
        if (f.ClockMs >= coastingMs) {
            coasting = f.Speed();
            break;
        }
    for (const TFrame& f : drive.Trace)
        if (f.Speed() >= coasting) {
            pulling = f.ClockMs;
            break;
        }
    ASSERT_GT(coasting, 15);
    ASSERT_GT(pulling, 500);
    ASSERT_LT(pulling, 1900) << "the car never reached its coasting speed under throttle";
    EXPECT_GT(drive.Band(pulling - 100, pulling + 100, EngineLo, EngineHi),
              drive.Band(coastingMs - 100, coastingMs + 100, EngineLo, EngineHi) + 4);
}

// Into the walls: every contact the trace shows (a change of velocity in one
// frame that steering cannot make) knocks once, within 50 ms, and there is
// no knock without a contact.
TEST(SoundE2E, EachWallContactKnocksOnceNearItsFrame) {
    // Snow off, so only the car is heard; full throttle, a long left turn
    // into the right-hand wall and on along it.
    const TDrive drive("40 down S\n56 up S\n100 down UP\n1200 down LEFT\n1800 up LEFT\n3000 up UP\n", 260);
    ASSERT_DROVE(drive);
    std::vector<double> contacts, grazes;
    for (size_t i = 1; i < drive.Trace.size(); ++i) {
        const TFrame &a = drive.Trace[i - 1], &b = drive.Trace[i];
        const double change = std::hypot(b.Vx - a.Vx, b.Vy - a.Vy);
        if (change > 4) contacts.push_back(b.ClockMs);
        if (change > 1.2) grazes.push_back(b.ClockMs);
    }
    ASSERT_GE(contacts.size(), 3u) << "the drive no longer meets the walls";
    const std::vector<double> knocks = Transients(drive.Mono);
    for (const double contact : contacts) {
        const auto near = std::count_if(knocks.begin(), knocks.end(),
                                        [&](double knock) { return std::fabs(knock - contact) <= 50; });
        EXPECT_EQ(near, 1) << "the contact at " << contact << " ms";
    }
    for (const double knock : knocks)
        EXPECT_TRUE(
            std::any_of(grazes.begin(), grazes.end(), [&](double c) { return std::fabs(knock - c) <= 50; }))
            << "a knock without a contact at " << knock << " ms";
}

// M gives digital silence at once and brings the sound back; keypad / and
// * step the volume down and up.
TEST(SoundE2E, MuteIsDigitalSilenceAndTheVolumeSteps) {
    const TDrive drive("40 down S\n56 up S\n"
                       "1000 down M\n1016 up M\n2000 down M\n2016 up M\n"
                       "3000 down DIVIDE\n3016 up DIVIDE\n3032 down DIVIDE\n3048 up DIVIDE\n"
                       "4000 down MULTIPLY\n4016 up MULTIPLY\n",
                       310);
    ASSERT_DROVE(drive);
    ASSERT_GE(drive.Sound.Samples.size(), drive.At(4900) * 2);
    const auto level = [&](double from) { return Rms(drive.Mono, drive.At(from), drive.Length(600)); };
    EXPECT_GT(level(300), 0.005);
    const auto loud = std::find_if(drive.Sound.Samples.begin() + static_cast<long>(drive.At(1040) * 2),
                                   drive.Sound.Samples.begin() + static_cast<long>(drive.At(1990) * 2),
                                   [](int16_t s) { return s != 0; });
    EXPECT_TRUE(loud == drive.Sound.Samples.begin() + static_cast<long>(drive.At(1990) * 2))
        << "a sample that is not 0 while muted";
    EXPECT_NEAR(level(2300), level(300), level(300) * 0.1) << "unmuted, as loud as before";
    EXPECT_LT(Decibels(std::pow(level(3300), 2)), Decibels(std::pow(level(2300), 2)) - 3) << "two steps down";
    EXPECT_GT(level(4200), level(3300) * 1.1) << "one step up";
    EXPECT_LT(level(4200), level(2300));
}

// The sound changes nothing the car does: with --no-sound, and in a window
// with a sound device or without one, the drive is the same as the one
// mixed into a file. Without a device the game says so once and goes on.
TEST(SoundE2E, WithoutSoundOrADeviceTheDriveIsTheSame) {
    const std::string keys = "100 down UP\n1200 down LEFT\n1800 up LEFT\n";
    const TDrive mixed(keys, 150, {"--headless", "--audio-out"});
    const TDrive noSound(keys, 150, {"--headless", "--no-sound"});
    const TDrive device(keys, 150, {}, {{"ALSOFT_DRIVERS", "null"}});
    const TDrive noDevice(keys, 150, {}, {{"ALSOFT_DRIVERS", "no-such-driver"}});
    for (const TDrive* run : {&mixed, &noSound, &device, &noDevice}) {
        ASSERT_DROVE(*run);
        EXPECT_EQ(run->TraceText, mixed.TraceText);
    }
    for (const TDrive* run : {&mixed, &noSound, &device})
        EXPECT_EQ(run->Result.Err.find("sound"), std::string::npos) << run->Result.Err;
    const std::string& said = noDevice.Result.Err;
    const std::string line = "cinderpike: No sound";
    const size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("No sound", first + line.size()), std::string::npos)
        << "said more than once: " << said;
}

} // namespace
