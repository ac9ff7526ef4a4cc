// Factory and user presets: the table, loading through the saved state's checks with one
// host gesture per parameter, the user folder and its files.
#include "processor/MediumDelayProcessor.h"
#include "processor/Presets.h"
#include "TempDataHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

float valueOf (MediumDelayProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

void setPlain (MediumDelayProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// What a host hears from every parameter, in order: 'b' begin, 'v' value, 'e' end.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (MediumDelayProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int index, float) override { events[index] += 'v'; }
    void parameterGestureChanged (int index, bool starting) override { events[index] += starting ? 'b' : 'e'; }

    std::string of (const char* id) const
    {
        const auto* parameter = processor.apvts.getParameter (id);
        const auto it = events.find (parameter->getParameterIndex());
        return it == events.end() ? std::string() : it->second;
    }

    MediumDelayProcessor& processor;
    std::map<int, std::string> events;
};

const char* const kPresetIds[] = { "time", "sync", "note", "feedback", "mix", "output", "depth", "size", "fizz" };

// A value as the parameter holds it: what a preset value becomes once set.
float held (MediumDelayProcessor& p, const char* id, double value)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (value)));
}

double valueIn (const presets::Values& values, const char* id)
{
    for (const auto& [key, value] : values)
        if (key == id)
            return value;
    ADD_FAILURE() << "no value for " << id;
    return 0.0;
}

TEST (FactoryPresets, NamesAndDescriptionsFitMenusAndFiles)
{
    std::set<juce::String> names;
    for (const auto& preset : presets::factoryPresets())
    {
        const juce::String name (preset.name), description (preset.description);
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (name.toLowerCase()).second) << "name used twice";
        EXPECT_EQ (presets::fileNameFor (name), name + ".xml"); // could be saved under its own name
        EXPECT_FALSE (description.isEmpty());
        EXPECT_FALSE (description.containsAnyOf ("\r\n"));
        EXPECT_LE (description.length(), 100);
    }
}

// Together the presets reach into every corner of the medium and of the delay times.
TEST (FactoryPresets, CoverTheMediumAndTheTimes)
{
    const auto& table = presets::factoryPresets();
    const auto range = [&] (auto field) {
        double low = 1e9, high = -1e9;
        for (const auto& preset : table)
            if (! preset.sync)
            {
                low = std::min (low, preset.*field);
                high = std::max (high, preset.*field);
            }
        return std::make_pair (low, high);
    };
    const auto spread = [&] (auto field) {
        double low = 1e9, high = -1e9;
        for (const auto& preset : table)
        {
            low = std::min (low, preset.*field);
            high = std::max (high, preset.*field);
        }
        return std::make_pair (low, high);
    };
    using P = presets::FactoryPreset;
    EXPECT_LE (spread (&P::depthM).first, 0.05);
    EXPECT_GE (spread (&P::depthM).second, 0.9);
    EXPECT_LE (spread (&P::sizeMm).first, 0.4);
    EXPECT_GE (spread (&P::sizeMm).second, 2.0);
    EXPECT_LE (spread (&P::fizzPercent).first, 0.01);
    EXPECT_GE (spread (&P::fizzPercent).second, 0.15);
    EXPECT_LE (range (&P::timeMs).first, 50.0);
    EXPECT_GE (range (&P::timeMs).second, 1000.0);

    bool dottedEighth = false;
    for (const auto& preset : table)
        dottedEighth = dottedEighth || (preset.sync && juce::String (kNoteNames[(size_t) preset.note]) == "1/8.");
    EXPECT_TRUE (dottedEighth);
}

