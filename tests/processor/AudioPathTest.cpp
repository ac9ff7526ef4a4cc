// The processor's own audio path, driven directly: delay in force and its limit flag, design
// requests and their tolerances, channel handling, and the hand-off to the loops.
#include "processor/MediumDelayProcessor.h"
#include "RealtimeCounter.h"
#include "render/TempoPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSettleBlocks = 12; // 6144 samples: a design, a 1440-sample fade and one waiting after it
using SlotState = tbmd::FirExchange::SlotState;

struct AudioPath : testing::Test
{
    void set (const char* id, float plainValue)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    void runBlock (int channels = 2, int samples = kBlock)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        processor.process (buffer, false);
    }

    MediumDelayProcessor processor;
    TempoPlayHead head;
};

TEST_F (AudioPath, DelayInForceAndLimitFlag)
{
    struct Case
    {
        bool sync;
        int note;
        float timeMs;
        std::optional<double> bpm;
        double expectedMs;
        int limit;
    };
    const Case cases[] = {
        { false, 5, 250.0f, 120.0, 250.0, 0 },
        { true, 8, 250.0f, 100.0, 2000.0, 1 }, // 2400 ms asked, held at two seconds
        { true, 8, 250.0f, 120.0, 2000.0, 0 }, // exactly two seconds is allowed
        { true, 0, 250.0f, 1300.0, 12.0625, -1 }, // 11.54 ms asked, held at 579 samples
        { true, 5, 250.0f, std::nullopt, 500.0, 0 }, // no tempo from the host: 120
        { true, 2, 250.0f, 5.0, 1500.0, 0 }, // 5 bpm counts as 20: an eighth is 1.5 s
        { true, 2, 250.0f, std::numeric_limits<double>::quiet_NaN(), 1500.0, 0 }, // so does NaN
        { false, 5, 15.0f, 120.0, 15.0, 0 },
    };
    processor.setPlayHead (&head);
    processor.prepareToPlay (kRate, kBlock);
    for (const auto& c : cases)
    {
        set ("sync", c.sync ? 1.0f : 0.0f);
        processor.apvts.getParameter ("note")->setValueNotifyingHost ((float) c.note / 8.0f);
        set ("time", c.timeMs);
        head.bpm = c.bpm;
        runBlock();
        EXPECT_NEAR (processor.effectiveDelayMs.load(), c.expectedMs, 1e-3) << c.note << " @ " << c.bpm.value_or (-1);
        EXPECT_EQ (processor.delayLimit.load(), c.limit) << c.note << " @ " << c.bpm.value_or (-1);
    }
    processor.releaseResources();
}

