#pragma once

#include <juce_core/juce_core.h>

// A FLAC file decoded once from start to end with Debian's libFLAC, which reports what JUCE's
// reader passes over in silence: where the cleanly decoded samples end and why.
struct FlacCheck
{
    juce::int64 headerSamples = 0; // as STREAMINFO states it; 0 if unknown
    juce::int64 goodSamples = 0; // from the start up to the first damage or the end
    juce::String damage; // what the decoder found at goodSamples, or empty
    bool goesOnAfterDamage = false; // good frames follow the damage: samples are missing inside
};

// False if the file cannot be decoded as FLAC at all.
bool checkFlac (const juce::File& file, FlacCheck& result);
