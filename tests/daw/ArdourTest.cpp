// Both bundles in a real DAW: headless Ardour 7.3 (luasession, Dummy backend, its home inside
// the build tree). One session with a stereo track holding the VST3 and one holding the LV2,
// Time and Feedback set, the transport rolled, saved, closed, reloaded and exported twice
// off-line.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <map>

namespace
{
constexpr double kTimeMs = 375.0;
constexpr double kFeedback = 70.0;
constexpr double kRate = 48000.0;

const juce::File kScratch (TAMBREL_DAW_TEST_DIR);
const juce::File kHome = kScratch.getChildFile ("home");
const juce::File kSession = kScratch.getChildFile ("session");
const juce::File kExports = kScratch.getChildFile ("export");
const juce::File kScripts (TAMBREL_DAW_SCRIPTS);

struct Outcome
{
    int status = -1;
    juce::String output;
};

// Runs a command with Ardour's environment and the scratch home, capturing stdout and stderr.
Outcome run (const juce::String& command, const juce::String& exportName = {}, const juce::File& session = kSession)
{
    std::map<juce::String, juce::String> env {
        { "HOME", kHome.getFullPathName() },
        { "XDG_CONFIG_HOME", kHome.getChildFile (".config").getFullPathName() },
        { "XDG_CACHE_HOME", kHome.getChildFile (".cache").getFullPathName() },
        { "LV2_PATH", kScratch.getChildFile ("lv2").getFullPathName() },
        { "VST3_PATH", kScratch.getChildFile ("vst3").getFullPathName() },
        { "LD_LIBRARY_PATH", "/usr/lib/ardour7" },
        { "ARDOUR_DATA_PATH", "/usr/share/ardour7" },
        { "ARDOUR_CONFIG_PATH", "/etc/ardour7" },
        { "ARDOUR_DLL_PATH", "/usr/lib/ardour7" },
        { "TAMBREL_SESSION_DIR", session.getFullPathName() },
        { "TAMBREL_EXPORT_DIR", kExports.getFullPathName() },
        { "TAMBREL_TIME", juce::String (kTimeMs) },
        { "TAMBREL_FEEDBACK", juce::String (kFeedback) },
        { "TAMBREL_EXPORT_NAME", exportName },
    };
    juce::String line = "env";
    for (const auto& [k, v] : env)
        line << " " << k << "=" << v.quoted ('\'');
    line << " " << command << " 2>&1";

    Outcome result;
    if (FILE* pipe = popen (line.toRawUTF8(), "r"))
    {
        char buffer[4096];
        while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            result.output << buffer;
        result.status = pclose (pipe);
    }
    return result;
}

// luasession with one of the test scripts; it succeeded when it printed every line in `done`.
// Ardour 7.3 may then still die closing the session: it frees parts of a finished export
// twice (PortExportChannel, ExportPreset), also in a session without these plug-ins, and
// crashes in a second export in the same process, so each export has a process of its own.
// Such a death is noted; the files it wrote are checked as any others.
Outcome luasession (const juce::String& script, const juce::StringArray& done, const juce::String& exportName = {},
                    const juce::File& session = kSession)
{
    auto result = run ("/usr/lib/ardour7/luasession " + kScripts.getChildFile (script).getFullPathName().quoted ('\''),
                       exportName, session);
    const bool finished = std::all_of (done.begin(), done.end(),
                                       [&] (const juce::String& line) { return result.output.contains (line); });
    if (finished && result.status != 0)
    {
        std::cerr << "luasession " << script << " died closing the session (status " << result.status
                  << ") after its work was done\n";
        result.status = 0;
    }
    else if (! finished && result.status == 0)
    {
        result.status = -1;
    }
    return result;
}

// The numbers after `key` on the line that starts with it.
std::vector<double> numbersAfter (const juce::String& output, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (key + " "))
        {
            std::vector<double> values;
            for (const auto& token :
                 juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (key, false, false), " ", ""))
                if (token.isNotEmpty())
                    values.push_back (token.getDoubleValue());
            return values;
        }
    return {};
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    juce::AudioBuffer<float> audio;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return audio;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return audio;
    sampleRate = reader->sampleRate;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// The plug-in's own saved document for the LV2, from the state Ardour stored in the session.
