/*
 * Holds the caching MediumDesigner to the results of the one-off design and curve functions. A
 * single designer is taken through changes of delay, medium and rate, and after each one its FIR,
 * partition spectra and response curve are compared with those computed from scratch, so a cache
 * left stale by a change shows up as a difference. Invalid requests are mixed in to show that they
 * leave the caches usable. The parameterised tests repeat the work for each instruction set, and
 * the curve kernel is also compared with plain sums over the taps.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/DesignKernels.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tbmd
{
namespace
{
using Curve = std::array<float, kCurvePoints>;

constexpr double kTapTolerance = 1e-6;
constexpr double kCurveToleranceDb = 0.01;
// Points above this level must agree within the tolerance in dB. Below it rounding dominates the
// value, so there a curve only has to be just as quiet.
constexpr double kCurveCheckedAboveDb = -100.0;

const BubblyParams kDefault {};
const BubblyParams kLargeBubbles { 1.0, 2.5, 0.002, 0.35, 0.2 };
const BubblyParams kSmallBubbles { 0.4, 0.3, 0.0003, 0.35, 0.2 };
const BubblyParams kDeepFizz { 2.0, 1.0, 0.01, 0.35, 0.2 };

// One request as the design thread meets them: the designer carries its caches from one
// request to the next, and every result is checked against the one-off design and curve.
struct Request
{
    const char* what;
    BubblyParams medium;
    double sampleRate;
    // Given in seconds so that a change of rate keeps the time. The test multiplies it by the rate
    // to get samples, for example 0.25 s at 48 kHz is 12000.
    double delaySeconds;
};

void expectSameFir (const MediumFir& got, const MediumFir& want, const char* what)
{
    // A failed ASSERT leaves only this helper, not the test that called it. Validity and size are
    // checked first because the loops below index both FIRs by the wanted length.
    ASSERT_EQ (got.valid, want.valid) << what;
    ASSERT_EQ (got.taps.size(), want.taps.size()) << what;
    EXPECT_EQ (got.preSamples, want.preSamples) << what;
    EXPECT_EQ (got.lineDelay, want.lineDelay) << what;
    EXPECT_EQ (got.fraction, want.fraction) << what;
    EXPECT_NEAR (got.normGain, want.normGain, 1e-9) << what;
    EXPECT_NEAR (got.peakGain, want.peakGain, 1e-9) << what;
    EXPECT_NEAR (got.truncationDb, want.truncationDb, 0.01) << what;

    // Reports just the largest error and its tap, since a wrong design would otherwise print a
    // message for each of its thousands of taps.
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < want.taps.size(); ++i)
    {
        const double error = std::abs (static_cast<double> (got.taps[i]) - static_cast<double> (want.taps[i]));
        if (error > worst)
        {
            worst = error;
            worstAt = i;
        }
    }
    EXPECT_LE (worst, kTapTolerance) << what << ": tap " << worstAt;
    EXPECT_TRUE (std::equal (got.taps.begin(), got.taps.end(), got.reversedTaps.rbegin(), got.reversedTaps.rend()))
        << what;

    // The block layout has to match before the spectra are compared, because a given index means
    // the same partition and bin only under the same layout.
    EXPECT_EQ (got.blockSize, want.blockSize) << what;
    EXPECT_EQ (got.partitionOffset, want.partitionOffset) << what;
    EXPECT_EQ (got.partitionCount, want.partitionCount) << what;
    ASSERT_EQ (got.partitionSpectra.size(), want.partitionSpectra.size()) << what;
    // ASSERT stops at the first value that differs, which keeps the output short.
    for (std::size_t i = 0; i < want.partitionSpectra.size(); ++i)
        ASSERT_NEAR (got.partitionSpectra[i], want.partitionSpectra[i], kTapTolerance)
            << what << ": partition value " << i;
}

void expectSameCurve (const Curve& got, const Curve& want, const char* what)
{
    // Counts the points that were really compared in dB. If more than half of the curve lay under
    // the threshold, the check would say little, so that counts as a failure too.
    int checked = 0;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        if (want[i] > kCurveCheckedAboveDb)
        {
            EXPECT_NEAR (got[i], want[i], kCurveToleranceDb) << what << ": point " << i;
            ++checked;
        }
        else
        {
            EXPECT_LE (got[i], kCurveCheckedAboveDb + kCurveToleranceDb) << what << ": point " << i;
        }
    }
    EXPECT_GT (checked, kCurvePoints / 2) << what;
}

// The designer's kernels on every instruction set they were compiled for that this machine runs.
class MediumDesignerOnEachTarget : public hwy::TestWithParamTarget
{};
// Creates one instance of the suite for each target that the machine supports. The fixture limits
// dynamic dispatch to that target while its test runs.
HWY_TARGET_INSTANTIATE_TEST_SUITE_P (MediumDesignerOnEachTarget);

TEST_P (MediumDesignerOnEachTarget, MatchesTheOneOffDesignThroughASequenceOfChanges)
{
    // The order matters, because each row differs from the one before it in a chosen way. "Time
    // only" rows keep medium and rate, the small-bubble row changes just the medium, and the rate
    // rows change the FIR length as well. The shortest delay is 577 samples, one more than the
    // lead-in at 48 kHz. Returning to the default after other media and rates checks that nothing
    // from them lingers.
    const Request requests[] = {
        { "first design", kDefault, 48000.0, 0.25 },
        { "time only", kDefault, 48000.0, 0.4 },
        { "time only, fractional", kDefault, 48000.0, 0.123456789 },
        { "time only, shortest", kDefault, 48000.0, 577.0 / 48000.0 },
        { "time only, longest", kDefault, 48000.0, 2.0 },
        { "medium: large bubbles", kLargeBubbles, 48000.0, 2.0 },
        { "medium: small bubbles", kSmallBubbles, 48000.0, 2.0 },
        { "medium and time", kDeepFizz, 48000.0, 0.3 },
        { "back to the default", kDefault, 48000.0, 0.25 },
        { "rate 44.1 kHz", kDefault, 44100.0, 0.25 },
        { "44.1 kHz, time only", kDefault, 44100.0, 1000.5 / 44100.0 },
        { "rate 96 kHz", kLargeBubbles, 96000.0, 0.5 },
        { "rate 192 kHz", kSmallBubbles, 192000.0, 0.5 },
        { "192 kHz, time only", kSmallBubbles, 192000.0, 96000.25 / 192000.0 },
        { "192 kHz, medium only", kDeepFizz, 192000.0, 96000.25 / 192000.0 },
        { "rate 8 kHz", kDefault, 8000.0, 0.5 },
        { "back to 48 kHz", kDefault, 48000.0, 0.25 },
    };

    // Lives outside the loop so that its caches carry over. A new designer for each row would test
    // only first designs.
    MediumDesigner designer;
    for (const auto& r : requests)
    {
        const double delaySamples = r.delaySeconds * r.sampleRate;
        const MediumFir want = designBubblyFir (r.medium, r.sampleRate, delaySamples);
        const MediumFir got = designer.design (r.medium, r.sampleRate, delaySamples);
        ASSERT_TRUE (want.valid) << r.what;
        expectSameFir (got, want, r.what);

        Curve wantCurve {}, gotCurve {};
        responseDb (want, r.sampleRate, wantCurve.data());
        // A value that no response can reach: a point that the designer fails to write would then
        // break either branch of the comparison.
        gotCurve.fill (1234.0f);
        designer.responseDb (got, r.sampleRate, gotCurve.data());
        expectSameCurve (gotCurve, wantCurve, r.what);
    }
}

TEST (MediumDesigner, DelaysTooShortGiveAnInvalidFirAndLeaveTheCachesUsable)
{
    MediumDesigner designer;
    const MediumFir first = designer.design (kDefault, 48000.0, 12000.0);
    ASSERT_TRUE (first.valid);

    // The first three lie under the 577-sample minimum at 48 kHz, and the others are a negative
    // delay and NaN. NaN is false in every ordered comparison, so a check written as "too short"
    // would let it through.
    for (double delaySamples : { 576.0, 576.9, 100.0, -5.0, std::nan ("") })
    {
        const MediumFir fir = designer.design (kDefault, 48000.0, delaySamples);
        EXPECT_FALSE (fir.valid) << delaySamples;
        EXPECT_TRUE (fir.taps.empty()) << delaySamples;
        EXPECT_EQ (fir.partitionCount, 0) << delaySamples;
    }
    // Repeats the first request exactly, the case in which a cache damaged by the refused ones
    // would be reused.
    expectSameFir (designer.design (kDefault, 48000.0, 12000.0), designBubblyFir (kDefault, 48000.0, 12000.0),
                   "after the invalid requests");
}

TEST (MediumDesigner, RatesOutsideTheDesignedRangeGiveAnInvalidFirAsTheOneOffDesignDoes)
{
    MediumDesigner designer;
    // One rate lies below the accepted range and one above it, followed by zero, a negative rate
    // and NaN. The delay scales with the rate, so it is a quarter of a second wherever the rate is
    // positive, and the rate itself has to cause the refusal.
    for (double rate : { kMinSampleRateHz / 2.0, kMaxSampleRateHz * 2.0, 0.0, -48000.0, std::nan ("") })
    {
        const MediumFir fir = designer.design (kDefault, rate, 0.25 * rate);
        EXPECT_FALSE (fir.valid) << rate;
        EXPECT_TRUE (fir.taps.empty()) << rate;
        EXPECT_EQ (fir.valid, designBubblyFir (kDefault, rate, 0.25 * rate).valid) << rate;
    }
}

TEST (MediumDesigner, CurveOfNoTapsIsTheFloorAsInTheOneOffCurve)
{
    MediumDesigner designer;
    for (double rate : { 44100.0, 192000.0 })
    {
        Curve want {}, got {};
        responseDb (MediumFir {}, rate, want.data());
        designer.responseDb (MediumFir {}, rate, got.data());
        for (int i = 0; i < kCurvePoints; ++i)
        {
            EXPECT_EQ (got[i], want[i]) << rate << " point " << i;
            // Without taps the magnitude is 0 and its logarithm has no finite value, so the curve
            // is held at -120 dB.
            EXPECT_EQ (got[i], -120.0f) << rate << " point " << i;
        }
    }
}

TEST (MediumDesigner, CurveOfAHandMadeFirMatchesTheOneOffCurve)
{
    // A FIR not made by the designer, at a rate it has not seen: a two-tap comb with a deep notch.
    MediumFir fir;
    // Half of the input minus half of it four samples later gives a magnitude of |sin(2 * theta)|.
    // At 32 kHz that is zero at DC, 8 kHz and 16 kHz, and reaches 1 at 4 and 12 kHz.
    fir.taps = { 0.5f, 0.0f, 0.0f, 0.0f, -0.5f };
    fir.valid = true;
    // Designs once at 48 kHz first, so the caches hold another rate and tap count when the comb's
    // curve is requested.
    MediumDesigner designer;
    (void) designer.design (kDefault, 48000.0, 12000.0);

    Curve want {}, got {};
    responseDb (fir, 32000.0, want.data());
    designer.responseDb (fir, 32000.0, got.data());
    expectSameCurve (got, want, "hand-made comb");
}

TEST_P (MediumDesignerOnEachTarget, CurveKernelGivesTheDirectSums)
{
    for (double rate : { 44100.0, 192000.0 })
    {
        const MediumFir fir = designBubblyFir (kLargeBubbles, rate, 0.3 * rate);
        // Compares linear magnitudes in double precision, before any conversion to dB could hide
        // an error beneath the floor.
        std::array<double, kCurvePoints> magnitude {};
        probe::curveTapSums (fir.taps, rate, magnitude.data());
        for (int i = 0; i < kCurvePoints; ++i)
        {
            const double theta = curveFrequencyHz (i, rate) * test::kTwoPi / rate;
            const double direct = std::abs (test::tapResponse (fir.taps, theta));
            EXPECT_NEAR (magnitude[i], direct, 1e-9 + 1e-9 * direct) << rate << " point " << i;
        }
    }
}

TEST_P (MediumDesignerOnEachTarget, CurveKernelTakesAnyNumberOfPoints)
{
    // Point counts that leave partial vectors at every width, from 1 to 8 doubles.
    const std::vector<float> taps = { 0.5f, -0.25f, 0.125f, 0.75f, -0.5f, 0.0f, 0.25f };
    // Every count is odd, so each leaves a remainder at any vector width above one. With 8 lanes,
    // 1, 3 and 5 never fill a vector, while 13 and 37 both end with 5 left over.
    for (std::size_t points : { 1u, 3u, 5u, 13u, 37u })
    {
        // The outputs start at 99, far beyond any sum these seven taps can give, so a lane left
        // unwritten is noticed.
        std::vector<double> zr (points), zi (points), re (points, 99.0), im (points, 99.0);
        for (std::size_t j = 0; j < points; ++j)
        {
            const double theta = 0.1 + 0.07 * static_cast<double> (j);
            // The kernel takes a unit phasor for each point, exp(-i * theta), and sums the taps
            // times its powers. The minus sign makes the later taps lag.
            zr[j] = std::cos (theta);
            zi[j] = -std::sin (theta);
        }
        detail::curveTapSums (taps.data(), static_cast<int> (taps.size()), zr.data(), zi.data(), points, re.data(),
                              im.data());
        for (std::size_t j = 0; j < points; ++j)
        {
            const std::complex<double> direct = test::tapResponse (taps, 0.1 + 0.07 * static_cast<double> (j));
            EXPECT_NEAR (re[j], direct.real(), 1e-12) << points << " point " << j;
            EXPECT_NEAR (im[j], direct.imag(), 1e-12) << points << " point " << j;
        }
    }
}

} // namespace
} // namespace tbmd
