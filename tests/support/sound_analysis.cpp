/*
 * Measures stretches of samples through a power spectrum. PowerSpectrum applies a Hann window,
 * zero-pads to a power of two and runs an in-place radix-2 FFT, keeping bins 0 to n/2. BandPower
 * sums the bins whose frequency lies in the band and divides by the stretch's length;
 * PeakFrequency pads to at least 65536 points for fine bins and refines the strongest bin with a
 * parabola. ChannelOf, Rms and Decibels turn samples and powers into the units the tests compare.
 */
#include "tests/support/sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace testing_support {

namespace {

using TSpectrum = std::vector<std::complex<double>>;

// a.size() must be a power of two. The first loop reorders by bit-reversed index (for n = 8, index
// 1 swaps with 4 and 3 with 6); each later pass merges blocks of the given length with twiddle
// factors stepped by -2π/length.
void Fft(TSpectrum& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w(1);
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The windowed stretch's power spectrum, zero-padded to at least padTo
// points (a power of two).
std::vector<double> PowerSpectrum(const std::vector<double>& x, size_t begin, size_t count, size_t padTo) {
    // Clamps the stretch to the samples; a begin past the end leaves only zeros.
    count = begin < x.size() ? std::min(count, x.size() - begin) : 0;
    size_t n = 1;
    while (n < std::max(count, padTo)) n <<= 1;
    TSpectrum a(n);
    for (size_t i = 0; i < count; ++i) {
        // Hann weights rise from 0 to 1 and back, e.g. 0, 0.5, 1, 0.5, 0 for count 5; the max
        // keeps a count of 1 from dividing by zero.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(std::max<size_t>(count - 1, 1)));
        a[i] = x[begin + i] * w;
    }
    Fft(a);
    // Real input gives a mirrored spectrum, so only bins 0 to n/2 are kept.
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(a[k]);
    return power;
}

} // namespace

std::vector<double> ChannelOf(const std::vector<int16_t>& samples, int channels, int channel) {
    std::vector<double> out;
    if (channels <= 0) return out;
    out.reserve(samples.size() / static_cast<size_t>(channels));
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels))
        out.push_back(samples[i] / 32768.0);
    return out;
}

double Rms(const std::vector<double>& x, size_t begin, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = begin; i < x.size() && i < begin + count; ++i, ++n) sum += x[i] * x[i];
    // Counts only samples inside x; an empty stretch gives 0.
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

double BandPower(const std::vector<double>& x, size_t begin, size_t count, double rate, double lo,
                 double hi) {
    const std::vector<double> power = PowerSpectrum(x, begin, count, 0);
    // Recovers the FFT size from the bin count; bin k lies at k·rate/n, 46.875 Hz apart at rate
    // 48000 and n 1024.
    const size_t n = (power.size() - 1) * 2;
    double sum = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double hz = static_cast<double>(k) * rate / static_cast<double>(n);
        if (hz >= lo && hz <= hi) sum += power[k];
    }
    return sum / static_cast<double>(std::max<size_t>(count, 1));
}

double PeakFrequency(const std::vector<double>& x, size_t begin, size_t count, double rate, double lo,
                     double hi) {
    // At 48000 Hz, 65536 points put bins about 0.73 Hz apart before interpolation.
    const std::vector<double> power = PowerSpectrum(x, begin, count, 1 << 16);
    const size_t n = (power.size() - 1) * 2;
    const double binHz = rate / static_cast<double>(n);
    size_t best = 0;
    // The first and last bins are skipped so a peak always has two neighbours; best stays 0 when
    // no bin falls in the band.
    for (size_t k = 1; k + 1 < power.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= lo && hz <= hi && (best == 0 || power[k] > power[best])) best = k;
    }
    if (best == 0) return 0;
    // A parabola through the peak and its neighbours (in decibels) finds the
    // frequency between bins.
    const double a = std::log(power[best - 1] + 1e-30), b = std::log(power[best] + 1e-30),
                 c = std::log(power[best + 1] + 1e-30);
    const double denominator = a - 2 * b + c;
    // The vertex offset stays within half a bin when b is the largest of the three; a flat top
    // gives zero.
    const double offset = denominator == 0 ? 0 : 0.5 * (a - c) / denominator;
    return (static_cast<double>(best) + offset) * binHz;
}

double Decibels(double power) {
    // The floor makes silence -200 dB.
    return 10 * std::log10(std::max(power, 1e-20));
}

} // namespace testing_support
