// Private to the medium DSP sources: the wavenumber functor and the radix-2 FFT.
#pragma once

#include "dsp/MediumDsp.h"

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace tbmd
{

// Complex wavenumber k(omega) of a dilute bubbly liquid (Foldy / Commander-Prosperetti):
// 21 log-normal radius classes, each a damped Minnaert oscillator.
struct BubblyK
{
    static constexpr int kClasses = 21;

    explicit BubblyK (const BubblyParams& params);

    // k in rad/m at angular frequency omega (rad/s, >= 0); Im k <= 0 for a damped medium.
    std::complex<double> operator() (double omega) const;
    // k at count angular frequencies, equal to the above to rounding: the classes' complex
    // divisions written out in real arithmetic, several frequencies side by side.
    void evaluate (const double* omega, std::size_t count, std::complex<double>* k) const;

    std::array<double, kClasses> radius {}; // m
    std::array<double, kClasses> density {}; // bubbles per m^3
    std::array<double, kClasses> resonance {}; // rad/s
    double soundSpeed = 1482.0; // m/s, bubble-free water
    double damping = 0.2;
};

// In-place radix-2 FFT; the length must be a power of two. The inverse scales by 1/N.
void fft (std::vector<std::complex<double>>& data, bool inverse);

} // namespace tbmd
