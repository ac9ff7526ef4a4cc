#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// Command line of the renderer.
struct RenderOptions
{
    juce::File plugin;
    juce::File input, output;
    juce::File makeDemo;                                  // write the demo signal here
    juce::File responseCsv, responsePng;                  // one-repeat response of the settings
    std::vector<std::pair<juce::String, juce::String>> settings; // id, value text
    juce::String preset;                                  // applied before the settings
    bool listPresets = false;
    std::optional<double> tempoBpm;
    int blockSize = 512;
    bool showProgress = true;
};

// Parses the arguments; on failure returns nothing and fills error with the message to show.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error);

// Parses a whole decimal number (no trailing text); nothing if it is not one.
std::optional<double> parseNumber (const juce::String& text);

extern const char* const kRenderUsage;
