// Factory and user presets: the table, loading through the saved state's checks with one
// host gesture per parameter, the user folder and its files.
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"
#include "state/UserFiles.h"
#include "FileSizeLimit.h"
#include "TempDataHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Reads the parameter in its plain units, such as percent or milliseconds, not the 0 to 1 that
// getValue gives. The id must name an existing parameter, because the pointer is dereferenced
// unchecked.
float valueOf (MediumDelayProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Takes plain units too. convertTo0to1 first moves the value to the nearest one the range allows,
// so a test that needs the exact result should read it back with valueOf instead of trusting the
// number it passed.
void setPlain (MediumDelayProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// What a host hears from every parameter, in order: 'b' begin, 'v' value, 'e' end.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Registers with every parameter of the processor, and the destructor takes each registration
    // back. The log keeps a reference, so it must be declared after the processor and thus be
    // destroyed before it.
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
    // operator[] starts an entry as an empty string on the first event. The order of events is
    // kept within one parameter but not between two.
    void parameterValueChanged (int index, float) override { events[index] += 'v'; }
    void parameterGestureChanged (int index, bool starting) override { events[index] += starting ? 'b' : 'e'; }

    // Looks up with find so that asking about a silent parameter adds no entry. It answers with an
    // empty string, which lets a test compare directly with "" for a parameter that heard nothing.
    std::string of (const char* id) const
    {
        const auto* parameter = processor.apvts.getParameter (id);
        const auto it = events.find (parameter->getParameterIndex());
        return it == events.end() ? std::string() : it->second;
    }

    MediumDelayProcessor& processor;
    std::map<int, std::string> events;
};

// Ids that the loading tests compare one by one. Each must be among the values valuesOf gives, or
// valueIn records a failure. Bypass is left out because a preset must not touch it, and the tests
// check it separately.
const char* const kPresetIds[] = { "time",   "sync",  "note", "feedback",    "mix",
                                   "output", "depth", "size", "fizz",        "stereo",
                                   "spread", "width", "duck", "temperature", "pressureDepth" };

// A value as the parameter holds it: what a preset value becomes once set.
float held (MediumDelayProcessor& p, const char* id, double value)
{
    // The round trip through 0 to 1 puts the expected value through the same stepping and float
    // rounding as a real load. Comparing with the table's double directly could fail on a value
    // that lies between two steps.
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (value)));
}

double valueIn (const presets::Values& values, const char* id)
{
    for (const auto& [key, value] : values)
        if (key == id)
            return value;
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // double. ADD_FAILURE marks the test as failed and lets it go on with 0.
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
        // Compared in lower case because presets::find falls back to a match without regard to
        // case, where two names that differ only in case would compete.
        EXPECT_TRUE (names.insert (name.toLowerCase()).second) << "name used twice";
        EXPECT_EQ (presets::fileNameFor (name), name + ".xml"); // could be saved under its own name
        EXPECT_FALSE (description.isEmpty());
        // A line break would split the description over several lines wherever it is shown as one.
        EXPECT_FALSE (description.containsAnyOf ("\r\n"));
        EXPECT_LE (description.length(), 100);
    }
}

// Together the presets reach into every corner of the medium and of the delay times.
TEST (FactoryPresets, CoverTheMediumAndTheTimes)
{
    const auto& table = presets::factoryPresets();
    // Takes a pointer to a member and gives its lowest and highest value among the presets that
    // are not synced. Synced ones are left out because their delay comes from the note, so their
    // timeMs says nothing about what is heard.
    const auto range = [&] (auto field) {
        // The limits start the wrong way round so that the first preset replaces both. If no
        // preset counted, low would stay at 1e9 and the check against 50 ms would fail instead of
        // passing on nothing.
        double low = 1e9, high = -1e9;
        for (const auto& preset : table)
            if (! preset.sync)
            {
                low = std::min (low, preset.*field);
                high = std::max (high, preset.*field);
            }
        return std::make_pair (low, high);
    };
    // The same search over the whole table, for the settings that apply whether or not a preset is
    // synced.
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
    // note is an index into kNoteNames and is looked up only for synced presets, since && stops at
    // the first false. The dot in "1/8." marks the dotted note.
    for (const auto& preset : table)
        dottedEighth = dottedEighth || (preset.sync && juce::String (kNoteNames[(size_t) preset.note]) == "1/8.");
    EXPECT_TRUE (dottedEighth);
}

// The twelve presets from before the stereo controls hold them neutral, so they sound as they
// did; the ones after show each stereo control.
TEST (FactoryPresets, TheFirstTwelveStayDualAndTheRestShowTheStereoControls)
{
    constexpr std::size_t kBeforeStereo = 12;
    const auto& table = presets::factoryPresets();
    // Strictly more than twelve, so that there is at least one preset left for the second half of
    // the loop. The groups are told apart by position alone, so a preset inserted among the first
    // twelve shifts the others and breaks the test.
    ASSERT_GT (table.size(), kBeforeStereo);
    bool pingPong = false, spread = false, width = false, duck = false;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& p = table[i];
        SCOPED_TRACE (p.name);
        if (i < kBeforeStereo)
        {
            // Neutral is not 0 throughout: the width rests at 100 percent, while mode, spread and
            // duck rest at 0. That is why the flags below test the width with != 100 and the
            // others against 0.
            EXPECT_EQ (p.stereoMode, 0);
            EXPECT_EQ (p.spreadPercent, 0.0);
            EXPECT_EQ (p.widthPercent, 100.0);
            EXPECT_EQ (p.duckPercent, 0.0);
            continue;
        }
        // Each flag stays set once a preset has raised it, so the four controls may be shown by
        // different presets.
        pingPong = pingPong || p.stereoMode == 1;
        spread = spread || p.spreadPercent > 0.0;
        width = width || p.widthPercent != 100.0;
        duck = duck || p.duckPercent > 0.0;
    }
    EXPECT_TRUE (pingPong && spread && width && duck);
}

