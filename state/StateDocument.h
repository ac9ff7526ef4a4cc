#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

#include "processor/Parameters.h"

// The root attribute that says which format version wrote a document.
inline constexpr const char* kVersionAttribute = "version";

// The longest document text a saved state or a preset may be: what the plug-in writes is about
// four kilobytes. Every route (the wrappers' state calls, preset files, the Standalone's settings)
// refuses a longer one before it copies or decodes it.
inline constexpr int kMaxStateBytes = 64 * 1024;

// Checks a document's form and values: root named type, no repeated attribute, a version (if
// any) that is a whole number from 1 on, no parameter named twice, every value of a parameter
// (isParameter) a strict number. A newer version than this build's is read as well as it can
// be: children it does not know are carried along. Returns the tree
// with those values as numbers, or nothing if any part fails.
std::optional<juce::ValueTree> checkedDocumentTree (const juce::XmlElement& xml, const juce::String& type,
                                                    const std::function<bool (const juce::String&)>& isParameter);

// The format version of a checked document: its version attribute, 1 without one.
int documentVersion (const juce::ValueTree& tree);

// The value a parameter the document leaves out takes: its neutral value when the document's
// version predates the parameter; otherwise nothing, and it keeps the value it has.
std::optional<float> valueWhenMissing (const params::Parameter& parameter, int documentVersion);

// Checks a saved document against the parameter set. Returns the tree to apply, with every
// known parameter's value as a number, or nothing if any part of the document fails.
std::optional<juce::ValueTree> checkedStateTree (const juce::XmlElement& xml,
                                                 juce::AudioProcessorValueTreeState& apvts);

// Well-formed UTF-8 up to length bytes or the first zero byte.
bool isWellFormedUtf8 (const void* text, int length);

// False unless an XML text is well-formed XML in valid UTF-8, without a document type or
// processing instructions, no longer, larger or deeper (nor with more attributes) than any
// document this plug-in writes,
// ending at its zero byte. The XML reader recurses once per level, so a deep document would
// overflow the stack; it would run past the end of a text that stops inside a multi-byte
// sequence, and on malformed text it can loop for ever.
// maxBytes is kMaxStateBytes but for texts that carry a state inside (the Standalone's settings).
bool xmlTextIsWithinLimits (const void* text, int length, int maxBytes = kMaxStateBytes);

// The same for the text inside the framework's binary wrapper of a saved state.
bool stateTextIsWithinLimits (const void* data, int sizeInBytes);

// Strict number check for a saved value text: only "0123456789.eE+-", one whole number,
// finite, in single-precision range and not flushed to zero by it.
std::optional<double> parseStateNumber (const juce::String& text);
