// Off-line renders through the built bundles (VST3 off-line process mode, LV2 freewheeling):
// a block that changes the delay or the medium has its FIR at once, so a render depends only
// on its input and parameter values, and any sample rate is safe.
#include "HostFixture.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kLength = 10 * 48000;
constexpr int kClickA = 24000; // echoes at the old 250 ms, well before any change
constexpr int kTimeBlock = 187; // Time 250 -> 375 ms in the block starting at 95744
constexpr int kDepthBlock = 400;
constexpr int kClickB = 95744 - 12000 + 700; // its old echo comes 700 samples into the fade

using Loader = std::unique_ptr<juce::AudioPluginInstance> (*) (double, int);

juce::AudioBuffer<float> renderWithChanges (Loader load)
{
    auto plugin = load (kRate, kBlock);
    if (plugin == nullptr)
        return {};
    plugin->setNonRealtime (true);
    plugin->releaseResources(); // start afresh, as a host does before an export
    plugin->prepareToPlay (kRate, kBlock);
    host::setValue (*plugin, "mix", 100.0f);
    host::setValue (*plugin, "feedback", 20.0f);

    juce::AudioBuffer<float> out (2, kLength);
    out.clear();
    for (int c = 0; c < 2; ++c)
    {
        out.setSample (c, kClickA, 1.0f);
        out.setSample (c, kClickB, 1.0f);
    }
    juce::MidiBuffer midi;
    for (int b = 0; b * kBlock < kLength; ++b)
    {
        if (b == kTimeBlock)
            host::setValue (*plugin, "time", 375.0f);
        if (b == kDepthBlock)
            host::setValue (*plugin, "depth", 0.8f);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, b * kBlock,
                                        std::min (kBlock, kLength - b * kBlock));
        plugin->processBlock (block, midi);
    }
    return out;
}

float echoPeak (const juce::AudioBuffer<float>& out, int arrival) { return out.getMagnitude (0, arrival - 600, 2100); }

void expectExactAndOnTime (Loader load)
{
    const auto first = renderWithChanges (load), second = renderWithChanges (load);
    ASSERT_EQ (first.getNumSamples(), kLength);
    ASSERT_EQ (second.getNumSamples(), kLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kLength; ++i)
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << "channel " << c << ", sample " << i;

    // The old FIR fades out over the 30 ms from the start of the block of the change: 700
    // samples in, its echo of click B is at 1 - 701/1440 of full strength. The new delay
    // carries click B's echo in full.
    const float full = echoPeak (first, kClickA + 12000);
    ASSERT_GT (full, 0.02f);
    EXPECT_NEAR (echoPeak (first, kClickB + 12000) / full, 1.0f - 701.0f / 1440.0f, 0.1f);
    EXPECT_NEAR (echoPeak (first, kClickB + 18000) / full, 1.0f, 0.1f);
}

TEST (Offline, Vst3RendersExactlyWithChangesInTheirBlocks) { expectExactAndOnTime (&host::loadVst3); }

TAMBREL_LV2_TEST (Offline, Lv2RendersExactlyWithChangesInTheirBlocks) { expectExactAndOnTime (&host::loadLv2); }

// Any sample rate a host may ask for: outside 8 kHz to 768 kHz the input comes back
// untouched; inside, the echo arrives after 250 ms.
TEST (SampleRates, AnyRateThroughTheVst3)
{
    const double rates[] = { 1.0,     100.0,   300.0,    4000.0,   7999.0,   8000.0,   22050.0,
                             44100.0, 96000.0, 192000.0, 384000.0, 768000.0, 1536000.0 };
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        const bool supported = rate >= 8000.0 && rate <= 768000.0;
        auto plugin = host::loadVst3 (rate, kBlock);
        ASSERT_NE (plugin, nullptr);
        host::setValue (*plugin, "mix", 100.0f);
        plugin->releaseResources();
        plugin->prepareToPlay (rate, kBlock);
        const int length = supported ? (int) (0.3 * rate) : 4 * kBlock;
        juce::AudioBuffer<float> input (2, length);
        input.clear();
        input.setSample (0, 0, 1.0f);
        input.setSample (1, 0, 1.0f);
        const auto out = host::render (*plugin, input, kBlock);
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
        if (supported)
        {
            EXPECT_NEAR (out.getSample (0, 0), 0.0f, 1e-6f);
            const int d = (int) (0.25 * rate);
            EXPECT_GT (out.getMagnitude (0, d - (int) (0.012 * rate), (int) (0.04 * rate)), 0.02f);
        }
        else
        {
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
        }
    }
}
} // namespace
