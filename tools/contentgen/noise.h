// contentgen noise: the generator's own seeded random numbers and value noise.
//
// Everything the generator draws or scatters comes from here, so the same seed
// gives the same bytes on every run: no clock, no std::random_device, no
// library distributions (whose algorithms differ between standard libraries).
// Noise values lie in 0..1; coordinates are in lattice cells.
#pragma once

#include <cstdint>

namespace contentgen {

// A small PCG-style generator (64-bit state, 32-bit output).
class TRandom {
public:
    explicit TRandom(uint64_t seed);
    uint32_t Next();
    // Uniform in [0, 1).
    double Uniform();
    // Uniform in [lo, hi).
    double Range(double lo, double hi);

private:
    uint64_t State;
};

// Smooth value noise on an integer lattice of seeded values. A period above 0
// wraps the lattice in both directions, so a picture whose size is a multiple
// of the cell size tiles without seams.
double ValueNoise(double x, double y, uint32_t seed, int period = 0);
// Sum of octaves, each twice the frequency (and period) and gain times the
// amplitude of the one before, normalised back to 0..1.
double FractalNoise(double x, double y, uint32_t seed, int octaves, double gain = 0.5, int period = 0);

double Clamp01(double v);
double SmoothStep(double edge0, double edge1, double x);
double Lerp(double a, double b, double t);

} // namespace contentgen