TEST (FactoryPresets, EveryOneLoadsAndRendersFiniteAudio)
{
    for (const auto& preset : presets::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        MediumDelayProcessor p;
        const auto values = presets::valuesOf (preset);
        const auto document = presets::documentFor (values);
        ASSERT_TRUE (presets::checkedValues (*document).has_value());
        ASSERT_TRUE (presets::apply (*document, p.apvts));
        for (const auto* id : kPresetIds)
            EXPECT_FLOAT_EQ (valueOf (p, id), held (p, id, valueIn (values, id))) << id;
        EXPECT_FLOAT_EQ (valueOf (p, "bypass"), 0.0f);

        // A click, then enough blocks for the first repeat (at the default tempo of 120).
        p.prepareToPlay (kRate, kBlock);
        const double delayMs = preset.sync ? kNoteBeats[(size_t) preset.note] * 500.0 : preset.timeMs;
        const int blocks = static_cast<int> ((delayMs + 200.0) * kRate / 1000.0) / kBlock + 1;
        const int echoFrom = static_cast<int> ((delayMs - 20.0) * kRate / 1000.0);
        juce::MidiBuffer midi;
        double echoEnergy = 0.0, peak = 0.0;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, kBlock);
            buffer.clear();
            if (b == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, 0, 0.5f);
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                {
                    const float s = buffer.getSample (c, i);
                    finite = finite && std::isfinite (s);
                    peak = std::max (peak, (double) std::abs (s));
                    if (b * kBlock + i >= echoFrom)
                        echoEnergy += (double) s * s;
                }
        }
        p.releaseResources();
        EXPECT_TRUE (finite);
        EXPECT_LT (peak, 1.0);
        EXPECT_GT (echoEnergy, 1e-6); // the first repeat arrived
    }
}

TEST (PresetLoading, EveryParameterButBypassInOneCompleteGesture)
{
    MediumDelayProcessor p;
    setPlain (p, "bypass", 1.0f);
    const auto& preset = presets::factoryPresets().front();
    GestureLog log (p);

    ASSERT_TRUE (presets::apply (*presets::documentFor (presets::valuesOf (preset)), p.apvts));
    for (const auto* id : kPresetIds)
        EXPECT_EQ (log.of (id), "bve") << id;
    EXPECT_EQ (log.of ("bypass"), "");
    EXPECT_FLOAT_EQ (valueOf (p, "bypass"), 1.0f);

    // The host still sees one program.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
}

TEST (PresetLoading, BypassInADocumentIsIgnored)
{
    MediumDelayProcessor p;
    const auto document = juce::parseXML ("<Tambrel><PARAM id=\"bypass\" value=\"1\"/><PARAM id=\"mix\" value=\"80\"/></Tambrel>");
    ASSERT_TRUE (presets::apply (*document, p.apvts));
    EXPECT_FLOAT_EQ (valueOf (p, "bypass"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "mix"), 80.0f);
}

TEST (PresetLoading, MissingParameterKeepsItsValueMissingValueGivesDefault)
{
    MediumDelayProcessor p;
    setPlain (p, "depth", 0.9f);
    setPlain (p, "feedback", 10.0f);
    const auto document = juce::parseXML ("<Tambrel><PARAM id=\"feedback\"/><PARAM id=\"mix\" value=\"70\"/></Tambrel>");
    ASSERT_TRUE (presets::apply (*document, p.apvts));
    EXPECT_FLOAT_EQ (valueOf (p, "depth"), held (p, "depth", 0.9));
    EXPECT_FLOAT_EQ (valueOf (p, "feedback"), 50.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "mix"), 70.0f);
}

const char* const kDamagedDocuments[] = {
    "<Other><PARAM id=\"mix\" value=\"10\"/></Other>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"time\" value=\"1,5\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"fizz\" value=\"inf\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"bypass\" value=\"on\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"note\" value=\"3\"/><PARAM id=\"note\" value=\"7\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\" value=\"20\"/></Tambrel>",
};

