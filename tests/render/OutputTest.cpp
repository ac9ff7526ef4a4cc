// What the renderer writes: the tail at the delay in force, the sample formats, clipping, and
// automation read from a file.
#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kRate = 48000.0;

float peakOf (const juce::AudioBuffer<float>& audio, int start, int end)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = std::max (start, 0); i < std::min (end, audio.getNumSamples()); ++i)
            peak = std::max (peak, std::abs (audio.getSample (c, i)));
    return peak;
}

class RenderedOutput : public RenderFixture
{};

// With Sync on at a very fast tempo a 1/16 note asks for less than the shortest delay the loop
// runs (about 12 ms at 48 kHz; 11.5 ms at 1300 bpm, 3 ms at 5000 bpm); the render's tail must
// cover the echoes at the delay in force: its last 20 ms lie 70 dB under the first echo. The
// medium is set to take as little as it can from each pass, so the feedback alone sets the
// decay the tail is reckoned from.
TEST_F (RenderedOutput, TailCoversTheEchoesAtAVeryFastTempo)
{
    const auto input = clicks ("0.05", 0.1);
    for (const char* tempo : { "1300", "5000" })
    {
        SCOPED_TRACE (juce::String (tempo) + " bpm");
        const auto wet = readWav (render (input, "fast.wav",
                                          "--set sync=1 --set note=1/16 --set feedback=95 --set mix=100"
                                          " --set depth=0.02 --set fizz=0.005 --tempo "
                                              + juce::String (tempo)));
        ASSERT_EQ (wet.sampleRate, kRate);
        const int length = wet.audio.getNumSamples();
        const int click = (int) (0.05 * kRate);
        const float firstEcho = peakOf (wet.audio, click + (int) (0.005 * kRate), click + (int) (0.03 * kRate));
        ASSERT_GT (firstEcho, 1e-3f) << "no echo";
        const float end = peakOf (wet.audio, length - (int) (0.02 * kRate), length);
        EXPECT_LT (juce::Decibels::gainToDecibels (end / firstEcho), -70.0f) << "the render ends inside the echoes";
    }
}

TEST_F (RenderedOutput, FormatsAreWhatTheyClaim)
{
    const auto input = clicks ("0.1", 0.3);
    struct Case
    {
        const char* option;
        int bits;
        bool floatingPoint;
    };
    for (const auto& c : { Case { "", 24, false }, Case { "--format s24", 24, false },
                           Case { "--format s16", 16, false }, Case { "--format f32", 32, true } })
    {
        const auto out = readWav (render (input, "out.wav", juce::String (c.option) + " --set feedback=30"));
        EXPECT_EQ (out.bitsPerSample, c.bits) << c.option;
        EXPECT_EQ (out.floatingPoint, c.floatingPoint) << c.option;
        EXPECT_GT (out.audio.getNumSamples(), (int) (0.3 * kRate)) << c.option;
    }
}

// +12 dB on a full-scale click: a float output keeps the peak above full scale.
TEST_F (RenderedOutput, FloatKeepsWhatIsAboveFullScale)
{
    const auto input = clicks ("0.1", 0.3);
    const auto f32 = readWav (render (input, "f32.wav", "--format f32 --set output=12 --set mix=0"));
    EXPECT_GT (peakOf (f32.audio, 0, f32.audio.getNumSamples()), 1.5f);
    const auto s24 = readWav (render (input, "s24.wav", "--set output=12 --set mix=0"));
    EXPECT_LE (peakOf (s24.audio, 0, s24.audio.getNumSamples()), 1.0f);
}

// 16 bits with TPDF dither: silence in, one step of noise either way out, never more, and not
// all zero (undithered rounding of silence would be).
TEST_F (RenderedOutput, SixteenBitsAreDithered)
{
    const auto input = clicks ("99", 0.5); // a click past the end: silence
    const auto out = readWav (render (input, "s16.wav", "--format s16"));
    ASSERT_EQ (out.bitsPerSample, 16);
    const float step = 1.0f / 32767.0f;
    int nonZero = 0;
    for (int c = 0; c < out.audio.getNumChannels(); ++c)
        for (int i = 0; i < out.audio.getNumSamples(); ++i)
        {
            const float x = out.audio.getSample (c, i);
            EXPECT_LE (std::abs (x), 1.01f * step) << "sample " << i;
            nonZero += x != 0.0f ? 1 : 0;
            if (std::abs (x) > 1.01f * step)
                return;
        }
    EXPECT_GT (nonZero, out.audio.getNumSamples() / 10) << "no dither";
}

// Points from a file render the same, to the byte, as the same points on the command line.
TEST_F (RenderedOutput, AutomationFileIsTheCommandLinePoints)
{
    const auto input = clicks ("0.2,0.6,1.0", 1.2);
    const auto csv = dir.getChildFile ("lane.csv");
    ASSERT_TRUE (
        csv.replaceWithText ("id,seconds,value\n# a sweep, then a step\ntime,0.3,200\ntime,0.5,320\n\ndepth,0.8,0.3\n"
                             "time,0.9,320\r\ntime,0.9,150\nsync,1.0,on\n"));
    const auto fromFile = render (input, "file.wav",
                                  "--set feedback=60 --automation " + csv.getFullPathName().quoted());
    const auto fromLine =
        render (input, "line.wav",
                "--set feedback=60 --automate time=200@0.3 --automate time=320@0.5 --automate depth=0.3@0.8 "
                "--automate time=320@0.9 --automate time=150@0.9 --automate sync=on@1.0");
    juce::MemoryBlock a, b;
    ASSERT_TRUE (fromFile.loadFileAsData (a));
    ASSERT_TRUE (fromLine.loadFileAsData (b));
    EXPECT_GT (a.getSize(), 44u);
    EXPECT_TRUE (a == b) << "the file's points render differently";
}
} // namespace
