// The preset in use and the A/B settings: kept with the saved state, read back whole or not at
// all, and old sessions loading exactly as before.
#include "processor/MediumDelayProcessor.h"
#include "state/PresetSession.h"
#include "state/Presets.h"
#include "state/StateDocument.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Normalised = std::map<juce::String, float>;

// Every setting's normalised value; never bypass.
Normalised settingsOf (MediumDelayProcessor& p)
{
    Normalised values;
    for (const auto& entry : params::kParameters)
        if (presets::isPresetParameter (entry.id))
            values[entry.id] = p.apvts.getParameter (entry.id)->getValue();
    return values;
}

Normalised normalised (MediumDelayProcessor& p, const presets::Values& values)
{
    Normalised result;
    for (const auto& [id, value] : values)
        result[id] = p.apvts.getParameter (id)->convertTo0to1 ((float) value);
    return result;
}

// Every setting at its own spot of its range: where (0 to 1) shifted a little per parameter, so
// no two settings and no two sides agree by chance.
void setAll (MediumDelayProcessor& p, float where)
{
    int i = 0;
    for (const auto& entry : params::kParameters)
        if (presets::isPresetParameter (entry.id))
        {
            auto* parameter = p.apvts.getParameter (entry.id);
            // On a step, as a control would set it.
            parameter->setValueNotifyingHost (
                parameter->convertTo0to1 (parameter->convertFrom0to1 (where + 0.01f * (float) i++)));
        }
}

