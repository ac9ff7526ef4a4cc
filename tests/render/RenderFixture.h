/*
 * Tests make an input with clicks(), pass it through the renderer with render(), and load the
 * result with readWav() to inspect its samples and format. Both programs run as shell commands,
 * and their files meet in one folder that is emptied before each test and removed after it. A
 * command that fails is recorded as a test failure, but the file is still returned and the test
 * continues.
 */
#pragma once

// Renders through the built renderer in a folder of the test's own, and reads them back.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

struct RenderedFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

// A file that cannot be opened gives the defaults, no samples and a rate of 0, which sets it apart
// from a silent render.
inline RenderedFile readWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    RenderedFile out;
    if (reader == nullptr)
        return out;
    out.sampleRate = reader->sampleRate;
    out.bitsPerSample = (int) reader->bitsPerSample;
    out.floatingPoint = reader->usesFloatingPointData;
    out.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&out.audio, 0, out.audio.getNumSamples(), 0, true, true);
    return out;
}

inline int run (const juce::String& commandLine) { return std::system (commandLine.toRawUTF8()) == 0 ? 0 : 1; }

class RenderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("tambrel-render-" + juce::String (::testing::UnitTest::GetInstance()->random_seed())
                                 + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    // A float WAV of silence with a one-sample click at each time (seconds, comma-separated).
    juce::File clicks (const juce::String& times, double seconds, int channels = 1)
    {
        // The name is fixed, so a second call in one test overwrites the first input.
        const auto file = dir.getChildFile ("clicks.wav");
        EXPECT_EQ (run (juce::String (TAMBREL_MAKE_WAV) + " " + file.getFullPathName().quoted()
                        + " format=float seconds=" + juce::String (seconds) + " channels=" + juce::String (channels)
                        + " clicks=" + times),
                   0);
        return file;
    }

    juce::File render (const juce::File& input, const juce::String& name, const juce::String& options)
    {
        const auto out = dir.getChildFile (name);
        // Options go into the shell command as they are, so a path among them must be quoted by
        // the caller. Only standard output is dropped; error messages still show.
        EXPECT_EQ (run (juce::String (TAMBREL_RENDER) + " --no-progress " + options + " "
                        + input.getFullPathName().quoted() + " " + out.getFullPathName().quoted() + " > /dev/null"),
                   0);
        return out;
    }

    juce::File dir;
};
