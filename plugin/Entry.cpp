#include "processor/MediumDelayProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MediumDelayProcessor(); }
