// The stereo parts of tbmd: the cross-coupled (ping-pong) loops, the right side's medium and
// the ducker's attack, release and threshold.
#include "dsp/MediumDsp.h"
#include "dsp/detail/Probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tbmd
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kDelay = 12000.0;

MediumLoop preparedLoop()
{
    MediumLoop loop;
    loop.prepare (kRate, static_cast<int> (std::ceil (2.0 * kRate)) + 2, firLengthFor (kRate));
    return loop;
}

double energy (const std::vector<float>& x, int begin, int end)
{
    double sum = 0.0;
    for (int i = begin; i < end; ++i)
        sum += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i)];
    return sum;
}

// With one FIR on both sides, the two crossed loops hold the one loop's echoes between them:
// left plus right is the dual loop's output, echo by echo on alternate sides. Checked with
// block convolution and with the direct form (short delay).
TEST (PingPongLoops, SidesTogetherAreTheDualLoopWithEchoesAlternating)
{
    for (const double delay : { kDelay, static_cast<double> (preSamplesFor (kRate) + 10) })
    {
        SCOPED_TRACE (delay);
        const MediumFir fir = designBubblyFir (BubblyParams {}, kRate, delay);
        ASSERT_TRUE (fir.valid);
        MediumLoop left = preparedLoop(), right = preparedLoop(), dual = preparedLoop();
        for (auto* loop : { &left, &right, &dual })
            loop->setTarget ({ &fir, 0.8f }, 1);
        const int d = static_cast<int> (delay);
        const int length = 5 * d + 4000;
        std::vector<float> in (static_cast<std::size_t> (length), 0.0f), l (in.size()), r (in.size()), y (in.size());
        in[0] = 1.0f;
        MediumLoop::processCrossed (left, right, in.data(), l.data(), r.data(), length);
        dual.process (in.data(), y.data(), length);

        float peak = 0.0f, worst = 0.0f;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            peak = std::max (peak, std::abs (y[i]));
            worst = std::max (worst, std::abs (l[i] + r[i] - y[i]));
        }
        EXPECT_LT (worst, 1e-5f * peak);
        if (d > 4000) // echoes far enough apart to tell
            for (int k = 1; k <= 4; ++k)
            {
                const auto& loud = k % 2 == 1 ? l : r;
                const auto& quiet = k % 2 == 1 ? r : l;
                const int begin = k * d - d / 2, end = k * d + d / 2;
                const double loudEnergy = energy (loud, begin, end);
                EXPECT_GT (loudEnergy, 1e-4) << "echo " << k;
                EXPECT_LT (energy (quiet, begin, end), 1e-9 * loudEnergy) << "echo " << k; // the DC blocker's tail
            }
    }
}

// Each pass goes through the medium of the side it arrives on: the second echo (on the right)
// is the left FIR then the right FIR, in either order the same as a dual loop that runs the
// product of the two.
TEST (PingPongLoops, EachPassTakesTheMediumOfItsSide)
{
    const MediumFir a = designBubblyFir (BubblyParams {}, kRate, kDelay);
    const MediumFir b = designBubblyFir (sideMedium (BubblyParams {}, 1.0), kRate, kDelay);
    MediumLoop left = preparedLoop(), right = preparedLoop(), onlyA = preparedLoop();
    left.setTarget ({ &a, 0.7f }, 1);
    right.setTarget ({ &b, 0.7f }, 1);
    onlyA.setTarget ({ &a, 0.7f }, 1);
    const int d = static_cast<int> (kDelay), length = 3 * d;
    std::vector<float> in (static_cast<std::size_t> (length), 0.0f), l (in.size()), r (in.size()), y (in.size());
    in[0] = 1.0f;
    MediumLoop::processCrossed (left, right, in.data(), l.data(), r.data(), length);
    onlyA.process (in.data(), y.data(), length);
    // the first echo is the left medium's
    for (int i = 0; i < d + d / 2; ++i)
        ASSERT_NEAR (l[static_cast<std::size_t> (i)], y[static_cast<std::size_t> (i)], 1e-6f) << i;
    // the second is the right medium's pass over the first: not what the left medium alone gives
    double differs = 0.0;
    for (int i = 2 * d - d / 2; i < length; ++i)
        differs += std::pow (r[static_cast<std::size_t> (i)] - y[static_cast<std::size_t> (i)], 2.0);
    EXPECT_GT (differs, 0.05 * energy (y, 2 * d - d / 2, length));
}

