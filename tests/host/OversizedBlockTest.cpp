// A host that announces a maximum block and then passes a longer one breaks the VST3 contract,
// but the session must not crash: the block is processed, with the same result as the same
// audio in announced-size blocks.
#include "HostFixture.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kAnnounced = 512;
constexpr int kLength = 8 * kAnnounced;

// The hosted instance's own IAudioProcessor, to call process() as a careless host would.
Steinberg::Vst::IAudioProcessor* audioProcessorOf (juce::AudioPluginInstance& plugin)
{
    struct Finder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            if (auto* component = client.getIComponentPtr())
                component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        }
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
    } finder;
    plugin.getExtensions (finder);
    return finder.processor;
}

juce::AudioBuffer<float> noise()
{
    juce::AudioBuffer<float> b (2, kLength);
    juce::Random random (21);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kLength; ++i)
            b.setSample (c, i, random.nextFloat() - 0.5f);
    return b;
}

std::unique_ptr<juce::AudioPluginInstance> prepared()
{
    auto plugin = host::loadVst3 (kRate, kAnnounced);
    if (plugin != nullptr)
    {
        host::setValue (*plugin, "time", 20.0f); // echoes well inside the long block
        host::setValue (*plugin, "mix", 70.0f);
        plugin->setNonRealtime (true); // any design is taken up at once: both renders repeat exactly
        plugin->releaseResources();
        plugin->prepareToPlay (kRate, kAnnounced);
    }
    return plugin;
}

TEST (OversizedBlock, ProcessedLikeAnnouncedBlocks)
{
    const auto input = noise();

    auto reference = prepared();
    ASSERT_NE (reference, nullptr);
    const auto expected = host::render (*reference, input, kAnnounced);

    for (const bool inPlace : { false, true })
    {
        SCOPED_TRACE (inPlace ? "in place" : "separate buffers");
        auto plugin = prepared();
        ASSERT_NE (plugin, nullptr);
        auto* processor = audioProcessorOf (*plugin);
        ASSERT_NE (processor, nullptr);

        juce::AudioBuffer<float> in (input), out (2, kLength);
        out.clear();
        float* inputs[] = { in.getWritePointer (0), in.getWritePointer (1) };
        float* outputs[] = { inPlace ? inputs[0] : out.getWritePointer (0),
                             inPlace ? inputs[1] : out.getWritePointer (1) };
        Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;

        Steinberg::Vst::ProcessData data {};
        data.processMode = Steinberg::Vst::kOffline;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = kLength;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        ASSERT_EQ (processor->process (data), Steinberg::kResultOk);
        processor->release();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i)
                ASSERT_EQ (outputs[c][i], expected.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}
} // namespace
