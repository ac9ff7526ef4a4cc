/*
 * Builds a new editor bound to the processor on every call.
 */
#include "editor/BubbleEditor.h"
#include "processor/MediumDelayProcessor.h"

juce::AudioProcessorEditor* MediumDelayProcessor::createEditor() { return new BubbleEditor (*this); }
