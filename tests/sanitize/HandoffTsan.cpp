// The design thread, the audio thread and a curve reader all running at once, with the
// requests changing all the time. Built with ThreadSanitizer, so a data race fails the run.
#include "processor/MediumDelayProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;
constexpr auto kRunTime = std::chrono::seconds (4);
constexpr float kDepthA = 0.25f, kDepthB = 0.75f;
using Exchange = tbmd::FirExchange;

std::vector<float> curveFor (const MediumDelayProcessor& processor, double depthM)
{
    auto request = processor.exchange().request();
    request.medium.depthM = depthM;
    const auto fir = tbmd::designBubblyFir (request.medium, kSampleRate, request.delaySamples);
    std::vector<float> curve (tbmd::kCurvePoints);
    tbmd::responseDb (fir, kSampleRate, curve.data());
    return curve;
}

TEST (Handoff, ThreeThreadsNoRaceNoTornCurve)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MediumDelayProcessor processor;
    auto& apvts = processor.apvts;
    auto* depth = apvts.getParameter ("depth");

    // The delay stays put, so every published curve is one of exactly two: those of the two
    // depths as the parameter stores them, at the delay the processor designs for.
    depth->setValueNotifyingHost (depth->convertTo0to1 (kDepthB));
    const double depthB = apvts.getRawParameterValue ("depth")->load();
    depth->setValueNotifyingHost (depth->convertTo0to1 (kDepthA));
    const double depthA = apvts.getRawParameterValue ("depth")->load();
    processor.prepareToPlay (kSampleRate, kBlock);
    const auto curveA = curveFor (processor, depthA), curveB = curveFor (processor, depthB);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, reads { 0 }, readsOfB { 0 }, torn { 0 }, invariantBreaks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (1);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor.process (buffer, false);

            int ready = 0;
            for (int i = 0; i < Exchange::kNumSlots; ++i)
                ready += processor.exchange().state (i) == Exchange::SlotState::Ready ? 1 : 0;
            if (ready > 1)
                ++invariantBreaks;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread automation ([&] {
        bool flip = false;
        while (! stop.load())
        {
            flip = ! flip;
            depth->setValueNotifyingHost (depth->convertTo0to1 (flip ? kDepthB : kDepthA));
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    std::thread reader ([&] {
        std::vector<float> curve (tbmd::kCurvePoints);
        while (! stop.load())
        {
            double rate = 0.0;
            if (processor.readCurveDb (curve.data(), &rate))
            {
                ++reads;
                if (rate != kSampleRate || (curve != curveA && curve != curveB))
                    ++torn;
                else if (curve == curveB)
                    ++readsOfB; // only a design made while running publishes this one
            }
        }
    });

    std::this_thread::sleep_for (kRunTime);
    stop.store (true);
    audio.join();
    automation.join();
    reader.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (reads.load(), 100);
    EXPECT_GT (readsOfB.load(), 0);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (invariantBreaks.load(), 0);

    // Afterwards: no two slots are Ready, and a Ready slot is the pending one.
    const int pending = processor.exchange().pendingIndex();
    for (int i = 0; i < Exchange::kNumSlots; ++i)
        if (processor.exchange().state (i) == Exchange::SlotState::Ready)
            EXPECT_EQ (i, pending);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