juce::MemoryBlock saved (MediumDelayProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (MediumDelayProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void expectSame (const Normalised& got, const Normalised& expected)
{
    ASSERT_EQ (got.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (got.at (id), value) << id;
}

// Two sides that differ in every setting, B active, a factory preset in use on A and changed.
struct TwoSides
{
    MediumDelayProcessor processor;
    Normalised a, b;

    TwoSides()
    {
        auto& session = processor.presetSession;
        const auto& preset = presets::factoryPresets().back();
        session.load (*presets::documentFor (presets::valuesOf (preset)), juce::String::fromUTF8 (preset.name),
                      PresetSession::Kind::factory);
        setAll (processor, 0.2f);
        a = settingsOf (processor);
        session.switchSide();
        setAll (processor, 0.6f);
        b = settingsOf (processor);
    }
};

TEST (PresetSession, SwitchingRecallsEverySettingOfTheOtherSide)
{
    TwoSides two;
    auto& session = two.processor.presetSession;
    ASSERT_EQ (session.activeSide(), 1);
    for (const auto& [id, value] : two.a)
        ASSERT_NE (value, two.b.at (id)) << id;

    for (const auto* action : { params::kBypass, params::kFreeze })
        two.processor.apvts.getParameter (action)->setValueNotifyingHost (1.0f);
    session.switchSide();
    EXPECT_EQ (session.activeSide(), 0);
    expectSame (settingsOf (two.processor), two.a);
    session.switchSide();
    expectSame (settingsOf (two.processor), two.b);
    // Bypass and Freeze are the player's, not a side's.
    for (const auto* action : { params::kBypass, params::kFreeze })
        EXPECT_EQ (two.processor.apvts.getParameter (action)->getValue(), 1.0f) << action;

    session.copyToOther();
    expectSame (normalised (two.processor, session.sideValues (0)), two.b);
    session.switchSide();
    expectSame (settingsOf (two.processor), two.b);
}

TEST (PresetSession, SavedStateKeepsBothSidesTheActiveOneAndThePreset)
{
    TwoSides two;
    const auto block = saved (two.processor);

    MediumDelayProcessor reloaded;
    reloaded.setStateInformation (block.getData(), (int) block.getSize());
    auto& session = reloaded.presetSession;
    EXPECT_EQ (session.activeSide(), 1);
    EXPECT_EQ (session.presetName(), juce::String::fromUTF8 (presets::factoryPresets().back().name));
    EXPECT_EQ (session.presetKind(), PresetSession::Kind::factory);
    EXPECT_TRUE (session.isModified());
    expectSame (settingsOf (reloaded), two.b);
    expectSame (normalised (reloaded, session.sideValues (0)), two.a);

    session.switchSide();
    expectSame (settingsOf (reloaded), two.a);

    // Saved again, it is the same document: nothing drifts from save to save.
    session.switchSide();
    const auto again = saved (reloaded);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize())->toString(),
               juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->toString());
}

TEST (PresetSession, UnchangedPresetStaysUnmarkedThroughASaveAndReload)
{
    for (const auto& preset : presets::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        MediumDelayProcessor processor;
        processor.presetSession.load (*presets::documentFor (presets::valuesOf (preset)),
                                      juce::String::fromUTF8 (preset.name), PresetSession::Kind::factory);
        ASSERT_FALSE (processor.presetSession.isModified());
        const auto block = saved (processor);
        MediumDelayProcessor reloaded;
        reloaded.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FALSE (reloaded.presetSession.isModified());
        EXPECT_EQ (reloaded.presetSession.presetName(), juce::String::fromUTF8 (preset.name));
    }
}

// A damaged element: the parameters load as they would without it, and the session starts
// afresh (A and B the loaded settings, "Default") rather than half restored.
TEST (PresetSession, DamagedElementFallsBackToTheLoadedSettings)
{
    TwoSides two;
    const auto block = saved (two.processor);
    const auto good = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (good, nullptr);

    using Edit = std::function<void (juce::XmlElement & session)>;
    const auto paramOf = [] (juce::XmlElement& session, const char* part, const char* id) {
        return session.getChildByName (part)->getChildByAttribute ("id", id);
    };
    const struct
    {
        const char* what;
        Edit edit;
    } cases[] {
        { "a value that is not a number", [&] (auto& s) { paramOf (s, "A", "mix")->setAttribute ("value", "1,5"); } },
        { "an infinite value", [&] (auto& s) { paramOf (s, "B", "time")->setAttribute ("value", "1e39"); } },
        { "a value missing", [&] (auto& s) { paramOf (s, "LOADED", "depth")->removeAttribute ("value"); } },
        { "a setting twice",
          [&] (auto& s) {
              s.getChildByName ("A")->addChildElement (new juce::XmlElement (*paramOf (s, "A", "fizz")));
          } },
        { "no B", [] (auto& s) { s.removeChildElement (s.getChildByName ("B"), true); } },
        { "two A", [] (auto& s) { s.addChildElement (new juce::XmlElement (*s.getChildByName ("A"))); } },
        { "an unknown side", [] (auto& s) { s.setAttribute ("active", "C"); } },
        { "an unknown kind", [] (auto& s) { s.setAttribute ("kind", "cloud"); } },
        { "an empty name", [] (auto& s) { s.setAttribute ("name", ""); } },
        { "a control character in the name",
          [] (auto& s) {
              s.setAttribute ("name", juce::String::fromUTF8 ("Bad\xc2\x9b"
                                                              "2J"));
          } },
        { "no name", [] (auto& s) { s.removeAttribute ("name"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::XmlElement damaged (*good);
        auto* element = damaged.getChildByName (PresetSession::kElement);
        ASSERT_NE (element, nullptr);
        c.edit (*element);

        MediumDelayProcessor processor;
        load (processor, damaged);
        auto& session = processor.presetSession;
        expectSame (settingsOf (processor), two.b); // the state's own values, as ever
        EXPECT_EQ (session.activeSide(), 0);
        EXPECT_EQ (session.presetName(), PresetSession::kInitialName);
        EXPECT_EQ (session.presetKind(), PresetSession::Kind::none);
        expectSame (normalised (processor, session.sideValues (1)), two.b);
    }

    // Two whole elements are as doubtful as a broken one.
    juce::XmlElement twice (*good);
    twice.addChildElement (new juce::XmlElement (*good->getChildByName (PresetSession::kElement)));
    MediumDelayProcessor processor;
    load (processor, twice);
    EXPECT_EQ (processor.presetSession.presetName(), PresetSession::kInitialName);
    expectSame (normalised (processor, processor.presetSession.sideValues (1)), two.b);
}

// Sessions saved before the preset bar: every parameter as before, A and B both the loaded
// settings, "Default" marked when they differ from the defaults; and saved again, they come
// back the same.
TEST (PresetSession, OldSessionsLoadAsBefore)
{
    const auto files = juce::File (TAMBREL_SESSION_FIXTURES).findChildFiles (juce::File::findFiles, false, "*.xml");
    ASSERT_GE (files.size(), 5);
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (xml->getChildByName (PresetSession::kElement), nullptr);

        // What the document alone gives, through the plain parameter tree.
        MediumDelayProcessor plain;
        const auto tree = checkedStateTree (*xml, plain.apvts);
        ASSERT_TRUE (tree.has_value());
        plain.apvts.replaceState (*tree);

        MediumDelayProcessor processor;
        load (processor, *xml);
        for (const auto& entry : params::kParameters)
            EXPECT_EQ (processor.apvts.getParameter (entry.id)->getValue(),
                       plain.apvts.getParameter (entry.id)->getValue())
                << entry.id;

        auto& session = processor.presetSession;
        const auto loaded = settingsOf (processor);
        EXPECT_EQ (session.activeSide(), 0);
        expectSame (normalised (processor, session.sideValues (1)), loaded);
        EXPECT_EQ (session.presetName(), PresetSession::kInitialName);
        MediumDelayProcessor fresh;
        EXPECT_EQ (session.isModified(), loaded != settingsOf (fresh));

        // Saved and loaded again, the parameters are as without the session's element.
        const auto block = saved (processor);
        MediumDelayProcessor reloaded, withoutSession;
        reloaded.setStateInformation (block.getData(), (int) block.getSize());
        auto stripped = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (stripped, nullptr);
        stripped->deleteAllChildElementsWithTagName (PresetSession::kElement);
        load (withoutSession, *stripped);
        for (const auto& entry : params::kParameters)
            EXPECT_EQ (reloaded.apvts.getParameter (entry.id)->getValue(),
                       withoutSession.apvts.getParameter (entry.id)->getValue())
                << entry.id;
        expectSame (normalised (reloaded, reloaded.presetSession.sideValues (1)), settingsOf (reloaded));
        EXPECT_EQ (reloaded.presetSession.isModified(), session.isModified());
    }
}
} // namespace
