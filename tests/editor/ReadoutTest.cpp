/*
 * Exercises a knob's value readout in a live window: mouse events and key presses go in, and the
 * outcome is read from the knob's value, the readout's editing state and the gestures logged for
 * the host. An edit opens through a click or beginEdit() and ends through finish(), a key or loss
 * of focus. Where a test edits again with the same readout, it first pumps messages until the
 * editor has gone.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/Knob.h"
#include "editor/Readout.h"
#include "editor/ValueText.h"

using harness::HostLog;

namespace
{
// The Time knob and its readout, in a real window.
struct ReadoutTest : ::testing::Test
{
    // Declaration order matters: the parameter reference needs the processor, the knob needs the
    // assets and the parameter, and the readout needs the knob. Destruction runs in reverse, so
    // the window goes first.
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::RangedAudioParameter& time = harness::param (processor, "time");
    juce::Component panel;
    TBKnob knob { *assets, time, fmtTime, makeValueParser (true) };
    // On the heap so that a test can destroy it while the knob lives on.
    std::unique_ptr<ReadoutField> readout = std::make_unique<ReadoutField> (*assets, knob);
    harness::Window window { panel, 300, 360 };

    ReadoutTest()
    {
        panel.addAndMakeVisible (knob);
        panel.addAndMakeVisible (*readout);
        knob.setBounds (0, 0, 280, 280);
        readout->setBounds (43, 300, 194, 46);
    }

    juce::MouseEvent click (juce::ModifierKeys mods, bool dragged = false, int clicks = 1)
    {
        // The point is the centre of the 194 by 46 bounds set above: 194 / 2 = 97 and 46 / 2 = 23.
        return harness::mouse (*readout, { 97, 23 }, mods, clicks, dragged);
    }

    void typeAndPress (const juce::String& text, int key)
    {
        auto* ed = readout->getTextEditor();
        // A failure here leaves only this helper; the calling test carries on with the failure
        // recorded.
        ASSERT_NE (ed, nullptr);
        ed->setText (text, true);
        ed->keyPressed (juce::KeyPress (key));
    }

    bool closes()
    {
        return harness::pumpUntil ([this] { return ! readout->isEditing(); });
    }
};

TEST_F (ReadoutTest, OnlyAPlainClickOpensTheEditor)
{
    const struct
    {
        const char* name;
        juce::ModifierKeys mods;
        bool dragged;
        bool opens;
    } cases[] {
        { "plain click", harness::kLeft, false, true },
        { "click and drag", harness::kLeft, true, false },
        { "right click", harness::kRight, false, false },
        { "Ctrl click", harness::kLeftCtrl, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        readout->mouseUp (click (c.mods, c.dragged));
        EXPECT_EQ (readout->isEditing(), c.opens);
        // Runs for the cases that opened nothing too, so finish() has to accept a readout with no
        // editor.
        readout->finish();
        ASSERT_TRUE (closes());
    }

    readout->mouseDoubleClick (click (harness::kLeft, false, 2));
    EXPECT_TRUE (readout->isEditing());
    EXPECT_EQ (readout->getTitle(), "Time value");
}

TEST_F (ReadoutTest, EditorStartsWithTheBareNumberSelected)
{
    auto& output = harness::param (processor, "output");
    auto& feedback = harness::param (processor, "feedback");
    TBKnob outputKnob (*assets, output, fmtDb, makeValueParser (false));
    TBKnob feedbackKnob (*assets, feedback, fmtPercent, makeValueParser (false));
    ReadoutField outputReadout (*assets, outputKnob);
    ReadoutField feedbackReadout (*assets, feedbackKnob);
    for (auto* r : { &outputReadout, &feedbackReadout })
    {
        panel.addAndMakeVisible (*r);
        r->setBounds (0, 300, 180, 46);
    }

    harness::automate (time, 62.5f);
    harness::automate (output, -3.0f);
    harness::automate (feedback, 50.0f);

    const struct
    {
        ReadoutField* readout;
        // The bytes e2 88 92 are the UTF-8 form of U+2212, the true minus sign. The literal is
        // split after them because a hex escape takes in as many hex digits as follow, and the 3
        // of 3.0 would become part of it.
        const char* expected;
    } cases[] {
        { readout.get(), "62.5" },
        { &outputReadout, "\xe2\x88\x92"
                          "3.0" },
        { &feedbackReadout, "50" },
    };

    for (const auto& c : cases)
    {
        c.readout->beginEdit();
        auto* ed = c.readout->getTextEditor();
        ASSERT_NE (ed, nullptr);
        EXPECT_EQ (ed->getText(), juce::String::fromUTF8 (c.expected));
        EXPECT_EQ (ed->getHighlightedRegion(), juce::Range<int> (0, ed->getTotalNumChars()));
        EXPECT_TRUE (ed->hasKeyboardFocus (false));
        EXPECT_FALSE (c.readout->getWantsKeyboardFocus());
    }
}

TEST_F (ReadoutTest, ReturnCommitsThroughTheKnobsParser)
{
    const struct
    {
        const char* typed;
        // The rows share one knob and run in order: "fast" expects 2000 because the clamped 5000
        // before it left that value behind.
        float expected;
        int gestures;
    } cases[] {
        { "1.5 s", 1500.0f, 1 },
        { "400", 400.0f, 1 },
        { "5000", 2000.0f, 1 }, // clamped to the range
        { "fast", 2000.0f, 0 }, // not a value: dropped silently
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        HostLog log (time);
        readout->beginEdit();
        typeAndPress (c.typed, juce::KeyPress::returnKey);
        ASSERT_TRUE (closes());
        EXPECT_FLOAT_EQ (knob.getValue(), c.expected);
        EXPECT_TRUE (log.isCompleteGestures (c.gestures));
    }
}

TEST_F (ReadoutTest, EscapeAndFocusLossDiscardTheText)
{
    HostLog log (time);

    readout->beginEdit();
    typeAndPress ("900", juce::KeyPress::escapeKey);
    ASSERT_TRUE (closes());

    readout->beginEdit();
    ASSERT_NE (readout->getTextEditor(), nullptr);
    readout->getTextEditor()->setText ("900", true);
    knob.grabKeyboardFocus(); // clicking elsewhere
    ASSERT_TRUE (closes());

    // 250 is the value the knob had before either edit, and the one log spans both, so neither may
    // have reached the host.
    EXPECT_FLOAT_EQ (knob.getValue(), 250.0f);
    EXPECT_TRUE (log.events.empty());
}

TEST_F (ReadoutTest, AutomationDoesNotDisturbTheTextBeingTyped)
{
    readout->beginEdit();
    readout->getTextEditor()->setText ("77", true);
    harness::automate (time, 500.0f);
    EXPECT_EQ (readout->getTextEditor()->getText(), "77");
    EXPECT_FLOAT_EQ (knob.getValue(), 500.0f);
}

TEST_F (ReadoutTest, PostedCloseSurvivesTheReadoutBeingDestroyed)
{
    readout->beginEdit();
    readout->getTextEditor()->setText ("1 s", true);
    readout->finish();
    // A second request before the first is handled must do no harm, and neither may act on the
    // readout once it is deleted below.
    readout->finish();
    readout.reset(); // the window closes while a value is being typed
    harness::pump (50);

    // The knob no longer calls into the destroyed readout.
    harness::automate (time, 300.0f);
    EXPECT_FLOAT_EQ (knob.getValue(), 300.0f);
}

TEST_F (ReadoutTest, DisabledKnobMeansNoEditor)
{
    knob.setEnabled (false);
    readout->mouseUp (click (harness::kLeft));
    readout->mouseDoubleClick (click (harness::kLeft, false, 2));
    EXPECT_FALSE (readout->isEditing());
}

TEST_F (ReadoutTest, LongTextsShrinkToFitTheWidth)
{
    const struct
    {
        int width;
        const char* text;
        // The text may take up 0.86 of the width: 194 leaves 166.84, 102 leaves 87.72 and 60
        // leaves 51.6. The choice rests on the measured length at height 30, so "95%" fits in 102
        // while "2000 ms" does not.
        bool shrinks;
    } cases[] {
        { 194, "250 ms", false },
        { 102, "95%", false },
        { 102, "2000 ms", true },
        { 60, "0.005%", true },
        { 194, "a much longer text than fits", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        readout->setSize (c.width, 46);
        const auto font = readout->fittedFont (c.text);

        juce::GlyphArrangement fitted;
        fitted.addLineOfText (font, c.text, 0, 0);
        const auto width = fitted.getBoundingBox (0, -1, true).getWidth();

        if (! c.shrinks)
            EXPECT_FLOAT_EQ (font.getHeight(), 30.0f);
        else
        {
            EXPECT_LT (font.getHeight(), 30.0f);
            // Near the limit from both sides: a font shrunk further than needed fails as well.
            EXPECT_NEAR (width, 0.86f * (float) c.width, 1.5f);
        }
        EXPECT_LE (width, 0.86f * (float) c.width + 0.5f);
    }
}
} // namespace