TEST_F (AudioPath, RequestsOnlyBeyondTolerances)
{
    processor.prepareToPlay (kRate, kBlock);
    EXPECT_EQ (processor.exchange().requestCount(), 0u);
    double rate = 0.0;
    std::array<float, tbmd::kCurvePoints> curve {};
    EXPECT_TRUE (processor.readCurveDb (curve.data(), &rate)); // published by prepare already
    EXPECT_EQ (rate, kRate);

    struct Step
    {
        const char* id;
        float value;
        bool posts;
    };
    const Step steps[] = {
        { "time", 250.0f + 0.0004f, false }, // under 0.02 samples
        { "time", 251.0f, true },
        { "fizz", 0.03f + 0.0000001f, false }, // gas fraction change of 1e-9
        { "fizz", 0.05f, true },
        { "depth", 0.4f + 0.000005f, false },
        { "depth", 0.41f, true },
        { "size", 1.5f, true },
        { "temperature", 20.0f + 0.00005f, false },
        { "temperature", 35.0f, true },
        { "pressureDepth", 0.00005f, false },
        { "pressureDepth", 50.0f, true },
        { "feedback", 20.0f, false }, // feedback never needs a new FIR
        { "mix", 70.0f, false },
    };
    for (const auto& s : steps)
    {
        const auto before = processor.exchange().requestCount();
        set (s.id, s.value);
        // A request waits for the loops to take a FIR (the fade of the last one to end): run
        // until the loops have settled, far past one fade.
        for (int b = 0; b < kSettleBlocks; ++b)
        {
            runBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_EQ (processor.exchange().requestCount() - before, s.posts ? 1u : 0u) << s.id << " " << s.value;
    }
    processor.releaseResources();
}

// The water controls reach the design request, and the published curve's gap follows them.
TEST_F (AudioPath, WaterControlsReachTheDesignAndMoveTheGap)
{
    processor.prepareToPlay (kRate, kBlock);
    const auto deepestPoint = [this] {
        double rate = 0.0;
        std::array<float, tbmd::kCurvePoints> curve {};
        EXPECT_TRUE (processor.readCurveDb (curve.data(), &rate));
        return std::min_element (curve.begin(), curve.end()) - curve.begin();
    };
    const auto surface = deepestPoint();

    set ("temperature", 60.0f);
    set ("pressureDepth", 100.0f);
    // The curve follows the FIR the loops take: on a slow machine (an emulator) the design and
    // the fade can outlast the usual settling, so wait on, within a bound.
    constexpr int kMostBlocks = 5000;
    for (int b = 0; b < kSettleBlocks || (b < kMostBlocks && deepestPoint() - surface <= 25); ++b)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    const auto request = processor.exchange().request();
    EXPECT_FLOAT_EQ ((float) request.medium.temperatureC, 60.0f);
    EXPECT_FLOAT_EQ ((float) request.medium.belowSurfaceM, 100.0f);
    // About x2.6 in frequency: the curve's points are 1000^(1/255) apart, 36 points per x2.6.
    EXPECT_GT (deepestPoint() - surface, 25);
    processor.releaseResources();
}

// Off-line, a Time sweep in 1 ms blocks (as the renderer automates) designs at most two FIRs
// per fade the loops can run, and draws a curve only for those the loops took.
TEST_F (AudioPath, OfflineSweepDesignsOnlyWhatTheLoopsTake)
{
    constexpr int kStep = 48; // 1 ms
    constexpr double kSweepSeconds = 2.0;
    constexpr double kFadeSeconds = 0.03;
    processor.setNonRealtime (true);
    processor.prepareToPlay (kRate, kBlock);
    const auto designsBefore = processor.exchange().designsOffered();
    const auto curvesBefore = processor.exchange().curvesPublished();
    const int blocks = (int) (kSweepSeconds * kRate) / kStep;
    for (int b = 0; b < blocks; ++b)
    {
        set ("time", 250.0f + 250.0f * (float) b / (float) blocks);
        runBlock (2, kStep);
    }
    const auto designs = processor.exchange().designsOffered() - designsBefore;
    const double fades = kSweepSeconds / kFadeSeconds;
    EXPECT_GE ((double) designs, 0.9 * fades) << designs; // the sweep was followed, fade after fade
    EXPECT_LE ((double) designs, 2.0 * fades + 2.0) << designs; // before: one per block, 2000
    // Curves are drawn after the designs, when the design thread has nothing else to do.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto curves = processor.exchange().curvesPublished() - curvesBefore;
    EXPECT_GE (curves, 1u);
    EXPECT_LE ((double) curves, fades + 2.0) << curves;
    processor.releaseResources();
}

TEST_F (AudioPath, ProcessBeforePrepareLeavesTheBuffer)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, (float) i), buffer.setSample (1, i, -(float) i);
    const juce::AudioBuffer<float> copy (buffer);
    processor.process (buffer, false);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (0, i), copy.getSample (0, i));
}

// An editor opened before prepareToPlay already has a curve: the default medium's at 48 kHz,
// the same one prepareToPlay at 48 kHz publishes.
TEST_F (AudioPath, DefaultCurveBeforePrepare)
{
    double rate = 0.0;
    std::array<float, tbmd::kCurvePoints> before {}, prepared {};
    ASSERT_TRUE (processor.readCurveDb (before.data(), &rate));
    EXPECT_EQ (rate, 48000.0);

    processor.prepareToPlay (48000.0, kBlock);
    ASSERT_TRUE (processor.readCurveDb (prepared.data(), &rate));
    processor.releaseResources();
    EXPECT_EQ (before, prepared);
    EXPECT_LT (*std::min_element (before.begin(), before.end()), -3.0f); // a real curve, not a flat line
}

