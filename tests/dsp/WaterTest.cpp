#include "dsp/MediumDsp.h"
#include "dsp/Water.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tbmd
{
namespace
{
using test::kTwoPi;

// Published values of pure water at 1 atm.
struct WaterReference
{
    double temperatureC;
    // Bilaniuk & Wong, J. Acoust. Soc. Am. 93, 1609 (1993), their 36-point equation (fitted to
    // Del Grosso & Mader's measurements) at these temperatures, m/s.
    double soundSpeedMps;
    // The standard table of water's density (CRC Handbook of Chemistry and Physics), kg/m^3,
    // and half its last digit (or Kell's 0.005 kg/m^3, whichever is larger).
    double densityKgM3, densityTolerance;
};

const WaterReference kReference[] = {
    { 0.0, 1402.387, 999.8395, 0.005 },
    { 20.0, 1482.355, 998.2071, 0.005 },
    { 40.0, 1528.880, 992.2, 0.05 },
    { 80.0, 1554.482, 971.8, 0.05 },
};

// Marczak's fit and Bilaniuk & Wong's agree within 0.03 m/s over 0 to 95 degC.
constexpr double kSoundSpeedTolerance = 0.03;

TEST (Water, FormulasMatchPublishedValues)
{
    for (const auto& r : kReference)
    {
        SCOPED_TRACE (r.temperatureC);
        EXPECT_NEAR (water::marczakSoundSpeed (r.temperatureC), r.soundSpeedMps, kSoundSpeedTolerance);
        EXPECT_NEAR (water::kellDensity (r.temperatureC), r.densityKgM3, r.densityTolerance);
    }
}

TEST (Water, ModelIsTheFormulasScaledToTodaysConstantsAt20Degrees)
{
    // Exactly today's constants at the neutral values.
    EXPECT_EQ (water::soundSpeed (20.0), 1482.0);
    EXPECT_EQ (water::density (20.0), 998.0);
    EXPECT_EQ (water::ambientPressure (20.0, 0.0), 101325.0);
    EXPECT_EQ (water::minnaertSpeed (20.0, 0.0), 20.649887061951276);
    EXPECT_NEAR (water::minnaertSpeed (20.0, 0.0), std::sqrt (3.0 * 1.4 * 101325.0 / 998.0), 1e-13);

    for (const auto& r : kReference)
    {
        SCOPED_TRACE (r.temperatureC);
        EXPECT_NEAR (water::soundSpeed (r.temperatureC), 1482.0 * r.soundSpeedMps / 1482.355, 0.05);
        EXPECT_NEAR (water::density (r.temperatureC), 998.0 * r.densityKgM3 / 998.2071, r.densityTolerance + 0.005);
    }
    // No step next to the neutral point.
    EXPECT_NEAR (water::soundSpeed (20.001), 1482.0, 0.01);
    EXPECT_NEAR (water::density (19.999), 998.0, 0.001);
    EXPECT_NEAR (water::minnaertSpeed (20.0, 1e-6), 20.649887061951276, 1e-6);
}

TEST (Water, NeutralValuesGiveTodaysMediumBitForBit)
{
    BubblyParams neutral;
    BubblyParams explicitNeutral;
    explicitNeutral.temperatureC = 20.0;
    explicitNeutral.belowSurfaceM = 0.0;
    const MediumFir a = designBubblyFir (neutral, 48000.0, 12000.0);
    const MediumFir b = designBubblyFir (explicitNeutral, 48000.0, 12000.0);
    ASSERT_TRUE (a.valid);
    EXPECT_EQ (a.taps, b.taps);

    // The clear-water wavenumber is omega / 1482 and the median resonance 20.6499 / R.
    const double omega = kTwoPi * 1000.0;
    BubblyParams clear;
    clear.gasFraction = 0.0;
    EXPECT_EQ (probe::wavenumber (clear, omega).real(), omega / 1482.0);
    EXPECT_EQ (probe::medianResonance (neutral), 20.649887061951276 / 0.001);
}

TEST (Water, SoundSpeedAndResonanceFollowTemperatureAndDepth)
{
    const double omega = kTwoPi * 1000.0;
    for (double t : { 0.0, 20.0, 40.0, 80.0 })
        for (double d : { 0.0, 10.0, 100.0 })
        {
            SCOPED_TRACE (testing::Message() << t << " degC, " << d << " m");
            BubblyParams p;
            p.temperatureC = t;
            p.belowSurfaceM = d;
            BubblyParams clear = p;
            clear.gasFraction = 0.0;
            EXPECT_NEAR (probe::wavenumber (clear, omega).real(), omega / water::soundSpeed (t), 1e-12);
            const double rho = water::density (t);
            const double pressure = 101325.0 + rho * 9.80665 * d;
            EXPECT_NEAR (probe::medianResonance (p), std::sqrt (3.0 * 1.4 * pressure / rho) / 0.001, 1e-9);
        }
}

// Frequency of the deepest point of a FIR's magnitude between lowHz and highHz.
double gapHz (const MediumFir& fir, double rate, double lowHz, double highHz)
{
    const auto magnitude = [&] (double logHz) {
        return std::abs (test::tapResponse (fir.taps, kTwoPi * std::exp (logHz) / rate));
    };
    constexpr int kSteps = 400;
    const double a = std::log (lowHz), b = std::log (highHz), step = (b - a) / kSteps;
    int best = 0;
    double bestValue = magnitude (a);
    for (int i = 1; i <= kSteps; ++i)
        if (const double v = magnitude (a + i * step); v < bestValue)
        {
            best = i;
            bestValue = v;
        }
    // Golden-section search around the coarse minimum.
    double lo = a + (best - 1) * step, hi = a + (best + 1) * step;
    constexpr double kGolden = 0.6180339887498949;
    double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    double f1 = magnitude (x1), f2 = magnitude (x2);
    for (int i = 0; i < 40; ++i)
        if (f1 < f2)
        {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - kGolden * (hi - lo);
            f1 = magnitude (x1);
        }
        else
        {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + kGolden * (hi - lo);
            f2 = magnitude (x2);
        }
    return std::exp (0.5 * (lo + hi));
}

TEST (Water, GapMovesByTheMinnaertFactorWithDepthBelowSurface)
{
    constexpr double kRate = 48000.0;
    BubblyParams medium;
    // A dilute cloud over 1 m: the bubbles' share of k^2 is small beside the water's, so the
    // loss peak keeps its shape and moves with the resonance alone.
    medium.depthM = 1.0;
    medium.gasFraction = 1e-6;
    const double surfaceGap = gapHz (designBubblyFir (medium, kRate, 0.25 * kRate), kRate, 1000.0, 20000.0);
    EXPECT_GT (surfaceGap, 1000.0);

    struct Case
    {
        double temperatureC, belowSurfaceM;
    };
    const Case cases[] = { { 20.0, 0.0 }, { 20.0, 1.0 }, { 20.0, 10.0 }, { 20.0, 50.0 }, { 20.0, 100.0 },
                           { 0.0, 0.0 },  { 80.0, 0.0 }, { 4.0, 30.0 },  { 80.0, 100.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.temperatureC << " degC, " << c.belowSurfaceM << " m");
        BubblyParams p = medium;
        p.temperatureC = c.temperatureC;
        p.belowSurfaceM = c.belowSurfaceM;
        // Minnaert: the resonance scales with sqrt(P / rho).
        const double rho = water::kellDensity (c.temperatureC) * 998.0 / water::kellDensity (20.0);
        const double pressure = 101325.0 + rho * 9.80665 * c.belowSurfaceM;
        const double predicted = std::sqrt ((pressure / rho) / (101325.0 / 998.0));
        const double measured = gapHz (designBubblyFir (p, kRate, 0.25 * kRate), kRate, 1000.0, 22000.0) / surfaceGap;
        EXPECT_NEAR (measured / predicted, 1.0, 0.002) << "measured " << measured << ", predicted " << predicted;
    }
}

TEST (Water, GapOfAFizzyMediumRisesWithDepthButLessThanTheResonance)
{
    // Where the bubbles dominate k^2 the water's share grows with the pressure and holds the
    // gap back: it still rises with every step down, never beyond the resonance's factor.
    constexpr double kRate = 48000.0;
    const BubblyParams fizzy { 0.4, 1.0, 0.0003, 0.35, 0.2 };
    const double surfaceGap = gapHz (designBubblyFir (fizzy, kRate, 0.25 * kRate), kRate, 1000.0, 20000.0);
    double previous = 1.0;
    for (double depth : { 1.0, 10.0, 50.0, 100.0 })
    {
        SCOPED_TRACE (depth);
        BubblyParams p = fizzy;
        p.belowSurfaceM = depth;
        const double measured = gapHz (designBubblyFir (p, kRate, 0.25 * kRate), kRate, 1000.0, 22000.0) / surfaceGap;
        const double predicted = std::sqrt (1.0 + 998.0 * 9.80665 * depth / 101325.0);
        EXPECT_GT (measured, previous);
        EXPECT_LT (measured, predicted);
        previous = measured;
    }
    EXPECT_GT (previous, 2.0); // 100 m
}
} // namespace
} // namespace tbmd
