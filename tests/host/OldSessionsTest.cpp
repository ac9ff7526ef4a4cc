// Sessions and presets saved by earlier versions render to the same samples through the built
// VST3 as when they were saved. The documents, their renders and their LV2 state texts are
// committed under tests/fixtures/sessions; TAMBREL_WRITE_SESSION_FIXTURES=1 writes them anew
// from this build (only ever from a build that is known to sound right).
#include "HostFixture.h"
#include "processor/Parameters.h"
#include "state/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace
{
// A low rate keeps the committed renders small; every path of the loop runs at any rate.
constexpr double kRate = 24000.0;
constexpr int kBlock = 256;

juce::File fixtureFolder() { return juce::File (TAMBREL_SESSION_FIXTURES); }

bool writing() { return std::getenv ("TAMBREL_WRITE_SESSION_FIXTURES") != nullptr; }

// A noise burst on the left, a click and a short decaying tone on the right, quiet enough that
// +12 dB output stays below full scale.
juce::AudioBuffer<float> inputFor (int length)
{
    constexpr int kBurstSamples = 1200;
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    juce::Random random (20261218);
    for (int i = 0; i < kBurstSamples; ++i)
    {
        input.setSample (0, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
        input.setSample (1, i, 0.1f * std::exp (-i / 300.0f) * std::sin (0.3f * (float) i));
    }
    input.setSample (1, 0, 0.2f);
    return input;
}

// Long enough for the first two echoes; with Sync on, at the longest delay there is.
int lengthFor (const juce::XmlElement& document)
{
    const auto valueOf = [&document] (const char* id, double fallback) {
        const auto* child = document.getChildByAttribute ("id", id);
        return child != nullptr ? child->getDoubleAttribute ("value", fallback) : fallback;
    };
    constexpr double kMaxSeconds = 4.4;
    const double delayMs = isOn ((float) valueOf (params::kSync, 0.0)) ? 2000.0 : valueOf (params::kTime, 250.0);
    return (int) (std::min (kMaxSeconds, 2.2 * delayMs / 1000.0 + 0.1) * kRate);
}

juce::AudioBuffer<float> renderDocument (const juce::XmlElement& document)
{
    auto plugin = host::loadVst3 (kRate, kBlock);
    if (plugin == nullptr)
        return {};
    host::loadPluginDocument (*plugin, document);
    plugin->setNonRealtime (true);
    plugin->releaseResources();
    plugin->prepareToPlay (kRate, kBlock);
    return host::render (*plugin, inputFor (lengthFor (document)), kBlock);
}

struct Session
{
    juce::String name;
    std::unique_ptr<juce::XmlElement> document;
};

// Hand-made sessions: Sync with a dotted note, odd values at the ends of the ranges, bypassed.
std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> handMade()
{
    return {
        { "sync-dotted-eighth", { { "sync", 1.0f }, { "note", 3.0f }, { "feedback", 80.0f }, { "mix", 60.0f } } },
        { "odd-values",
          { { "time", 1234.5f },
            { "feedback", 95.0f },
            { "mix", 100.0f },
            { "output", -7.3f },
            { "depth", 0.02f },
            { "size", 2.5f },
            { "fizz", 0.2f } } },
        { "short-and-loud",
          { { "time", 15.0f },
            { "feedback", 90.0f },
            { "depth", 1.0f },
            { "size", 0.3f },
            { "fizz", 0.005f },
            { "output", 12.0f },
            { "mix", 50.0f } } },
        { "bypassed", { { "time", 333.0f }, { "feedback", 60.0f }, { "bypass", 1.0f } } },
    };
}

// What this build saves for each fixture: the factory presets as loaded into a session and as
// preset files, and the hand-made sessions.
std::vector<Session> sessionsSavedNow()
{
    std::vector<Session> sessions;
    for (const auto& preset : presets::factoryPresets())
    {
        auto plugin = host::loadVst3 (kRate, kBlock);
        host::loadPluginDocument (*plugin, *presets::documentFor (presets::valuesOf (preset)));
        const auto slug = juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-');
        sessions.push_back ({ "session-" + slug, host::pluginDocument (*plugin) });
        sessions.push_back ({ "preset-" + slug, presets::documentFor (presets::valuesOf (preset)) });
    }
    for (const auto& [name, values] : handMade())
    {
        auto plugin = host::loadVst3 (kRate, kBlock);
        for (const auto& [id, value] : values)
            host::setValue (*plugin, id, value);
        sessions.push_back ({ name, host::pluginDocument (*plugin) });
    }
    return sessions;
}

void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    constexpr int kBits = 24; // steps of 6e-8, well inside the tolerance
    file.deleteFile();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::FileOutputStream (file), kRate,
                                                                           (unsigned) audio.getNumChannels(), kBits, {},
                                                                           0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

juce::AudioBuffer<float> readFlac (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

TEST (OldSessions, RenderToTheSamplesTheyWereSavedWith)
{
#if ! TAMBREL_SESSION_RENDERS_EXACT
    GTEST_SKIP() << "the committed renders were made on x86-64 Linux";
#endif
    if (writing())
    {
        fixtureFolder().createDirectory();
        for (const auto& session : sessionsSavedNow())
        {
            ASSERT_NE (session.document, nullptr) << session.name;
            ASSERT_TRUE (session.document->writeTo (fixtureFolder().getChildFile (session.name + ".xml")));
            writeFlac (fixtureFolder().getChildFile (session.name + ".flac"), renderDocument (*session.document));
            // The same document as an LV2 host keeps it: the text of the plug-in's state property.
            juce::MemoryBlock state;
            juce::AudioProcessor::copyXmlToBinary (*session.document, state);
            ASSERT_TRUE (
                fixtureFolder().getChildFile (session.name + ".lv2state").replaceWithText (state.toBase64Encoding()));
        }
    }

    constexpr float kTolerance = 1e-6f;
    const auto documents = fixtureFolder().findChildFiles (juce::File::findFiles, false, "*.xml");
    ASSERT_GE (documents.size(), 28);
    for (const auto& file : documents)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto document = juce::parseXML (file);
        ASSERT_NE (document, nullptr);
        const auto expected = readFlac (file.withFileExtension ("flac"));
        const auto rendered = renderDocument (*document);
        ASSERT_EQ (rendered.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());
        ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);
        for (int c = 0; c < expected.getNumChannels(); ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_NEAR (rendered.getSample (c, i), expected.getSample (c, i), kTolerance)
                    << "channel " << c << ", sample " << i;
    }
}
} // namespace

namespace
{
// A new instance with the stereo controls moved and set back to their neutral values renders
// the hand-made sessions bit for bit as their saved documents do (which the test above holds
// to the committed renders): the new controls at neutral are the sound from before them.
TEST (OldSessions, NewInstanceWithStereoControlsAtNeutralRendersAsBefore)
{
    for (const auto& [name, values] : handMade())
    {
        SCOPED_TRACE (name);
        const auto document = juce::parseXML (fixtureFolder().getChildFile (juce::String (name) + ".xml"));
        ASSERT_NE (document, nullptr);
        const auto before = renderDocument (*document);

        auto plugin = host::loadVst3 (kRate, kBlock);
        ASSERT_NE (plugin, nullptr);
        for (const auto& [id, value] : values)
            host::setValue (*plugin, id, value);
        auto* stereo = host::parameter (*plugin, params::kStereo);
        ASSERT_NE (stereo, nullptr);
        stereo->setValueNotifyingHost (1.0f);
        host::setValue (*plugin, params::kSpread, 60.0f);
        host::setValue (*plugin, params::kWidth, 30.0f);
        host::setValue (*plugin, params::kDuck, 70.0f);
        for (const auto& p : params::kParameters)
            if (p.sinceVersion > 1)
            {
                auto* parameter = host::parameter (*plugin, p.id);
                ASSERT_NE (parameter, nullptr) << p.id;
                if (p.kind == params::Kind::Choice)
                    parameter->setValueNotifyingHost (p.neutralValue / (float) (p.numChoices - 1));
                else
                    host::setValue (*plugin, p.id, p.neutralValue);
                EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << p.id; // neutral is the default
            }
        plugin->setNonRealtime (true);
        plugin->releaseResources();
        plugin->prepareToPlay (kRate, kBlock);
        const auto now = host::render (*plugin, inputFor (before.getNumSamples()), kBlock);

        ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f);
        for (int c = 0; c < before.getNumChannels(); ++c)
            for (int i = 0; i < before.getNumSamples(); ++i)
                ASSERT_EQ (now.getSample (c, i), before.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}
} // namespace
