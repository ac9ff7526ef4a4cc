#pragma once

#include "RenderOptions.h"

// Puts the values of options.preset ahead of the --set values, so that every --set wins over
// the preset. Returns 0, or the exit code with error filled: 2 for an unknown preset, 1 for a
// damaged preset file.
int applyPresetOption (RenderOptions& options, juce::String& error);

// What --list-presets prints: the factory presets with their descriptions, then the user's,
// each under the name --preset takes. User preset files left out are named on std::cerr.
juce::String presetListing();
