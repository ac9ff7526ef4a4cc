#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How many frames of samples a WAV (RIFF) or AIFF file holds, read from its chunks rather than
// from the count its header states. Writers that stream (a recorder, a pipe) leave the data
// chunk's length at 0 or at what they had when they wrote the header; the samples then run on
// to the end of the file, where no well-formed chunk follows the stated end of the data.
// Nothing if the stream is neither container or its chunks cannot be read.
std::optional<juce::int64> heldFrames (juce::InputStream& in);