TEST_F (AudioPath, ChannelsFromTheThirdOnAreSilenced)
{
    set ("mix", 0.0f);
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (3, kBlock);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample (c, i, 0.25f);
    processor.process (buffer, false);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.25f); // mix 0: the dry input
    EXPECT_FLOAT_EQ (buffer.getSample (1, 100), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, kBlock), 0.0f);
    processor.releaseResources();
}

// Slots: one designed request arrives, is taken, and the older slot is freed once faded out.
TEST_F (AudioPath, NewFirIsPickedUpAndTheOldSlotFreed)
{
    processor.prepareToPlay (kRate, kBlock);
    EXPECT_EQ (processor.exchange().state (0), SlotState::InUse);

    set ("depth", 0.8f);
    runBlock();
    for (int i = 0; i < 200 && processor.exchange().pendingIndex() < 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const int arrived = processor.exchange().pendingIndex();
    ASSERT_GE (arrived, 0);
    EXPECT_EQ (processor.exchange().state (arrived), SlotState::Ready);

    runBlock(); // pick-up: both slots read during the 30 ms fade
    EXPECT_EQ (processor.exchange().pendingIndex(), -1);
    EXPECT_EQ (processor.exchange().state (arrived), SlotState::InUse);
    EXPECT_EQ (processor.exchange().state (0), SlotState::InUse);

    for (int i = 0; i < 4; ++i) // 1440 samples of fade, then one more block frees slot 0
        runBlock();
    EXPECT_EQ (processor.exchange().state (0), SlotState::Free);
    EXPECT_EQ (processor.exchange().state (arrived), SlotState::InUse);
    processor.releaseResources();
}

// A host block longer than announced is run in prepared-size pieces, with the same result.
TEST_F (AudioPath, LongerBlockThanPreparedMatchesPreparedBlocks)
{
    MediumDelayProcessor other;
    for (auto* p : { &processor, &other })
    {
        for (const auto& [id, v] :
             { std::pair<const char*, float> { "mix", 60.0f }, { "time", 20.0f }, { "feedback", 80.0f } })
        {
            auto* param = p->apvts.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        }
        p->prepareToPlay (kRate, 512);
    }

    juce::AudioBuffer<float> a (2, 8192), b (2, 8192);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            a.setSample (c, i, random.nextFloat() - 0.5f);
    b.makeCopyOf (a);

    for (int start = 0; start < 8192; start += 2048)
    {
        juce::AudioBuffer<float> block (a.getArrayOfWritePointers(), 2, start, 2048);
        processor.process (block, false);
    }
    for (int start = 0; start < 8192; start += 512)
    {
        juce::AudioBuffer<float> block (b.getArrayOfWritePointers(), 2, start, 512);
        other.process (block, false);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << ":" << i;
    processor.releaseResources();
    other.releaseResources();
}

// Mono blocks run one loop; going back to stereo both channels echo again.
TEST_F (AudioPath, MonoThenStereoBlocks)
{
    set ("mix", 100.0f);
    set ("time", 20.0f);
    processor.prepareToPlay (kRate, kBlock);
    for (int i = 0; i < 20; ++i)
        runBlock (1);
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    processor.process (buffer, false);
    EXPECT_GT (buffer.getMagnitude (0, 900, 2000), 0.01f);
    EXPECT_GT (buffer.getMagnitude (1, 900, 2000), 0.01f);
    processor.releaseResources();
}

// Runs blocks of one signal on every channel.
struct SameOnBothChannels
{
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::Random random { 11 };

    void run (MediumDelayProcessor& p, int channels, float level = 0.3f)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = level * (random.nextFloat() - 0.5f);
            for (int c = 0; c < channels; ++c)
                block.setSample (c, i, x);
        }
        p.process (block, false);
    }
};

