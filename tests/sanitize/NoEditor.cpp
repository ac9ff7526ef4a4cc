#include "processor/MediumDelayProcessor.h"

// Sanitizer builds exercise the processor alone.
juce::AudioProcessorEditor* MediumDelayProcessor::createEditor() { return nullptr; }