// The blend between the modes: at weight 1 it is Ping-pong exactly, at weight 0 two dual loops.
TEST (PingPongLoops, BlendEndsAreTheTwoModes)
{
    const MediumFir a = designBubblyFir (BubblyParams {}, kRate, kDelay);
    const MediumFir b = designBubblyFir (sideMedium (BubblyParams {}, 0.5), kRate, kDelay);
    const int length = 3 * static_cast<int> (kDelay);
    std::vector<float> left (static_cast<std::size_t> (length)), right (left.size()), mono (left.size());
    for (std::size_t i = 0; i < 2000; ++i)
    {
        left[i] = std::sin (0.01f * static_cast<float> (i));
        right[i] = 0.5f * std::sin (0.023f * static_cast<float> (i));
        mono[i] = 0.5f * (left[i] + right[i]);
    }
    const auto fresh = [&] (MediumLoop& l, MediumLoop& r) {
        l.setTarget ({ &a, 0.8f }, 1);
        r.setTarget ({ &b, 0.8f }, 1);
    };
    std::vector<float> bl (left.size()), br (left.size()), cl (left.size()), cr (left.size());

    MediumLoop l1 = preparedLoop(), r1 = preparedLoop(), l2 = preparedLoop(), r2 = preparedLoop();
    fresh (l1, r1);
    fresh (l2, r2);
    MediumLoop::processBlended (l1, r1, left.data(), right.data(), mono.data(), bl.data(), br.data(), length, 1.0f,
                                0.0f);
    MediumLoop::processCrossed (l2, r2, mono.data(), cl.data(), cr.data(), length);
    EXPECT_EQ (bl, cl);
    EXPECT_EQ (br, cr);

    MediumLoop l3 = preparedLoop(), r3 = preparedLoop(), l4 = preparedLoop(), r4 = preparedLoop();
    fresh (l3, r3);
    fresh (l4, r4);
    MediumLoop::processBlended (l3, r3, left.data(), right.data(), mono.data(), bl.data(), br.data(), length, 0.0f,
                                0.0f);
    l4.process (left.data(), cl.data(), length);
    r4.process (right.data(), cr.data(), length);
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t i = 0; i < bl.size(); ++i)
    {
        peak = std::max ({ peak, std::abs (cl[i]), std::abs (cr[i]) });
        worst = std::max ({ worst, std::abs (bl[i] - cl[i]), std::abs (br[i] - cr[i]) });
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (worst, 1e-5f * peak);
}

TEST (SideMedium, SpreadZeroIsTheSameMediumAndFullSpreadAnotherCloud)
{
    const BubblyParams m;
    const BubblyParams same = sideMedium (m, 0.0);
    EXPECT_EQ (same.sizeMm, m.sizeMm);
    EXPECT_EQ (same.depthM, m.depthM);
    const BubblyParams full = sideMedium (m, 1.0);
    EXPECT_DOUBLE_EQ (full.sizeMm, 2.0 * m.sizeMm);
    EXPECT_DOUBLE_EQ (full.depthM, 1.3 * m.depthM);
    EXPECT_EQ (full.gasFraction, m.gasFraction);
}

// Ducker: a steady tone well above the threshold, then silence.
struct DuckRun
{
    std::vector<float> gains;
    int stopAt;
};

DuckRun duck (float levelDb, float amount)
{
    const int on = static_cast<int> (kRate), length = 2 * on;
    std::vector<float> in (static_cast<std::size_t> (length), 0.0f), gains (in.size());
    const float peak = std::pow (10.0f, 0.05f * levelDb);
    for (int i = 0; i < on; ++i)
        in[static_cast<std::size_t> (i)] =
            peak * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 200.0 * i / kRate));
    Ducker ducker;
    ducker.prepare (kRate);
    ducker.process (in.data(), nullptr, amount, amount, gains.data(), length);
    return { gains, on };
}

