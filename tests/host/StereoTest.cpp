// The stereo controls through the built VST3: Ping-pong's alternating echoes, Width on the wet
// only, Spread's two bubble clouds and the ducking of the echoes by the input.
#include "HostFixture.h"
#include "GroupDelay.h"

#include <cmath>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kDelay = 12000; // 250 ms

struct Stereo : testing::Test
{
    void SetUp() override
    {
        plugin = host::loadVst3 (kRate, kBlock);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&playHead);
        host::setValue (*plugin, "mix", 100.0f);
    }

    void setPingPong (bool on)
    {
        auto* p = host::parameter (*plugin, "stereo");
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    // Hosts skip a prepare with unchanged settings, so release first; off-line, so each block
    // takes the FIR it asked for and renders do not depend on timing.
    void prepare()
    {
        plugin->setNonRealtime (true);
        plugin->releaseResources();
        plugin->prepareToPlay (kRate, kBlock);
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        return host::render (*plugin, input, kBlock);
    }

    TempoPlayHead playHead;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

double energy (const juce::AudioBuffer<float>& b, int channel, int begin, int end)
{
    double sum = 0.0;
    for (int i = std::max (begin, 0); i < std::min (end, b.getNumSamples()); ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return sum;
}

double db (double energyRatio) { return 10.0 * std::log10 (energyRatio); }

// The stretch that holds the echo arriving at sample d (a 40 ms FIR starting 12 ms early).
std::pair<int, int> echoWindow (int d) { return { d - 700, d + 1500 }; }

juce::AudioBuffer<float> impulse (int length, float left, float right)
{
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    input.setSample (0, 0, left);
    input.setSample (1, 0, right);
    return input;
}

// Pink noise (Kellet's filter over white noise), the same in both channels.
juce::AudioBuffer<float> pinkNoise (int length, float gain)
{
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (27);
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int i = 0; i < length; ++i)
    {
        const float w = random.nextFloat() * 2.0f - 1.0f;
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
        b6 = w * 0.115926f;
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, gain * pink);
    }
    return input;
}

// Each echo arrives on one side only, the first on the left, at k times the delay.
TEST_F (Stereo, PingPongEchoesAlternateSidesAtEachDelay)
{
    struct Case
    {
        const char* name;
        float left, right;
        bool sync;
        int delay;
    };
    const Case cases[] = {
        { "stereo input (left only)", 1.0f, 0.0f, false, kDelay },
        { "centred mono input", 1.0f, 1.0f, false, kDelay },
        { "right only, Sync on (an eighth at 100 bpm)", 0.0f, 1.0f, true, 14400 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin = host::loadVst3 (kRate, kBlock);
        plugin->setPlayHead (&playHead);
        playHead.bpm = 100.0;
        host::setValue (*plugin, "mix", 100.0f);
        host::setValue (*plugin, "feedback", 80.0f);
        host::setValue (*plugin, "sync", c.sync ? 1.0f : 0.0f);
        host::parameter (*plugin, "note")->setValueNotifyingHost (2.0f / 8.0f); // 1/8
        setPingPong (true);
        prepare();
        const auto out = run (impulse (4 * c.delay + c.delay / 2, c.left, c.right));
        for (int k = 1; k <= 4; ++k)
        {
            const int loud = k % 2 == 1 ? 0 : 1;
            // the whole stretch around the echo: from the second on, an echo is longer than one FIR
            const int begin = k * c.delay - c.delay / 2, end = k * c.delay + c.delay / 2;
            const double onSide = energy (out, loud, begin, end);
            ASSERT_GT (onSide, 1e-6) << "echo " << k;
            EXPECT_LT (db (energy (out, 1 - loud, begin, end) / onSide), -60.0) << "echo " << k;
            EXPECT_NEAR (groupDelayAt1k (out.getReadPointer (loud), begin, end, k * c.delay, kRate), k * c.delay, 1.0)
                << "echo " << k;
        }
    }
}

// The input enters summed to mono at the level a centred source has in Dual.
TEST_F (Stereo, PingPongFirstEchoAsLoudAsDualForACentredSource)
{
    const auto firstEcho = [this] (bool pingPong) {
        plugin = host::loadVst3 (kRate, kBlock);
        host::setValue (*plugin, "mix", 100.0f);
        setPingPong (pingPong);
        prepare();
        const auto out = run (impulse (2 * kDelay, 1.0f, 1.0f));
        const auto [begin, end] = echoWindow (kDelay);
        return energy (out, 0, begin, end);
    };
    EXPECT_NEAR (db (firstEcho (true) / firstEcho (false)), 0.0, 0.01);
}

TEST_F (Stereo, PingPongOnAMonoBusIsDual)
{
    const auto renderMono = [this] (bool pingPong) {
        plugin = host::loadVst3 (kRate, kBlock);
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (plugin->setBusesLayout (mono));
        host::setValue (*plugin, "mix", 70.0f);
        host::setValue (*plugin, "feedback", 70.0f);
        setPingPong (pingPong);
        prepare();
        juce::AudioBuffer<float> input (1, 3 * kDelay);
        const auto noise = pinkNoise (3 * kDelay, 0.2f);
        input.copyFrom (0, 0, noise, 0, 0, 4800);
        input.clear (0, 4800, 3 * kDelay - 4800);
        return run (input);
    };
    const auto dual = renderMono (false);
    const auto pingPong = renderMono (true);
    ASSERT_GT (energy (dual, 0, kDelay, 2 * kDelay), 1e-3);
    for (int i = 0; i < dual.getNumSamples(); ++i)
        ASSERT_EQ (pingPong.getSample (0, i), dual.getSample (0, i)) << "sample " << i;
}

// Width works on the echoes' mid and side: at 0 % both wet channels are the same, at 200 % the
// side is twice what it is at 100 %.
TEST_F (Stereo, WidthScalesTheSideOfTheEchoes)
{
    const auto wet = [this] (float width) {
        plugin = host::loadVst3 (kRate, kBlock);
        host::setValue (*plugin, "mix", 100.0f);
        host::setValue (*plugin, "width", width);
        prepare();
        return run (impulse (3 * kDelay, 1.0f, 0.3f));
    };
    const auto sideEnergy = [] (const juce::AudioBuffer<float>& b) {
        double sum = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double side = 0.5 * ((double) b.getSample (0, i) - b.getSample (1, i));
            sum += side * side;
        }
        return sum;
    };
    const auto normal = wet (100.0f);
    const auto mono = wet (0.0f);
    const auto wide = wet (200.0f);

    ASSERT_GT (sideEnergy (normal), 1e-4);
    float largestDifference = 0.0f;
    for (int i = 1; i < mono.getNumSamples(); ++i) // sample 0 carries the dry impulse at -147 dB
        largestDifference = std::max (largestDifference, std::abs (mono.getSample (0, i) - mono.getSample (1, i)));
    EXPECT_LT (largestDifference, 1e-7f);
    EXPECT_NEAR (std::sqrt (sideEnergy (wide) / sideEnergy (normal)), 2.0, 0.01);
    // the mid is untouched
    for (int i = kDelay - 700; i < kDelay + 1500; ++i)
        ASSERT_NEAR (wide.getSample (0, i) + wide.getSample (1, i), normal.getSample (0, i) + normal.getSample (1, i),
                     1e-6f);
}