// The sixteen presets from before the water controls hold them neutral; the ones after show
// warm and cold water and bubbles below the surface.
TEST (FactoryPresets, EachGroupShowsItsControlsAndLeavesNewerOnesNeutral)
{
    // Menu order: sixteen before the water controls, three for the water, then the drifting ones.
    constexpr std::size_t kBeforeWater = 16, kBeforeDrift = 19;
    const auto& table = presets::factoryPresets();
    ASSERT_GT (table.size(), kBeforeDrift);
    // Reads the neutral value from the parameter table instead of repeating it here, so the
    // expectations follow a change in that table. find's result is dereferenced unchecked, so the
    // id must be in the table.
    const auto neutral = [] (const char* id) { return (double) params::find (id)->neutralValue; };
    bool warm = false, cold = false, deep = false, slow = false, fast = false;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& p = table[i];
        SCOPED_TRACE (p.name);
        // Positions 0 to 18 must hold both drift settings neutral, and from 19 on each preset must
        // drift. A drift rate from 0.5 up to just under 2 Hz is allowed but counts as neither slow
        // nor fast.
        if (i < kBeforeDrift)
        {
            EXPECT_EQ (p.driftPercent, neutral (params::kDrift));
            EXPECT_EQ (p.driftRateHz, neutral (params::kDriftRate));
        }
        else
        {
            EXPECT_GT (p.driftPercent, neutral (params::kDrift)) << "a drift preset without drift";
            slow = slow || p.driftRateHz < 0.5;
            fast = fast || p.driftRateHz >= 2.0;
        }
        // Positions 0 to 15 hold the water neutral and 16 to 18 must change at least one of its
        // two settings. The drifting presets from 19 on match neither branch, so they may use any
        // water.
        if (i < kBeforeWater)
        {
            EXPECT_EQ (p.temperatureC, neutral (params::kTemperature));
            EXPECT_EQ (p.belowSurfaceM, neutral (params::kPressureDepth));
        }
        else if (i < kBeforeDrift)
        {
            EXPECT_TRUE (p.temperatureC != neutral (params::kTemperature)
                         || p.belowSurfaceM != neutral (params::kPressureDepth))
                << "a water preset with neutral water";
            warm = warm || p.temperatureC >= 30.0;
            cold = cold || p.temperatureC <= 5.0;
            deep = deep || p.belowSurfaceM >= 20.0;
        }
    }
    EXPECT_TRUE (warm && cold && deep);
    EXPECT_TRUE (slow && fast);
}

TEST (FactoryPresets, EveryOneLoadsAndRendersFiniteAudio)
{
    for (const auto& preset : presets::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        MediumDelayProcessor p;
        const auto values = presets::valuesOf (preset);
        const auto document = presets::documentFor (values);
        // Checked on its own before apply, so that a failure tells whether the document was
        // refused or the loading went wrong.
        ASSERT_TRUE (presets::checkedValues (*document).has_value());
        ASSERT_TRUE (presets::apply (*document, p.apvts));
        for (const auto* id : kPresetIds)
            EXPECT_FLOAT_EQ (valueOf (p, id), held (p, id, valueIn (values, id))) << id;
        EXPECT_FLOAT_EQ (valueOf (p, "bypass"), 0.0f);

        // A click, then enough blocks for the first repeat (at the default tempo of 120).
        p.prepareToPlay (kRate, kBlock);
        // At 120 beats per minute a beat lasts 500 ms, so a note of 0.75 beats gives 375 ms. A
        // preset that is not synced uses its time as it stands.
        const double delayMs = preset.sync ? kNoteBeats[(size_t) preset.note] * 500.0 : preset.timeMs;
        // Renders 200 ms past the expected repeat. For 375 ms that is 575 ms or 27600 samples; the
        // integer division by 512 gives 53, and the added block makes 54 blocks or 27648 samples,
        // so the end is not cut off.
        const int blocks = static_cast<int> ((delayMs + 200.0) * kRate / 1000.0) / kBlock + 1;
        // Starts listening 20 ms early, since the repeat need not arrive on the exact sample: for
        // 375 ms this is sample 17040. The delay must be longer than 20 ms, or the click at sample
        // 0 would itself count as the repeat.
        const int echoFrom = static_cast<int> ((delayMs - 20.0) * kRate / 1000.0);
        juce::MidiBuffer midi;
        double echoEnergy = 0.0, peak = 0.0;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, kBlock);
            buffer.clear();
            // The click is a single sample per channel in the first block. The later blocks are
            // silent at the input, so whatever they hold comes from the processor.
            if (b == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, 0, 0.5f);
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                {
                    const float s = buffer.getSample (c, i);
                    // Collected in a flag so that a broken render gives one failure, not one per
                    // sample. It is needed beside the peak because std::max keeps the old peak
                    // when the new sample is NaN, so the peak alone would not show it.
                    finite = finite && std::isfinite (s);
                    peak = std::max (peak, (double) std::abs (s));
                    // b * kBlock + i is the sample's position since the click, counted across
                    // blocks.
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
    // Set before the log is attached, so the log holds just what apply causes. With bypass on, a
    // load that reset it to its default of 0 would show in the last check of its value.
    setPlain (p, "bypass", 1.0f);
    const auto& preset = presets::factoryPresets().front();
    GestureLog log (p);

    ASSERT_TRUE (presets::apply (*presets::documentFor (presets::valuesOf (preset)), p.apvts));
    // One begin, one value and one end, in that order. A value sent twice would read "bvve", and
    // one sent outside a gesture "v", which a host recording automation could treat differently.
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
    // A well-formed document whose bypass value is a proper number. It is accepted and its mix of
    // 80 is set, while bypass stays at its default of 0. A bypass that is not a number is another
    // matter and refuses the whole document, as kDamagedDocuments has it.
    const auto document = juce::parseXML (
        "<Tambrel><PARAM id=\"bypass\" value=\"1\"/><PARAM id=\"mix\" value=\"80\"/></Tambrel>");
    ASSERT_TRUE (presets::apply (*document, p.apvts));
    EXPECT_FLOAT_EQ (valueOf (p, "bypass"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "mix"), 80.0f);
}

TEST (PresetLoading, MissingParameterKeepsItsValueMissingValueGivesDefault)
{
    MediumDelayProcessor p;
    setPlain (p, "depth", 0.9f);
    setPlain (p, "feedback", 10.0f);
    // Three cases in one document: depth is absent and stays at 0.9, feedback is named without a
    // value and goes from 10 to its default of 50, and mix takes the 70 given.
    const auto document = juce::parseXML (
        "<Tambrel><PARAM id=\"feedback\"/><PARAM id=\"mix\" value=\"70\"/></Tambrel>");
    ASSERT_TRUE (presets::apply (*document, p.apvts));
    EXPECT_FLOAT_EQ (valueOf (p, "depth"), held (p, "depth", 0.9));
    EXPECT_FLOAT_EQ (valueOf (p, "feedback"), 50.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "mix"), 70.0f);
}