// Back from mono, the right loop takes the feedback that was set meanwhile: once the left
// loop's history has died away, a click comes out the same on both channels.
TEST_F (AudioPath, StereoAfterMonoTakesTheFeedbackSetMeanwhile)
{
    set ("mix", 100.0f);
    set ("time", 40.0f);
    set ("feedback", 90.0f);
    processor.prepareToPlay (kRate, kBlock);
    SameOnBothChannels blocks;
    for (int i = 0; i < 20; ++i)
        blocks.run (processor, 2);

    set ("feedback", 20.0f);
    for (int i = 0; i < 300; ++i) // 3.2 s of silence: the left loop's echoes fall to exact zero
        blocks.run (processor, 1, 0.0f);

    juce::AudioBuffer<float> click (2, 40 * kBlock);
    click.clear();
    click.setSample (0, 0, 1.0f);
    click.setSample (1, 0, 1.0f);
    processor.process (click, false);
    processor.releaseResources();
    EXPECT_GT (click.getMagnitude (0, 0, click.getNumSamples()), 0.01f);
    for (int i = 0; i < click.getNumSamples(); ++i)
        ASSERT_EQ (click.getSample (1, i), click.getSample (0, i)) << i;
}

// Mono and stereo blocks in turn while a new FIR arrives in every block, both off-line and in
// real time: both loops stay in step and no loop reads a slot that is not marked in use.
TEST_F (AudioPath, MonoToStereoDuringFadesWhileDesignsArrive)
{
    for (const bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "off-line" : "real time");
        MediumDelayProcessor p;
        auto* depth = p.apvts.getParameter ("depth");
        p.setNonRealtime (offline);
        p.prepareToPlay (kRate, kBlock);
        SameOnBothChannels blocks;
        for (int i = 0; i < 150; ++i)
        {
            depth->setValueNotifyingHost (0.1f + 0.006f * (float) i);
            const bool stereo = i % 3 != 1;
            blocks.run (p, stereo ? 2 : 1);
            ASSERT_TRUE (p.loopsReadOnlySlotsInUse()) << "block " << i;
            if (stereo)
                ASSERT_TRUE (p.loopsInStep()) << "block " << i;
            if (! offline)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        p.releaseResources();
    }
}

// With Spread the right loop runs the right side's FIR of each design, in step with the left
// loop through mono blocks, fades and designs arriving; the sides' curves follow.
TEST_F (AudioPath, SpreadRunsEachSideOnItsOwnFirInStep)
{
    for (const bool pingPong : { false, true })
    {
        SCOPED_TRACE (pingPong ? "ping-pong" : "dual");
        MediumDelayProcessor p;
        const auto setOn = [&p] (const char* id, float v) {
            auto* param = p.apvts.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        };
        setOn ("spread", 100.0f);
        setOn ("stereo", pingPong ? 1.0f : 0.0f);
        p.prepareToPlay (kRate, kBlock);
        EXPECT_TRUE (p.sidesDiffer());
        SameOnBothChannels blocks;
        for (int i = 0; i < 150; ++i)
        {
            setOn ("depth", 0.1f + 0.006f * (float) i);
            if (i == 100)
                setOn ("spread", 0.0f);
            const bool stereo = i % 3 != 1;
            blocks.run (p, stereo ? 2 : 1);
            ASSERT_TRUE (p.loopsReadOnlySlotsInUse()) << "block " << i;
            if (stereo)
                ASSERT_TRUE (p.loopsInStep()) << "block " << i;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        for (int i = 0; i < 60; ++i) // the last design with Spread 0 arrives and fades in
        {
            blocks.run (p, 2);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_FALSE (p.sidesDiffer());
        std::array<float, tbmd::kCurvePoints> left {}, right {};
        double rate = 0.0;
        ASSERT_TRUE (p.readSideCurveDb (0, left.data(), &rate));
        ASSERT_TRUE (p.readSideCurveDb (1, right.data(), &rate));
        EXPECT_EQ (left, right);

        setOn ("spread", 100.0f);
        for (int i = 0; i < 60; ++i)
        {
            blocks.run (p, 2);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_TRUE (p.sidesDiffer());
        ASSERT_TRUE (p.readSideCurveDb (0, left.data(), &rate));
        ASSERT_TRUE (p.readSideCurveDb (1, right.data(), &rate));
        EXPECT_NE (left, right);
        std::array<float, tbmd::kCurvePoints> same {};
        ASSERT_TRUE (p.readCurveDb (same.data(), &rate));
        EXPECT_EQ (same, left);
        p.releaseResources();
    }
}

// Switching between Dual and Ping-pong crosses the loops over 20 ms: under two tones the largest
// step between samples stays at what the steady renders in either mode show, and the switch
// does change the sound.
TEST_F (AudioPath, StereoModeChangeMakesNoClick)
{
    constexpr int kLength = 188 * kBlock, kChangeAt = 70 * kBlock;
    const auto render = [] (float fromMode, float toMode) {
        MediumDelayProcessor p;
        const auto setOn = [&p] (const char* id, float v) {
            auto* param = p.apvts.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        };
        setOn ("mix", 100.0f);
        setOn ("feedback", 70.0f);
        setOn ("stereo", fromMode);
        p.setNonRealtime (true);
        p.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> out (2, kLength);
        for (int i = 0; i < kLength; ++i)
        {
            out.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / kRate));
            out.setSample (1, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / kRate));
        }
        for (int start = 0; start < kLength; start += kBlock)
        {
            if (start == kChangeAt)
                setOn ("stereo", toMode);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, kBlock);
            p.process (block, false);
        }
        p.releaseResources();
        return out;
    };
    const auto largestJump = [] (const juce::AudioBuffer<float>& b) {
        float jump = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = kChangeAt; i < kLength; ++i)
                jump = std::max (jump, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
        return jump;
    };
    const float steady = std::max (largestJump (render (0.0f, 0.0f)), largestJump (render (1.0f, 1.0f)));
    ASSERT_GT (steady, 0.0f);
    for (const float to : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (to > 0.5f ? "to Ping-pong" : "to Dual");
        const auto changed = render (1.0f - to, to);
        EXPECT_LT (largestJump (changed), 1.25f * steady);
        const auto stayed = render (1.0f - to, 1.0f - to);
        float difference = 0.0f;
        for (int i = kLength - 4000; i < kLength; ++i)
            difference = std::max (difference, std::abs (changed.getSample (1, i) - stayed.getSample (1, i)));
        EXPECT_GT (difference, 0.01f);
    }
}

