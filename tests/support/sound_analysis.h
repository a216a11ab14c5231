// Measuring sound in tests: levels, the energy in a band of frequencies and
// the strongest frequency of a stretch of samples, through a plain FFT.
// Samples are doubles in -1..1; stretches are given by their first sample and
// their length; frequencies in Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// One channel of interleaved 16-bit samples, scaled to -1..1.
std::vector<double> ChannelOf(const std::vector<int16_t>& samples, int channels, int channel);

double Rms(const std::vector<double>& x, size_t begin, size_t count);

// The mean power of the stretch between lo and hi Hz (a Hann window, so a
// tone's energy stays near its frequency); comparable between stretches of
// the same length.
double BandPower(const std::vector<double>& x, size_t begin, size_t count, double rate, double lo, double hi);

// The frequency with the most energy between lo and hi Hz, to a fraction of
// a Hz for a steady tone.
double PeakFrequency(const std::vector<double>& x, size_t begin, size_t count, double rate, double lo,
                     double hi);

// Decibels of a power ratio; a floor keeps silence finite.
double Decibels(double power);

} // namespace testing_support