// Each of these parses as XML but must be refused: a foreign root, a decimal comma, an infinite
// value, a bypass that is not a number, a parameter listed twice and an attribute given twice.
// Each also names a mix other than the default of 40, so a loader that set values as it read them
// would be caught by the mix having moved.
const char* const kDamagedDocuments[] = {
    "<Other><PARAM id=\"mix\" value=\"10\"/></Other>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"time\" value=\"1,5\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"fizz\" value=\"inf\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"bypass\" value=\"on\"/></Tambrel>",
    "<Tambrel><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"note\" value=\"3\"/><PARAM id=\"note\" "
    "value=\"7\"/></Tambrel>",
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
        // Stronger than comparing values: not even an empty gesture may reach the host, so the
        // whole document has to be checked before the first parameter is touched.
        EXPECT_TRUE (log.events.empty());
        EXPECT_FLOAT_EQ (valueOf (p, "mix"), 40.0f);
    }
}

TEST (UserFolder, FollowsXdgDataHomeOrFallsBackToTheHomeFolder)
{
    TempDataHome home;
    EXPECT_EQ (presets::userFolder(), home.folder.getChildFile ("Orlavine/Tambrel/Presets"));

    // The place the XDG base directory rules give when the variable is unset. A relative path is
    // to be ignored under the same rules, so both cases below expect this folder.
    const auto fallback = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getChildFile (".local/share/Orlavine/Tambrel/Presets");
    setenv ("XDG_DATA_HOME", "relative/path", 1); // not absolute: ignored
    EXPECT_EQ (presets::userFolder(), fallback);
    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (presets::userFolder(), fallback);
}

TEST (UserFolder, NamesNeverLeaveTheFolder)
{
    // Typed name and resulting file name, where an empty result means the name is refused.
    // Separators and control characters become a dash, doubled dots become one, and dots, dashes
    // and spaces at the start go. So "../../etc/passwd" ends as "etc-passwd.xml", while "/" turns
    // into a lone dash and then into nothing.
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
        { "csi\xc2\x9b"
          "2J",
          "csi-2J.xml" }, // U+009B, a terminal's escape introducer
        { "nel\xc2\x85here", "nel-here.xml" }, // U+0085, the C1 next line
        { "nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok.xml" }, // U+00A0 is no control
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
        EXPECT_EQ (fileName, juce::String::fromUTF8 (expected));
        // getChildFile follows ".." parts and absolute paths, so a name that escaped would show
        // here as a different parent. Refused names are left out because an empty child is the
        // folder itself, whose parent is another one.
        if (fileName.isNotEmpty())
            EXPECT_EQ (folder.getChildFile (fileName).getParentDirectory(), folder);
    }

    const juce::String umlauts (juce::CharPointer_UTF8 ("Bl\xc3\xa4schen \xe2\x80\x93 warm"));
    // Letters and dashes outside ASCII are kept as they are; the cleaning is aimed at path
    // characters and control characters, not at other languages.
    EXPECT_EQ (presets::fileNameFor (umlauts), umlauts + ".xml");
    // The limit counts the name without its extension, so the four characters of ".xml" come on
    // top.
    EXPECT_EQ (presets::fileNameFor (juce::String::repeatedString ("x", 200)).length(), presets::kMaxNameLength + 4);

    // Saving under a hostile name writes inside the folder and nowhere else.
    const auto written = presets::saveUserPreset ("../../escaped",
                                                  presets::valuesOf (presets::factoryPresets().front()));
    ASSERT_TRUE (written.has_value());
    EXPECT_EQ (written->getParentDirectory(), folder);
    EXPECT_EQ (written->getFileName(), "escaped.xml");
    // Two steps up from Orlavine/Tambrel/Presets is Orlavine, which is where this name would have
    // landed had it been used as a path.
    EXPECT_FALSE (home.folder.getChildFile ("Orlavine/escaped.xml").exists());
    EXPECT_FALSE (presets::saveUserPreset ("..", {}).has_value());
}

