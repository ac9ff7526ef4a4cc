// The processor's own audio path, driven directly: delay in force and its limit flag, design
// requests and their tolerances, channel handling, and the hand-off to the loops.
#include "processor/MediumDelayProcessor.h"
#include "RealtimeCounter.h"
#include "TempoPlayHead.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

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
        { true, 8, 250.0f, 100.0, 2000.0, 1 },        // 2400 ms asked, held at two seconds
        { true, 8, 250.0f, 120.0, 2000.0, 0 },        // exactly two seconds is allowed
        { true, 0, 250.0f, 1300.0, 12.0625, -1 },     // 11.54 ms asked, held at 579 samples
        { true, 5, 250.0f, std::nullopt, 500.0, 0 },  // no tempo from the host: 120
        { true, 2, 250.0f, 5.0, 1500.0, 0 },          // 5 bpm counts as 20: an eighth is 1.5 s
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
    EXPECT_EQ (processor.designRequests.load(), 0u);
    double rate = 0.0;
    std::array<float, 256> curve {};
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
        { "feedback", 20.0f, false }, // feedback never needs a new FIR
        { "mix", 70.0f, false },
    };
    for (const auto& s : steps)
    {
        const auto before = processor.designRequests.load();
        set (s.id, s.value);
        runBlock();
        EXPECT_EQ (processor.designRequests.load() - before, s.posts ? 1u : 0u) << s.id << " " << s.value;
    }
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
    double rate = 0.0;
    std::array<float, 256> curve {};
    curve.fill (7.0f);
    EXPECT_FALSE (processor.readCurveDb (curve.data(), &rate));
    EXPECT_EQ (curve[0], 7.0f);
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
    EXPECT_EQ (processor.slotState[0].load(), MediumDelayProcessor::InUse);

    set ("depth", 0.8f);
    runBlock();
    for (int i = 0; i < 200 && processor.pendingSlot.load() < 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const int arrived = processor.pendingSlot.load();
    ASSERT_GE (arrived, 0);
    EXPECT_EQ (processor.slotState[(size_t) arrived].load(), MediumDelayProcessor::Ready);

    runBlock(); // pick-up: both slots read during the 30 ms fade
    EXPECT_EQ (processor.pendingSlot.load(), -1);
    EXPECT_EQ (processor.slotState[(size_t) arrived].load(), MediumDelayProcessor::InUse);
    EXPECT_EQ (processor.slotState[0].load(), MediumDelayProcessor::InUse);

    for (int i = 0; i < 4; ++i) // 1440 samples of fade, then one more block frees slot 0
        runBlock();
    EXPECT_EQ (processor.slotState[0].load(), MediumDelayProcessor::Free);
    EXPECT_EQ (processor.slotState[(size_t) arrived].load(), MediumDelayProcessor::InUse);
    processor.releaseResources();
}

// A host block longer than announced is run in prepared-size pieces, with the same result.
TEST_F (AudioPath, LongerBlockThanPreparedMatchesPreparedBlocks)
{
    MediumDelayProcessor other;
    for (auto* p : { &processor, &other })
    {
        for (const auto& [id, v] : { std::pair<const char*, float> { "mix", 60.0f }, { "time", 20.0f }, { "feedback", 80.0f } })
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

    const auto designsBefore = processor.curveSeq.load();
    juce::Random random (8);
    for (int i = 0; i < 150; ++i)
    {
        set ("depth", 0.05f + 0.9f * random.nextFloat());
        set ("time", 50.0f + 900.0f * random.nextFloat());
        set ("feedback", 95.0f * random.nextFloat());
        set ("output", -12.0f + 24.0f * random.nextFloat());
        head.bpm = 60.0 + 100.0 * random.nextFloat();
        std::this_thread::sleep_for (std::chrono::milliseconds (4));
    }
    stop.store (true);
    audio.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (processor.curveSeq.load() - designsBefore, 20); // designs were made and handed over
    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.locks, 0);
}
} // namespace
