// The audio a host gets back from the built VST3: echo timing, darkening, sync, mix, level,
// bypass, channel layouts, long blocks, smooth changes and real-time safety.
#include "HostFixture.h"
#include "GroupDelay.h"
#if TAMBREL_COUNTS_ALLOCATIONS
#include "RealtimeCounter.h"
#endif

#include <complex>
#include <limits>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kPi = 3.141592653589793;

struct Audio : testing::Test
{
    void SetUp() override
    {
        plugin = host::loadVst3 (kRate, kBlock);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&playHead);
    }

    // Hosts skip a prepare with unchanged settings, so release first to start afresh.
    void prepare (int blockSize = kBlock)
    {
        plugin->releaseResources();
        plugin->prepareToPlay (kRate, blockSize);
        settle();
    }

    // Silent blocks with real time in between: parameter changes reach the plug-in with
    // the next block, and a posted design arrives and fades in.
    void settle (int blocks = 20)
    {
        juce::AudioBuffer<float> silence (plugin->getTotalNumOutputChannels(), kBlock);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            silence.clear();
            plugin->processBlock (silence, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    juce::AudioBuffer<float> impulseResponse (int length, int channels = 2)
    {
        juce::AudioBuffer<float> input (channels, length);
        input.clear();
        for (int c = 0; c < channels; ++c)
            input.setSample (c, 0, 1.0f);
        return host::render (*plugin, input, kBlock);
    }

    TempoPlayHead playHead;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The stretch that holds one pass through the medium arriving at delay d: its 40 ms FIR
// starts 12 ms before the nominal arrival.
std::pair<int, int> echoWindow (int d) { return { std::max (d - 700, 1), d + 1500 }; }

// Share of a stretch's energy above 2 kHz (direct DFT on a coarse grid).
double highShare (const float* x, int begin, int end)
{
    double low = 0.0, high = 0.0;
    for (double hz = 100.0; hz < 12000.0; hz += 100.0)
    {
        std::complex<double> sum;
        const double w = 2.0 * kPi * hz / kRate;
        for (int n = begin; n < end; ++n)
            sum += (double) x[n] * std::polar (1.0, -w * n);
        (hz < 2000.0 ? low : high) += std::norm (sum);
    }
    return high / (low + high);
}

float largestJump (const juce::AudioBuffer<float>& b, int channel, int begin, int end)
{
    float jump = 0.0f;
    for (int i = std::max (begin, 1); i < end; ++i)
        jump = std::max (jump, std::abs (b.getSample (channel, i) - b.getSample (channel, i - 1)));
    return jump;
}

TEST_F (Audio, EchoesEveryDelayAndDarkerEachTime)
{
    host::setValue (*plugin, "time", 250.0f);
    host::setValue (*plugin, "mix", 100.0f);
    host::setValue (*plugin, "feedback", 80.0f);
    prepare();

    const int d = 12000;
    const auto out = impulseResponse (4 * d + d / 2);
    const float* y = out.getReadPointer (0);

    double previousShare = 1.0;
    for (int k = 1; k <= 4; ++k)
    {
        const int begin = k * d - d / 2, end = k * d + d / 2;
        EXPECT_NEAR (groupDelayAt1k (y, begin, end, k * d, kRate), k * d, 1.0) << "echo " << k;
        const double share = highShare (y, begin, end);
        EXPECT_LT (share, previousShare) << "echo " << k << " is not darker";
        previousShare = share;
    }
    // before the first echo the wet-only output is silent
    EXPECT_LT (largestJump (out, 0, 0, d / 2), 1e-6f);
}

TEST_F (Audio, SyncFollowsTheHostTempoAndIsClamped)
{
    struct Case
    {
        double bpm;
        int note;
        double expectedSamples;
    };
    const Case cases[] = {
        { 100.0, 5, 28800.0 }, // a quarter at 100 bpm: 600 ms
        { 90.0, 3, 24000.0 }, // dotted eighth at 90 bpm: 500 ms
        { 100.0, 8, 96000.0 }, // a whole note would be 2400 ms: held at 2 s
        { 1300.0, 0, 579.0 }, // a sixteenth at 1300 bpm (554 samples) is below the shortest delay
    };
    host::setValue (*plugin, "mix", 100.0f);
    host::setValue (*plugin, "feedback", 1.0f); // keeps the next echo out of the short delay's window
    host::setValue (*plugin, "sync", 1.0f);
    for (const auto& c : cases)
    {
        playHead.bpm = c.bpm;
        plugin->getParameters()[2]->setValueNotifyingHost ((float) c.note / 8.0f);
        prepare();
        const int d = (int) c.expectedSamples;
        const auto out = impulseResponse (d + 2000 + kBlock);
        const auto [begin, end] = echoWindow (d);
        EXPECT_NEAR (groupDelayAt1k (out.getReadPointer (0), begin, end, d, kRate), c.expectedSamples,
                     d < 1000 ? 10.0 : 1.0)
            << c.bpm << " bpm, note " << c.note;
    }
}

TEST_F (Audio, MixAndOutputLevel)
{
    struct Case
    {
        float mix, outputDb, dryGain, wetGain;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 0.0f },
        { 50.0f, 0.0f, 0.70710677f, 0.70710677f },
        { 100.0f, 0.0f, 0.0f, 1.0f },
        { 0.0f, -12.0f, 0.25118864f, 0.0f },
        { 50.0f, -12.0f, 0.25118864f * 0.70710677f, 0.25118864f * 0.70710677f },
    };

    // The wet reference: mix 100, 0 dB.
    host::setValue (*plugin, "mix", 100.0f);
    host::setValue (*plugin, "output", 0.0f);
    prepare();
    const int d = 12000;
    const auto wetOnly = impulseResponse (d + d / 2);
    const float wetPeak = wetOnly.getMagnitude (0, d / 2, d);
    ASSERT_GT (wetPeak, 0.01f);

    for (const auto& c : cases)
    {
        host::setValue (*plugin, "mix", c.mix);
        host::setValue (*plugin, "output", c.outputDb);
        prepare();
        const auto out = impulseResponse (d + d / 2);
        SCOPED_TRACE (juce::String (c.mix) + "% " + juce::String (c.outputDb) + " dB");
        EXPECT_NEAR (out.getSample (0, 0), c.dryGain, 1e-5f);
        EXPECT_NEAR (out.getMagnitude (0, d / 2, d), wetPeak * c.wetGain, 1e-4f);
    }
}

TEST_F (Audio, BypassCrossfadesToDryWhileEchoesKeepRunning)
{
    host::setValue (*plugin, "mix", 50.0f);
    host::setValue (*plugin, "output", -6.0f);
    host::setValue (*plugin, "feedback", 60.0f);
    prepare();

    const int d = 12000, length = 3 * d;
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input.setSample (c, i, i < 4000 ? random.nextFloat() - 0.5f : 0.0f);

    // bypass on after the first block, off again at 1.5 delays
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    auto* bypass = plugin->getBypassParameter();
    for (int start = 0; start < length; start += kBlock)
    {
        if (start == kBlock)
            bypass->setValueNotifyingHost (1.0f);
        if (start == d + d / 2)
            bypass->setValueNotifyingHost (0.0f);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, std::min (kBlock, length - start));
        plugin->processBlock (block, midi);
    }

    // from 960 samples after the switch until it is released, the output is the input untouched
    for (int i = kBlock + 960; i < d + d / 2; ++i)
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
    // the noise burst went round the loop meanwhile: its second echo is heard after release
    EXPECT_GT (out.getMagnitude (0, 2 * d, 2 * d + 4000), 0.01f);
}

