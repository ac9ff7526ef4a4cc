/*
 * Checks the one-off FIR design: the sizes derived from the sample rate, the split of a requested
 * delay, the normalisation and the resulting frequency response. Apart from the sizing table, the
 * tests call designBubblyFir with a medium, a rate and a delay in samples, then either compare the
 * returned fields or evaluate the taps at chosen angular frequencies. The expected magnitude comes
 * straight from the medium's wavenumber, so the response is judged without relying on the design's
 * own arithmetic.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tbmd
{
namespace
{
using test::kTwoPi;

const BubblyParams kLargeBubbles { 1.0, 2.5, 0.002, 0.35, 0.2 };
const BubblyParams kSmallBubbles { 0.4, 0.3, 0.0003, 0.35, 0.2 };
const BubblyParams kDeepFizz { 1.0, 1.0, 0.002, 0.35, 0.2 };

TEST (FirDesign, SizingTable)
{
    struct Case
    {
        double rate;
        int length, pre, minimum;
    };
    // The length is 40 ms and the lead-in 12 ms of samples, with fractions dropped: at 44.1 kHz,
    // 0.012 * 44100 = 529.2 gives 529. The minimum delay is one sample more than the lead-in.
    const Case cases[] = {
        { 44100.0, 1764, 529, 530 },
        { 48000.0, 1920, 576, 577 },
        { 96000.0, 3840, 1152, 1153 },
        { 192000.0, 7680, 2304, 2305 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (firLengthFor (c.rate), c.length) << c.rate;
        EXPECT_EQ (preSamplesFor (c.rate), c.pre) << c.rate;
        EXPECT_EQ (minTimeSamples (c.rate), c.minimum) << c.rate;
        EXPECT_EQ (firLengthFor (c.rate) % 4, 0) << c.rate;
    }
}

TEST (FirDesign, DefaultMediumAt48kHz)
{
    const MediumFir fir = designBubblyFir (BubblyParams {}, 48000.0, 12000.0);
    ASSERT_TRUE (fir.valid);
    ASSERT_EQ (fir.taps.size(), 1920u);
    EXPECT_EQ (fir.preSamples, 576);
    // The lead-in already delays the sound by 576 samples, so the line supplies the rest: 12000 -
    // 576 = 11424.
    EXPECT_EQ (fir.lineDelay, 11424);
    EXPECT_EQ (fir.fraction, 0.0);
    EXPECT_LT (fir.peakGain, 1.0);
    EXPECT_GT (fir.peakGain, 0.999);
    // A peak gain below 1 is left alone: the normalisation only scales down, so the factor stays
    // exactly 1 here.
    EXPECT_EQ (fir.normGain, 1.0);
    EXPECT_NEAR (fir.truncationDb, -108.0, 2.0);
    ASSERT_TRUE (std::equal (fir.taps.begin(), fir.taps.end(), fir.reversedTaps.rbegin(), fir.reversedTaps.rend()));
    // The designed spectrum is exactly 1 at DC; cutting and fading barely move it.
    EXPECT_NEAR (test::tapResponse (fir.taps, 0.0).real(), 1.0, 1e-4);
}

TEST (FirDesign, DelayBoundariesAndSplit)
{
    struct Case
    {
        double rate, delay;
        bool valid;
        int lineDelay;
        double fraction;
    };
    // With r = delay - lead-in, the whole part of r goes to the line and the rest to the fraction:
    // 1000.5 - 529 = 471.5 at 44.1 kHz gives 471 and 0.5. A design needs r of at least 1.
    const Case cases[] = {
        { 48000.0, 576.0, false, 0, 0.0 }, // r = 0: minimum - 1
        { 48000.0, 576.9, false, 0, 0.0 }, // r < 1
        { 48000.0, 100.0, false, 0, 0.0 },   { 48000.0, 577.0, true, 1, 0.0 }, // r = 1
        { 44100.0, 530.0, true, 1, 0.0 },    { 96000.0, 1153.0, true, 1, 0.0 },
        { 44100.0, 1000.5, true, 471, 0.5 }, { 192000.0, 96000.25, true, 93696, 0.25 },
    };
    for (const auto& c : cases)
    {
        const MediumFir fir = designBubblyFir (BubblyParams {}, c.rate, c.delay);
        ASSERT_EQ (fir.valid, c.valid) << c.rate << " / " << c.delay;
        if (! c.valid)
        {
            // A refused delay must leave the FIR at its neutral values, with no taps, unity gains
            // and the -300 dB floor, so no half-finished design gets out.
            EXPECT_TRUE (fir.taps.empty());
            EXPECT_TRUE (fir.reversedTaps.empty());
            EXPECT_EQ (fir.preSamples, 0);
            EXPECT_EQ (fir.lineDelay, 0);
            EXPECT_EQ (fir.peakGain, 1.0);
            EXPECT_EQ (fir.normGain, 1.0);
            EXPECT_EQ (fir.truncationDb, -300.0);
            continue;
        }
        EXPECT_EQ (fir.preSamples, preSamplesFor (c.rate));
        EXPECT_EQ (fir.lineDelay, c.lineDelay) << c.rate << " / " << c.delay;
        EXPECT_EQ (fir.fraction, c.fraction) << c.rate << " / " << c.delay;
        // Exact equality works because the fractions used, 0, 0.25 and 0.5, have exact binary
        // forms.
        EXPECT_EQ (fir.lineDelay + fir.preSamples + fir.fraction, c.delay);
        EXPECT_EQ (static_cast<int> (fir.taps.size()), firLengthFor (c.rate));
    }
}

TEST (FirDesign, LargeBubblesAreScaledBelowUnity)
{
    const MediumFir fir = designBubblyFir (kLargeBubbles, 48000.0, 12000.0);
    ASSERT_TRUE (fir.valid);
    EXPECT_GT (fir.peakGain, 1.0);
    EXPECT_LT (fir.peakGain, 1.001);
    EXPECT_EQ (fir.normGain, 1.0 / fir.peakGain);

    // Measured on a grid finer than the design's: no frequency gains more than float rounding.
    double peak = 0.0;
    // The 16385 points run from DC to half the sample rate inclusive.
    for (int l = 0; l <= 16384; ++l)
        peak = std::max (peak, std::abs (test::tapResponse (fir.taps, kTwoPi * l / 32768.0)));
    EXPECT_LE (peak, 1.0 + 1e-6);
    EXPECT_GT (peak, 0.999);
}

TEST (FirDesign, GroupDelayAt1kHzIsLeadInPlusFraction)
{
    struct Case
    {
        double rate, delay;
        BubblyParams medium;
    };
    const Case cases[] = {
        { 44100.0, 12000.3, BubblyParams {} }, { 48000.0, 3000.75, BubblyParams {} },
        { 48000.0, 12000.0, kSmallBubbles },   { 96000.0, 50000.5, BubblyParams {} },
        { 192000.0, 9000.125, kSmallBubbles },
    };
    for (const auto& c : cases)
    {
        const MediumFir fir = designBubblyFir (c.medium, c.rate, c.delay);
        ASSERT_TRUE (fir.valid);
        // The line's whole samples are not part of the taps, so only the lead-in and the fraction
        // show up here. For 3000.75 samples at 48 kHz that is 576.75.
        const double measured = test::groupDelaySamples (fir.taps, kTwoPi * 1000.0 / c.rate);
        EXPECT_NEAR (measured, fir.preSamples + fir.fraction, 1e-3) << c.rate << " / " << c.delay;
    }
}

TEST (FirDesign, MagnitudeFollowsAttenuationOverDepth)
{
    struct Case
    {
        double rate;
        BubblyParams medium;
        double absTolerance;
    };
    const Case cases[] = {
        { 44100.0, BubblyParams {}, 1e-5 },
        { 48000.0, kSmallBubbles, 1e-5 },
        { 96000.0, kDeepFizz, 1e-5 },
        { 192000.0, BubblyParams {}, 1e-5 },
        // Slow, strongly dispersed components near the resonance spill past 40 ms.
        { 48000.0, kLargeBubbles, 2e-4 },
    };
    for (const auto& c : cases)
    {
        const MediumFir fir = designBubblyFir (c.medium, c.rate, 20000.0);
        ASSERT_TRUE (fir.valid);
        for (double hz = 30.0; hz < 0.45 * c.rate; hz *= 1.07)
        {
            // The imaginary part of the wavenumber is the loss per metre and is negative for a
            // decaying wave, so the exponential falls as depth grows.
            const double expected = std::exp (probe::wavenumber (c.medium, kTwoPi * hz).imag() * c.medium.depthM);
            const double measured = std::abs (test::tapResponse (fir.taps, kTwoPi * hz / c.rate));
            EXPECT_NEAR (measured, expected, c.absTolerance) << c.rate << " Hz rate, " << hz << " Hz";
            // Below -40 dB a ratio would mostly measure the absolute error. Just above that level
            // the dB limit is the stricter one for the large bubbles: 2e-4 on 0.01 is 2 %, or
            // about 0.17 dB.
            if (expected > 0.01)
                EXPECT_NEAR (20.0 * std::log10 (measured / expected), 0.0, 0.1)
                    << c.rate << " Hz rate, " << hz << " Hz";
        }
    }
}

} // namespace
} // namespace tbmd