// Names Windows takes for a device are refused on every system, so no preset saved here is
// lost on Windows: in any case, with any extension, with spaces or dots before it. Names that
// only look alike are free.
TEST (PresetNames, WindowsDeviceNamesAreRefusedWithTheReason)
{
    // The name as typed and the device named in the message. What counts is the part before the
    // first dot, without the spaces around it and in upper case: "prn .txt" gives "PRN" and
    // "aux.tar.gz" gives "AUX". The superscript digits in the last two rows count like plain ones.
    const std::pair<const char*, const char*> devices[] = {
        { "CON", "CON" },
        { "con", "CON" },
        { "Prn", "PRN" },
        { "aux", "AUX" },
        { "nul", "NUL" },
        { "NUL.wav", "NUL" },
        { "aux.tar", "AUX" },
        { "aux.tar.gz", "AUX" },
        { "com0", "COM0" },
        { "com1", "COM1" },
        { "COM9", "COM9" },
        { "lpt0", "LPT0" },
        { "Lpt5.txt", "LPT5" },
        { "LPT9", "LPT9" },
        { "nul.", "NUL" },
        { "nul...", "NUL" },
        { "con ", "CON" },
        { "  con  ", "CON" },
        { "prn .txt", "PRN" },
        { "conin$", "CONIN$" },
        { "CONOUT$.log", "CONOUT$" },
        { "com\xc2\xb9", "COM\xc2\xb9" },
        { "LPT\xc2\xb3", "LPT\xc2\xb3" },
    };
    TempDataHome home;
    const auto values = presets::valuesOf (presets::factoryPresets().front());
    for (const auto& [typed, device] : devices)
    {
        const auto name = juce::String::fromUTF8 (typed);
        SCOPED_TRACE (typed);
        // The empty file name is the refusal itself; deviceNameFor gives the device behind it, and
        // saveUserPreset turns that into the sentence for the user.
        EXPECT_EQ (presets::fileNameFor (name), juce::String());
        EXPECT_EQ (presets::deviceNameFor (name), juce::String::fromUTF8 (device));
        juce::String whyNot;
        EXPECT_FALSE (presets::saveUserPreset (name, values, &whyNot).has_value());
        EXPECT_EQ (whyNot,
                   "Windows keeps the name " + juce::String::fromUTF8 (device) + " for a device; choose another name");
    }
    // Counts folders as well as files, so a refused save that left anything in the preset folder
    // would be noticed.
    EXPECT_EQ (presets::userFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Near misses that must stay usable: a digit after CON, two digits after COM, LPT with no
    // digit, or a further letter. A dot in the name survives too, so "prn2.txt" is saved as
    // "prn2.txt.xml".
    for (const char* free :
         { "CONSOLE", "con1", "Com10", "LPT", "COMA", "nul-ish", "xnul", "AUX Send", "prn2.txt", "com\xc2\xb2x" })
    {
        const auto name = juce::String::fromUTF8 (free);
        SCOPED_TRACE (free);
        EXPECT_EQ (presets::fileNameFor (name), name + ".xml");
        EXPECT_EQ (presets::deviceNameFor (name), juce::String());
        EXPECT_EQ (presets::deviceNameProblem (name), juce::String());
        const auto written = presets::saveUserPreset (name, values);
        ASSERT_TRUE (written.has_value());
        EXPECT_TRUE (written->existsAsFile());
    }
    EXPECT_EQ (presets::fileNameFor ("aux:"), "aux-.xml"); // the colon goes first
}

TEST (UserPresets, SaveThenLoadRoundTrip)
{
    TempDataHome home;
    MediumDelayProcessor source;
    // Plain values to carry over. The target is later compared with what the source holds, not
    // with these numbers, so it does not matter if a step rounds one of them when it is set.
    const std::pair<const char*, float> settings[] = { { "time", 733.3f },    { "sync", 1.0f }, { "note", 6.0f },
                                                       { "feedback", 81.0f }, { "mix", 12.5f }, { "output", -3.4f },
                                                       { "depth", 0.77f },    { "size", 2.2f }, { "fizz", 0.0123f } };
    for (const auto& [id, value] : settings)
        setPlain (source, id, value);
    // These three are on in the source so that their absence from the file is a result of the
    // saving and not of their resting at a default.
    setPlain (source, "bypass", 1.0f);
    setPlain (source, "tap", 1.0f); // held down while saving
    setPlain (source, "freeze", 1.0f);
    source.apvts.state.setProperty ("uiWidth", 1400, nullptr);

    const auto file = presets::saveUserPreset ("Slow Wash", presets::currentValues (source.apvts));
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (*file, home.presetFolder().getChildFile ("Slow Wash.xml"));

    // The saved state's form, without the window width or the bypass, tap and freeze switches.
    const auto xml = juce::parseXML (*file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Tambrel"));
    EXPECT_FALSE (xml->hasAttribute ("uiWidth"));
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypass"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "tap"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "freeze"), nullptr);
    // Three fewer for bypass, tap and freeze. Any parameter added to the table is expected in the
    // file too, unless it is left out on purpose and this number is changed.
    EXPECT_EQ (xml->getNumChildElements(), (int) params::kParameters.size() - 3);

    MediumDelayProcessor target;
    // A width other than the source's 1400. It must still be 900 after loading, which shows that
    // apply sets parameters and does not replace the whole state tree.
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
    // The same good document under three names. Only the first may be listed: a leading dot hides
    // a file, and another extension makes it no preset.
    home.writePresetFile ("Good.xml", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");
    home.writePresetFile (".Hidden.xml", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");
    home.writePresetFile ("Notes.txt", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");

    // Each holds or resembles the good document but breaks one rule; "Huge" pads it past the 65536
    // bytes allowed. "Zero Byte" needs its length spelled out, since a C string would end at the
    // zero: 47 bytes of good document, the zero and 5 more make 53. A reader that stopped at the
    // zero would wrongly accept it.
    std::vector<std::pair<juce::String, std::string>> damaged {
        { "Not XML", "just some text" },
        { "Empty", "" },
        { "Cut Short", "<Tambrel><PARAM id=\"mix\" value=\"77\"/>" },
        { "Bad UTF8", "<Tambrel><PARAM id=\"mix\" value=\"77\"/><Note text=\"\xff\xfe\"/></Tambrel>" },
        { "Huge", "<Tambrel><PARAM id=\"mix\" value=\"77\"/><!--" + std::string (70000, 'x') + "--></Tambrel>" },
        { "Zero Byte", std::string ("<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>\0<junk", 53) },
    };
    int index = 0;
    // Reuses the documents that apply must refuse, so that reading from a file is held to the same
    // checks. The texts hold characters unfit for a file name, hence the numbered names.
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
        // The flag separates a file that exists but cannot be used from a name that matches
        // nothing, for which it stays false.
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

    // Asked for in upper case, the preset comes back under the table's own spelling, so a caller
    // can show found->name instead of what was typed.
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
// The preset folder as raw bytes, for names that juce::File cannot hold; the files written
// are removed here too, before the folder is.
struct RawFolder
{
    // Takes the path as bytes and creates the folder, since the stream in write would not create
    // it. Declare it after the TempDataHome, so that its destructor runs while the folder still
    // stands.
    explicit RawFolder (const TempDataHome& home) : path (home.presetFolder().getFullPathName().toStdString())
    {
        home.presetFolder().createDirectory();
    }
    ~RawFolder()
    {
        for (const auto& name : written)
            unlink ((path + "/" + name).c_str());
    }
    void write (const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a test reads it.
        std::ofstream (path + "/" + name, std::ios::binary) << bytes;
        written.push_back (name);
    }
    std::string path;
    std::vector<std::string> written;
};

const std::string kMix77 = "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>";

// A small valid preset whose time serves as a mark: giving each file its own number lets a test
// tell which of several similar names was really read.
std::string timeDocument (int timeMs)
{
    return "<Tambrel><PARAM id=\"time\" value=\"" + std::to_string (timeMs) + "\"/></Tambrel>";
}

// Entries that are no preset files, whatever their name says. None of them may block the
// listing or a load (a FIFO would wait for a writer for ever, /dev/zero fills the memory).
TEST (UserPresets, FifosDevicesAndFoldersAreNeitherListedNorReadAndNeverBlock)
{
    TempDataHome home;
    RawFolder folder (home);
    folder.write ("Good.xml", kMix77);
    // Lies outside the preset folder and holds a mix of 55 instead of 77, so the value found at
    // the end proves that it was read through the link.
    const auto outside = home.folder.getChildFile ("elsewhere.xml");
    outside.replaceWithText ("<Tambrel><PARAM id=\"mix\" value=\"55\"/></Tambrel>");

    struct Odd
    {
        const char* name;
        const char* reason; // in the message of a load
    };
    // The reason describes what a link leads to, not the link: "Zero" and "Random" are links yet
    // are reported as character devices. "Gone" points to nothing, so its reason is the system's
    // own message for a missing file.
    const Odd odd[] = {
        { "Pipe", "(a FIFO, not a regular file)" },
        { "Zero", "(a character device, not a regular file)" },
        { "Random", "(a character device, not a regular file)" },
        { "Folder", "(a folder, not a regular file)" },
        { "Gone", "(No such file or directory)" },
    };
    ASSERT_EQ (mkfifo ((folder.path + "/Pipe.xml").c_str(), 0644), 0);
    ASSERT_EQ (symlink ("/dev/zero", (folder.path + "/Zero.xml").c_str()), 0);
    ASSERT_EQ (symlink ("/dev/urandom", (folder.path + "/Random.xml").c_str()), 0);
    ASSERT_EQ (mkdir ((folder.path + "/Folder.xml").c_str(), 0755), 0);
    ASSERT_EQ (symlink ("nowhere.xml", (folder.path + "/Gone.xml").c_str()), 0);
    // A link to a regular file is followed.
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), (folder.path + "/Linked.xml").c_str()), 0);

    const auto listing = presets::listUserPresets();
    ASSERT_EQ (listing.presets.size(), 2u);
    EXPECT_EQ (listing.presets[0].name, "Good");
    EXPECT_EQ (listing.presets[1].name, "Linked");
    // The odd entries are passed over in silence, neither reported as skipped nor counted as
    // unread. Asking for one by name, as the loop below does, is what gives the reason.
    EXPECT_TRUE (listing.skipped.empty());
    EXPECT_EQ (listing.notRead, 0);

    for (const auto& [name, reason] : odd)
    {
        SCOPED_TRACE (name);
        const auto file = home.presetFolder().getChildFile (juce::String (name) + ".xml");
        EXPECT_EQ (presets::readDocument (file), nullptr);
        juce::String error;
        bool damaged = false;
        EXPECT_FALSE (presets::find (name, error, &damaged).has_value());
        EXPECT_TRUE (damaged);
        EXPECT_EQ (error, "preset file " + file.getFullPathName() + " is damaged or not a Tambrel preset " + reason);
    }

    juce::String error;
    const auto linked = presets::find ("Linked", error);
    ASSERT_TRUE (linked.has_value()) << error;
    EXPECT_DOUBLE_EQ (valueIn (linked->values, "mix"), 55.0);
}

TEST (UserPresets, ReadsNoMoreThanTheSizeLimit)
{
    TempDataHome home;
    // Well-formed and otherwise good, but larger than any preset: refused by its size alone.
    const auto padded = "<Tambrel><PARAM id=\"mix\" value=\"77\"/>" + std::string (70 * 1024, ' ') + "</Tambrel>";
    const auto file = home.writePresetFile ("Padded.xml", padded);
    juce::String error;
    bool damaged = false;
    EXPECT_FALSE (presets::find ("Padded", error, &damaged).has_value());
    EXPECT_TRUE (damaged);
    EXPECT_TRUE (error.endsWith ("(larger than 65536 bytes)")) << error;

    juce::MemoryBlock bytes;
    // A file over the limit fails outright and leaves the block empty, so a caller never gets the
    // first 100 bytes as if they were the file. A limit equal to the file's size is enough, as the
    // next read shows.
    EXPECT_TRUE (userfiles::readRegularFile (file, 100, bytes).failed());
    EXPECT_EQ (bytes.getSize(), 0u);
    ASSERT_TRUE (userfiles::readRegularFile (file, padded.size(), bytes).wasOk());
    EXPECT_EQ (bytes.toString().toStdString(), padded);
}

// A crowded folder: the listing reads files in name order up to its bound and says how many
// it left unread; a load by name still reaches every file.
TEST (UserPresets, ListingReadsAtMostItsBound)
{
    TempDataHome home;
    for (const auto* name : { "A", "B", "C (damaged)", "D", "E" })
        home.writePresetFile (juce::String (name) + ".xml",
                              juce::String (name).contains ("damaged") ? "<Tambrel>" : kMix77);

    // With a bound of 4 the files A, B, C and D are read and E is left, hence notRead of 1. The
    // damaged C uses up one of the four reads although it is not listed, which leaves three
    // presets.
    const auto listing = presets::listUserPresets (4);
    ASSERT_EQ (listing.presets.size(), 3u);
    EXPECT_EQ (listing.presets[0].name, "A");
    EXPECT_EQ (listing.presets[1].name, "B");
    EXPECT_EQ (listing.presets[2].name, "D");
    EXPECT_EQ (listing.notRead, 1);
    EXPECT_EQ (presets::listUserPresets().presets.size(), 4u);

    juce::String error;
    EXPECT_TRUE (presets::find ("E", error).has_value());

    // A spent time budget reads nothing more and says so; no budget reads every file.
    const auto outOfTime = presets::listUserPresets (presets::kMaxListedFiles, 0.0);
    EXPECT_TRUE (outOfTime.presets.empty());
    EXPECT_EQ (outOfTime.notRead, 5);
    EXPECT_TRUE (outOfTime.outOfTime);
    const auto unhurried = presets::listUserPresets (presets::kMaxListedFiles, presets::kNoTimeBudget);
    EXPECT_EQ (unhurried.presets.size(), 4u);
    EXPECT_FALSE (unhurried.outOfTime);
}

// Names that are not text a menu or a terminal could show and a user could type back.
TEST (PresetNames, NamesThatAreNotValidUtf8AreUnknownNeverACrash)
{
    TempDataHome home;
    RawFolder folder (home);
    folder.write ("Caf\xe9.xml", kMix77);
    folder.write ("\xff.xml", kMix77);
    folder.write ("Two\nLines.xml", kMix77);
    folder.write ("Tab\there.xml", kMix77);
    // The literal is split because a hex escape takes in as many hex digits as follow: written in
    // one piece, the 2 would become part of \x9b.
    folder.write ("Esc\xc2\x9b"
                  "2J.xml",
                  kMix77); // U+009B, a terminal's escape introducer
    folder.write ("Bell\xc2\x87.xml", kMix77); // U+0087
    folder.write ("Caf\xc3\xa9.xml", kMix77); // the same name in UTF-8

    // The raw bytes and how the message must show them, with each byte that is not valid text
    // written as \x and two hex digits. "Soda Slap" with a stray byte is there because it must not
    // pass for the factory preset of that name.
    const std::pair<std::string, const char*> names[] = {
        { "Caf\xe9", "Caf\\xe9" },
        { "\xff", "\\xff" },
        { "Soda Slap\xe9", "Soda Slap\\xe9" },
        { "\xe2\x82", "\\xe2\\x82" }, // cut short
        { "\xc0\xaf", "\\xc0\\xaf" }, // overlong "/"
        { "\xed\xa0\x80", "\\xed\\xa0\\x80" }, // a surrogate
        { "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" }, // past U+10FFFF
    };
    for (const auto& [bytes, shown] : names)
    {
        SCOPED_TRACE (shown);
        // A string that holds the bytes as they came, as from a command line.
        const auto name = juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
        juce::String error;
        bool damaged = false;
        EXPECT_FALSE (presets::find (name, error, &damaged).has_value());
        // Such a name is unknown, not damaged, even for the first two, for which a file with these
        // very bytes lies in the folder.
        EXPECT_FALSE (damaged);
        EXPECT_EQ (error, "unknown preset \"" + juce::String (shown) + "\"");
        EXPECT_EQ (presets::fileNameFor (name), juce::String());
        EXPECT_FALSE (presets::saveUserPreset (name, {}).has_value());
    }

    // These are valid UTF-8 and their files exist, but a control character in the name keeps them
    // from being found, just as it keeps them out of the list.
    for (const auto* text : { "Two\nLines", "Tab\there",
                              "Esc\xc2\x9b"
                              "2J",
                              "Bell\xc2\x87" })
    {
        juce::String error;
        EXPECT_FALSE (presets::find (text, error).has_value()) << text;
    }

    const auto listing = presets::listUserPresets();
    ASSERT_EQ (listing.presets.size(), 1u);
    EXPECT_EQ (listing.presets[0].name, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    // Compared as sets, so the test does not depend on the order in which the folder's entries are
    // reported.
    const std::set<juce::String> skipped (listing.skipped.begin(), listing.skipped.end());
    const std::set<juce::String> expected {
        "the file name \"Caf\\xe9.xml\" is not valid UTF-8",
        "the file name \"\\xff.xml\" is not valid UTF-8",
        "the file name \"Two\\x0aLines.xml\" holds a control character",
        "the file name \"Tab\\x09here.xml\" holds a control character",
        "the file name \"Esc\\xc2\\x9b2J.xml\" holds a control character",
        "the file name \"Bell\\xc2\\x87.xml\" holds a control character",
    };
    EXPECT_EQ (skipped, expected);
}

// Every listed preset is reached by the name the list shows: an exact match before one that
// differs only in case, and never a guess between user presets that differ only in case.
TEST (PresetLookup, ExactNameFirstThenCase)
{
    TempDataHome home;
    // Three files whose names differ only in case, which needs a file system that tells case
    // apart. Their times of 100, 200 and 300 show which one a query reached.
    home.writePresetFile ("Dub.xml", timeDocument (100));
    home.writePresetFile ("dub.xml", timeDocument (200));
    home.writePresetFile ("DUB.xml", timeDocument (300));
    home.writePresetFile ("soda slap.xml", timeDocument (444));
    home.writePresetFile ("Marked.xml", "\xef\xbb\xbf" + timeDocument (555)); // a UTF-8 byte-order mark
    home.writePresetFile ("Night-Pool.xml", timeDocument (777));
    home.writePresetFile ("Declared.xml",
                          "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + timeDocument (666));

    const auto soda = presets::factoryPresets().front();
    // The cases below rely on this name for the contest between the factory preset and the user's
    // "soda slap", so a reordered table stops the test here with a clear cause.
    ASSERT_EQ (juce::String (soda.name), "Soda Slap");

    struct Case
    {
        const char* query;
        bool factory;
        const char* name;
        double timeMs;
    };
    // An exact name wins even over a factory preset: "soda slap" gives the user's 444 ms, while
    // "SODA SLAP" matches nothing exactly and goes to the factory one. "Night/Pool" is found
    // through the file name it would be saved under.
    const Case cases[] = {
        { "Dub", false, "Dub", 100 },
        { "dub", false, "dub", 200 },
        { "DUB", false, "DUB", 300 },
        { "soda slap", false, "soda slap", 444 },
        { "Soda Slap", true, "Soda Slap", soda.timeMs },
        { "SODA SLAP", true, "Soda Slap", soda.timeMs }, // no exact match: the factory one first
        { "marked", false, "Marked", 555 },
        { "Declared", false, "Declared", 666 },
        { "Night/Pool", false, "Night-Pool", 777 }, // the name it was saved under
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        juce::String error;
        const auto found = presets::find (c.query, error);
        ASSERT_TRUE (found.has_value()) << error;
        EXPECT_EQ (found->factory, c.factory);
        EXPECT_EQ (found->name, c.name);
        EXPECT_DOUBLE_EQ (valueIn (found->values, "time"), c.timeMs);
    }

    juce::String error;
    bool damaged = false;
    // Matches none of the three exactly and all three without regard to case, so the lookup
    // refuses and names them instead of picking one. The files themselves are fine, so damaged
    // stays false.
    EXPECT_FALSE (presets::find ("dUb", error, &damaged).has_value());
    EXPECT_FALSE (damaged);
    EXPECT_EQ (error, "preset name \"dUb\" is ambiguous: user presets \"DUB\", \"Dub\", \"dub\" differ only in case; "
                      "give the name exactly");

    // Each listed user preset, loaded by its listed name, is that file.
    const auto listed = presets::userPresets();
    ASSERT_EQ (listed.size(), 7u);
    for (const auto& preset : listed)
    {
        SCOPED_TRACE (preset.name);
        const auto found = presets::find (preset.name, error);
        ASSERT_TRUE (found.has_value()) << error;
        EXPECT_FALSE (found->factory);
        // Compares with the values read straight from the listed file, so a lookup that reached a
        // neighbour differing only in case would fail here.
        EXPECT_EQ (found->values, *presets::readValues (preset.file));
    }
}

// Saving never reports success for a preset that is not whole on the disk, says why in the
// system's words, keeps the old preset of that name and leaves no temporary file behind.
struct FailingSave : testing::Test
{
    TempDataHome home;
    const presets::Values newValues = presets::valuesOf (presets::factoryPresets().back());

    juce::File writeOldPreset() const { return home.writePresetFile ("Keep.xml", kMix77); }

    // Every entry of the presets folder, hidden ones too.
    std::vector<std::string> entries() const
    {
        auto names = userfiles::entryNames (home.presetFolder());
        // A folder gives its entries in no fixed order, so they are sorted to be compared with a
        // list.
        std::sort (names.begin(), names.end());
        return names;
    }

    // Tries to save over "Keep" and checks the refusal and its exact reason. Whether the old
    // preset survived is left to the caller, since not every test writes one.
    void expectFailure (const juce::String& reason)
    {
        juce::String whyNot;
        EXPECT_FALSE (presets::saveUserPreset ("Keep", newValues, &whyNot).has_value());
        EXPECT_EQ (whyNot, reason);
    }
};

TEST_F (FailingSave, WhenTheDiskFillsUpWhileWriting)
{
    const auto old = writeOldPreset();
    {
        // The limit lives in this inner block so that it has ended before the second save, which
        // must succeed. The old preset is written before it starts.
        FileSizeLimit limit (64); // the new preset is some 400 bytes
        ASSERT_TRUE (limit.active);
        expectFailure ("File too large");
    }
    EXPECT_EQ (old.loadFileAsString().toStdString(), kMix77);
    EXPECT_EQ (entries(), std::vector<std::string> { "Keep.xml" });

    // With room again, the same save works and replaces the old preset.
    juce::String whyNot;
    ASSERT_TRUE (presets::saveUserPreset ("Keep", newValues, &whyNot).has_value()) << whyNot;
    EXPECT_DOUBLE_EQ (valueIn (*presets::readValues (old), "fizz"), valueIn (newValues, "fizz"));
    EXPECT_EQ (entries(), std::vector<std::string> { "Keep.xml" });
}

TEST_F (FailingSave, WhenTheFolderCannotBeMade)
{
    // A plain file takes the place of the first folder on the path, so nothing below it can be
    // created. The save must report this and leave that file as it is.
    home.folder.getChildFile ("Orlavine").replaceWithText ("a file where the folder should be");
    expectFailure ("cannot create the folder " + home.presetFolder().getFullPathName() + ": File exists");
    EXPECT_EQ (home.folder.getChildFile ("Orlavine").loadFileAsString(), "a file where the folder should be");
}

// A real full disk: a tiny tmpfs, mounted in a mount namespace of this test's own, so it
// needs root (or the capability) and is skipped cleanly without.
struct TinyFileSystem
{
    explicit TinyFileSystem (const std::string& at) : path (at)
    {
        mounted = mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~TinyFileSystem()
    {
        // Unmounts only what was mounted here. MNT_DETACH takes the file system out of the tree at
        // once, even if something still has a file open on it.
        if (mounted)
            umount2 (path.c_str(), MNT_DETACH);
    }
    std::string path;
    bool mounted = false;
};

TEST_F (FailingSave, OnAFullFileSystem)
{
    // The order matters: unshare first gives the process its own view of the mounts, and only then
    // are they marked private, recursively, so that the tmpfs does not spread to the rest of the
    // system. If unshare fails, || skips the second call, which would otherwise change the shared
    // mounts.
    if (unshare (CLONE_NEWNS) != 0 || mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "cannot make a mount namespace here (needs root): " << std::strerror (errno);
    // A mount needs an existing folder. What is written after it, the old preset included, lands
    // on the small disk, and disk is destroyed at the end of the test body, before the fixture
    // removes the folder.
    home.presetFolder().createDirectory();
    const TinyFileSystem disk (home.presetFolder().getFullPathName().toStdString());
    ASSERT_TRUE (disk.mounted) << std::strerror (errno);

    const auto old = writeOldPreset();
    {
        // Filled to the last byte.
        std::FILE* filler = std::fopen ((disk.path + "/.filler").c_str(), "wb");
        ASSERT_NE (filler, nullptr);
        const std::string block (4096, 'x');
        // fwrite may only fill the stream's buffer, so fflush is what makes a full disk show. With
        // 64k there is room for at most 16 of these blocks, so the loop soon ends.
        while (std::fwrite (block.data(), 1, block.size(), filler) == block.size() && std::fflush (filler) == 0)
        {}
        std::fclose (filler);
    }
    expectFailure ("No space left on device");
    EXPECT_EQ (old.loadFileAsString().toStdString(), kMix77);
    // The filler must still be there, as it keeps the disk full during the save; its dot sorts
    // before the K. The outer parentheses keep the macro from taking the comma in the list as one
    // between its own arguments.
    EXPECT_EQ (entries(), (std::vector<std::string> { ".filler", "Keep.xml" }));
}
} // namespace