TEST_F (Audio, MonoLayoutEchoesToo)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (plugin->setBusesLayout (mono));
    host::setValue (*plugin, "mix", 100.0f);
    prepare();
    const int d = 12000;
    const auto out = impulseResponse (d + d / 2, 1);
    const auto [begin, end] = echoWindow (d);
    EXPECT_NEAR (groupDelayAt1k (out.getReadPointer (0), begin, end, d, kRate), d, 1.0);
}

// A moved knob reaches the sound through a new FIR faded in over 30 ms, without a click:
// the largest step between samples stays at what a steady render of the same tone shows.
TEST_F (Audio, ChangesFadeInWithoutClicks)
{
    const std::pair<const char*, float> changes[] = { { "depth", 0.9f }, { "time", 180.0f }, { "size", 2.2f } };
    const int length = 48000, changeAt = 36000;

    // A 220 Hz tone through the loop, with the change made (or not) at changeAt.
    const auto renderTone = [&] (const char* id, float value, bool change) {
        plugin = host::loadVst3 (kRate, kBlock);
        host::setValue (*plugin, "mix", 100.0f);
        host::setValue (*plugin, "feedback", 70.0f);
        prepare();
        juce::AudioBuffer<float> out (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                out.setSample (c, i, 0.5f * (float) std::sin (2.0 * kPi * 220.0 * i / kRate));
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += kBlock)
        {
            if (change && start >= changeAt && start < changeAt + kBlock)
                host::setValue (*plugin, id, value);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, std::min (kBlock, length - start));
            plugin->processBlock (block, midi);
            if (start >= changeAt)
                std::this_thread::sleep_for (std::chrono::milliseconds (4)); // let the design arrive
        }
        return out;
    };

    for (const auto& [id, value] : changes)
    {
        const auto changed = renderTone (id, value, true);
        const auto steady = renderTone (id, value, false);
        const float steadyJump = largestJump (steady, 0, changeAt, length);
        ASSERT_GT (steadyJump, 0.0f);
        EXPECT_LT (largestJump (changed, 0, changeAt, length), steadyJump * 1.6f) << id;

        // the change did reach the sound
        float difference = 0.0f;
        for (int i = length - 4000; i < length; ++i)
            difference = std::max (difference, std::abs (changed.getSample (0, i) - steady.getSample (0, i)));
        EXPECT_GT (difference, 0.01f) << id;
    }
}

