// Shared helpers for the medium DSP tests: independent spectrum measurements of tap sets
// and hand-built FIRs for the loop.
#pragma once

#include "dsp/MediumDsp.h"

#include <complex>
#include <vector>

namespace tbmd::test
{

constexpr double kTwoPi = 6.283185307179586;

// DTFT of the taps at theta rad/sample, summed directly with fresh sin/cos per tap.
inline std::complex<double> tapResponse (const std::vector<float>& taps, double theta)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n)
        sum += static_cast<double> (taps[n]) * std::polar (1.0, -theta * static_cast<double> (n));
    return sum;
}

// Group delay in samples at theta: Re(sum n h[n] z^-n / sum h[n] z^-n), the exact
// derivative of the phase of an FIR.
inline double groupDelaySamples (const std::vector<float>& taps, double theta)
{
    std::complex<double> weighted = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n)
        weighted += static_cast<double> (n) * static_cast<double> (taps[n])
                    * std::polar (1.0, -theta * static_cast<double> (n));
    return (weighted / tapResponse (taps, theta)).real();
}

// A valid FIR of `length` taps, all zero but taps[tapIndex] = value, read `lineDelay` back.
inline MediumFir singleTapFir (int lineDelay, int length, int tapIndex = 0, float value = 1.0f)
{
    MediumFir fir;
    fir.taps.assign (static_cast<std::size_t> (length), 0.0f);
    fir.taps[static_cast<std::size_t> (tapIndex)] = value;
    fir.reversedTaps.assign (fir.taps.rbegin(), fir.taps.rend());
    fir.lineDelay = lineDelay;
    fir.valid = true;
    return fir;
}

} // namespace tbmd::test