std::unique_ptr<juce::XmlElement> savedLv2Document()
{
    for (const auto& ttl : kSession.getChildFile ("plugins").findChildFiles (juce::File::findFiles, true, "state.ttl"))
    {
        const auto text = ttl.loadFileAsString();
        const auto encoded = text.fromFirstOccurrenceOf ("StateString>", false, false)
                                 .fromFirstOccurrenceOf ("\"", false, false)
                                 .upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock block;
        if (encoded.isNotEmpty() && block.fromBase64Encoding (encoded))
            return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
    return nullptr;
}

double normalisedTime (double ms) { return std::pow ((ms - 15.0) / 1985.0, 0.3248434066772461); }

class Ardour : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        kScratch.deleteRecursively();
        for (const auto& dir : { kHome.getChildFile (".config/ardour7/export"), kScratch.getChildFile ("vst3"),
                                 kScratch.getChildFile ("lv2"), kExports })
            dir.createDirectory();
        // The preset writes 32-bit float WAV in Ardour's own "BWAV 32float Export" format.
        kScripts.getChildFile ("tambrel-test.preset")
            .copyFileTo (kHome.getChildFile (".config/ardour7/export").getChildFile ("tambrel-test.preset"));

        // Ardour trusts its VST3 cache only while the module is older than it.
        const auto vst3 = kScratch.getChildFile ("vst3/Tambrel.vst3");
        setup << run ("cp -a " + juce::String (TAMBREL_VST3_BUNDLE).quoted ('\'') + " "
                      + vst3.getFullPathName().quoted ('\''))
                     .output;
        setup << run ("cp -a " + juce::String (TAMBREL_LV2_BUNDLE).quoted ('\'') + " "
                      + kScratch.getChildFile ("lv2/Tambrel.lv2").getFullPathName().quoted ('\''))
                     .output;
        setup << run ("cp -a " + juce::String (TAMBREL_CLICK_BUNDLE).quoted ('\'') + " "
                      + kScratch.getChildFile ("lv2/click.lv2").getFullPathName().quoted ('\''))
                     .output;
        setup << run ("/usr/lib/ardour7/ardour-vst3-scanner -f " + vst3.getFullPathName().quoted ('\'')).output;

        made = luasession ("make-session.lua", { "saved" });
        for (const char* name : { "first", "second" })
            reloaded.push_back (luasession ("export.lua", { "exported true" }, name));

        // A session saved by the LV2 of 0.1.2, whose parameters were patch properties.
        const auto old = kScratch.getChildFile ("old-session");
        juce::File (TAMBREL_DAW_FIXTURES).getChildFile ("lv2-properties-session").copyDirectoryTo (old);
        oldSession = luasession ("export.lua", { "exported true" }, "old", old);
    }

    static void TearDownTestSuite() { setup.clear(); }

    static void expectRan (const Outcome& r, const char* what)
    {
        EXPECT_EQ (r.status, 0) << what << " failed:\n" << setup << r.output;
    }

    static inline juce::String setup;
    static inline Outcome made;
    static inline std::vector<Outcome> reloaded; // each reload exports once
    static inline Outcome oldSession;
};

TEST_F (Ardour, ValuesSetInBothFormats)
{
    expectRan (made, "making the session");
    const auto vst3 = numbersAfter (made.output, "set vst3"), lv2 = numbersAfter (made.output, "set lv2");
    ASSERT_EQ (vst3.size(), 2u) << made.output;
    ASSERT_EQ (lv2.size(), 2u) << made.output;
    EXPECT_NEAR (vst3[0], normalisedTime (kTimeMs), 1e-5);
    EXPECT_NEAR (vst3[1], kFeedback / 95.0, 1e-5);
    EXPECT_NEAR (lv2[0], kTimeMs, 1e-3);
    EXPECT_NEAR (lv2[1], kFeedback, 1e-3);
}

// Each of the LV2's parameters is offered once, as a port (no patch property beside it).
TEST_F (Ardour, Lv2ShowsEachParameterOnce)
{
    expectRan (made, "making the session");
    for (const char* label : { "Time", "Sync", "Note", "Feedback", "Mix", "Output", "Depth", "Bubble size", "Fizz" })
    {
        const auto count = numbersAfter (made.output, juce::String ("lv2 control ") + label);
        ASSERT_EQ (count.size(), 1u) << label << "\n" << made.output;
        EXPECT_EQ (count[0], 1.0) << label;
    }
}