TEST (PresetLoading, DamagedDocumentChangesNothing)
{
    for (const auto* text : kDamagedDocuments)
    {
        SCOPED_TRACE (text);
        MediumDelayProcessor p;
        GestureLog log (p);
        const auto document = juce::parseXML (text);
        ASSERT_NE (document, nullptr);
        EXPECT_FALSE (presets::checkedValues (*document).has_value());
        EXPECT_FALSE (presets::apply (*document, p.apvts));
        EXPECT_TRUE (log.events.empty());
        EXPECT_FLOAT_EQ (valueOf (p, "mix"), 40.0f);
    }
}

TEST (UserFolder, FollowsXdgDataHomeOrFallsBackToTheHomeFolder)
{
    TempDataHome home;
    EXPECT_EQ (presets::userFolder(), home.folder.getChildFile ("Orlavine/Tambrel/Presets"));

    const auto fallback = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getChildFile (".local/share/Orlavine/Tambrel/Presets");
    setenv ("XDG_DATA_HOME", "relative/path", 1); // not absolute: ignored
    EXPECT_EQ (presets::userFolder(), fallback);
    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (presets::userFolder(), fallback);
}

TEST (UserFolder, NamesNeverLeaveTheFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Night Pool", "Night Pool.xml" },
        { "../../etc/passwd", "etc-passwd.xml" },
        { "/absolute/path", "absolute-path.xml" },
        { "back\\slash", "back-slash.xml" },
        { ".hidden", "hidden.xml" },
        { "a..b", "a.b.xml" },
        { "trailing dot.", "trailing dot.xml" },
        { "-rf", "rf.xml" },
        { "tab\there", "tab-here.xml" },
        { "  padded  ", "padded.xml" },
        { "..", "" },
        { "...", "" },
        { "/", "" },
        { "   ", "" },
        { "", "" },
    };
    TempDataHome home;
    const auto folder = presets::userFolder();
    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE (name);
        const auto fileName = presets::fileNameFor (juce::String::fromUTF8 (name));
        EXPECT_EQ (fileName, juce::String (expected));
        if (fileName.isNotEmpty())
            EXPECT_EQ (folder.getChildFile (fileName).getParentDirectory(), folder);
    }

    const juce::String umlauts (juce::CharPointer_UTF8 ("Bl\xc3\xa4schen \xe2\x80\x93 warm"));
    EXPECT_EQ (presets::fileNameFor (umlauts), umlauts + ".xml");
    EXPECT_EQ (presets::fileNameFor (juce::String::repeatedString ("x", 200)).length(), presets::kMaxNameLength + 4);

    // Saving under a hostile name writes inside the folder and nowhere else.
    const auto written = presets::saveUserPreset ("../../escaped", presets::valuesOf (presets::factoryPresets().front()));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->getParentDirectory(), folder);
    EXPECT_EQ (written->getFileName(), "escaped.xml");
    EXPECT_FALSE (home.folder.getChildFile ("Orlavine/escaped.xml").exists());
    EXPECT_FALSE (presets::saveUserPreset ("..", {}).has_value());
}

