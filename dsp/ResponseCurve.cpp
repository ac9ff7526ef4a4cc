/*
 * Evaluates a FIR's frequency response directly at log-spaced points and writes it in dB. Each
 * point index becomes an angle, then a z on the unit circle; the tap sum there, times the DC
 * blocker's magnitude, is converted to dB. No state is kept between calls, and out needs room for
 * kCurvePoints floats.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/MathConstants.h"
#include "dsp/detail/DesignParts.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace tbmd
{
namespace
{
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;
constexpr double kHighestOfRate = 0.45; // stay clear of the band-edge taper
constexpr double kDcCutoffHz = 20.0; // same pole as the loop's DC blocker
constexpr double kFloorDb = -120.0;

// At 48 kHz the top is 20 kHz, ratio 1000; at 44.1 kHz it is 0.45 * 44100 = 19845 Hz, ratio
// 992.25.
double topRatio (double sampleRate) { return std::min (kHighestOfRate * sampleRate, kHighestHz) / kLowestHz; }
} // namespace

double curveFrequencyHz (int i, double sampleRate) { return kLowestHz * std::pow (topRatio (sampleRate), i / 255.0); }

namespace detail
{
double curveTheta (int i, double sampleRate)
{
    const double f = std::pow (topRatio (sampleRate), i / 255.0) * kLowestHz;
    return f * detail::kTwoPi / sampleRate;
}

std::complex<double> curveZ (double theta) { return { std::cos (theta), -std::sin (theta) }; }

double dcBlockerMagnitude (std::complex<double> z, double sampleRate)
{
    const double a = std::exp (-detail::kTwoPi * kDcCutoffHz / sampleRate);
    // Makes the gain 1 at Nyquist, where z = -1 gives g * 2 / (1 + a).
    const double g = (1.0 + a) * 0.5;
    return std::abs (g * (1.0 - z) / (1.0 - a * z));
}

float curveValueDb (double magnitude)
{
    const double value = 20.0 * std::log10 (std::max (magnitude, 1e-12));
    return static_cast<float> (value >= kFloorDb ? value : kFloorDb); // a NaN lands on the floor too
}
} // namespace detail

void responseDb (const MediumFir& fir, double sampleRate, float* out)
{
    // Without usable taps h stays zero, so every point reads -120 dB.
    const bool hasTaps = fir.valid && ! fir.taps.empty();

    for (int i = 0; i < kCurvePoints; ++i)
    {
        const std::complex<double> z = detail::curveZ (detail::curveTheta (i, sampleRate));

        std::complex<double> h = 0.0;
        if (hasTaps)
        {
            // Holds z^i for tap i, so sine and cosine are computed once per point, not per tap.
            std::complex<double> phasor = 1.0;
            for (float tap : fir.taps)
            {
                h += static_cast<double> (tap) * phasor;
                phasor *= z;
            }
        }
        out[i] = detail::curveValueDb (std::abs (h) * detail::dcBlockerMagnitude (z, sampleRate));
    }
}

} // namespace tbmd
