#pragma once

#include <juce_core/juce_core.h>

// The VST3 bundles the renderer tries, in order, when no --plugin is given. On Linux: the one
// beside the program (<prefix>/lib/vst3 for an installed renderer, the build's own bundle for
// the renderer in the build tree), the user's ~/.vst3, then the bundle of the build it was made
// in. On Windows: the build's own bundle for the renderer in the build tree, Tambrel.vst3 in the
// program's folder, Common Files\VST3, then the bundle of the build.
juce::Array<juce::File> defaultPluginBundles();

// What JUCE's VST3 hosting is given for a bundle: the bundle on Linux; on Windows, where
// JUCE 7 loads module files only, the module inside it (a single-file module as it is).
juce::File pluginModuleToLoad (const juce::File& bundle);
