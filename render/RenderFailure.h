#pragma once

#include <juce_core/juce_core.h>

inline constexpr int kExitFailure = 1; // a file could not be read or written
inline constexpr int kExitUsage = 2; // the command line asks for something refused

// Stops the renderer with a message on standard error and an exit code.
struct RenderFailure
{
    juce::String message;
    int code = kExitFailure;
};