#if TAMBREL_COUNTS_ALLOCATIONS
// While audio runs and knobs move, including FIR pick-ups and crossfades, the plug-in
// module allocates nothing on the audio thread.
TEST_F (Audio, NoAllocationInTheModuleOnTheAudioThread)
{
    prepare();
    const void* begin = nullptr;
    const void* end = nullptr;
    ASSERT_TRUE (rt::moduleRange ("Tambrel.so", begin, end));
    rt::attributeTo (begin, end);

    // The counter does see the module's allocations: saving state allocates in it.
    rt::begin();
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (rt::end().allocations, 0);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    juce::Random random (9);
    std::int64_t allocations = 0;
    for (int blockIndex = 0; blockIndex < 400; ++blockIndex)
    {
        if (blockIndex % 5 == 0)
        {
            host::setValue (*plugin, "depth", 0.1f + 0.8f * random.nextFloat());
            host::setValue (*plugin, "time", 100.0f + 400.0f * random.nextFloat());
            host::setValue (*plugin, "feedback", 90.0f * random.nextFloat());
            host::setValue (*plugin, "mix", 100.0f * random.nextFloat());
            host::setValue (*plugin, "bypass", random.nextBool() ? 1.0f : 0.0f);
            // the stereo paths: ping-pong, two designs per request, width and ducking
            host::parameter (*plugin, "stereo")->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
            host::setValue (*plugin, "spread", random.nextBool() ? 0.0f : 100.0f * random.nextFloat());
            host::setValue (*plugin, "width", 200.0f * random.nextFloat());
            host::setValue (*plugin, "duck", 100.0f * random.nextFloat());
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        rt::begin();
        plugin->processBlock (buffer, midi);
        allocations += rt::end().allocations;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    rt::attributeTo (nullptr, nullptr);
    EXPECT_EQ (allocations, 0);
}
#endif

// A host can send NaN (JUCE's hosting passes it on as it is): each parameter keeps its last
// finite value, so the echoes sound as before and the saved state reloads with every setting.
TEST_F (Audio, NanFromTheHostKeepsTheLastValues)
{
    const std::pair<const char*, float> values[] = { { "time", 300.0f },  { "feedback", 60.0f }, { "mix", 70.0f },
                                                     { "output", -3.0f }, { "depth", 0.6f },     { "size", 1.5f },
                                                     { "fizz", 0.08f } };
    auto reference = host::loadVst3 (kRate, kBlock);
    ASSERT_NE (reference, nullptr);
    for (auto* instance : { plugin.get(), reference.get() })
        for (const auto& [id, v] : values)
            host::setValue (*instance, id, v);

    prepare();
    for (auto* p : plugin->getParameters())
        p->setValue (std::numeric_limits<float>::quiet_NaN());
    settle (4); // the values reach the plug-in with the next blocks
    const auto got = impulseResponse (20000);

    std::swap (plugin, reference);
    plugin->setPlayHead (&playHead);
    prepare();
    settle (4);
    const auto expected = impulseResponse (20000);
    std::swap (plugin, reference);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < got.getNumSamples(); ++i)
            ASSERT_NEAR (got.getSample (c, i), expected.getSample (c, i), 1e-6f) << "channel " << c << " sample " << i;
    const auto [begin, end] = echoWindow (14400);
    EXPECT_GT (expected.getMagnitude (0, begin, end - begin), 1e-3f); // the echo at 300 ms is there to compare

    const auto document = host::pluginDocument (*plugin);
    ASSERT_NE (document, nullptr);
    EXPECT_FALSE (document->toString().containsIgnoreCase ("nan"));
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    auto reloaded = host::loadVst3 (kRate, kBlock);
    ASSERT_NE (reloaded, nullptr);
    reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& [id, v] : values)
        EXPECT_NEAR (host::plainValue (*reloaded, id), v, 1e-3f) << id;
    for (const auto* id : { "sync", "bypass" })
        EXPECT_EQ (host::plainValue (*reloaded, id), 0.0f) << id;
    EXPECT_EQ (reloaded->getParameters()[2]->getText (reloaded->getParameters()[2]->getValue(), 16), "1/4");
}
} // namespace
