#include "dsp/detail/BubblyK.h"
#include "dsp/detail/MathConstants.h"
#include "dsp/detail/DesignKernels.h"
#include "dsp/detail/Probes.h"
#include "dsp/Water.h"

#include <algorithm>
#include <cmath>

namespace tbmd
{
namespace
{
constexpr double kFourThirds = 1.3333333333333333;

// The principal square root of re + i im in real arithmetic (the library's complex root
// guards infinities and NaNs this grid never holds). The root's larger part comes from the
// sum of like-signed terms, the other by division, so neither cancels.
std::complex<double> principalRoot (double re, double im)
{
    const double modulus = std::sqrt (re * re + im * im);
    if (modulus == 0.0)
        return { 0.0, im };
    if (re >= 0.0)
    {
        const double r = std::sqrt (0.5 * (modulus + re));
        return { r, im / (2.0 * r) };
    }
    const double i = std::copysign (std::sqrt (0.5 * (modulus - re)), im);
    return { im / (2.0 * i), i };
}
} // namespace

BubblyK::BubblyK (const BubblyParams& params)
{
    // Standard scores -3.0 … +3.0 in steps of 0.3 sample a log-normal size distribution.
    std::array<double, kClasses> weight {};
    double weightSum = 0.0;
    for (int j = 0; j < kClasses; ++j)
    {
        const double e = (6.0 * j) / 20.0 - 3.0;
        weight[j] = std::exp (-0.5 * e * e);
        weightSum += weight[j];
        radius[j] = std::exp (e * params.spread) * (params.sizeMm * 0.001);
    }

    double meanVolume = 0.0;
    for (int j = 0; j < kClasses; ++j)
    {
        const double r = radius[j];
        meanVolume += (weight[j] / weightSum) * kFourThirds * detail::kPi * (r * r * r);
    }

    const double totalDensity = params.gasFraction / meanVolume;
    const double minnaertMps = water::minnaertSpeed (params.temperatureC, params.belowSurfaceM);
    for (int j = 0; j < kClasses; ++j)
    {
        density[j] = (weight[j] / weightSum) * totalDensity;
        resonance[j] = minnaertMps / radius[j];
    }

    soundSpeed = water::soundSpeed (params.temperatureC);
    damping = params.damping;
}

std::complex<double> BubblyK::operator() (double omega) const
{
    const double omega2 = omega * omega;
    std::complex<double> s = 0.0;
    for (int j = 0; j < kClasses; ++j)
    {
        const double wj = resonance[j];
        const std::complex<double> denominator (wj * wj - omega2, wj * damping * omega);
        s += std::complex<double> (density[j] * radius[j], 0.0) / denominator;
    }

    const double kWater = omega / soundSpeed;
    const double scale = detail::kFourPi * omega2;
    const std::complex<double> k2 (kWater * kWater + scale * s.real(), scale * s.imag());
    return std::sqrt (k2);
}

void BubblyK::evaluate (const double* omega, std::size_t count, std::complex<double>* k) const
{
    // The classes' sums by the vector kernel, a chunk of frequencies at a time; the square
    // roots one by one.
    constexpr std::size_t kChunk = 64;
    std::array<double, kClasses> strength {};
    for (int j = 0; j < kClasses; ++j)
        strength[j] = density[j] * radius[j];
    for (std::size_t first = 0; first < count; first += kChunk)
    {
        const std::size_t width = std::min (kChunk, count - first);
        double sumRe[kChunk], sumIm[kChunk];
        detail::wavenumberSums (resonance.data(), strength.data(), kClasses, damping, omega + first, width, sumRe,
                                sumIm);
        for (std::size_t i = 0; i < width; ++i)
        {
            const double w = omega[first + i];
            const double kWater = w / soundSpeed;
            const double scale = detail::kFourPi * w * w;
            k[first + i] = principalRoot (kWater * kWater + scale * sumRe[i], scale * sumIm[i]);
        }
    }
}

namespace probe
{
std::complex<double> wavenumber (const BubblyParams& params, double omega) { return BubblyK (params) (omega); }

double totalBubbleDensity (const BubblyParams& params)
{
    const BubblyK k (params);
    double sum = 0.0;
    for (double n : k.density)
        sum += n;
    return sum;
}

double medianResonance (const BubblyParams& params) { return BubblyK (params).resonance[BubblyK::kClasses / 2]; }
} // namespace probe

} // namespace tbmd
