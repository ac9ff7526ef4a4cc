// Values as hosts send them: NaN from a host's automation or a patch:Set, and the tempo the
// tail is reported for.
#include "processor/MediumDelayProcessor.h"
#include "render/TempoPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every parameter but Bypass away from its default (normalised values).
const std::pair<const char*, float> kSettings[] = { { "time", 0.3f },     { "sync", 1.0f }, { "note", 0.25f },
                                                    { "feedback", 0.7f }, { "mix", 0.65f }, { "output", 0.2f },
                                                    { "depth", 0.45f },   { "size", 0.8f }, { "fizz", 0.1f },
                                                    { "bypass", 0.0f } };

// As the VST3 and LV2 wrappers pass a host's value on: set it, then tell the listeners.
void setFromHost (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
}

// What a control's attachment last heard from its parameter.
struct LastHeard final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override { value = newValue; }
    void parameterGestureChanged (int, bool) override {}
    float value = -1.0f;
};

void applySettings (MediumDelayProcessor& processor)
{
    for (const auto& [id, value] : kSettings)
        processor.apvts.getParameter (id)->setValueNotifyingHost (value);
}

// Off-line, so two instances with the same values give the same samples.
juce::AudioBuffer<float> render (MediumDelayProcessor& processor)
{
    TempoPlayHead head;
    head.bpm = 90.0;
    processor.setPlayHead (&head);
    processor.setNonRealtime (true);
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> out (2, 48 * kBlock);
    out.clear();
    out.setSample (0, 0, 1.0f);
    out.setSample (1, 7, -0.5f);
    for (int start = 0; start < out.getNumSamples(); start += kBlock)
    {
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, kBlock);
        processor.process (block, false);
    }
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return out;
}

TEST (HostValues, NanKeepsTheLastFiniteValue)
{
    MediumDelayProcessor reference, hit;
    applySettings (reference);
    applySettings (hit);

    for (const auto& [id, value] : kSettings)
    {
        auto& parameter = *hit.apvts.getParameter (id);
        const float before = parameter.getValue();
        const float rawBefore = hit.apvts.getRawParameterValue (id)->load();
        LastHeard control;
        parameter.addListener (&control);
        setFromHost (parameter, kNaN);
        parameter.removeListener (&control);
        EXPECT_EQ (parameter.getValue(), before) << id;
        EXPECT_EQ (hit.apvts.getRawParameterValue (id)->load(), rawBefore) << id;
        EXPECT_EQ (control.value, before) << id; // a knob shows the value in force, not NaN
        parameter.setValueNotifyingHost (kNaN); // the same from the processor's own side
        EXPECT_EQ (parameter.getValue(), before) << id;
    }

    // The audio is the audio of the finite values: echoes, at full level, nowhere NaN.
    const auto expected = render (reference);
    const auto got = render (hit);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < got.getNumSamples(); ++i)
            ASSERT_EQ (got.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;
    EXPECT_GT (expected.getMagnitude (0, kBlock * 30, kBlock * 18), 1e-3f); // the first echo (1/8 at 90 bpm) is there

    // The saved state holds every setting and loads back whole.
    juce::MemoryBlock saved;
    hit.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->toString().containsIgnoreCase ("nan"));
    MediumDelayProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& [id, value] : kSettings)
        EXPECT_FLOAT_EQ (reloaded.apvts.getParameter (id)->getValue(), reference.apvts.getParameter (id)->getValue())
            << id;
}

// Before any finite value arrived, the last finite value is the default.
TEST (HostValues, NanFirstGivesTheDefault)
{
    MediumDelayProcessor processor;
    for (const auto& [id, value] : kSettings)
    {
        auto& parameter = *processor.apvts.getParameter (id);
        setFromHost (parameter, kNaN);
        EXPECT_FLOAT_EQ (parameter.getValue(), parameter.getDefaultValue())
            << id; // to rounding: arm64 fuses multiply-adds
        EXPECT_TRUE (std::isfinite (processor.apvts.getRawParameterValue (id)->load())) << id;
    }
}

// With Sync on, the tail is reported for the tempo the last block used: 120 until a block has
// had a tempo from the host, and again for a block that has none. Feedback 70 % falls by 70 dB
// in 23 repeats.
TEST (HostValues, TailFollowsTheTempoOfTheLastBlock)
{
    MediumDelayProcessor processor;
    const auto set = [&processor] (const char* id, float plain) {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    set ("sync", 1.0f);
    set ("note", 5.0f); // 1/4
    set ("feedback", 70.0f);

    TempoPlayHead head;
    processor.setPlayHead (&head);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 23 * 0.5 + 0.05, 1e-9); // no block yet: 120 bpm

    processor.prepareToPlay (kRate, kBlock);
    struct Step
    {
        std::optional<double> bpm;
        double beatSeconds;
    };
    // At 25 bpm a beat is 2.4 s, held at the longest delay, 2 s.
    const Step steps[] = { { 30.0, 2.0 }, { std::nullopt, 0.5 }, { 60.0, 1.0 }, { 25.0, 2.0 } };
    for (const auto& s : steps)
    {
        head.bpm = s.bpm;
        juce::AudioBuffer<float> block (2, kBlock);
        block.clear();
        processor.process (block, false);
        EXPECT_NEAR (processor.getTailLengthSeconds(), 23 * s.beatSeconds + 0.05, 1e-9) << s.bpm.value_or (-1);
    }

    // Sync off: the time alone, whatever the tempo.
    set ("sync", 0.0f);
    set ("time", 2000.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 23 * 2.0 + 0.05, 1e-4);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}

// The tail follows the delay the loops actually run, the one the editor shows: a note too short
// or too long at the tempo is held at the shortest or the longest delay, and so is its tail. At
// 48 kHz the shortest delay is about 12 ms, which a 1/16 note reaches at about 1250 bpm.
TEST (HostValues, TailFollowsTheDelayInForceAtEveryTempo)
{
    struct Case
    {
        double bpm;
        float note; // index into the note values
        int limit; // which bound holds the delay
    };
    const Case cases[] = { { 120.0, 0.0f, 0 }, { 1200.0, 0.0f, 0 }, { 1300.0, 0.0f, -1 }, { 5000.0, 0.0f, -1 },
                           { 1e6, 8.0f, -1 },  { 1300.0, 5.0f, 0 }, { 20.0, 8.0f, 1 },    { 25.0, 5.0f, 1 } };
    for (const auto& c : cases)
    {
        MediumDelayProcessor processor;
        const auto set = [&processor] (const char* id, float plain) {
            auto* p = processor.apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        };
        set ("sync", 1.0f);
        set ("note", c.note);
        set ("feedback", 70.0f);
        TempoPlayHead head;
        head.bpm = c.bpm;
        processor.setPlayHead (&head);
        processor.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> block (2, kBlock);
        block.clear();
        processor.process (block, false);

        const double inForceS = processor.effectiveDelayMs.load() / 1000.0;
        EXPECT_EQ (processor.delayLimit.load(), c.limit) << c.bpm << " bpm";
        EXPECT_NEAR (processor.getTailLengthSeconds(), 23 * inForceS + 0.05, 1e-9) << c.bpm << " bpm, note " << c.note;
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }
}
} // namespace
