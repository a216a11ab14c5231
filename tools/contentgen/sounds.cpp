#include "tools/contentgen/sounds.h"

#include "tools/contentgen/noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace contentgen {

namespace {

constexpr double Rate = SoundSampleRate;
constexpr double TwoPi = 2 * std::numbers::pi;

using TSignal = std::vector<double>;

// Quantises to 16 bits with the loudest sample at peak (0..1 of full scale).
audio::Sound ToSound(const TSignal& signal, double peak) {
    double loudest = 0;
    for (const double v : signal) loudest = std::max(loudest, std::fabs(v));
    const double scale = loudest > 0 ? peak * 32767.0 / loudest : 0;
    audio::Sound sound;
    sound.SampleRate = SoundSampleRate;
    sound.Channels = 1;
    sound.Samples.reserve(signal.size());
    for (const double v : signal)
        sound.Samples.push_back(static_cast<int16_t>(std::clamp(std::lround(v * scale), -32767L, 32767L)));
    return sound;
}

// A two-pole filter: the cookbook's band-pass (constant peak gain), low-pass
// or high-pass.
struct TBiquad {
    double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;

    enum class Kind { BandPass, LowPass, HighPass };
    static TBiquad Make(Kind kind, double hertz, double q) {
        const double w = TwoPi * hertz / Rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        const double a0 = 1 + alpha;
        TBiquad f;
        switch (kind) {
        case Kind::BandPass:
            f.B0 = alpha / a0, f.B1 = 0, f.B2 = -alpha / a0;
            break;
        case Kind::LowPass:
            f.B0 = (1 - c) / 2 / a0, f.B1 = (1 - c) / a0, f.B2 = (1 - c) / 2 / a0;
            break;
        case Kind::HighPass:
            f.B0 = (1 + c) / 2 / a0, f.B1 = -(1 + c) / a0, f.B2 = (1 + c) / 2 / a0;
            break;
        }
        f.A1 = -2 * c / a0;
        f.A2 = (1 - alpha) / a0;
        return f;
    }
};

// Runs the filter round the signal as a ring: three times round, the last
// time kept, so its memory at the start is what the end leaves.
TSignal FilterRound(const TSignal& in, const TBiquad& f) {
    TSignal out(in.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < in.size(); ++i) {
            const double y = f.B0 * in[i] + f.B1 * x1 + f.B2 * x2 - f.A1 * y1 - f.A2 * y2;
            x2 = x1, x1 = in[i], y2 = y1, y1 = y;
            out[i] = y;
        }
    return out;
}

// The same for a one-shot: once through, from rest.
TSignal FilterOnce(const TSignal& in, const TBiquad& f) {
    TSignal out(in.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const double y = f.B0 * in[i] + f.B1 * x1 + f.B2 * x2 - f.A1 * y1 - f.A2 * y2;
        x2 = x1, x1 = in[i], y2 = y1, y1 = y;
        out[i] = y;
    }
    return out;
}

TSignal WhiteNoise(size_t count, uint64_t seed) {
    TRandom random(seed);
    TSignal out(count);
    for (double& v : out) v = random.Range(-1, 1);
    return out;
}

// Rises over attack seconds from 0, then falls as exp(-t / decay).
double Strike(double t, double attack, double decay) {
    if (t < 0) return 0;
    const double rise = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    return rise * rise * (3 - 2 * rise) * std::exp(-std::max(0.0, t - attack) / decay);
}

// 1 inside, easing to 0 over fade seconds at both ends of a length in seconds.
double Ends(double t, double length, double fade) {
    const double in = std::clamp(t / fade, 0.0, 1.0), out = std::clamp((length - t) / fade, 0.0, 1.0);
    return std::sin(in * std::numbers::pi / 2) * std::sin(out * std::numbers::pi / 2);
}

} // namespace

audio::Sound MakeEngineLoop() {
    // One second: EngineLoopHertz cycles of a fundamental that leads its
    // harmonics, each cycle a little louder or softer than the last (a
    // raised-cosine blend between per-cycle levels, round the loop), with a
    // burst of band-limited noise at every firing.
    constexpr int cycles = EngineLoopHertz;
    const size_t n = static_cast<size_t>(Rate);
    const double harmonics[] = {1.0, 0.5, 0.36, 0.24, 0.16, 0.1, 0.06, 0.04};
    TRandom random(27001);
    double phases[std::size(harmonics)];
    for (double& p : phases) p = random.Range(0, TwoPi);
    double level[cycles];
    for (double& l : level) l = 1 + 0.16 * random.Range(-1, 1);
    const TSignal firing =
        FilterRound(WhiteNoise(n, 27002), TBiquad::Make(TBiquad::Kind::BandPass, 700, 0.9));

    TSignal out(n);
    const double samplesPerCycle = Rate / cycles;
    // The loop starts half a cycle after a firing, so its join lies where the
    // sound is smooth.
    const size_t offset = static_cast<size_t>(samplesPerCycle / 2);
    for (size_t j = 0; j < n; ++j) {
        const size_t i = (j + offset) % n;
        const double t = static_cast<double>(i) / Rate;
        double tone = 0;
        for (size_t h = 0; h < std::size(harmonics); ++h)
            tone += harmonics[h] * std::sin(TwoPi * cycles * static_cast<double>(h + 1) * t + phases[h]);
        const double cyclePos = static_cast<double>(i) / samplesPerCycle;
        const int k = static_cast<int>(cyclePos) % cycles;
        const double within = cyclePos - std::floor(cyclePos);
        const double blend = (1 - std::cos(std::numbers::pi * within)) / 2;
        const double gain = level[k] + (level[(k + 1) % cycles] - level[k]) * blend;
        const double burst = std::exp(-within * samplesPerCycle / Rate / 0.004);
        out[j] = gain * tone + 1.5 * burst * firing[i];
    }
    return ToSound(out, 0.7);
}

