// Test-only entry points into the private parts of the medium DSP.
#pragma once

#include "dsp/MediumDsp.h"

#include <complex>
#include <vector>

namespace tbmd::probe
{

// Wavenumber of the medium, rad/m, at omega rad/s.
std::complex<double> wavenumber(const BubblyParams& params, double omega);
// Total bubble count per m^3 over all radius classes.
double totalBubbleDensity(const BubblyParams& params);
// Angular resonance of the median radius class, rad/s.
double medianResonance(const BubblyParams& params);
// The designer's radix-2 FFT.
void fft(std::vector<std::complex<double>>& data, bool inverse);
// Makes the loop run every FIR by the per-sample dot product: the reference form.
void useDirectForm(MediumLoop& loop);

}  // namespace tbmd::probe
