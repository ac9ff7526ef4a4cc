// What a host sees of the built bundles before any audio: identity, buses, parameters,
// program, bypass, tail length and saved state.
#include "HostFixture.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
// Loads a new plug-in instance for each test, so values set in one test never reach another. The
// assertion in SetUp is fatal: when loading fails, the test body is skipped and may therefore use
// plugin without its own null check.
struct Vst3Contract : testing::Test
{
    void SetUp() override
    {
        plugin = host::loadVst3();
        ASSERT_NE (plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;

TEST_F (Vst3Contract, DescriptionNamesTheEffect)
{
    const auto d = plugin->getPluginDescription();
    EXPECT_EQ (d.name, "Tambrel");
    EXPECT_EQ (d.manufacturerName, "Orlavine");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.version, "0.1.2");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

// Works on the module directly, without JUCE's hosting, to read the class data that the plug-in
// description does not carry. The order matters: open the module, call its entry, get the factory,
// release the interfaces, then call the exit.
TEST (Vst3Factory, ClassInfoAsReported)
{
    const auto binary = host::vst3Bundle()
                            .getChildFile ("Contents")
                            .getChildFile (TAMBREL_VST3_ARCH_FOLDER)
                            .getChildFile (TAMBREL_VST3_MODULE_NAME);
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    // Closes the library in its destructor, so every function and factory pointer taken below is
    // valid only within this test.
    juce::DynamicLibrary module;
    ASSERT_TRUE (module.open (binary.getFullPathName())) << binary.getFullPathName();

    // the module's entry as each system's VST3 hosts call it
#if JUCE_WINDOWS
    if (auto init = reinterpret_cast<bool (*)()> (module.getFunction ("InitDll")))
        ASSERT_TRUE (init());
#else
    // A module that lacks this export is accepted here, but if it exists it must return true
    // before the factory is asked for.
    if (auto init = reinterpret_cast<bool (*) (void*)> (module.getFunction ("ModuleEntry")))
        ASSERT_TRUE (init (module.getNativeHandle()));
#endif

    using GetFactory = IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Orlavine");
    EXPECT_STREQ (info.url, "https://orlavine.example");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface adds a reference, so factory2 needs its own release besides the
    // one for factory.
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    // Fatal on a mismatch, because the loop below asks for exactly the indices 0 and 1.
    ASSERT_EQ (factory->countClasses(), 2);

    // A set leaves the order of the two classes open. Two classes of the same category would
    // collapse into one entry and fail the comparison after the loop.
    std::set<std::string> categories;
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        categories.insert (c.category);
        EXPECT_STREQ (c.name, "Tambrel");
        EXPECT_STREQ (c.subCategories, "Fx");
        EXPECT_STREQ (c.vendor, "Orlavine");
        EXPECT_STREQ (c.version, "0.1.2");
        EXPECT_STREQ (c.sdkVersion, "VST 3.8.0");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
    }
    EXPECT_EQ (categories, (std::set<std::string> { "Audio Module Class", "Component Controller Class" }));

    // Both references go before the module's exit function runs, since the objects behind them
    // belong to the module.
    factory2->release();
    factory->release();
#if JUCE_WINDOWS
    if (auto exit = reinterpret_cast<bool (*)()> (module.getFunction ("ExitDll")))
        exit();
#else
    if (auto exit = reinterpret_cast<bool (*)()> (module.getFunction ("ModuleExit")))
        exit();
#endif
}

TEST_F (Vst3Contract, AcceptsOnlyEqualMonoOrStereoBuses)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Each pair is one input and one output bus. The 5.1 and quadraphonic rows have equal sides
    // and are still refused, so equality alone is not enough: the layout must also be mono or
    // stereo.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // The instance itself must still have two channels each way after all the layouts asked about
    // above.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (Vst3Contract, EveryParameterInOrderWithRangesAndDefaults)
{
    // One row per parameter, in the order the host lists them. low, mid and high are the plain
    // values expected at the normalised positions 0, 0.5 and 1, and defaultValue is plain too,
    // except for note, where these are list positions.
    struct Expected
    {
        const char* id;
        const char* name;
        const char* unit;
        // A mid of -1 marks a parameter with discrete steps, which has no middle to test. The
        // check is for values below zero, so Output with its true middle of 0 dB still counts as
        // continuous. A new continuous parameter with a negative middle would need another marker.
        float low, mid, high, defaultValue;
    };
    // mid is the value at the middle of the travel: the skews centre 250 ms, 0.3 m, 1 mm and 0.03 %
    const Expected expected[] = {
        { "time", "Time", "ms", 15.0f, 250.0f, 2000.0f, 250.0f },
        { "sync", "Sync", "", 0.0f, -1.0f, 1.0f, 0.0f },
        { "note", "Note", "", 0.0f, -1.0f, 8.0f, 5.0f },
        { "feedback", "Feedback", "%", 0.0f, 47.5f, 95.0f, 50.0f },
        { "mix", "Mix", "%", 0.0f, 50.0f, 100.0f, 40.0f },
        { "output", "Output", "dB", -12.0f, 0.0f, 12.0f, 0.0f },
        { "depth", "Depth", "m", 0.02f, 0.3f, 1.0f, 0.4f },
        { "size", "Bubble size", "mm", 0.3f, 1.0f, 2.5f, 1.0f },
        { "fizz", "Fizz", "%", 0.005f, 0.03f, 0.2f, 0.03f },
        { "bypass", "Bypass", "", 0.0f, -1.0f, 1.0f, 0.0f },
        { "stereo", "Stereo mode", "", 0.0f, -1.0f, 1.0f, 0.0f },
        { "spread", "Spread", "%", 0.0f, 50.0f, 100.0f, 0.0f },
        { "width", "Width", "%", 0.0f, 100.0f, 200.0f, 100.0f },
        { "duck", "Duck", "%", 0.0f, 50.0f, 100.0f, 0.0f },
        { "temperature", "Temperature",
          "\xc2\xb0"
          "C",
          0.0f, 40.0f, 80.0f, 20.0f },
        { "pressureDepth", "Below surface", "m", 0.0f, 50.0f, 100.0f, 0.0f },
        { "tap", "Tap", "", 0.0f, -1.0f, 1.0f, 0.0f },
        { "freeze", "Freeze", "", 0.0f, -1.0f, 1.0f, 0.0f },
        { "drift", "Drift", "%", 0.0f, 50.0f, 100.0f, 0.0f },
        { "driftRate", "Drift rate", "Hz", 0.05f, 0.5f, 5.0f, 0.5f },
    };

    const auto params = plugin->getParameters();
    // Fatal, because the loop uses the same index for params and expected. A new parameter needs
    // its row at the matching position.
    ASSERT_EQ (params.size(), (int) std::size (expected));
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p->getName (64), e.name);
        // The degree sign is two UTF-8 bytes in the table, so the unit has to be decoded as UTF-8
        // before it is compared.
        EXPECT_EQ (p->getLabel(), juce::String::fromUTF8 (e.unit));
        EXPECT_TRUE (p->isAutomatable());

        // Asks the plug-in for the text at a position without moving the parameter, then reads the
        // number at its start.
        const auto valueAt = [p] (float normalised) { return p->getText (normalised, 64).getFloatValue(); };
        // Scales with the range but never falls below 0.0001: Time allows 0.2 ms, while Fizz, with
        // a high of 0.2, would get 0.00002 and so uses the floor.
        const float tolerance = std::max (1e-4f, std::abs (e.high) * 1e-4f);
        // Note shows fractions instead of plain numbers, so it is compared as text and leaves the
        // loop before the numeric checks. Its nine steps are positions 0 to 8, and the default,
        // position 5, lies at 5/8 = 0.625.
        if (juce::String (e.id) == "note")
        {
            EXPECT_EQ (p->getText (0.0f, 64), "1/16");
            EXPECT_EQ (p->getText (1.0f, 64), "1/1");
            EXPECT_EQ (p->getText (p->getDefaultValue(), 64), "1/4");
            EXPECT_EQ (p->getNumSteps(), 9);
            continue;
        }
        // There is no continue here: after its two texts are checked, this parameter also goes
        // through the two-step check below.
        if (juce::String (e.id) == "stereo")
        {
            EXPECT_EQ (p->getText (0.0f, 64), "Dual");
            EXPECT_EQ (p->getText (1.0f, 64), "Ping-pong");
        }
        if (e.mid < 0.0f) // switches and two-way choices
        {
            EXPECT_EQ (p->getNumSteps(), 2);
            EXPECT_EQ (p->getDefaultValue(), 0.0f);
            continue;
        }
        EXPECT_NEAR (valueAt (0.0f), e.low, tolerance);
        // The middle passes through the skew curve, so it gets ten times the tolerance, 2 ms for
        // Time.
        EXPECT_NEAR (valueAt (0.5f), e.mid, tolerance * 10);
        EXPECT_NEAR (valueAt (1.0f), e.high, tolerance);
        EXPECT_NEAR (valueAt (p->getDefaultValue()), e.defaultValue, tolerance);
        // Reads the default again by id. This fails if the id table used by the fixture and the
        // plug-in's own order drift apart.
        EXPECT_NEAR (host::plainValue (*plugin, e.id), e.defaultValue, tolerance);
    }

