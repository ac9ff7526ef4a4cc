#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// An audio file read block by block. The length its header states is not trusted either way:
// for WAV and AIFF the samples end where the file's bytes end (or the data chunk's, when chunks
// follow it), for FLAC where the last frame that decodes cleanly ends. A file that ends early is
// reported by isShorterThanHeader(), one that holds more than its header says (a streaming
// writer's header) by isLongerThanHeader(). A FLAC with damage in the middle and a WAV sample
// format that cannot be read are refused.
class InputAudio
{
public:
    // Opens and checks the file (exists, is a file, is audio, mono or stereo, a rate the
    // plug-in supports); throws RenderFailure otherwise.
    explicit InputAudio (const juce::File& file);
    ~InputAudio();

    int getNumChannels() const noexcept { return (int) reader->numChannels; }
    double getSampleRate() const noexcept { return reader->sampleRate; }
    juce::int64 getHeaderLength() const noexcept { return headerLength; }

    // Reads up to numSamples into the start of buffer and returns how many were there; 0 at the end.
    int read (juce::AudioBuffer<float>& buffer, int numSamples);

    juce::int64 getPosition() const noexcept { return position; }
    bool isShorterThanHeader() const noexcept { return endsEarly; }
    bool isLongerThanHeader() const noexcept { return endsLate; }
    // What the FLAC decoder found wrong where the stream ends early, or empty.
    const juce::String& getDamage() const noexcept { return damage; }

private:
    class CountingStream;

    void checkFlacStream();

    juce::File file;
    CountingStream* stream = nullptr; // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    int bytesPerFrame = 0; // of the stored samples, when the format stores them plainly
    juce::int64 headerLength = 0;
    juce::int64 position = 0;
    bool endsEarly = false;
    bool endsLate = false;
    juce::String damage;
};
