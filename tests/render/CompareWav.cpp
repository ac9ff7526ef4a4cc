// Compares two renders sample by sample:
//   render_compare_wav A B STEPS
// Exit 0 when both have the same rate, channels and length and no sample differs by more than
// STEPS steps of 24-bit audio; otherwise 1, saying where they differ most. 2 for bad arguments
// or a file that cannot be read.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const char* path)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (juce::String::fromUTF8 (path))));
    if (reader == nullptr)
        std::cerr << "render_compare_wav: cannot read " << path << "\n";
    return reader;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: render_compare_wav A B STEPS\n";
        return 2;
    }
    const double steps = std::atof (argv[3]);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto a = open (formats, argv[1]);
    const auto b = open (formats, argv[2]);
    if (a == nullptr || b == nullptr)
        return 2;
    if (a->sampleRate != b->sampleRate || a->numChannels != b->numChannels || a->lengthInSamples != b->lengthInSamples)
    {
        std::cout << "differ in format: " << a->sampleRate << " Hz, " << a->numChannels << " channels, "
                  << a->lengthInSamples << " samples against " << b->sampleRate << " Hz, " << b->numChannels
                  << " channels, " << b->lengthInSamples << " samples\n";
        return 1;
    }

    const int channels = (int) a->numChannels;
    const auto length = (int) a->lengthInSamples;
    juce::AudioBuffer<float> x (channels, length), y (channels, length);
    if (! a->read (&x, 0, length, 0, true, true) || ! b->read (&y, 0, length, 0, true, true))
    {
        std::cerr << "render_compare_wav: reading the samples failed\n";
        return 2;
    }
    constexpr double kStep = 1.0 / 8388608.0; // one step of 24-bit audio
    double worst = 0.0;
    int worstChannel = 0, worstSample = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double d = std::abs ((double) x.getSample (c, i) - (double) y.getSample (c, i));
            if (! (d <= worst)) // NaN counts as the worst
            {
                worst = d;
                worstChannel = c;
                worstSample = i;
            }
        }
    const double worstSteps = worst / kStep;
    std::cout << length << " samples x " << channels << " channels; largest difference " << worstSteps
              << " steps of 24 bits (channel " << worstChannel << ", sample " << worstSample << ")\n";
    return worstSteps <= steps ? 0 : 1;
}
