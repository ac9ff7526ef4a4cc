// Tap tempo through the built VST3 as a DAW drives it: presses of the Tap switch between
// blocks set Time and turn Sync off in the host's parameters, in real time and off-line alike,
// and the echoes follow the tapped time.
#include "GroupDelay.h"
#include "HostFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms
constexpr int kWaitMs = 5000; // bound on the wait for the message thread's write

struct Sequence
{
    const char* name;
    std::vector<int> pressBlocks;
    bool brief; // pressed and released before the same block
    double expectedMs;
};

const Sequence kSequences[] = {
    { "two taps", { 0, 55 }, false, 550.0 },
    { "four taps", { 0, 40, 80, 120 }, false, 400.0 },
    { "irregular", { 0, 40, 100, 130 }, false, 1300.0 / 3.0 },
    { "a pause over 2 s starts a new count", { 0, 50, 300, 345 }, false, 450.0 },
    { "faster than Time allows", { 0, 1, 2 }, false, 15.0 },
    { "pulses shorter than a block", { 0, 30 }, true, 300.0 },
};

void runBlocks (juce::AudioPluginInstance& plugin, int count)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

void tap (juce::AudioPluginInstance& plugin, const Sequence& s)
{
    auto* tapSwitch = host::parameter (plugin, "tap");
    ASSERT_NE (tapSwitch, nullptr);
    int block = 0;
    for (const int press : s.pressBlocks)
    {
        runBlocks (plugin, press - block);
        block = press;
        tapSwitch->setValueNotifyingHost (1.0f);
        if (s.brief)
            tapSwitch->setValueNotifyingHost (0.0f);
        runBlocks (plugin, 1);
        ++block;
        tapSwitch->setValueNotifyingHost (0.0f);
    }
}

double documentValue (const juce::XmlElement& document, const char* id)
{
    for (const auto* child : document.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    return -1.0;
}

// Waits until the host's Time reads the tapped time, or the bound passes. The plug-in's message
// thread writes it: its own thread on Linux, the host's (pumped here) on Windows.
bool hostHasTappedTime (juce::AudioPluginInstance& plugin, double expectedMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (kWaitMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (std::abs (host::plainValue (plugin, "time") - expectedMs) < 0.01
            && host::plainValue (plugin, "sync") == 0.0f)
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

constexpr int kNoteSamples = 24000; // the 1/4 note at 120 BPM that Sync gave before the taps

// Energy of the stretch that holds one echo arriving at sample d (its FIR starts early).
double echoEnergy (const float* x, int d)
{
    double e = 0.0;
    for (int n = std::max (d - 700, 1); n < d + 1500; ++n)
        e += (double) x[n] * x[n];
    return e;
}

struct Echo
{
    double arrival; // samples after the impulse
    double energy, energyAtNote;
};

// The first echo of an impulse near the expected sample, and what is heard at the note's time.
Echo firstEcho (juce::AudioPluginInstance& plugin, int expected)
{
    const int length = std::max (expected, kNoteSamples) + 1500;
    juce::AudioBuffer<float> out (2, (length / kBlock + 1) * kBlock);
    out.clear();
    out.setSample (0, 0, 1.0f);
    out.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += kBlock)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, kBlock);
        plugin.processBlock (block, midi);
    }
    const float* y = out.getReadPointer (0);
    return { groupDelayAt1k (y, std::max (expected - 700, 1), expected + 1500, expected, kRate),
             echoEnergy (y, expected), echoEnergy (y, kNoteSamples) };
}
} // namespace

TEST (Tap, SequencesSetTimeAndSyncInTheHostAndTheEchoes)
{
    for (const bool offline : { false, true })
        for (const auto& s : kSequences)
        {
            const auto mode = juce::String (s.name) + (offline ? " (off-line)" : " (real time)");
            auto plugin = host::loadVst3 (kRate, kBlock);
            ASSERT_NE (plugin, nullptr);
            host::setValue (*plugin, "sync", 1.0f);
            host::setValue (*plugin, "mix", 100.0f);
            host::setValue (*plugin, "feedback", 1.0f); // keeps the second echo out of the first's window
            plugin->setNonRealtime (offline);
            plugin->prepareToPlay (kRate, kBlock);

            tap (*plugin, s);
            // A session saved right away has the tapped time, written to the parameters or not.
            const auto saved = host::pluginDocument (*plugin);
            ASSERT_NE (saved, nullptr) << mode;
            EXPECT_NEAR (documentValue (*saved, "time"), s.expectedMs, 1e-3) << mode;
            EXPECT_EQ (documentValue (*saved, "sync"), 0.0) << mode;
            EXPECT_EQ (documentValue (*saved, "tap"), 0.0) << mode;

            EXPECT_TRUE (hostHasTappedTime (*plugin, s.expectedMs))
                << mode << ": time " << host::plainValue (*plugin, "time") << ", sync "
                << host::plainValue (*plugin, "sync");

            // Off-line each block takes up the filter it asked for, so the echoes can be timed
            // without waiting on the design thread.
            if (offline)
            {
                runBlocks (*plugin, 20); // the fade to the tapped time's filter
                const int expected = juce::roundToInt (s.expectedMs * kRate / 1000.0);
                const auto echo = firstEcho (*plugin, expected);
                EXPECT_NEAR (echo.arrival, expected, 1.0) << mode;
                EXPECT_LT (echo.energyAtNote, 1e-3 * echo.energy) << mode << ": an echo at the note's time";
            }
            plugin->releaseResources();
        }
}
