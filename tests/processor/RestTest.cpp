// Resting while silent: an instance that rests sounds as one that never does, through fades,
// parameter moves and stereo modes, and its resting blocks neither allocate nor lock.
#include "processor/MediumDelayProcessor.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 500; // not a multiple of the convolution block
constexpr int kBurstBlocks = 24; // 0.25 s of noise
constexpr int kQuietBlocks = 768; // 8 s: the tail dies and the loops come to rest
constexpr int kReturnBlocks = 96; // 1 s of noise after the rest
constexpr double kTolerance = 1e-6;

struct Change
{
    int block; // blocks after the quiet part
    const char* id;
    float value;
};

struct RestCase
{
    const char* name;
    std::vector<Change> setup; // before prepareToPlay
    std::vector<Change> whileResting;
    int silentBlocksAfter; // quiet blocks after the quiet part before the input returns
    bool restsUntilInput = true; // false: a change wakes it first
};

struct Render
{
    std::vector<float> out[2];
    bool restingAtFirstChange = false;
    bool restingBeforeInput = false;
};

void set (MediumDelayProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

Render render (const RestCase& c, bool allowRest, rt::Counts* restingCounts = nullptr)
{
    MediumDelayProcessor p;
    p.allowRest (allowRest);
    p.setNonRealtime (true); // each block takes the FIR it asks for: both renders see the same
    set (p, "feedback", 30.0f);
    for (const auto& s : c.setup)
        set (p, s.id, s.value);
    p.prepareToPlay (kRate, kBlock);

    Render r;
    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, kBlock);
    const int total = kBurstBlocks + kQuietBlocks + c.silentBlocksAfter + kReturnBlocks;
    for (int b = 0; b < total; ++b)
    {
        const int afterQuiet = b - kBurstBlocks - kQuietBlocks;
        for (const auto& s : c.whileResting)
            if (s.block == afterQuiet)
            {
                if (&s == &c.whileResting.front())
                    r.restingAtFirstChange = p.isResting();
                set (p, s.id, s.value);
            }
        if (afterQuiet == c.silentBlocksAfter)
            r.restingBeforeInput = p.isResting();

        const bool loud = b < kBurstBlocks || afterQuiet >= c.silentBlocksAfter;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, loud ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);

        // Off-line a block that asks for a FIR waits for it; the others must not wait.
        const bool counted = restingCounts != nullptr && p.isResting();
        const auto requests = p.exchange().requestCount();
        if (counted)
            rt::begin();
        p.process (buffer, false);
        if (counted)
        {
            const auto counts = rt::end();
            restingCounts->allocations += counts.allocations;
            if (p.exchange().requestCount() == requests)
                restingCounts->locks += counts.locks;
        }
        for (int ch = 0; ch < 2; ++ch)
            r.out[ch].insert (r.out[ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + kBlock);
    }
    p.releaseResources();
    return r;
}

struct RestCases : testing::TestWithParam<RestCase>
{};

TEST_P (RestCases, WakesToTheSameOutputAsAnInstanceThatNeverRests)
{
    const auto& c = GetParam();
    rt::Counts counts;
    const auto rested = render (c, true, &counts);
    const auto never = render (c, false);
    EXPECT_EQ (rested.restingBeforeInput, c.restsUntilInput) << "resting when the input returned";
    if (! c.whileResting.empty())
        EXPECT_TRUE (rested.restingAtFirstChange) << "the change came before the rest";

    double worst = 0.0, loudest = 0.0;
    std::size_t worstAt = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < never.out[ch].size(); ++i)
        {
            const double d = std::abs ((double) rested.out[ch][i] - never.out[ch][i]);
            if (d > worst)
                worst = d, worstAt = i;
            loudest = std::max (loudest, (double) std::abs (never.out[ch][i]));
        }
    EXPECT_LE (worst, kTolerance) << "at sample " << worstAt;
    EXPECT_GT (loudest, 0.05); // echoes and dry were there to compare
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Rest, RestCases,
    testing::Values (
        RestCase { "Dual", {}, {}, 4 }, RestCase { "PingPong", { { 0, "stereo", 1.0f } }, {}, 4 },
        RestCase { "Spread", { { 0, "spread", 60.0f } }, {}, 4 }, RestCase { "Duck", { { 0, "duck", 70.0f } }, {}, 4 },
        // A new FIR fades in while resting; the input returns in the fade, and after it.
        RestCase { "TimeFadeWokenMidFade", {}, { { 0, "time", 400.0f } }, 1 },
        RestCase { "TimeFadeAndAWaitingFir", {}, { { 0, "time", 400.0f }, { 1, "time", 180.0f } }, 12 },
        RestCase { "DepthWithSpread", { { 0, "spread", 40.0f } }, { { 0, "depth", 0.8f } }, 1 },
        // Smoothers and the feedback ramp move while resting.
        RestCase { "GainsMidRamp", {}, { { 0, "mix", 80.0f }, { 0, "output", -6.0f }, { 0, "feedback", 70.0f } }, 1 },
        RestCase { "GainsSettled", {}, { { 0, "mix", 80.0f }, { 0, "width", 40.0f }, { 0, "feedback", 70.0f } }, 6 },
        RestCase { "DualToPingPongMidBlend", {}, { { 0, "stereo", 1.0f } }, 1 },
        RestCase { "BypassOnThenOff", {}, { { 0, "bypass", 1.0f }, { 3, "bypass", 0.0f } }, 4 },
        RestCase {
            "DriftWithSpread", { { 0, "drift", 100.0f }, { 0, "driftRate", 2.0f }, { 0, "spread", 50.0f } }, {}, 4 },
        RestCase { "DriftStartsWhileResting", { { 0, "driftRate", 3.0f } }, { { 0, "drift", 80.0f } }, 6 },
        RestCase { "FreezeWakesIt", {}, { { 0, "freeze", 1.0f } }, 4, false }),
    [] (const testing::TestParamInfo<RestCase>& info) { return std::string (info.param.name); });

// Input at the level of a quiet room's noise never lets the loops rest; silence does.
TEST (Rest, OnlyAfterSilenceAsLongAsTheLine)
{
    struct Case
    {
        float level;
        int quietBlocks;
        bool rests;
    };
    const Case cases[] = {
        { 0.0f, 100, false }, // 1 s: a two-second echo could still come
        { 0.0f, 400, true },
        { 1e-4f, 400, false },
    };
    for (const auto& c : cases)
    {
        MediumDelayProcessor p;
        p.setNonRealtime (true);
        p.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (3);
        for (int b = 0; b < c.quietBlocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample (ch, i, c.level * (random.nextFloat() - 0.5f));
            p.process (buffer, false);
        }
        EXPECT_EQ (p.isResting(), c.rests) << c.level << " for " << c.quietBlocks << " blocks";
        p.releaseResources();
    }
}
} // namespace
