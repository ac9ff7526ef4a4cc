// The host layout and the saved state's versions follow the parameter table.
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"
#include "state/StateDocument.h"

#include <gtest/gtest.h>

namespace
{
TEST (ParameterTable, HostLayoutIsTheTableInOrder)
{
    MediumDelayProcessor processor;
    const auto& hosted = processor.getParameters();
    ASSERT_EQ (hosted.size(), (int) params::kParameters.size());
    for (size_t i = 0; i < params::kParameters.size(); ++i)
    {
        const auto& entry = params::kParameters[i];
        SCOPED_TRACE (entry.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hosted[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, entry.id);
        EXPECT_EQ (p->getName (64), entry.name);
        EXPECT_EQ (p->getVersionHint(), entry.sinceVersion);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, entry.minValue);
        EXPECT_EQ (range.end, entry.maxValue);
        // The normalised round trip is float arithmetic: a zero may come back a few steps off.
        const float roundTrip = (entry.maxValue - entry.minValue) * 1e-6f;
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), entry.defaultValue, roundTrip);
        switch (entry.kind)
        {
            case params::Kind::Switch: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case params::Kind::Choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (choice, nullptr);
                EXPECT_EQ (choice->choices, juce::StringArray (entry.choices, entry.numChoices));
                break;
            }
            case params::Kind::Continuous:
                EXPECT_EQ (range.interval, entry.step);
                EXPECT_EQ (range.skew, entry.skew);
                EXPECT_EQ (p->getLabel(), entry.unit);
                break;
        }
        // Neutral and default values are values the parameter can hold.
        EXPECT_GE (entry.neutralValue, entry.minValue);
        EXPECT_LE (entry.neutralValue, entry.maxValue);
        EXPECT_NEAR (p->convertFrom0to1 (p->convertTo0to1 (entry.neutralValue)), entry.neutralValue, roundTrip);
        EXPECT_LE (entry.sinceVersion, params::currentStateVersion());
    }
}

// A parameter a document's version did not have takes its neutral value; one it had keeps
// the instance's value when left out.
TEST (StateVersions, MissingParameterByTheDocumentsVersion)
{
    params::Parameter later = params::kParameters[0];
    later.sinceVersion = 3;
    later.neutralValue = 123.0f;
    const struct
    {
        int documentVersion;
        bool takesNeutral;
    } cases[] { { 1, true }, { 2, true }, { 3, false }, { 4, false } };
    for (const auto& c : cases)
    {
        const auto value = valueWhenMissing (later, c.documentVersion);
        EXPECT_EQ (value.has_value(), c.takesNeutral) << c.documentVersion;
        if (c.takesNeutral)
            EXPECT_EQ (*value, 123.0f);
    }
    // A version 1 document keeps the instance's value for the first parameters and sets the
    // later ones to their neutral values.
    for (const auto& entry : params::kParameters)
    {
        const auto value = valueWhenMissing (entry, 1);
        EXPECT_EQ (value.has_value(), entry.sinceVersion > 1) << entry.id;
        if (value.has_value())
            EXPECT_EQ (*value, entry.neutralValue) << entry.id;
    }
}

juce::String documentWithVersion (const juce::String& version)
{
    return "<Tambrel version=\"" + version + "\"><PARAM id=\"mix\" value=\"20\"/></Tambrel>";
}

TEST (StateVersions, VersionAttributeIsAWholeNumberFromOne)
{
    const struct
    {
        const char* version;
        bool accepted;
    } cases[] { { "1", true },    { "2", true },           { "999999999", true }, { "0", false },
                { "-1", false },  { "", false },           { "1.5", false },      { "two", false },
                { "1e3", false }, { "9999999999", false }, { " 1", false } };
    for (const auto& c : cases)
    {
        const auto xml = juce::parseXML (documentWithVersion (c.version));
        ASSERT_NE (xml, nullptr);
        MediumDelayProcessor processor;
        EXPECT_EQ (checkedStateTree (*xml, processor.apvts).has_value(), c.accepted) << '"' << c.version << '"';
    }
}

TEST (StateVersions, SavedDocumentsCarryTheCurrentVersion)
{
    MediumDelayProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute (kVersionAttribute), params::currentStateVersion());

    const auto preset = presets::documentFor (presets::currentValues (processor.apvts));
    EXPECT_EQ (preset->getIntAttribute (kVersionAttribute), params::currentStateVersion());
}

// A document from a newer version is read as far as it goes: known values applied, what this
// version does not know carried along into the next save, the newer version never refused.
TEST (StateVersions, NewerDocumentReadAsWellAsItCanBe)
{
    MediumDelayProcessor processor;
    const juce::String text = "<Tambrel version=\"" + juce::String (params::currentStateVersion() + 5)
                              + "\" futureFlag=\"yes\"><PARAM id=\"mix\" value=\"20\"/>"
                                "<PARAM id=\"shimmer\" value=\"0.7\"/><Modulation rate=\"2\"/></Tambrel>";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 20.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("futureFlag"), "yes");
    ASSERT_NE (xml->getChildByAttribute ("id", "shimmer"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "shimmer")->getStringAttribute ("value"), "0.7");
    ASSERT_NE (xml->getChildByName ("Modulation"), nullptr);

    const auto values = presets::checkedValues (*juce::parseXML (text));
    ASSERT_TRUE (values.has_value());
    ASSERT_EQ (values->size(), 1u);
    EXPECT_EQ (values->front().first, "mix");
}
} // namespace
