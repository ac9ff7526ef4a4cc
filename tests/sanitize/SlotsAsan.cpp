// Slot hand-off and sample rates under AddressSanitizer: FIRs arrive back to back from the
// design thread while the channels part and join again (mono and stereo blocks, a runaway on
// one channel mid-fade). A slot freed while a loop still reads it would be rewritten under
// that loop, which the sanitizer reports.
#include "processor/MediumDelayProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Slots : testing::Test
{
    void SetUp() override
    {
        auto* mix = processor.apvts.getParameter ("mix");
        mix->setValueNotifyingHost (1.0f);
        auto* time = processor.apvts.getParameter ("time");
        time->setValueNotifyingHost (time->convertTo0to1 (40.0f));
        processor.prepareToPlay (kRate, kBlock);
        automation = std::thread ([this] {
            auto* depth = processor.apvts.getParameter ("depth");
            for (int i = 0; ! stop.load(); ++i)
            {
                depth->setValueNotifyingHost (0.2f + 0.1f * (float) (i % 7));
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    }

    void TearDown() override
    {
        stop.store (true);
        automation.join();
        processor.releaseResources();
    }

    // One block of noise, with an optional bad sample on one channel.
    void runBlock (int channels, int badChannel = -1, float bad = 0.0f)
    {
        juce::AudioBuffer<float> buffer (channels, kBlock);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
        if (badChannel >= 0 && badChannel < channels)
            buffer.setSample (badChannel, 10, bad);
        processor.process (buffer, false);
        const bool badInput = badChannel >= 0 && badChannel < channels;
        for (int c = 0; c < channels && ! badInput; ++c) // a bad input sample also reaches the dry path
            for (int i = 0; i < kBlock; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        ASSERT_TRUE (processor.loopsReadOnlySlotsInUse());
        std::this_thread::sleep_for (std::chrono::microseconds (400));
    }

    MediumDelayProcessor processor;
    juce::Random random { 3 };
    std::atomic<bool> stop { false };
    std::thread automation;
};

TEST_F (Slots, MonoAndStereoBlocksInTurn)
{
    for (int i = 0; i < 3000; ++i)
    {
        runBlock (i % 5 == 2 ? 1 : 2);
        if (i % 5 != 2)
            ASSERT_TRUE (processor.loopsInStep()) << i;
    }
    EXPECT_GT (processor.exchange().curvesPublished(), 50u); // designs did arrive
}

TEST_F (Slots, RunawayOnOneChannelDuringFades)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), 1e9f, std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 3000; ++i)
    {
        runBlock (2, i % 7 == 0 ? (i / 7) % 2 : -1, bad[(i / 14) % 3]);
        ASSERT_TRUE (processor.loopsInStep()) << i;
    }
    EXPECT_GT (processor.exchange().curvesPublished(), 50u);
}

// Every rate: a FIR is designed only inside 8 kHz to 768 kHz, and the processor either runs
// (rate supported) or passes the audio through untouched.
TEST (SampleRates, DesignAndProcessAtAnyRate)
{
    const double rates[] = { 1.0,     50.0,    300.0,    1000.0,   7999.0,   8000.0,   11025.0,
                             44100.0, 96000.0, 192000.0, 384000.0, 768000.0, 768001.0, 1.0e7 };
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        const bool supported = rate >= 8000.0 && rate <= 768000.0;
        const auto fir = tbmd::designBubblyFir (tbmd::BubblyParams {}, rate, 0.25 * rate);
        EXPECT_EQ (fir.valid, supported);
        for (const float tap : fir.taps)
            ASSERT_TRUE (std::isfinite (tap));

        MediumDelayProcessor processor;
        processor.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < 4; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.5f);
            processor.process (buffer, false);
            if (! supported)
                EXPECT_EQ (buffer.getSample (0, 100), 0.5f);
        }
        processor.releaseResources();
    }
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