// A runaway on one channel while a fade is under way clears that loop only; it takes the other
// loop's FIRs and fade, and both channels then echo new input alike.
TEST_F (AudioPath, OneChannelBlowingUpDuringAFade)
{
    set ("mix", 100.0f);
    set ("time", 40.0f); // 1920 samples: a runaway put in now comes round during the next fade
    set ("feedback", 60.0f);
    processor.setNonRealtime (true);
    processor.prepareToPlay (kRate, kBlock);
    SameOnBothChannels blocks;
    for (int i = 0; i < 10; ++i)
        blocks.run (processor, 2);

    float depthM = 0.3f;
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), 1e9f, -std::numeric_limits<float>::infinity() })
    {
        for (const int channel : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (bad) + " on channel " + juce::String (channel));
            juce::AudioBuffer<float> block (2, kBlock);
            block.clear();
            block.setSample (channel, 100, bad);
            processor.process (block, false);
            for (int i = 0; i < 40; ++i)
            {
                if (i >= 1) // a FIR in every block from the one where the runaway comes round
                    set ("depth", depthM += 0.003f);
                blocks.run (processor, 2, 0.0f);
                ASSERT_TRUE (processor.loopsReadOnlySlotsInUse()) << "block " << i;
                ASSERT_TRUE (processor.loopsInStep()) << "block " << i;
            }
            for (int i = 0; i < 60; ++i) // the other loop's echoes die down
                blocks.run (processor, 2, 0.0f);

            juce::AudioBuffer<float> click (2, 8 * kBlock);
            click.clear();
            click.setSample (0, 0, 1.0f);
            click.setSample (1, 0, 1.0f);
            processor.process (click, false);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < click.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (click.getSample (c, i)));
            const int d = 1920;
            const float left = click.getMagnitude (0, d - 600, 1500), right = click.getMagnitude (1, d - 600, 1500);
            EXPECT_GT (left, 0.05f);
            EXPECT_NEAR (right, left, 0.02f * left);
        }
    }
    processor.releaseResources();
}

