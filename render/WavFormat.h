#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The sample format a WAV file's "fmt " chunk states, read on its own so that formats JUCE's
// reader cannot take are named in the message, and the ones it misreads are read right.
struct WavSampleFormat
{
    static constexpr int kPcm = 1, kFloat = 3, kExtensible = 0xfffe;

    int tag = 0; // the sub-format's for WAVE_FORMAT_EXTENSIBLE
    int channels = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
    juce::int64 bitsOffset = -1; // where wBitsPerSample sits in the file

    // PCM whose samples do not fill their containers (12 bits in 2 bytes, 20 in 3) is stored
    // left-justified, so it reads as samples of the container's size. That size in bits, or 0
    // if this is not such a format.
    int containerBits() const;

    // Why the renderer cannot read this format, or empty if it can.
    juce::String unsupportedReason() const;
};

// The format of a RIFF/RF64 WAVE stream, or nothing if the stream is not one (the stream's
// position is left anywhere).
std::optional<WavSampleFormat> readWavSampleFormat (juce::InputStream& in);
