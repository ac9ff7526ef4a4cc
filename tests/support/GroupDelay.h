#pragma once

#include <complex>

// Arrival of an echo near an expected sample: the group delay at 1 kHz of x[begin, end), from
// the phase slope of a direct DFT taken relative to the expected delay, which keeps the phase
// step well inside one turn.
inline double groupDelayAt1k (const float* x, int begin, int end, double expected, double sampleRateHz)
{
    constexpr double kPi = 3.141592653589793;
    const auto dft = [&] (double hz) {
        std::complex<double> sum;
        const double w = 2.0 * kPi * hz / sampleRateHz;
        for (int n = begin; n < end; ++n)
            sum += (double) x[n] * std::polar (1.0, -w * (n - expected));
        return sum;
    };
    const double f1 = 995.0, f2 = 1005.0;
    double dPhase = std::arg (dft (f2)) - std::arg (dft (f1));
    while (dPhase > kPi)
        dPhase -= 2.0 * kPi;
    while (dPhase < -kPi)
        dPhase += 2.0 * kPi;
    return expected - dPhase / (2.0 * kPi * (f2 - f1) / sampleRateHz);
}
