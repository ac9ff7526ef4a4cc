#pragma once

// What an input path leads to, links followed; one source per system: InputKindPosix.cpp and
// InputKindWindows.cpp.

#include <juce_core/juce_core.h>

struct InputKind
{
    enum class Kind
    {
        missing, // or cannot be reached: then description is the system's reason (a share that is not there)
        regular,
        folder,
        other // description says what it is: "a FIFO", "a character device", ...
    };
    Kind kind = Kind::missing;
    juce::String description;
};

InputKind inputKind (const juce::File& file);
