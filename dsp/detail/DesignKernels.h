// Double-precision kernels of the medium designer, dispatched once to the best instruction set present.
#pragma once

#include <cstddef>

namespace tbmd::detail
{

// sum of taps[i] z^i for i < count at each of `points` curve points z = zr + i zi, by the
// phasor recurrence z^(i+1) = z^i z; the real and imaginary parts go to sumRe, sumIm.
void curveTapSums (const float* taps, int count, const double* zr, const double* zi, std::size_t points, double* sumRe,
                   double* sumIm);

// At each of `count` angular frequencies w: the sum over the radius classes j of
// strength[j] / (resonance[j]^2 - w^2 + i resonance[j] damping w), real and imaginary parts.
void wavenumberSums (const double* resonance, const double* strength, int classes, double damping, const double* omega,
                     std::size_t count, double* sumRe, double* sumIm);

} // namespace tbmd::detail