float gainDb (float gain) { return 20.0f * std::log10 (gain); }

// An idle ducker skipping silence gives, when the input returns, the gains of one that ran
// through the silence, to the bit: its target is worked out on the same samples.
TEST (Ducker, SkippingSilenceWhileIdleKeepsItsTiming)
{
    constexpr int kLoud = 4000;
    std::vector<float> tone (kLoud), silence (60000, 0.0f), gainsA (60000), gainsB (60000);
    for (int i = 0; i < kLoud; ++i)
        tone[static_cast<std::size_t> (i)] = 0.5f * static_cast<float> (std::sin (0.05 * i));
    for (const int skip : { 1, 3, 7, 8, 9, 500, 4097 })
    {
        Ducker skipping, running;
        for (auto* d : { &skipping, &running })
        {
            d->prepare (kRate);
            d->process (tone.data(), nullptr, 1.0f, 1.0f, gainsA.data(), kLoud);
            d->process (silence.data(), nullptr, 1.0f, 1.0f, gainsA.data(), 60000); // released, level gone
        }
        ASSERT_TRUE (skipping.idle()) << skip;
        skipping.skipSilent (skip);
        running.process (silence.data(), nullptr, 1.0f, 1.0f, gainsB.data(), skip);
        skipping.process (tone.data(), nullptr, 1.0f, 1.0f, gainsA.data(), kLoud);
        running.process (tone.data(), nullptr, 1.0f, 1.0f, gainsB.data(), kLoud);
        for (int i = 0; i < kLoud; ++i)
            ASSERT_EQ (gainsA[static_cast<std::size_t> (i)], gainsB[static_cast<std::size_t> (i)])
                << skip << " at " << i;
        EXPECT_LT (gainsB[kLoud - 1], 0.5f) << skip; // it ducked
    }
}

// At Duck 0 the level is worked out only when the amount leaves 0; the gains are then those of
// a ducker that followed it at every sample (the same floats while the ring holds everything).
TEST (Ducker, LevelWorkedOutLaterGivesTheSameGains)
{
    struct Case
    {
        double rate;
        bool stereo;
        double zeroSeconds; // at amount 0 before it rises
        int block;
        float tolerance;
        bool duckedFirst; // amount 1 for the first 0.2 s: the level is kept from a ducked start
    };
    const Case cases[] = {
        { 48000.0, true, 0.3, 512, 0.0f, false },  { 48000.0, false, 0.9, 100, 0.0f, false },
        { 44100.0, true, 0.05, 64, 0.0f, false },  { 192000.0, true, 0.6, 512, 0.0f, false },
        { 48000.0, true, 2.0, 512, 0.0f, true },   { 96000.0, true, 2.2, 256, 0.0f, true },
        { 48000.0, true, 3.0, 512, 1e-6f, false }, // longer than the ring: an older start, converged
        { 96000.0, false, 4.5, 333, 1e-6f, true },
    };
    for (const auto& c : cases)
    {
        const auto total = static_cast<std::size_t> ((c.zeroSeconds + 1.0) * c.rate);
        std::vector<float> left (total), right (total);
        for (std::size_t i = 0; i < total; ++i)
        {
            // Noise whose level swings by 40 dB five times a second: attacks and releases.
            const float swing = 0.5f + 0.5f * static_cast<float> (std::sin (6.283185307179586 * 5.0 * i / c.rate));
            const float level = 0.005f + 0.5f * swing * swing;
            left[i] = level * (static_cast<float> ((i * 7919u) % 2000u) / 1000.0f - 1.0f);
            right[i] = level * (static_cast<float> ((i * 104729u) % 2000u) / 1000.0f - 1.0f);
        }
        Ducker keeping, following;
        keeping.prepare (c.rate);
        following.prepare (c.rate);
        probe::followLevelAlways (following);
        std::vector<float> gainsA (static_cast<std::size_t> (c.block)), gainsB (gainsA.size());
        const auto zeroUntil = static_cast<std::size_t> (c.zeroSeconds * c.rate);
        const auto riseLength = static_cast<std::size_t> (0.05 * c.rate);
        float worst = 0.0f, lowest = 1.0f;
        for (std::size_t start = 0; start < total; start += static_cast<std::size_t> (c.block))
        {
            const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (c.block), total - start));
            const auto amountAt = [&] (std::size_t i) {
                if (c.duckedFirst && i < static_cast<std::size_t> (0.2 * c.rate))
                    return 1.0f;
                return i <= zeroUntil ? 0.0f : std::min (1.0f, static_cast<float> (i - zeroUntil) / riseLength);
            };
            const float a0 = amountAt (start), a1 = amountAt (start + static_cast<std::size_t> (n));
            const float* r = c.stereo ? right.data() + start : nullptr;
            keeping.process (left.data() + start, r, a0, a1, gainsA.data(), n);
            following.process (left.data() + start, r, a0, a1, gainsB.data(), n);
            for (int i = 0; i < n; ++i)
            {
                worst = std::max (worst, std::fabs (gainsA[static_cast<std::size_t> (i)]
                                                    - gainsB[static_cast<std::size_t> (i)]));
                lowest = std::min (lowest, gainsB[static_cast<std::size_t> (i)]);
            }
        }
        EXPECT_LE (worst, c.tolerance) << c.rate << " Hz, " << c.zeroSeconds << " s at 0";
        EXPECT_LT (lowest, 0.5f) << c.rate; // it ducked once the amount rose
    }
}

