// The loop's block FFT convolution against its per-sample direct form.
#include "dsp/MediumDsp.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tbmd
{
namespace
{
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

struct LoopPair
{
    explicit LoopPair (double rate)
    {
        probe::useDirectForm (direct);
        const int maxDelay = static_cast<int> (std::ceil (2.0 * rate)) + 2;
        fast.prepare (rate, maxDelay, firLengthFor (rate));
        direct.prepare (rate, maxDelay, firLengthFor (rate));
    }
    template <typename Action>
    void both (Action action)
    {
        action (fast);
        action (direct);
    }

    MediumLoop fast, direct;
};

struct Comparison
{
    double worstError = 0.0; // |fast - direct| / max(1, loudest |direct| in this and the last host block)
    double loudest = 0.0;
    long resets = 0; // samples where the direct form cleared itself
    bool finite = true;
};

// Renders `input` through both loops in host blocks of random length (1 … 1024), calling
// `beforeBlock` on the pair before each block.
template <typename BeforeBlock>
Comparison render (LoopPair& pair, const std::vector<float>& input, unsigned seed, BeforeBlock beforeBlock)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> blockLength (1, 1024);
    std::vector<float> fastOut (1024), directOut (1024);
    Comparison result;
    double lastBlockPeak = 0.0;
    for (std::size_t start = 0; start < input.size();)
    {
        const int n = static_cast<int> (std::min<std::size_t> (blockLength (rng), input.size() - start));
        beforeBlock (pair, rng);
        pair.fast.process (input.data() + start, fastOut.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const std::int32_t before = probe::line (pair.direct).writePos;
            directOut[i] = pair.direct.process (input[start + i]);
            const probe::LoopLine after = probe::line (pair.direct);
            result.resets += after.writePos == 0 && before != after.mask;
        }
        // Beyond full scale (a run-away before its guard trips) float rounding is relative to
        // the signal's level, not to each sample.
        double blockPeak = 0.0;
        for (int i = 0; i < n; ++i)
            blockPeak = std::max (blockPeak, static_cast<double> (std::fabs (directOut[i])));
        const double scale = std::max ({ 1.0, blockPeak, lastBlockPeak });
        lastBlockPeak = blockPeak;
        for (int i = 0; i < n; ++i)
        {
            result.finite = result.finite && std::isfinite (fastOut[i]);
            result.worstError = std::max (result.worstError, std::fabs (fastOut[i] - directOut[i]) / scale);
        }
        result.loudest = std::max (result.loudest, blockPeak);
        start += static_cast<std::size_t> (n);
    }
    return result;
}

std::vector<float> noiseBursts (double rate, double seconds, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-level, level);
    std::vector<float> x (static_cast<std::size_t> (seconds * rate), 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        if (t < 0.3 || (t > 1.5 && t < 1.6))
            x[i] = noise (rng);
    }
    return x;
}

TEST (BlockConvolution, BlockSizeKeepsTheShortestTimedEchoOnTheBlockPath)
{
    struct Case
    {
        double rate;
        int block;
    };
    for (const Case c : { Case { 44100.0, 128 }, Case { 48000.0, 128 }, Case { 96000.0, 256 }, Case { 192000.0, 512 } })
    {
        EXPECT_EQ (loopBlockSizeFor (c.rate), c.block);
        // 15 ms, the shortest time setting, leaves 3 ms after the lead-in.
        const MediumFir fir = designBubblyFir (BubblyParams {}, c.rate, 0.015 * c.rate);
        EXPECT_GE (fir.lineDelay, c.block) << c.rate;
        EXPECT_EQ (fir.blockSize, c.block) << c.rate;
        EXPECT_EQ (fir.partitionOffset, fir.lineDelay % c.block);
        EXPECT_EQ (fir.partitionCount, (fir.partitionOffset + firLengthFor (c.rate) + c.block - 1) / c.block);
    }
    // Shorter delays carry no spectra and run in direct form.
    const MediumFir shortEcho = designBubblyFir (BubblyParams {}, 48000.0, minTimeSamples (48000.0) + 10.0);
    ASSERT_TRUE (shortEcho.valid);
    EXPECT_EQ (shortEcho.blockSize, 0);
    EXPECT_TRUE (shortEcho.partitionSpectra.empty());
}

// Feedback 0.95, a new FIR (or the same one) faded in at almost every host block, delays on
// both sides of the block boundary, the longest delay, feedback ramps and outside resets.
// Both forms run on the loop's kernels: every instruction set compiled in that this machine runs.
class BlockConvolutionOnEachTarget : public hwy::TestWithParamTarget
{};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P (BlockConvolutionOnEachTarget);