// Spread: identical wet channels at 0 %; at 100 % two different clouds, decorrelated, as loud,
// and the echoes at the same time.
TEST_F (Stereo, SpreadGivesTwoCloudsThatStayTogether)
{
    const auto wetFor = [this] (float spread, const juce::AudioBuffer<float>& input) {
        plugin = host::loadVst3 (kRate, kBlock);
        host::setValue (*plugin, "mix", 100.0f);
        host::setValue (*plugin, "spread", spread);
        prepare();
        return run (input);
    };
    const int second = (int) kRate;
    const auto noise = pinkNoise (3 * second, 0.1f);

    const auto same = wetFor (0.0f, noise);
    for (int i = 0; i < same.getNumSamples(); ++i)
        ASSERT_EQ (same.getSample (0, i), same.getSample (1, i)) << "sample " << i;

    const auto apart = wetFor (100.0f, noise);
    double lr = 0.0;
    const double ll = energy (apart, 0, 2 * second, 3 * second);
    const double rr = energy (apart, 1, 2 * second, 3 * second);
    for (int i = 2 * second; i < 3 * second; ++i)
        lr += (double) apart.getSample (0, i) * apart.getSample (1, i);
    ASSERT_GT (ll, 1e-3);
    EXPECT_LT (lr / std::sqrt (ll * rr), 0.5);
    EXPECT_LT (std::abs (db (rr / ll)), 1.0);

    // the first echo of an impulse: its 1 kHz arrival and its loudest moment, side by side
    const auto echo = wetFor (100.0f, impulse (2 * kDelay, 1.0f, 1.0f));
    const auto [begin, end] = echoWindow (kDelay);
    constexpr double kFewMs = 0.003 * kRate;
    EXPECT_NEAR (groupDelayAt1k (echo.getReadPointer (0), begin, end, kDelay, kRate),
                 groupDelayAt1k (echo.getReadPointer (1), begin, end, kDelay, kRate), kFewMs);
    const auto loudest = [&echo, begin = begin, end = end] (int channel) {
        int at = begin;
        for (int i = begin; i < end; ++i)
            if (std::abs (echo.getSample (channel, i)) > std::abs (echo.getSample (channel, at)))
                at = i;
        return at;
    };
    EXPECT_NEAR (loudest (0), loudest (1), kFewMs);
}

// Duck at 100 % under a steady -12 dBFS tone: the echoes at least 18 dB down while it plays,
// and within 1 dB of the unducked echoes 500 ms after it stops.
TEST_F (Stereo, DuckLowersTheEchoesWhileTheInputPlays)
{
    const int playing = 2 * (int) kRate, length = playing + (int) kRate;
    juce::AudioBuffer<float> tone (2, length);
    tone.clear();
    const float peak = std::pow (10.0f, -12.0f / 20.0f);
    for (int i = 0; i < playing; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, peak * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * i / kRate));

    const auto wetFor = [this, &tone] (float duck) {
        plugin = host::loadVst3 (kRate, kBlock);
        host::setValue (*plugin, "mix", 100.0f);
        host::setValue (*plugin, "feedback", 60.0f);
        host::setValue (*plugin, "duck", duck);
        prepare();
        return run (tone);
    };
    const auto free = wetFor (0.0f);
    const auto ducked = wetFor (100.0f);
    const int quarter = (int) kRate / 4;
    for (int c = 0; c < 2; ++c)
    {
        const double steadyFree = energy (free, c, playing - 2 * quarter, playing);
        ASSERT_GT (steadyFree, 1e-2);
        EXPECT_LT (db (energy (ducked, c, playing - 2 * quarter, playing) / steadyFree), -18.0);

        const int back = playing + (int) (0.5 * kRate);
        EXPECT_NEAR (db (energy (ducked, c, back, back + 2400) / energy (free, c, back, back + 2400)), 0.0, 1.0);
    }
}
} // namespace