TEST (UserPresets, SaveThenLoadRoundTrip)
{
    TempDataHome home;
    MediumDelayProcessor source;
    const std::pair<const char*, float> settings[] = { { "time", 733.3f }, { "sync", 1.0f },   { "note", 6.0f },
                                                       { "feedback", 81.0f }, { "mix", 12.5f }, { "output", -3.4f },
                                                       { "depth", 0.77f },   { "size", 2.2f },  { "fizz", 0.0123f } };
    for (const auto& [id, value] : settings)
        setPlain (source, id, value);
    setPlain (source, "bypass", 1.0f);
    source.apvts.state.setProperty ("uiWidth", 1400, nullptr);

    const auto file = presets::saveUserPreset ("Slow Wash", presets::currentValues (source.apvts));
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (*file, home.presetFolder().getChildFile ("Slow Wash.xml"));

    // The saved state's form, without the window width or the bypass switch.
    const auto xml = juce::parseXML (*file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Tambrel"));
    EXPECT_FALSE (xml->hasAttribute ("uiWidth"));
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypass"), nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 9);

    MediumDelayProcessor target;
    target.apvts.state.setProperty ("uiWidth", 900, nullptr);
    const auto document = presets::readDocument (*file);
    ASSERT_NE (document, nullptr);
    ASSERT_TRUE (presets::apply (*document, target.apvts));
    for (const auto& [id, value] : settings)
        EXPECT_FLOAT_EQ (valueOf (target, id), valueOf (source, id)) << id;
    EXPECT_FLOAT_EQ (valueOf (target, "bypass"), 0.0f);
    EXPECT_EQ (static_cast<int> (target.apvts.state.getProperty ("uiWidth")), 900);

    const auto listed = presets::userPresets();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "Slow Wash");

    // Saving again under the same name replaces the preset.
    setPlain (source, "mix", 90.0f);
    ASSERT_TRUE (presets::saveUserPreset ("Slow Wash", presets::currentValues (source.apvts)).has_value());
    EXPECT_EQ (presets::userPresets().size(), 1u);
    EXPECT_DOUBLE_EQ (valueIn (*presets::readValues (*file), "mix"), 90.0);
}

TEST (UserPresets, DamagedOrForeignFilesAreRefusedAndSkipped)
{
    TempDataHome home;
    home.writePresetFile ("Good.xml", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");
    home.writePresetFile (".Hidden.xml", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");
    home.writePresetFile ("Notes.txt", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");

    std::vector<std::pair<juce::String, std::string>> damaged {
        { "Not XML", "just some text" },
        { "Empty", "" },
        { "Cut Short", "<Tambrel><PARAM id=\"mix\" value=\"77\"/>" },
        { "Bad UTF8", "<Tambrel><PARAM id=\"mix\" value=\"77\"/><Note text=\"\xff\xfe\"/></Tambrel>" },
        { "Huge", "<Tambrel><PARAM id=\"mix\" value=\"77\"/><!--" + std::string (70000, 'x') + "--></Tambrel>" },
        { "Zero Byte", std::string ("<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>\0<junk", 53) },
    };
    int index = 0;
    for (const auto* text : kDamagedDocuments)
        damaged.push_back ({ "Damaged " + juce::String (++index), text });

    for (const auto& [name, bytes] : damaged)
    {
        SCOPED_TRACE (name);
        const auto file = home.writePresetFile (name + ".xml", bytes);
        EXPECT_EQ (presets::readDocument (file), nullptr);
        EXPECT_FALSE (presets::readValues (file).has_value());

        juce::String error;
        bool isDamaged = false;
        EXPECT_FALSE (presets::find (name, error, &isDamaged).has_value());
        EXPECT_TRUE (isDamaged);
        EXPECT_TRUE (error.contains ("damaged"));
    }

    const auto listed = presets::userPresets();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "Good");
}

TEST (PresetLookup, FactoryFirstThenUserWithoutRegardToCase)
{
    TempDataHome home;
    home.writePresetFile ("My Room.xml", "<Tambrel><PARAM id=\"time\" value=\"123\"/></Tambrel>");
    const auto& first = presets::factoryPresets().front();
    juce::String error;

    const auto factory = presets::find (juce::String (first.name).toUpperCase(), error);
    ASSERT_TRUE (factory.has_value());
    EXPECT_TRUE (factory->factory);
    EXPECT_EQ (factory->name, first.name);

    const auto user = presets::find ("my room", error);
    ASSERT_TRUE (user.has_value());
    EXPECT_FALSE (user->factory);
    EXPECT_EQ (user->name, "My Room");
    EXPECT_DOUBLE_EQ (valueIn (user->values, "time"), 123.0);

    bool damaged = false;
    EXPECT_FALSE (presets::find ("No Such Preset", error, &damaged).has_value());
    EXPECT_FALSE (damaged);
    EXPECT_EQ (error, "unknown preset \"No Such Preset\"");
}
} // namespace
