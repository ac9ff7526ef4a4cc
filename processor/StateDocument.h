#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Checks a saved document against the parameter set. Returns the tree to apply, with every
// known parameter's value as a number, or nothing if any part of the document fails.
std::optional<juce::ValueTree> checkedStateTree (const juce::XmlElement& xml,
                                                 juce::AudioProcessorValueTreeState& apvts);

// False when the framework's binary wrapper holds text that is not valid UTF-8. The XML
// reader would run past the end of a text that stops inside a multi-byte sequence.
bool stateTextIsValidUtf8 (const void* data, int sizeInBytes);

// False when the wrapped text is longer, has more elements or nests deeper than any state
// this plug-in writes, or goes on past a zero byte. The XML reader recurses once per level, so
// a deep document would overflow the stack, and it can loop for ever past an early zero.
bool stateTextIsWithinLimits (const void* data, int sizeInBytes);

// Strict number check for a saved value text: only "0123456789.eE+-", one whole number,
// finite, in single-precision range and not flushed to zero by it.
std::optional<double> parseStateNumber (const juce::String& text);