TEST (Ducker, AttackReleaseAndThreshold)
{
    // held: as many dB down as the input is above the threshold (at a 200 Hz peak-followed tone)
    const auto full = duck (-12.0f, 1.0f);
    const float held = gainDb (full.gains[static_cast<std::size_t> (full.stopAt - 1)]);
    EXPECT_NEAR (held, -(-12.0f - Ducker::kThresholdDb), 2.0f);
    // attack: 90 % of the way down (in gain) within 3 attack time constants
    const float heldGain = full.gains[static_cast<std::size_t> (full.stopAt - 1)];
    const float afterAttack = full.gains[static_cast<std::size_t> (3.0 * Ducker::kAttackSeconds * kRate)];
    EXPECT_GT (1.0f - afterAttack, 0.9f * (1.0f - heldGain));
    // release: back within 1 dB within 400 ms of the input stopping, not within 100 ms
    EXPECT_GT (gainDb (full.gains[static_cast<std::size_t> (full.stopAt + 0.4 * kRate)]), -1.0f);
    EXPECT_LT (gainDb (full.gains[static_cast<std::size_t> (full.stopAt + 0.1 * kRate)]), -1.0f);
    // the amount scales the reduction in dB
    const auto half = duck (-12.0f, 0.5f);
    EXPECT_NEAR (gainDb (half.gains[static_cast<std::size_t> (half.stopAt - 1)]), 0.5f * held, 0.1f);
    // the reduction stops at kMaxReductionDb
    const auto loud = duck (0.0f, 1.0f);
    EXPECT_NEAR (gainDb (loud.gains[static_cast<std::size_t> (loud.stopAt - 1)]), -Ducker::kMaxReductionDb, 0.1f);
    // below the threshold nothing happens; at amount 0 nothing either
    for (const auto& run : { duck (Ducker::kThresholdDb - 6.0f, 1.0f), duck (-6.0f, 0.0f) })
        for (const float g : run.gains)
            ASSERT_EQ (g, 1.0f);
    // no step between samples larger than the attack allows
    float step = 0.0f;
    for (std::size_t i = 1; i < full.gains.size(); ++i)
        step = std::max (step, std::abs (full.gains[i] - full.gains[i - 1]));
    EXPECT_LT (step, 1.0f / (Ducker::kAttackSeconds * kRate));
}
} // namespace
} // namespace tbmd