TEST_P (BlockConvolutionOnEachTarget, MatchesDirectFormThroughCrossfadesAndDelayChanges)
{
    for (double rate : kRates)
    {
        const int block = loopBlockSizeFor (rate);
        const double pre = preSamplesFor (rate);
        const std::vector<MediumFir> firs = {
            designBubblyFir (BubblyParams {}, rate, 0.25 * rate),
            designBubblyFir (BubblyParams { 0.6, 1.2, 0.0005, 0.35, 0.2 }, rate, pre + block - 1 + 0.3), // direct
            designBubblyFir (BubblyParams { 0.3, 0.8, 0.0002, 0.35, 0.2 }, rate, pre + block + 0.7), // one block
            designBubblyFir (BubblyParams { 1.0, 2.5, 0.002, 0.35, 0.2 }, rate, pre + 3 * block + 5),
            designBubblyFir (BubblyParams { 0.02, 0.3, 0.00005, 0.35, 0.2 }, rate, 2.0 * rate), // longest
        };
        LoopPair pair (rate);
        pair.both ([&] (MediumLoop& l) { l.setTarget ({ &firs[0], 0.95f }, 1); });
        const int fade = static_cast<int> (rate * 0.03);

        const Comparison c = render (pair, noiseBursts (rate, 3.0, 0.5f, 11), 5, [&] (LoopPair& p, std::mt19937& rng) {
            const unsigned roll = rng() % 100;
            const MediumFir* fir = &firs[rng() % firs.size()];
            // Short fades end inside runs, at their ends and at block starts.
            const int length = roll < 10 ? 1 : roll < 40 ? 2 + static_cast<int> (rng() % 300) : fade;
            if (roll < 70)
                p.both ([&] (MediumLoop& l) { l.setTarget ({ fir, 0.95f }, length); });
            else if (roll < 80)
                p.both (
                    [&] (MediumLoop& l) { l.setFeedback (roll < 75 ? 0.9f : 0.95f, static_cast<int> (rate * 0.02)); });
            else if (roll == 99)
                p.both ([] (MediumLoop& l) { l.reset(); });
        });
        EXPECT_TRUE (c.finite) << rate;
        EXPECT_LT (c.worstError, 1e-5) << rate;
        EXPECT_GT (c.loudest, 0.1) << rate; // the loops did ring
        EXPECT_GT (probe::blocksConvolved (pair.fast), 3.0 * rate / block) << rate;
        EXPECT_EQ (probe::line (pair.fast).writePos, probe::line (pair.direct).writePos) << rate;
    }
}

TEST_P (BlockConvolutionOnEachTarget, NanInputClearsBothFormsAtTheSameSample)
{
    for (double rate : kRates)
    {
        // Two media at one delay, faded between at every host block: the NaN meets both
        // windows at the same sample.
        const std::vector<MediumFir> firs = { designBubblyFir (BubblyParams {}, rate, 0.1 * rate + 0.5),
                                              designBubblyFir (BubblyParams { 0.8, 0.6, 0.001, 0.35, 0.2 }, rate,
                                                               0.1 * rate + 0.5) };
        LoopPair pair (rate);
        pair.both ([&] (MediumLoop& l) { l.setTarget ({ &firs[0], 0.95f }, 1); });
        std::vector<float> input = noiseBursts (rate, 2.0, 0.5f, 3);
        for (double t : { 0.2, 0.25, 1.55 })
            input[static_cast<std::size_t> (t * rate)] = std::numeric_limits<float>::quiet_NaN();

        int next = 1;
        const Comparison c = render (pair, input, 9, [&] (LoopPair& p, std::mt19937&) {
            p.both ([&] (MediumLoop& l) { l.setTarget ({ &firs[next], 0.95f }, static_cast<int> (rate * 0.03)); });
            next = 1 - next;
        });
        EXPECT_TRUE (c.finite) << rate;
        EXPECT_LT (c.worstError, 1e-5) << rate;
        EXPECT_EQ (c.resets, 2) << rate; // the second NaN was cleared with the first
        EXPECT_EQ (probe::line (pair.fast).writePos, probe::line (pair.direct).writePos) << rate;
        EXPECT_GT (probe::blocksConvolved (pair.fast), 1.5 * rate / loopBlockSizeFor (rate)) << rate;
    }
}

TEST (BlockConvolution, BlowUpResetsMatch)
{
    for (double rate : kRates)
    {
        // Hand-made FIRs with gain above 1, faded between now and then: the loop grows until
        // its guard clears it, then the steady input starts the next run-away.
        const int block = loopBlockSizeFor (rate);
        std::vector<MediumFir> firs;
        for (int delay : { 3 * block + 17, 5 * block })
        {
            MediumFir fir = test::singleTapFir (delay, firLengthFor (rate), 0, 1.3f);
            fir.taps[40] = -0.25f;
            fir.taps[300] = 0.2f;
            fir.reversedTaps.assign (fir.taps.rbegin(), fir.taps.rend());
            preparePartitions (fir, rate);
            ASSERT_EQ (fir.blockSize, block);
            firs.push_back (std::move (fir));
        }

        LoopPair pair (rate);
        pair.both ([&] (MediumLoop& l) { l.setTarget ({ &firs[0], 0.95f }, 1); });
        std::mt19937 rng (4);
        std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
        std::vector<float> input (static_cast<std::size_t> (2.0 * rate));
        for (float& x : input)
            x = noise (rng);

        const Comparison c = render (pair, input, 2, [&] (LoopPair& p, std::mt19937& rng) {
            if (rng() % 8 == 0)
            {
                const MediumFir* fir = &firs[rng() % 2];
                p.both ([&] (MediumLoop& l) { l.setTarget ({ fir, 0.95f }, static_cast<int> (rate * 0.03)); });
            }
        });
        EXPECT_GE (c.resets, 2) << rate;
        EXPECT_GT (c.loudest, 1e5) << rate;
        EXPECT_TRUE (c.finite) << rate;
        EXPECT_LT (c.worstError, 1e-5) << rate;
        EXPECT_EQ (probe::line (pair.fast).writePos, probe::line (pair.direct).writePos) << rate;
    }
}

} // namespace
} // namespace tbmd