audio::Sound MakeSlideLoop() {
    // One second: two squealing tones that waver (a whole number of wavers in
    // the loop) over rubber scrubbing on the road (band-passed noise), the
    // whole rising and falling a little three times.
    const size_t n = static_cast<size_t>(Rate);
    const TBiquad band = TBiquad::Make(TBiquad::Kind::BandPass, 3000, 1.2);
    const TSignal scrub = FilterRound(FilterRound(WhiteNoise(n, 27101), band), band);
    const TSignal bite =
        FilterRound(FilterRound(WhiteNoise(n, 27102), TBiquad::Make(TBiquad::Kind::HighPass, 2000, 0.7)),
                    TBiquad::Make(TBiquad::Kind::LowPass, 4500, 0.7));
    TSignal out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double squeal1 = std::sin(TwoPi * 2100 * t + 80.0 / 6 * std::sin(TwoPi * 6 * t));
        const double squeal2 = std::sin(TwoPi * 2870 * t + 60.0 / 4 * std::sin(TwoPi * 4 * t + 1.3));
        const double swell = 0.75 + 0.25 * std::sin(TwoPi * 3 * t + 0.4);
        out[i] = swell * (0.5 * squeal1 + 0.3 * squeal2) + 2.5 * scrub[i] + 0.15 * bite[i];
    }
    return ToSound(out, 0.6);
}

audio::Sound MakeWindLoop() {
    // Three seconds of rushing air: noise through a band-pass whose centre
    // and loudness follow the same slow gusts (whole numbers of them in the
    // loop), filtered round the loop.
    const size_t n = static_cast<size_t>(3 * Rate);
    const TSignal noise = WhiteNoise(n, 27201);
    const auto gust = [](double t) {
        return 0.6 + 0.25 * std::sin(TwoPi * t / 3 + 0.7) + 0.15 * std::sin(TwoPi * 2 * t / 3 + 2.1);
    };
    TSignal out(n);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / Rate, g = gust(t);
            const TBiquad f = TBiquad::Make(TBiquad::Kind::BandPass, 350 + 400 * g, 0.9);
            const double y = f.B0 * noise[i] + f.B1 * x1 + f.B2 * x2 - f.A1 * y1 - f.A2 * y2;
            x2 = x1, x1 = noise[i], y2 = y1, y1 = y;
            out[i] = g * y;
        }
    // Twice through a low-pass, so no hiss reaches the slide's band.
    const TBiquad low = TBiquad::Make(TBiquad::Kind::LowPass, 900, 0.7);
    return ToSound(FilterRound(FilterRound(out, low), low), 0.5);
}

audio::Sound MakeWallHit() {
    // 0.4 s: a thump falling from 110 to 50 Hz, a knock of band-passed noise
    // and a short crack of high noise, all starting together within 1.5 ms.
    const double length = 0.4;
    const size_t n = static_cast<size_t>(length * Rate);
    const TSignal knock = FilterOnce(WhiteNoise(n, 27301), TBiquad::Make(TBiquad::Kind::BandPass, 900, 1.4));
    const TSignal crack = FilterOnce(WhiteNoise(n, 27302), TBiquad::Make(TBiquad::Kind::HighPass, 2500, 0.7));
    TSignal out(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        phase += TwoPi * (50 + 60 * std::exp(-t / 0.05)) / Rate;
        out[i] = (std::sin(phase) * Strike(t, 0.0015, 0.08) + 2.2 * knock[i] * Strike(t, 0.001, 0.025) +
                  0.8 * crack[i] * Strike(t, 0.0005, 0.006)) *
                 Ends(t, length, 0.0005) * std::min(1.0, (length - t) / 0.05);
    }
    return ToSound(out, 0.9);
}

audio::Sound MakeGateBeep() {
    const double length = 0.12;
    const size_t n = static_cast<size_t>(length * Rate);
    TSignal out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        out[i] = std::sin(TwoPi * 1000 * t) * Ends(t, length, 0.01);
    }
    return ToSound(out, 0.5);
}

audio::Sound MakeLapTone() {
    // Two notes a fifth apart, the second held longer, each with its octave.
    const double length = 0.55, split = 0.18;
    const size_t n = static_cast<size_t>(length * Rate);
    TSignal out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double first =
            (std::sin(TwoPi * 660 * t) + 0.25 * std::sin(TwoPi * 1320 * t)) * Ends(t, split, 0.01);
        const double u = t - split;
        const double second = u < 0 ? 0
                                    : (std::sin(TwoPi * 990 * u) + 0.25 * std::sin(TwoPi * 1980 * u)) *
                                          Ends(u, length - split, 0.01) * std::exp(-u / 0.3);
        out[i] = first + second;
    }
    return ToSound(out, 0.5);
}

const std::vector<TNamedSound>& GameSounds() {
    static const std::vector<TNamedSound> sounds = {
        {"engine.wav", MakeEngineLoop, true}, {"slide.wav", MakeSlideLoop, true},
        {"wind.wav", MakeWindLoop, true},     {"wallhit.wav", MakeWallHit, false},
        {"gate.wav", MakeGateBeep, false},    {"lap.wav", MakeLapTone, false},
    };
    return sounds;
}

} // namespace contentgen
