#include "dsp/MediumDsp.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace tbmd
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;
constexpr double kHighestOfRate = 0.45;  // stay clear of the band-edge taper
constexpr double kDcCutoffHz = 20.0;     // same pole as the loop's DC blocker
constexpr double kFloorDb = -120.0;

double topRatio(double sampleRate)
{
    return std::min(kHighestOfRate * sampleRate, kHighestHz) / kLowestHz;
}
}  // namespace

double curveFrequencyHz(int i, double sampleRate)
{
    return kLowestHz * std::pow(topRatio(sampleRate), i / 255.0);
}

void responseDb(const MediumFir& fir, double sampleRate, float* out)
{
    const double a = std::exp(-kTwoPi * kDcCutoffHz / sampleRate);
    const double g = (1.0 + a) * 0.5;
    const double top = topRatio(sampleRate);
    const bool hasTaps = fir.valid && !fir.taps.empty();

    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double f = std::pow(top, i / 255.0) * kLowestHz;
        const double theta = f * kTwoPi / sampleRate;
        const std::complex<double> z(std::cos(theta), -std::sin(theta));  // e^{-i theta}

        std::complex<double> h = 0.0;
        if (hasTaps)
        {
            std::complex<double> phasor = 1.0;
            for (float tap : fir.taps)
            {
                h += static_cast<double>(tap) * phasor;
                phasor *= z;
            }
        }
        const std::complex<double> dc = g * (1.0 - z) / (1.0 - a * z);

        const double m = std::abs(h) * std::abs(dc);
        double value = 20.0 * std::log10(std::max(m, 1e-12));
        value = value >= kFloorDb ? value : kFloorDb;  // a NaN lands on the floor too
        out[i] = static_cast<float>(value);
    }
}

}  // namespace tbmd
