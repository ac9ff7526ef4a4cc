#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

#include "render/TempoPlayHead.h"

// Loads the built plug-in bundles through JUCE's own plug-in hosting, as a DAW does.
namespace host
{
juce::File vst3Bundle();
juce::File lv2Bundle();

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512);
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate = 48000.0, int blockSize = 512);

// Hosted parameter by its id, or null.
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& id);
// Sets a parameter to a value in its own units through the host's text conversion.
void setValue (juce::AudioPluginInstance& plugin, const juce::String& id, float plainValue);
// A parameter's value in its own units, read back through the host's text conversion.
float plainValue (juce::AudioPluginInstance& plugin, const juce::String& id);

// The plug-in's own saved document inside the host's state block, and the way back in.
std::unique_ptr<juce::XmlElement> pluginDocument (juce::AudioPluginInstance& plugin);
void loadPluginDocument (juce::AudioPluginInstance& plugin, const juce::XmlElement& document);

// The LV2 bundle is built on Linux only; elsewhere its tests are listed as disabled.
#ifdef TAMBREL_LV2_BUNDLE
#define TAMBREL_LV2_TEST(suite, name) TEST (suite, name)
#else
#define TAMBREL_LV2_TEST(suite, name) TEST (suite, DISABLED_##name)
#endif

// Runs a mono or multichannel signal through the plug-in in host blocks.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 int blockSize = 512);
} // namespace host
