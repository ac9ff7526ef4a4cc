// Test-only entry points into the private parts of the medium DSP.
#pragma once

#include "dsp/MediumDsp.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tbmd::probe
{

// Wavenumber of the medium, rad/m, at omega rad/s.
std::complex<double> wavenumber (const BubblyParams& params, double omega);
// Total bubble count per m^3 over all radius classes.
double totalBubbleDensity (const BubblyParams& params);
// Angular resonance of the median radius class, rad/s.
double medianResonance (const BubblyParams& params);
// The designer's radix-2 FFT.
void fft (std::vector<std::complex<double>>& data, bool inverse);
// |sum of taps[i] z^i| at the curve points as the designer's curve sums them, by the kernel
// of the instruction set picked at run time.
void curveTapSums (const std::vector<float>& taps, double sampleRate, double* magnitude);
// Makes the ducker follow the level at every sample, never keeping the input: the reference.
void followLevelAlways (Ducker& ducker);
// Makes the loop run every FIR by the per-sample dot product: the reference form.
void useDirectForm (MediumLoop& loop);
// Block outputs the loop has computed by FFT convolution so far.
std::uint64_t blocksConvolved (const MediumLoop& loop);

// The loop's delay line (stored twice over) and its write position.
struct LoopLine
{
    const float* samples;
    std::size_t length;
    std::int32_t size;
    std::int32_t mask;
    std::int32_t writePos;
};
LoopLine line (const MediumLoop& loop);

// Length of the loop's fade (or its last one), and the samples left of its gain ramp.
struct LoopFade
{
    std::int32_t length;
    std::int32_t rampLeft;
};
LoopFade fade (const MediumLoop& loop);

} // namespace tbmd::probe
