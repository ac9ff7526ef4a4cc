// A prepared instance whose parameters do not change wakes nothing of its own: the design
// thread sleeps until a block asks for a FIR, and the plug-in's message thread until a
// message arrives (it used to wake every millisecond).
#include "HostFixture.h"
#include "ThreadSwitches.h"

#include <chrono>
#include <thread>

namespace
{
const juce::String kDesignThread = "TBMD design";
const juce::String kMessageThread = "JUCE Plugin Msg";

void expectIdleInstanceSleeps (std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }
    // Whatever prepare set going ends, and new threads have named themselves.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_EQ (threads::countNamed (kDesignThread), 1);
    ASSERT_EQ (threads::countNamed (kMessageThread), 1);

    const auto design = threads::switchesOf (kDesignThread);
    const auto messages = threads::switchesOf (kMessageThread);
    std::this_thread::sleep_for (std::chrono::seconds (1));
    EXPECT_EQ (threads::switchesOf (kDesignThread) - design, 0);
    // A safety poll of the message thread's descriptors remains: 20 a second, where a
    // millisecond poll would show about 1000.
    EXPECT_LE (threads::switchesOf (kMessageThread) - messages, 100);

    plugin->releaseResources();
}
} // namespace

TEST (Idle, PreparedVst3InstanceWakesNothing) { expectIdleInstanceSleeps (host::loadVst3()); }

TEST (Idle, PreparedLv2InstanceWakesNothing) { expectIdleInstanceSleeps (host::loadLv2()); }
