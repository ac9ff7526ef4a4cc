// A knob turned in real time through the built VST3, with the FIRs arriving whenever the design
// thread has them: under a sustained tone nothing appears above 8 kHz that the still render
// does not already have, at small and large host blocks.
#include "HostFixture.h"
#include "HighBand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kSeconds = 3.0;
constexpr double kMoveFrom = 0.5, kMoveTo = 2.5;

struct Turn
{
    const char* id;
    float from, to;
    // A setting held for the whole render (Width needs two sides that differ), or none.
    const char* heldId = nullptr;
    float heldValue = 0.0f;
};

std::vector<float> renderTurning (const Turn& turn, int blockSize, bool moving)
{
    auto plugin = host::loadVst3 (kRate, blockSize);
    if (plugin == nullptr)
        return {};
    host::setValue (*plugin, "mix", 100.0f);
    host::setValue (*plugin, "feedback", 60.0f);
    if (turn.heldId != nullptr)
        host::setValue (*plugin, turn.heldId, turn.heldValue);
    host::setValue (*plugin, turn.id, turn.from);
    plugin->releaseResources();
    plugin->prepareToPlay (kRate, blockSize);

    const auto tone = highband::fadedSine (kRate, kSeconds);
    juce::AudioBuffer<float> buffer (2, (int) tone.size());
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, tone.data(), (int) tone.size());
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const double t = start / kRate;
        if (moving && t >= kMoveFrom && t <= kMoveTo)
            host::setValue (*plugin, turn.id,
                            turn.from + (turn.to - turn.from) * (float) ((t - kMoveFrom) / (kMoveTo - kMoveFrom)));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                        std::min (blockSize, buffer.getNumSamples() - start));
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// The turn adds no more high-band energy than the still render has.
void expectNoBuzz (const Turn& turn, int blockSize)
{
    const auto still = renderTurning (turn, blockSize, false);
    const auto moved = renderTurning (turn, blockSize, true);
    ASSERT_FALSE (still.empty());
    ASSERT_FALSE (moved.empty());
    const double stillDb = highband::worst (highband::framesDb (still, kRate, 0.7, kMoveTo));
    const auto frames = highband::framesDb (moved, kRate, 0.7, kMoveTo);
    EXPECT_LT (highband::worst (frames), highband::allowedDb (stillDb))
        << "median " << highband::median (frames) << " dBFS, still " << stillDb << " dBFS";
}

TEST (MovingKnob, TimeTurnedInRealTimeMakesNoBuzz)
{
    const Turn time { "time", 250.0f, 600.0f };
    for (const int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        expectNoBuzz (time, blockSize);
    }
}

TEST (MovingKnob, StereoControlsTurnedInRealTimeMakeNoBuzz)
{
    const Turn turns[] = { { "spread", 0.0f, 100.0f },
                           { "width", 200.0f, 0.0f, "spread", 100.0f },
                           { "duck", 0.0f, 100.0f } };
    for (const auto& turn : turns)
    {
        SCOPED_TRACE (turn.id);
        expectNoBuzz (turn, 64);
    }
}

// FIR designs made so far by every instance of the loaded VST3 module, or -1 when the module
// or its counter is not found. Opening the module the host loaded only adds a reference to it.
double designsMadeByModule()
{
    juce::DynamicLibrary module;
    const auto path = host::vst3Bundle()
                          .getChildFile ("Contents")
                          .getChildFile (TAMBREL_VST3_ARCH_FOLDER)
                          .getChildFile (TAMBREL_VST3_MODULE_NAME);
    if (! module.open (path.getFullPathName()))
        return -1.0;
    using Counter = std::uint64_t (*)();
    auto* counter = reinterpret_cast<Counter> (module.getFunction ("tambrel_designs_made"));
    return counter != nullptr ? (double) counter() : -1.0;
}

// Time and Depth turned together for two seconds, blocks paced at the audio's own rate as a
// host plays: the loops take at most one FIR per 30 ms fade, and the design thread makes
// about that many, not one per block (64-sample blocks: 750 a second) or as many as it can.
TEST (MovingKnob, TurningInRealTimeMakesAboutOneDesignPerFade)
{
    constexpr double kTurnSeconds = 2.0;
    constexpr double kMostPerSecond = 35.0; // one per fade is 33.3
    constexpr double kFewestPerSecond = 5.0; // the turn is followed
    for (const int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        auto plugin = host::loadVst3 (kRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->releaseResources();
        plugin->prepareToPlay (kRate, blockSize);
        const double before = designsMadeByModule();
        ASSERT_GE (before, 0.0) << "tambrel_designs_made not found in the module";

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto blocks = (int) (kTurnSeconds * kRate) / blockSize;
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            const float t = (float) b / (float) blocks;
            host::setValue (*plugin, "time", 250.0f + 350.0f * t);
            host::setValue (*plugin, "depth", 0.2f + 0.6f * t);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.1f * std::sin (0.05f * (float) (b * blockSize + i)));
            plugin->processBlock (block, midi);
            std::this_thread::sleep_until (start + std::chrono::duration<double> ((b + 1) * blockSize / kRate));
        }
        const double perSecond = (designsMadeByModule() - before) / kTurnSeconds;
        plugin->releaseResources();
        EXPECT_LE (perSecond, kMostPerSecond);
        EXPECT_GE (perSecond, kFewestPerSecond);
        std::printf ("%d-sample blocks: %.1f designs a second\n", blockSize, perSecond);
    }
}
} // namespace