    // the depth default lies above its travel's centre
    EXPECT_NEAR (params[6]->getDefaultValue(), 0.592f, 0.001f);
}

// 3.14 dB must come back as 3.1. Feedback keeps 33.33, which shows that the coarse step is not
// applied to it.
TEST_F (Vst3Contract, OutputSnapsToTenthsOfADecibel)
{
    host::setValue (*plugin, "output", 3.14f);
    EXPECT_NEAR (host::plainValue (*plugin, "output"), 3.1f, 1e-4f);
    host::setValue (*plugin, "feedback", 33.33f);
    EXPECT_NEAR (host::plainValue (*plugin, "feedback"), 33.33f, 1e-3f);
}

TEST_F (Vst3Contract, OneProgramAndTheBypassParameter)
{
    // A single program is published as a program list (no program-change parameter),
    // so ask the component's unit info as a VST3 host does.
    struct ProgramList final : juce::ExtensionsVisitor
    {
        // Called back from getExtensions with the hosted component. An early return leaves the
        // fields at -1, so a component without unit info fails the expectations below.
        void visitVST3Client (const VST3Client& client) override
        {
            Steinberg::Vst::IUnitInfo* units = nullptr;
            auto* component = client.getIComponentPtr();
            if (component == nullptr
                || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units))
                       != Steinberg::kResultOk)
                return;
            lists = units->getProgramListCount();
            Steinberg::Vst::ProgramListInfo info {};
            // The name can only be asked for with the list id found in info, so the calls run from
            // list count to list info to program name.
            if (lists > 0 && units->getProgramListInfo (0, info) == Steinberg::kResultOk)
            {
                programs = info.programCount;
                Steinberg::Vst::String128 name {};
                if (units->getProgramName (info.id, 0, name) == Steinberg::kResultOk)
                    firstName = juce::String (
                        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
            }
            // Gives back the reference taken by queryInterface. It is reached whether or not a
            // list was found.
            units->release();
        }
        int lists = -1, programs = -1;
        juce::String firstName;
    } programList;
    plugin->getExtensions (programList);
    EXPECT_EQ (programList.lists, 1);
    EXPECT_EQ (programList.programs, 1);
    EXPECT_EQ (programList.firstName, "Default");

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Compares pointers: the host's bypass must be the very parameter found under this id, not
    // just one that behaves alike.
    EXPECT_EQ (bypass, host::parameter (*plugin, "bypass"));
}

