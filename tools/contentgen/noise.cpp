/*
 * Implements the seeded generator and the lattice value noise declared in the header. TRandom
 * advances a 64-bit linear congruential state and permutes the old state into each 32-bit output.
 * ValueNoise hashes the four lattice corners around a point, wrapping them by the period, and
 * blends them with a quintic fade. FractalNoise sums ValueNoise octaves, each with its own seed.
 */
#include "tools/contentgen/noise.h"

#include <cmath>

namespace contentgen {

TRandom::TRandom(uint64_t seed) : State(seed * 6364136223846793005ull + 1442695040888963407ull) {
    Next();
}

uint32_t TRandom::Next() {
    const uint64_t old = State;
    State = old * 6364136223846793005ull + 1442695040888963407ull;
    // The output is taken from the old state: its top five bits choose a rotation of 0..31 for a
    // folded slice, and the & 31 keeps the left shift at 0 when rot is 0, since shifting by 32 is
    // undefined.
    const auto xorShifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    return (xorShifted >> rot) | (xorShifted << ((32u - rot) & 31u));
}

double TRandom::Uniform() {
    // Dividing by 2^32 rather than 2^32 - 1 keeps the result below 1.
    return Next() / 4294967296.0;
}

double TRandom::Range(double lo, double hi) {
    return lo + (hi - lo) * Uniform();
}

namespace {

uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

int Wrap(int v, int period) {
    if (period <= 0) return v;
    // C++ % keeps the sign of v, so -1 % 8 is -1, and adding the period gives 7.
    const int m = v % period;
    return m < 0 ? m + period : m;
}

double Lattice(int x, int y, uint32_t seed, int period) {
    return Hash(Wrap(x, period), Wrap(y, period), seed) / 4294967295.0;
}

double Fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

} // namespace

double ValueNoise(double x, double y, uint32_t seed, int period) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    const double a = Lattice(ix, iy, seed, period), b = Lattice(ix + 1, iy, seed, period);
    const double c = Lattice(ix, iy + 1, seed, period), d = Lattice(ix + 1, iy + 1, seed, period);
    return Lerp(Lerp(a, b, tx), Lerp(c, d, tx), ty);
}

double FractalNoise(double x, double y, uint32_t seed, int octaves, double gain, int period) {
    double sum = 0, amplitude = 1, total = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        // A period of 8 gives octave periods of 8, 16, 32…, matching the doubled frequency so
        // every octave wraps at the same place; a period of 0 stays 0.
        const int octavePeriod = period > 0 ? period * static_cast<int>(frequency) : 0;
        sum += amplitude *
               ValueNoise(x * frequency, y * frequency, seed + static_cast<uint32_t>(i) * 101u, octavePeriod);
        total += amplitude;
        amplitude *= gain;
        frequency *= 2;
    }
    // Dividing by the summed amplitudes maps back to 0..1; with 3 octaves and gain 0.5 the total
    // is 1.75.
    return sum / total;
}

double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

double SmoothStep(double edge0, double edge1, double x) {
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

} // namespace contentgen