// Off-line, a change takes effect in the block that makes it, and renders repeat exactly.
TEST_F (AudioPath, OfflineChangesTakeEffectInTheirBlock)
{
    const auto render = [] (bool offline) {
        MediumDelayProcessor p;
        const auto setOn = [&p] (const char* id, float v) {
            auto* param = p.apvts.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        };
        setOn ("mix", 100.0f);
        p.setNonRealtime (offline);
        p.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> out (2, 60 * kBlock);
        out.clear();
        out.setSample (0, 0, 1.0f);
        for (int b = 0; b < 60; ++b)
        {
            if (b == 1)
                setOn ("time", 100.0f);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, b * kBlock, kBlock);
            p.process (block, false);
        }
        p.releaseResources();
        return out;
    };
    const auto a = render (true), b = render (true);
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;

    // Time 100 ms from block 1 on, faded in by sample 512 + 1440: the click's echo is at
    // 4800 samples, and nothing arrives at the old 12000.
    const float echo = a.getMagnitude (0, 4800 - 600, 2100);
    EXPECT_GT (echo, 0.05f);
    EXPECT_LT (a.getMagnitude (0, 12000 - 600, 2100), 0.02f * echo);
}

// The audio thread neither allocates nor locks while knobs move and FIRs are handed over.
TEST_F (AudioPath, AudioThreadNeverAllocatesOrLocks)
{
    processor.setPlayHead (&head);
    head.bpm = 120.0;
    processor.prepareToPlay (kRate, kBlock);
    std::atomic<bool> stop { false };
    rt::Counts total;
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (4);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            rt::begin();
            processor.process (buffer, (blocks.load() / 50) % 2 == 1);
            const auto counts = rt::end();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const auto designsBefore = processor.exchange().curvesPublished();
    juce::Random random (8);
    for (int i = 0; i < 150; ++i)
    {
        set ("depth", 0.05f + 0.9f * random.nextFloat());
        set ("time", 50.0f + 900.0f * random.nextFloat());
        set ("feedback", 95.0f * random.nextFloat());
        set ("output", -12.0f + 24.0f * random.nextFloat());
        set ("stereo", random.nextBool() ? 1.0f : 0.0f);
        set ("spread", random.nextBool() ? 0.0f : 100.0f * random.nextFloat());
        set ("width", 200.0f * random.nextFloat());
        set ("duck", 100.0f * random.nextFloat());
        head.bpm = 60.0 + 100.0 * random.nextFloat();
        std::this_thread::sleep_for (std::chrono::milliseconds (4));
    }
    stop.store (true);
    audio.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (processor.exchange().curvesPublished() - designsBefore, 10u); // designs were made and handed over
    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.locks, 0);
}
// Outside 8 kHz to 768 kHz the audio passes through untouched; inside it the echo comes.
TEST_F (AudioPath, SampleRatesOutsideTheRangePassThrough)
{
    const struct
    {
        double rate;
        bool processed;
    } cases[] = { { 1.0, false },
                  { 100.0, false },
                  { 300.0, false },
                  { 7999.0, false },
                  { 8000.0, true },
                  { 22050.0, true },
                  { 192000.0, true },
                  { 768000.0, true },
                  { 768001.0, false },
                  { 1.0e7, false },
                  { std::numeric_limits<double>::quiet_NaN(), false },
                  { 0.0, false } };
    set ("mix", 100.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        MediumDelayProcessor p;
        auto* mix = p.apvts.getParameter ("mix");
        mix->setValueNotifyingHost (1.0f);
        p.prepareToPlay (c.rate, kBlock);
        const int length = c.processed ? (int) (0.3 * c.rate) : kBlock;
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        p.process (buffer, false);
        if (c.processed)
        {
            EXPECT_NEAR (buffer.getSample (0, 0), 0.0f, 1e-6f); // all wet
            const int d = (int) (0.25 * c.rate);
            EXPECT_GT (buffer.getMagnitude (0, d - (int) (0.012 * c.rate), (int) (0.04 * c.rate)), 0.05f);
        }
        else
            EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
        p.releaseResources();
    }
}
} // namespace