TEST_F (Vst3Contract, TailLengthFollowsFeedbackAndTime)
{
    struct Case
    {
        float feedback, time;
        bool sync;
        float note;
        double tailSeconds;
    };
    // Each expected tail is repeats x delay + 0.05 s, held to at most 60 s. For the first row that
    // is 12 x 0.25 + 0.05 = 3.05. With sync on, the delay comes from the note and the time column
    // has no effect.
    const Case cases[] = {
        { 50.0f, 250.0f, false, 5.0f, 3.05 }, // 12 repeats
        { 95.0f, 2000.0f, false, 5.0f, 60.0 }, // 158 repeats would be 316.05 s
        { 0.0f, 400.0f, false, 5.0f, 0.45 }, // no feedback: the first echo and a little
        { 0.0f, 2000.0f, false, 5.0f, 2.05 },
        { 50.0f, 250.0f, true, 8.0f, 24.05 }, // 1/1 at 120 bpm (no block has had a tempo yet): 2000 ms x 12
        { 50.0f, 250.0f, true, 0.0f, 1.55 }, // 1/16: 125 ms x 12
    };
    // All rows share one instance, so each row sets all four parameters and inherits nothing from
    // the row before.
    for (const auto& c : cases)
    {
        host::setValue (*plugin, "feedback", c.feedback);
        host::setValue (*plugin, "time", c.time);
        host::setValue (*plugin, "sync", c.sync ? 1.0f : 0.0f);
        // Set by position because host::setValue sends a number as text, while this parameter's
        // texts are fractions. Position 5 becomes 5/8 = 0.625.
        plugin->getParameters()[2]->setValueNotifyingHost (c.note / 8.0f);
        EXPECT_NEAR (plugin->getTailLengthSeconds(), c.tailSeconds, 2e-3)
            << c.feedback << "% " << c.time << " ms sync " << c.sync << " note " << c.note;
    }
}

