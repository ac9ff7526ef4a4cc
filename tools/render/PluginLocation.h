#pragma once

#include <juce_core/juce_core.h>

// The VST3 bundles the renderer tries, in order, when no --plugin is given: the one beside the
// program (<prefix>/lib/vst3 for an installed renderer, the build's own bundle for the renderer
// in the build tree), the user's ~/.vst3, then the bundle of the build it was made in.
juce::Array<juce::File> defaultPluginBundles();