// Both formats' controls read back after reloading (the LV2's are its ports), and the state
// the LV2 saved in the session holds the same values (heard in the exports below).
TEST_F (Ardour, ValuesBackAfterReloading)
{
    for (const auto& r : reloaded)
    {
        expectRan (r, "reloading and exporting");
        const auto vst3 = numbersAfter (r.output, "loaded vst3");
        ASSERT_EQ (vst3.size(), 2u) << r.output;
        EXPECT_NEAR (vst3[0], normalisedTime (kTimeMs), 1e-5);
        EXPECT_NEAR (vst3[1], kFeedback / 95.0, 1e-5);
        const auto lv2 = numbersAfter (r.output, "loaded lv2");
        ASSERT_EQ (lv2.size(), 2u) << r.output;
        EXPECT_NEAR (lv2[0], kTimeMs, 1e-3);
        EXPECT_NEAR (lv2[1], kFeedback, 1e-3);
    }

    const auto document = savedLv2Document();
    ASSERT_NE (document, nullptr) << "no LV2 state in " << kSession.getFullPathName();
    auto* time = document->getChildByAttribute ("id", "time");
    auto* feedback = document->getChildByAttribute ("id", "feedback");
    ASSERT_TRUE (time != nullptr && feedback != nullptr) << document->toString();
    EXPECT_NEAR (time->getDoubleAttribute ("value"), kTimeMs, 1e-3);
    EXPECT_NEAR (feedback->getDoubleAttribute ("value"), kFeedback, 1e-3);
}

// Two off-line exports of the reloaded session, each in its own Ardour process, hold the
// same samples (the files differ only in the time stamp of their PEAK chunk); the click comes
// back at the set time in both formats' channels, which agree with each other.
TEST_F (Ardour, OfflineExportsIdenticalWithEchoesAtTheSetTime)
{
    for (const auto& r : reloaded)
        expectRan (r, "reloading and exporting");
    std::vector<juce::AudioBuffer<float>> audio;
    for (const char* name : { "first", "second" })
    {
        double rate = 0.0;
        const auto file = kExports.getChildFile (juce::String (name) + ".wav");
        audio.push_back (readWav (file, rate));
        ASSERT_EQ (audio.back().getNumChannels(), 2) << file.getFullPathName();
        ASSERT_EQ (rate, kRate);
        ASSERT_EQ (audio.back().getNumSamples(), (int) (3 * kRate));
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio[0].getNumSamples(); ++i)
            ASSERT_EQ (audio[0].getSample (c, i), audio[1].getSample (c, i)) << "channel " << c << " sample " << i;

    const auto& out = audio[0];
    const auto peakIn = [&] (int channel, double fromSeconds, double toSeconds, int* at = nullptr) {
        float peak = 0.0f;
        for (int i = (int) (fromSeconds * kRate); i < (int) (toSeconds * kRate); ++i)
            if (std::abs (out.getSample (channel, i)) > peak)
            {
                peak = std::abs (out.getSample (channel, i));
                if (at != nullptr)
                    *at = i;
            }
        return peak;
    };

    const char* format[] = { "VST3", "LV2" };
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (format[c]);
        int clickAt = -1;
        for (int i = 0; i < out.getNumSamples() && clickAt < 0; ++i)
            if (std::abs (out.getSample (c, i)) > 0.1f)
                clickAt = i;
        const double click = clickAt / kRate;
        ASSERT_GT (click, 0.2) << "no click early in the export";
        ASSERT_LT (click, 3.0 - 3 * kTimeMs / 1000.0) << "the click comes too late to hear its echoes";

        const double echo = click + kTimeMs / 1000.0;
        EXPECT_LT (peakIn (c, click + 0.01, echo - 0.01), 1e-4f) << "sound between the click and its echo";
        int at = 0;
        const float first = peakIn (c, echo - 0.01, echo + 0.05, &at);
        EXPECT_GT (first, 0.02f);
        EXPECT_NEAR (at / kRate, echo, 0.02);
        const float second = peakIn (c, echo + kTimeMs / 1000.0 - 0.01, echo + kTimeMs / 1000.0 + 0.05);
        EXPECT_GT (second, 0.2f * first) << "Feedback " << kFeedback << " % brings the echo round again";
        EXPECT_LT (second, first);
    }
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), out.getSample (1, i), 1e-6f) << "VST3 and LV2 differ at sample " << i;
}

// A session saved before the parameters were ports (Time 375 ms and Feedback 70 % set through
// the properties) reopens with the ports at their defaults, so the state it saved stands: the
// LV2 sounds as the VST3 with the same settings, sample for sample, as it did then.
TEST_F (Ardour, SessionWithPropertiesSoundsAsBefore)
{
    expectRan (oldSession, "reopening the session saved with properties");
    const auto vst3 = numbersAfter (oldSession.output, "loaded vst3");
    ASSERT_EQ (vst3.size(), 2u) << oldSession.output;
    EXPECT_NEAR (vst3[0], normalisedTime (kTimeMs), 1e-5);
    double rate = 0.0;
    const auto out = readWav (kExports.getChildFile ("old.wav"), rate);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), (int) (3 * kRate));
    EXPECT_GT (out.getMagnitude (1, (int) (0.5 * kRate), (int) (2 * kRate)), 0.02f);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), out.getSample (1, i), 1e-6f) << "VST3 and LV2 differ at sample " << i;
}
} // namespace
