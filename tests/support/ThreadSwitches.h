// This process's threads as /proc shows them: how many bear a name, and how often they have
// woken (their context switches), which counts wake-ups exactly where a share of a core over
// a short window is noisy.
#pragma once

#include <juce_core/juce_core.h>

namespace threads
{
// Threads whose name starts with `prefix` (Linux keeps 15 characters of a name).
inline int countNamed (const juce::String& prefix)
{
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        count += task.getChildFile ("comm").loadFileAsString().startsWith (prefix) ? 1 : 0;
    return count;
}

// Context switches so far of the threads whose name starts with `prefix`.
inline long long switchesOf (const juce::String& prefix)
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
} // namespace threads
