/*
 * Designs FIRs for bubbly media, takes their responses in dB at kCurvePoints frequencies and
 * checks the curves against known figures, the medium's own loss and the -120 dB floor.
 * designedCurve designs a FIR and hands it to curveFor, which has responseDb fill an array;
 * curveFrequencyHz turns an index of that array into Hz. The tests share no state and can run in
 * any order.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tbmd
{
namespace
{
using Curve = std::array<float, kCurvePoints>;
using test::kTwoPi;

Curve curveFor (const MediumFir& fir, double rate)
{
    Curve c;
    // A value no curve can hold: a point that responseDb left unwritten would break the range and
    // floor checks below.
    c.fill (1234.0f);
    responseDb (fir, rate, c.data());
    return c;
}

Curve designedCurve (const BubblyParams& medium, double rate)
{
    return curveFor (designBubblyFir (medium, rate, 0.25 * rate), rate);
}

TEST (ResponseCurve, PointFrequencies)
{
    struct Case
    {
        double rate;
        int point;
        double hz;
        double tolerance;
    };
    // The top point is the lower of 20 kHz and 0.45 times the rate: 0.45 * 44100 = 19845 and 0.45
    // * 32000 = 14400, while 0.45 * 48000 = 21600 gives way to 20000.
    const Case cases[] = {
        { 48000.0, 0, 20.0, 1e-12 },     { 48000.0, 1, 20.55, 0.005 },    { 48000.0, 128, 641.08, 0.005 },
        { 48000.0, 254, 19465.5, 0.05 }, { 48000.0, 255, 20000.0, 1e-9 }, { 44100.0, 0, 20.0, 1e-12 },
        { 44100.0, 255, 19845.0, 1e-9 }, { 32000.0, 255, 14400.0, 1e-9 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (curveFrequencyHz (c.point, c.rate), c.hz, c.tolerance) << c.rate << " point " << c.point;

    // From 20 Hz to 20 kHz is a factor of 1000 over 255 steps, about 1.0275 a step.
    for (int i = 1; i < kCurvePoints; ++i) // equal ratios: logarithmic spacing
        EXPECT_NEAR (curveFrequencyHz (i, 48000.0) / curveFrequencyHz (i - 1, 48000.0), std::pow (1000.0, 1.0 / 255.0),
                     1e-12);
}

TEST (ResponseCurve, LowestPointSitsAtTheDcBlockersCorner)
{
    // -3.01 dB is half power, so the corner has to stay at 20 Hz whatever the rate.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        EXPECT_NEAR (designedCurve (BubblyParams {}, rate)[0], -3.01, 0.1) << rate;
}

TEST (ResponseCurve, DefaultMediumGapAndFlatLowBand)
{
    const Curve c = designedCurve (BubblyParams {}, 48000.0);
    const auto deepest = std::min_element (c.begin(), c.end());
    const int point = static_cast<int> (deepest - c.begin());
    // Point 193 is about 3.73 kHz; two points either way span roughly 3.53 to 3.94 kHz.
    EXPECT_NEAR (point, 193, 2);
    EXPECT_NEAR (*deepest, -82.0, 1.0);
    EXPECT_GT (curveFrequencyHz (point, 48000.0), 3286.5); // just above the median resonance

    // Flat within a few tenths of a dB from above the DC blocker's corner up to about 500 Hz.
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const double hz = curveFrequencyHz (i, 48000.0);
        if (hz >= 90.0 && hz <= 520.0)
            EXPECT_NEAR (c[i], 0.0, 0.45) << hz << " Hz";
    }
    // Above that the medium's own loss shows; at 1 kHz it is exp(Im k * depth) over 0.4 m.
    const int at1k = 144;
    const double hz = curveFrequencyHz (at1k, 48000.0);
    // Im k is negative for a wave that decays, so the exponential is below 1 and the loss comes
    // out as negative dB.
    const double lossDb = 20.0 * std::log10 (std::exp (0.4 * probe::wavenumber (BubblyParams {}, kTwoPi * hz).imag()));
    // Keeps the next check meaningful: the loss must be far larger than its 0.1 dB tolerance.
    EXPECT_LT (lossDb, -2.0);
    EXPECT_NEAR (c[at1k], lossDb, 0.1);
}

TEST (ResponseCurve, DeepGapRestsOnTheFloor)
{
    const Curve c = designedCurve (BubblyParams { 1.0, 1.0, 0.002, 0.35, 0.2 }, 48000.0);
    int longestRun = 0;
    for (int i = 0, run = 0; i < kCurvePoints; ++i)
    {
        // Exact comparison works because the floor is a fixed value, not a computed one. Values of
        // -119, -120, -120, -110 give runs of 0, 1, 2, 0.
        run = c[i] == -120.0f ? run + 1 : 0;
        longestRun = std::max (longestRun, run);
    }
    EXPECT_GE (longestRun, 10);
}

TEST (ResponseCurve, ValuesStayBetweenFloorAndUnity)
{
    const BubblyParams media[] = { BubblyParams {}, { 1.0, 2.5, 0.002, 0.35, 0.2 }, { 0.02, 0.3, 0.00005, 0.35, 0.2 } };
    for (const auto& medium : media)
        for (double rate : { 44100.0, 96000.0 })
            for (float v : designedCurve (medium, rate))
            {
                EXPECT_GE (v, -120.0f);
                // The small excess over 0 dB leaves room for rounding.
                EXPECT_LE (v, 1e-4f);
            }
}

TEST (ResponseCurve, InvalidFirGivesTheFloorEverywhere)
{
    MediumFir withoutTaps;
    // Has taps but a cleared flag, so the flag alone must be enough to give the floor.
    MediumFir notValid = test::singleTapFir (100, 64);
    notValid.valid = false;
    for (const MediumFir* fir : { &withoutTaps, &notValid })
        for (float v : curveFor (*fir, 48000.0))
            ASSERT_EQ (v, -120.0f);
}

} // namespace
} // namespace tbmd
