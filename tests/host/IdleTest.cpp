// A prepared instance whose parameters do not change wakes nothing of its own: the design
// thread sleeps until a block asks for a FIR, and the plug-in's message thread until a
// message arrives (it used to wake every millisecond).
#include "HostFixture.h"

#include <chrono>
#include <thread>

namespace
{
// Context switches so far of this process's threads whose name starts with `prefix`.
long long switchesOf (const juce::String& prefix)
{
    long long switches = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (! task.getChildFile ("comm").loadFileAsString().startsWith (prefix))
            continue;
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return switches;
}

int threadsNamed (const juce::String& prefix)
{
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        count += task.getChildFile ("comm").loadFileAsString().startsWith (prefix) ? 1 : 0;
    return count;
}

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
    ASSERT_EQ (threadsNamed (kDesignThread), 1);
    ASSERT_EQ (threadsNamed (kMessageThread), 1);

    const auto design = switchesOf (kDesignThread);
    const auto messages = switchesOf (kMessageThread);
    std::this_thread::sleep_for (std::chrono::seconds (1));
    EXPECT_EQ (switchesOf (kDesignThread) - design, 0);
    // A safety poll of the message thread's descriptors remains: 20 a second, where a
    // millisecond poll would show about 1000.
    EXPECT_LE (switchesOf (kMessageThread) - messages, 100);

    plugin->releaseResources();
}
} // namespace

TEST (Idle, PreparedVst3InstanceWakesNothing)
{
    expectIdleInstanceSleeps (host::loadVst3());
}

TEST (Idle, PreparedLv2InstanceWakesNothing)
{
    expectIdleInstanceSleeps (host::loadLv2());
}