TEST_F (Vst3Contract, StateRoundTripsEveryValueAndTheWindowWidth)
{
    // Each value differs from its default, so a fresh instance that ignored the saved state would
    // fail on every one of them.
    const std::pair<const char*, float> values[] = { { "time", 375.0f }, { "sync", 1.0f },    { "feedback", 70.0f },
                                                     { "mix", 65.0f },   { "output", -3.5f }, { "depth", 0.75f },
                                                     { "size", 2.0f },   { "fizz", 0.12f },   { "bypass", 1.0f } };
    for (const auto& [id, v] : values)
        host::setValue (*plugin, id, v);
    plugin->getParameters()[2]->setValueNotifyingHost (3.0f / 8.0f);

    auto document = host::pluginDocument (*plugin);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "Tambrel");
    // The width is not a parameter, so it is written into the document and loaded back. The same
    // instance must then keep it and include it in the state saved below.
    document->setAttribute ("uiWidth", 1400);
    host::loadPluginDocument (*plugin, *document);

    auto fresh = host::loadVst3();
    ASSERT_NE (fresh, nullptr);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& [id, v] : values)
        EXPECT_NEAR (host::plainValue (*fresh, id), v, 1e-3f) << id;
    // Position 3 of the note list, set above as 3/8, reads as a dotted eighth.
    EXPECT_EQ (fresh->getParameters()[2]->getText (fresh->getParameters()[2]->getValue(), 16), "1/8.");

    auto restored = host::pluginDocument (*fresh);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getIntAttribute ("uiWidth"), 1400);
}

TEST_F (Vst3Contract, DamagedDocumentChangesNothing)
{
    // Moves time away from its default of 250 ms, so that a fall back to defaults would show as a
    // change.
    host::setValue (*plugin, "time", 500.0f);
    auto document = host::pluginDocument (*plugin);
    ASSERT_NE (document, nullptr);
    document->getChildByAttribute ("id", "time")->setAttribute ("value", "1,5");
    // This value is well formed, yet mix must stay at its default of 40: one unreadable value
    // makes the plug-in refuse the whole document, not only the damaged entry.
    document->getChildByAttribute ("id", "mix")->setAttribute ("value", "10");
    host::loadPluginDocument (*plugin, *document);
    EXPECT_NEAR (host::plainValue (*plugin, "time"), 500.0f, 1e-3f);
    EXPECT_NEAR (host::plainValue (*plugin, "mix"), 40.0f, 1e-3f);
}

TAMBREL_LV2_TEST (Lv2Bundle, ListsTheSameTenParameters)
{
    auto plugin = host::loadLv2();
    ASSERT_NE (plugin, nullptr) << "could not load " << host::lv2Bundle().getFullPathName();
    const char* names[] = { "Time",   "Sync",  "Note",        "Feedback", "Mix",
                            "Output", "Depth", "Bubble size", "Fizz",     "Bypass" };
    const auto params = plugin->getParameters();
    // A lower bound, since only the presence of the names below is tested. Further parameters and
    // another order are accepted.
    ASSERT_GE (params.size(), 10);
    juce::StringArray listed;
    for (auto* p : params)
        listed.add (p->getName (64));
    // Not fatal, so one run reports every missing name.
    for (const auto* name : names)
        EXPECT_TRUE (listed.contains (name)) << name << " missing from " << listed.joinIntoString (", ").toStdString();
}
} // namespace
