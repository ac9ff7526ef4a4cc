/*
 * Checks a model of sound in bubbly water: its complex wavenumber, bubble density and median
 * resonance, against fixed figures, limiting cases and scaling laws. Most tests call probe
 * functions with a parameter set and, for the wavenumber, an angular frequency in radians per
 * second. The real part of the wavenumber gives phase per metre, and a negative imaginary part
 * means the wave decays. The last test instead builds a BubblyK and compares its array evaluation
 * with its one-frequency call, once per instruction set.
 */
#include "dsp/detail/BubblyK.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tbmd
{
namespace
{
using test::kTwoPi;

// |value - reference| within half a unit of the last of `figures` significant figures.
::testing::AssertionResult agreesToFigures (double value, double reference, int figures)
{
    // One unit in the last kept figure: for 41940 at 4 figures, floor(log10) is 4, so the unit is
    // 10^(4 - 3) = 10 and values within 5 pass. The reference must not be zero, as it has no
    // leading figure.
    const double unit = std::pow (10.0, std::floor (std::log10 (std::fabs (reference))) - (figures - 1));
    if (std::fabs (value - reference) <= 0.5 * unit)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << value << " differs from " << reference << " at " << figures << " figures";
}

TEST (BubblyMedium, WavenumberIsExactlyZeroAtDc)
{
    // Compared without tolerance, so neither a tiny remainder nor a NaN from dividing by a zero
    // frequency would pass.
    const auto k = probe::wavenumber (BubblyParams {}, 0.0);
    EXPECT_EQ (k.real(), 0.0);
    EXPECT_EQ (k.imag(), 0.0);
}

TEST (BubblyMedium, ClearWaterLimitIsOmegaOverSoundSpeed)
{
    BubblyParams clear;
    // Almost no gas rather than none: the bubble terms are still computed, but must stay below the
    // 1e-9 relative tolerance. The frequencies include 3286.5 Hz, where 1 mm bubbles resonate.
    clear.gasFraction = 1e-15;
    for (double hz : { 20.0, 1000.0, 3286.5, 20000.0 })
    {
        const double omega = kTwoPi * hz;
        const auto k = probe::wavenumber (clear, omega);
        EXPECT_NEAR (k.real(), omega / 1482.0, 1e-9 * omega / 1482.0) << hz;
        EXPECT_LE (std::fabs (k.imag()), 1e-9 * k.real()) << hz;
    }
    // 2 pi * 1000 / 1482 = 4.2397 radians per metre.
    EXPECT_TRUE (agreesToFigures (probe::wavenumber (clear, kTwoPi * 1000.0).real(), 4.2397, 5));
}

TEST (BubblyMedium, DefaultMediumWavenumbers)
{
    struct Case
    {
        double hz, re, im;
    };
    // Points below, near and above resonance. The loss climbs to 21.461 at 3 kHz and falls back
    // under 1 by 10 kHz.
    const Case cases[] = {
        { 100.0, 1.0074, -0.0037984 },
        { 1000.0, 11.367, -0.80087 },
        { 3000.0, 19.146, -21.461 },
        { 10000.0, 34.180, -0.73021 },
    };
    for (const auto& c : cases)
    {
        const auto k = probe::wavenumber (BubblyParams {}, kTwoPi * c.hz);
        EXPECT_TRUE (agreesToFigures (k.real(), c.re, 4)) << c.hz << " Hz";
        EXPECT_TRUE (agreesToFigures (k.imag(), c.im, 4)) << c.hz << " Hz";
    }
}

TEST (BubblyMedium, DampedAndStrongestLossJustAboveResonance)
{
    // Every medium the knobs reach decays with distance and travels forwards.
    for (double sizeMm : { 0.3, 1.0, 2.5 })
        for (double gas : { 0.00005, 0.0003, 0.002 })
        {
            const BubblyParams p { 0.4, sizeMm, gas, 0.35, 0.2 };
            // Steps by ratio, so 35 frequencies cover 10 Hz to about 75 kHz evenly on a log scale.
            for (double hz = 10.0; hz < 96000.0; hz *= 1.3)
            {
                const auto k = probe::wavenumber (p, kTwoPi * hz);
                EXPECT_GT (k.real(), 0.0) << sizeMm << " mm, " << hz << " Hz";
                EXPECT_LT (k.imag(), 0.0) << sizeMm << " mm, " << hz << " Hz";
            }
        }

    double worstHz = 0.0, worstLoss = 0.0;
    for (double hz = 100.0; hz < 20000.0; hz += 10.0)
    {
        // The sign is flipped so that the strongest decay becomes the largest number.
        const double loss = -probe::wavenumber (BubblyParams {}, kTwoPi * hz).imag();
        if (loss > worstLoss)
        {
            worstLoss = loss;
            worstHz = hz;
        }
    }
    EXPECT_GT (worstHz, 3000.0);
    EXPECT_LT (worstHz, 5000.0);
}

TEST (BubblyMedium, BubbleCountFollowsGasShareAndSize)
{
    const BubblyParams defaults;
    const double n = probe::totalBubbleDensity (defaults);
    EXPECT_TRUE (agreesToFigures (n, 41940.0, 4));

    // Count = gas volume / bubble volume: linear in the gas share, inverse cube of the radius.
    BubblyParams moreGas = defaults;
    // Doubling the gas at a fixed size doubles the count; doubling the size at fixed gas makes
    // each bubble 8 times as large, so the count drops to an eighth.
    moreGas.gasFraction *= 2.0;
    EXPECT_NEAR (probe::totalBubbleDensity (moreGas), 2.0 * n, 1e-9 * n);
    BubblyParams biggerBubbles = defaults;
    biggerBubbles.sizeMm *= 2.0;
    EXPECT_NEAR (probe::totalBubbleDensity (biggerBubbles), n / 8.0, 1e-9 * n);
}

TEST (BubblyMedium, MedianResonanceIsMinnaert)
{
    // Minnaert: f = sqrt(3 gamma P0 / rho) / (2 pi R) for air bubbles in water.
    const double minnaertMps = std::sqrt (3.0 * 1.4 * 101325.0 / 998.0);
    struct Case
    {
        double sizeMm, hz;
    };
    for (const Case c : { Case { 0.3, 10955.0 }, Case { 1.0, 3286.5 }, Case { 2.5, 1314.6 } })
    {
        BubblyParams p;
        p.sizeMm = c.sizeMm;
        // The probe returns an angular frequency, hence the division by 2 pi. For 1 mm, 20.65 m/s
        // / (2 pi * 0.001 m) gives 3286.5 Hz.
        const double hz = probe::medianResonance (p) / kTwoPi;
        EXPECT_TRUE (agreesToFigures (hz, c.hz, 5)) << c.sizeMm << " mm";
        EXPECT_NEAR (hz, minnaertMps / (kTwoPi * c.sizeMm * 0.001), 1e-9 * hz);
    }
}

TEST (BubblyMedium, LowFrequenciesTravelSlowerThanInClearWater)
{
    const double omega = kTwoPi * 20.0;
    // Phase speed is omega over the real wavenumber. The expected 624 m/s is well under half of
    // clear water's 1482 m/s.
    const double phaseSpeed = omega / probe::wavenumber (BubblyParams {}, omega).real();
    EXPECT_NEAR (phaseSpeed, 624.0, 1.0);
}

// The designer evaluates the medium over its whole grid with the vector kernel, on every
// instruction set compiled in that this machine runs; one frequency at a time is the reference.
class BubblyMediumOnEachTarget : public hwy::TestWithParamTarget
{};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P (BubblyMediumOnEachTarget);

TEST_P (BubblyMediumOnEachTarget, GridEvaluationMatchesOneFrequencyAtATime)
{
    const BubblyParams media[] = { BubblyParams {}, BubblyParams { 1.0, 2.5, 0.002, 0.35, 0.2 },
                                   BubblyParams { 0.4, 0.3, 0.0003, 0.35, 0.2 } };
    for (const BubblyParams& medium : media)
        for (std::size_t count : { 1u, 7u, 64u, 131u }) // partial vectors, one chunk, several
        {
            const BubblyK k (medium);
            std::vector<double> omega (count);
            // The first entry is always 0, so DC goes through the grid path too; the last stays
            // below 24 kHz, for example 6/7 of it when count is 7.
            for (std::size_t i = 0; i < count; ++i)
                omega[i] = kTwoPi * 24000.0 * static_cast<double> (i) / static_cast<double> (count);
            std::vector<std::complex<double>> grid (count);
            k.evaluate (omega.data(), count, grid.data());
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::complex<double> one = k (omega[i]);
                // Both parts are judged against the magnitude of the whole value, since one part
                // can be far smaller than the other. The added 1e-12 leaves some room at DC, where
                // the relative term vanishes.
                EXPECT_NEAR (grid[i].real(), one.real(), 1e-9 * std::abs (one) + 1e-12) << count << " at " << i;
                EXPECT_NEAR (grid[i].imag(), one.imag(), 1e-9 * std::abs (one) + 1e-12) << count << " at " << i;
            }
        }
}

} // namespace
} // namespace tbmd
