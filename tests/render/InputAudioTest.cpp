// The renderer's input reader on its own: WAV sample formats JUCE's reader misreads or refuses,
// and damaged FLAC, each from a fixture written by render_make_wav.
#include "render/InputAudio.h"
#include "render/RenderFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Matches render_make_wav's default rate, since no test here passes rate=. A one-second file holds
// this many samples per channel, so the value also serves as the expected length.
constexpr double kRate = 48000.0;
constexpr double kToneHz = 440.0, kToneLevel = 0.25; // render_make_wav's tone

class InputFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A parameterised test's name holds a slash, as in ReadsTheToneAtItsLength/pcm12_1ch; left
        // in, it would make a nested path rather than one folder.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("tambrel-input-"
                                 + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name())
                                       .replaceCharacter ('/', '-'));
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File make (const juce::String& name, const juce::String& options)
    {
        const auto file = dir.getChildFile (name);
        const auto command = juce::String (TAMBREL_MAKE_WAV) + " " + file.getFullPathName().quoted() + " " + options;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed command is therefore recorded and the test goes on with
        // whatever file is there.
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
        return file;
    }

    juce::File dir;
};

// Reads the whole file in blocks, as the renderer does.
juce::AudioBuffer<float> readAll (InputAudio& input)
{
    constexpr int kBlock = 512;
    juce::AudioBuffer<float> all (input.getNumChannels(), 0), block (input.getNumChannels(), kBlock);
    // A block may come back part full, so n, not kBlock, decides how much is appended; the first
    // count of zero or less ends the loop.
    for (int n; (n = input.read (block, kBlock)) > 0;)
    {
        const int at = all.getNumSamples();
        all.setSize (all.getNumChannels(), at + n, true);
        for (int c = 0; c < all.getNumChannels(); ++c)
            all.copyFrom (c, at, block, c, 0, n);
    }
    return all;
}

// Largest difference from the tone on any channel.
double errorFromTone (const juce::AudioBuffer<float>& audio)
{
    double worst = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // Phase is counted from the first sample, so a lost or shifted sample shows up as an
            // error from there on. The writer wraps i at each second, which gives the same tone
            // because 440 cycles fit a second exactly.
            const double tone = kToneLevel * std::sin (2.0 * juce::MathConstants<double>::pi * kToneHz * i / kRate);
            worst = std::max (worst, std::abs (audio.getSample (c, i) - tone));
        }
    return worst;
}

struct BitDepthCase
{
    const char* format;
    int channels;
    // One over the writer's scale. For pcm12, 0.25 * 2047 rounds to 512: rounding costs up to half
    // a step, and a reader that divides by 2048 adds at most a quarter, so one step is enough
    // tolerance.
    double step; // quantisation step of the stored samples
};

class WavBitDepths : public InputFixture, public ::testing::WithParamInterface<BitDepthCase>
{};

TEST_P (WavBitDepths, ReadsTheToneAtItsLength)
{
    const auto& p = GetParam();
    const auto file = make ("tone.wav", juce::String ("format=") + p.format + " channels=" + juce::String (p.channels));
    InputAudio input (file);
    EXPECT_EQ (input.getNumChannels(), p.channels);
    EXPECT_EQ (input.getHeaderLength(), (juce::int64) kRate);
    const auto audio = readAll (input);
    EXPECT_EQ (audio.getNumSamples(), (int) kRate) << "one second written";
    EXPECT_FALSE (input.isShorterThanHeader());
    EXPECT_LE (errorFromTone (audio), p.step) << p.format;
}

INSTANTIATE_TEST_SUITE_P (
    Formats, WavBitDepths,
    ::testing::Values (BitDepthCase { "pcm16", 1, 1.0 / 32767 }, BitDepthCase { "pcm24", 2, 1.0 / 8388607 },
                       BitDepthCase { "pcm12", 1, 1.0 / 2047 }, BitDepthCase { "pcm12", 2, 1.0 / 2047 },
                       BitDepthCase { "pcm20", 1, 1.0 / 524287 }, BitDepthCase { "pcm20", 2, 1.0 / 524287 }),
    [] (const auto& info) {
        // GoogleTest allows only letters, digits and underscores here; the channel count keeps the
        // two pcm12 and the two pcm20 names distinct.
        return juce::String (info.param.format).toStdString() + "_" + std::to_string (info.param.channels) + "ch";
    });

TEST_F (InputFixture, SixtyFourBitFloatIsRefusedByName)
{
    const auto file = make ("double.wav", "format=float64");
    try
    {
        // The constructor itself must throw; no block is read.
        InputAudio input (file);
        FAIL() << "a 64-bit float WAV was accepted";
    }
    catch (const RenderFailure& failure)
    {
        EXPECT_TRUE (failure.message.contains ("64-bit floating-point")) << failure.message;
        EXPECT_EQ (failure.code, kExitFailure);
    }
}

struct FlacCase
{
    const char* damage;
    bool shorter; // read up to the damage, with a warning
    bool named; // the decoder's complaint is given
    // A refused case is checked only for the throw, so its other two flags are not looked at.
    bool refused; // audio after the damage: no honest rendering
};

class DamagedFlac : public InputFixture, public ::testing::WithParamInterface<FlacCase>
{};

TEST_P (DamagedFlac, IsReadUpToTheDamageOrRefused)
{
    const auto& p = GetParam();
    const juce::String damage (p.damage);
    // The damage key is left out for an intact file, because render_make_wav fails on a damage
    // name it does not know.
    const auto file = make ("take.flac",
                            "container=flac channels=2" + (damage.isEmpty() ? juce::String() : " damage=" + damage));
    if (p.refused)
    {
        EXPECT_THROW (InputAudio { file }, RenderFailure);
        return;
    }
    InputAudio input (file);
    // Damage starts after the metadata blocks, so the stated length survives in each case that
    // gets this far.
    EXPECT_EQ (input.getHeaderLength(), (juce::int64) kRate);
    const auto audio = readAll (input);
    EXPECT_EQ (input.isShorterThanHeader(), p.shorter);
    EXPECT_EQ (input.getDamage().isNotEmpty(), p.named) << input.getDamage();
    if (p.shorter)
        EXPECT_LT (audio.getNumSamples(), (int) kRate);
    else
        EXPECT_EQ (audio.getNumSamples(), (int) kRate);
    EXPECT_LE (errorFromTone (audio), 1.0 / 32767) << "every sample read is the tone as written";
}

INSTANTIATE_TEST_SUITE_P (
    Damage, DamagedFlac,
    ::testing::Values (FlacCase { "", false, false, false }, FlacCase { "cut", true, true, false },
                       FlacCase { "header", true, false, false }, FlacCase { "frames", true, true, false },
                       FlacCase { "middle", false, true, true }),
    [] (const auto& info) { return *info.param.damage ? std::string (info.param.damage) : std::string ("intact"); });

TEST_F (InputFixture, FlacCutInHalfKeepsTheFirstHalf)
{
    // Two seconds hold 96000 samples, so half is about 48000; the bounds accept more than 38400
    // and fewer than 48000.
    InputAudio input (make ("cut.flac", "container=flac damage=cut seconds=2"));
    const auto audio = readAll (input);
    // half the bytes of a steady tone: close to half the samples, less the frame the cut splits
    EXPECT_GT (audio.getNumSamples(), (int) (0.8 * kRate));
    EXPECT_LT (audio.getNumSamples(), (int) (1.0 * kRate));
}
} // namespace
