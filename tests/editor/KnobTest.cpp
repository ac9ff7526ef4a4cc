/*
 * Checks how the editor knob turns mouse, wheel, keyboard and accessibility input into parameter
 * changes, and what the host is told along the way. The fixture ties one knob to a real processor
 * parameter; a test puts that parameter at a start value, feeds events to the knob, then compares
 * the parameter with the logged begin, value and end events. Most tests call the knob's handlers
 * directly with built events, while the pointer test goes through the window, so hit testing and
 * double-click detection take part as well. Starting a case through startAt matters, because it
 * also empties the log.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/Knob.h"
#include "editor/ValueText.h"

using harness::HostLog;
using Event = HostLog::Event;

namespace
{
// The side fixes the numbers in the hit test below: the centre is (98, 98) and the circle's radius
// is just under 85 pixels.
constexpr int kSide = 196;
const juce::Point<float> kCentre { kSide / 2.0f, kSide / 2.0f };

// A Feedback knob (linear 0..95 %) in a real window, with a log of what the host receives.
struct KnobTest : ::testing::Test
{
    // Declaration order matters here. The knob holds on to the parameter, the window shows the
    // knob and the log listens to the parameter, so they are built in that order and torn down in
    // reverse, with the processor going last.
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::RangedAudioParameter& feedback = harness::param (processor, "feedback");
    TBKnob knob { *assets, feedback, fmtPercent, makeValueParser (false) };
    harness::Window window { knob, kSide, kSide };
    HostLog log { feedback };

    void startAt (double normalised)
    {
        // Setting the parameter notifies the host, and the log hears it too. Clearing afterwards
        // keeps the setup out of the counts that the tests make.
        feedback.setValueNotifyingHost ((float) normalised);
        log.clear();
    }
};

struct Step
{
    // Movement since the previous event, not since the press. Screen y grows downwards, so a
    // negative dy is an upward move.
    float dx, dy;
    bool shift;
};

struct DragCase
{
    const char* name;
    // Start and expected are normalised, 0 to 1, whatever the parameter's own unit is.
    double start;
    std::vector<Step> steps;
    double expected;
};

TEST_F (KnobTest, DragSweepsTheRangeAsOneGesture)
{
    // The running value moves by (right + up) / 250, or / 2500 with Shift, and is clamped at each
    // event. From 0.5, 400 right would give 2.1 but is held at 1.0, so 50 back left lands on 0.8
    // at once, with no dead travel to undo. Shift pressed mid-drag affects only the later
    // movement: 100 / 250 + 100 / 2500 = 0.44.
    const DragCase cases[] {
        { "right 250 sweeps the whole range", 0.0, { { 250, 0, false } }, 1.0 },
        { "up counts like right", 0.0, { { 0, -100, false } }, 0.4 },
        { "left and down lower it", 1.0, { { -50, 0, false }, { 0, 50, false } }, 0.6 },
        { "Shift: 250 units are a tenth", 0.0, { { 250, 0, true } }, 0.1 },
        { "Shift: 2500 units sweep the range", 0.0, std::vector<Step> (10, Step { 250, 0, true }), 1.0 },
        { "overshoot clamps the running value", 0.5, { { 400, 0, false }, { -50, 0, false } }, 0.8 },
        { "overshoot below clamps too", 0.5, { { 0, 400, false }, { 0, -25, false } }, 0.1 },
        { "Shift pressed mid-drag acts from the next event", 0.0, { { 100, 0, false }, { 100, 0, true } }, 0.44 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAt (c.start);

        // Mouse events carry absolute positions, so the steps are added up here. The release
        // repeats the last position and must not change the value again.
        auto pos = kCentre;
        knob.mouseDown (harness::mouse (knob, pos, harness::kLeft));
        EXPECT_TRUE (knob.isDragging());
        for (const auto& s : c.steps)
        {
            pos += { s.dx, s.dy };
            knob.mouseDrag (harness::mouse (knob, pos, s.shift ? harness::kLeftShift : harness::kLeft, 1, true));
        }
        knob.mouseUp (harness::mouse (knob, pos, harness::kLeft, 1, true));

        EXPECT_FALSE (knob.isDragging());
        EXPECT_NEAR (feedback.getValue(), c.expected, 1e-5);
        EXPECT_NEAR (knob.getNormalised(), c.expected, 1e-5);
        // The same result in the parameter's unit: 0.4 normalised is 38 %. The tolerance is wider
        // because the scale is 95 times larger.
        EXPECT_NEAR (knob.getValue(), c.expected * 95.0, 1e-3);

        // One press-drag-release is one gesture with every value inside it.
        ASSERT_GE (log.events.size(), 3u);
        EXPECT_EQ (log.events.front().kind, Event::begin);
        EXPECT_EQ (log.events.back().kind, Event::end);
        EXPECT_EQ (log.count (Event::begin), 1);
        EXPECT_EQ (log.count (Event::end), 1);
        // The entry just before the end is the last value sent, and it has to be the final one.
        // The size check above keeps this index valid.
        EXPECT_NEAR (log.events[log.events.size() - 2].normalised, c.expected, 1e-5);
    }
}

// The drag keeps its own running value instead of reading the parameter back. 50 right gives 0.2,
// automation then writes 0.9, and 25 more to the right gives 0.3. Had the drag continued from the
// automated value, it would have reached 1.0.
TEST_F (KnobTest, AutomationDuringADragDoesNotMoveTheRunningValue)
{
    startAt (0.0);
    knob.mouseDown (harness::mouse (knob, kCentre, harness::kLeft));
    knob.mouseDrag (harness::mouse (knob, kCentre + juce::Point<float> (50, 0), harness::kLeft, 1, true));
    EXPECT_NEAR (feedback.getValue(), 0.2, 1e-5);

    feedback.setValueNotifyingHost (0.9f);
    // The knob shows the automated value even while the button is held; only the drag's own sum
    // ignores it.
    EXPECT_NEAR (knob.getNormalised(), 0.9, 1e-6);

    knob.mouseDrag (harness::mouse (knob, kCentre + juce::Point<float> (75, 0), harness::kLeft, 1, true));
    knob.mouseUp (harness::mouse (knob, kCentre + juce::Point<float> (75, 0), harness::kLeft, 1, true));
    EXPECT_NEAR (feedback.getValue(), 0.3, 1e-5);
}

TEST_F (KnobTest, OnlyALeftPressStartsAGesture)
{
    const struct
    {
        const char* name;
        juce::ModifierKeys mods;
        bool drags;
    } cases[] {
        { "left", harness::kLeft, true },
        { "left with Shift", harness::kLeftShift, true },
        { "left with Ctrl", harness::kLeftCtrl, true },
        { "right", harness::kRight, false },
        { "middle", harness::kMiddle, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAt (0.5);
        // The drag and the release carry the button without Shift or Ctrl. The Shift case
        // therefore moves at normal speed, 0.5 + 25 / 250 = 0.6, which shows that a modifier held
        // only at the press does not make the drag fine.
        const auto buttonOnly = c.mods.withOnlyMouseButtons();
        knob.mouseDown (harness::mouse (knob, kCentre, c.mods));
        knob.mouseDrag (harness::mouse (knob, kCentre + juce::Point<float> (25, 0), buttonOnly, 1, true));
        knob.mouseUp (harness::mouse (knob, kCentre + juce::Point<float> (25, 0), buttonOnly, 1, true));

        EXPECT_EQ (log.count (Event::begin), c.drags ? 1 : 0);
        EXPECT_EQ (log.count (Event::end), c.drags ? 1 : 0);
        EXPECT_NEAR (feedback.getValue(), c.drags ? 0.6 : 0.5, 1e-5);
    }
}

TEST_F (KnobTest, WheelSendsOneCompleteGesturePerStep)
{
    // A wheel delta of 1 is worth 0.2 of the range, or 0.02 with Shift, so 0.5 moves 0.1 or 0.01.
    // Only the axis with the larger magnitude counts: (0.5, 0.1) adds 0.1, not 0.12. At the top,
    // 0.9 + 0.2 is held at 1.0.
    const struct
    {
        const char* name;
        float dx, dy;
        bool reversed, shift;
        double start, expected;
    } cases[] {
        { "wheel up raises", 0, 0.5f, false, false, 0.2, 0.3 },
        { "wheel down lowers", 0, -0.5f, false, false, 0.2, 0.1 },
        { "larger horizontal delta wins", 0.5f, 0.1f, false, false, 0.2, 0.3 },
        { "larger vertical delta wins", 0.1f, -0.5f, false, false, 0.2, 0.1 },
        { "reversed direction is undone", 0, 0.5f, true, false, 0.2, 0.1 },
        { "Shift is fine", 0, 0.5f, false, true, 0.2, 0.21 },
        { "clamped at the top", 0, 1.0f, false, false, 0.9, 1.0 },
        { "clamped at the bottom", 0, -1.0f, false, false, 0.1, 0.0 },
        { "zero delta does nothing", 0, 0, false, false, 0.2, 0.2 },
        { "already at the top sends nothing", 0, 1.0f, false, false, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAt (c.start);
        knob.mouseWheelMove (harness::mouse (knob, kCentre, c.shift ? juce::ModifierKeys::shiftModifier : 0),
                             harness::wheel (c.dx, c.dy, c.reversed));
        EXPECT_NEAR (feedback.getValue(), c.expected, 1e-5);
        // Both numbers are literals from the same row, so the exact comparison is reliable. A step
        // that leaves the value where it was must not open a gesture either.
        EXPECT_TRUE (log.isCompleteGestures (c.expected != c.start ? 1 : 0));
    }
}

TEST_F (KnobTest, KeysStepTheValue)
{
    using KP = juce::KeyPress;
    const auto shift = juce::ModifierKeys::shiftModifier;
    // Arrow keys move by 0.01, or 0.001 with Shift; the page keys move by 0.1 with or without it.
    // A key the knob handles is consumed even when the value is already at its limit, while other
    // keys return false so that they can be used elsewhere.
    const struct
    {
        const char* name;
        int key;
        int mods;
        double start, expected;
        bool consumed;
    } cases[] {
        { "Up", KP::upKey, 0, 0.5, 0.51, true },
        { "Right", KP::rightKey, 0, 0.5, 0.51, true },
        { "Down", KP::downKey, 0, 0.5, 0.49, true },
        { "Left", KP::leftKey, 0, 0.5, 0.49, true },
        { "Shift+Up", KP::upKey, shift, 0.5, 0.501, true },
        { "Shift+Left", KP::leftKey, shift, 0.5, 0.499, true },
        { "Page Up", KP::pageUpKey, 0, 0.5, 0.6, true },
        { "Shift+Page Up is not fine", KP::pageUpKey, shift, 0.5, 0.6, true },
        { "Page Down", KP::pageDownKey, 0, 0.5, 0.4, true },
        { "Page Down clamps", KP::pageDownKey, 0, 0.05, 0.0, true },
        { "Up at the top sends nothing", KP::upKey, 0, 1.0, 1.0, true },
        { "Home is not ours", KP::homeKey, 0, 0.5, 0.5, false },
        { "a letter is not ours", 'a', 0, 0.5, 0.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAt (c.start);
        EXPECT_EQ (knob.keyPressed (KP (c.key, juce::ModifierKeys (c.mods), 0)), c.consumed);
        EXPECT_NEAR (feedback.getValue(), c.expected, 1e-5);
        EXPECT_TRUE (log.isCompleteGestures (std::abs (c.expected - c.start) > 1e-9 ? 1 : 0));
    }
}

TEST_F (KnobTest, DoubleClickResetsToTheDefault)
{
    startAt (0.1);
    knob.mouseDoubleClick (harness::mouse (knob, kCentre, harness::kLeft, 2));
    // Compared in percent because the default is not a round number when normalised: 50 / 95 is
    // about 0.526.
    EXPECT_FLOAT_EQ (feedback.convertFrom0to1 (feedback.getValue()), 50.0f);
    EXPECT_TRUE (log.isCompleteGestures (1));

    log.clear();
    // The value is at its default already, so the second double-click must leave the log without
    // even an empty begin and end pair.
    knob.mouseDoubleClick (harness::mouse (knob, kCentre, harness::kLeft, 2));
    EXPECT_TRUE (log.events.empty()) << "a reset at the default reaches the host as nothing";
}

TEST_F (KnobTest, WheelAndKeysDuringADragJoinItsGesture)
{
    // Begin and end strictly alternate, and every value lies inside a gesture.
    auto wellFormed = [this] {
        bool open = false;
        for (const auto& e : log.events)
        {
            // The first half rejects a begin inside an open gesture and also an end or value
            // outside one; for a begin the comparison is true == open, for the others false ==
            // open. The second half spells out the rule for values.
            if ((e.kind == Event::begin) == open || (e.kind == Event::value && ! open))
                return false;
            if (e.kind != Event::value)
                open = ! open;
        }
        // A gesture left open at the end of the log counts as malformed too.
        return ! open;
    };

    startAt (0.5);
    knob.mouseDown (harness::mouse (knob, kCentre, harness::kLeft));
    // While the button is down, the wheel and the key add their steps inside the drag's gesture:
    // 0.5 + 0.1 + 0.1 = 0.7, with two values between one begin and one end. Gestures of their own
    // would be nested in the drag's.
    knob.mouseWheelMove (harness::mouse (knob, kCentre, harness::kLeft), harness::wheel (0, 0.5f));
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey)));
    knob.mouseUp (harness::mouse (knob, kCentre, harness::kLeft));
    EXPECT_TRUE (wellFormed());
    EXPECT_EQ (log.count (Event::begin), 1);
    EXPECT_EQ (log.count (Event::value), 2);
    EXPECT_NEAR (feedback.getValue(), 0.7, 1e-5);
}

TEST_F (KnobTest, RealPointerDragAndDoubleClick)
{
    harness::Pointer pointer (window);

    // Press, drag 50 right and 25 up in steps, release: one gesture.
    startAt (0.2);
    pointer.to (kCentre, {}, 1000);
    pointer.to (kCentre, harness::kLeft);
    // Five moves of 10 right and 5 up add up to 50 and 25. Both directions raise the value, so 75
    // / 250 = 0.3 is added to the start of 0.2.
    for (int i = 1; i <= 5; ++i)
        pointer.to (kCentre + juce::Point<float> (10.0f * (float) i, -5.0f * (float) i), harness::kLeft);
    pointer.to (kCentre + juce::Point<float> (50, -25), {});
    EXPECT_NEAR (feedback.getValue(), 0.5, 1e-5);
    EXPECT_EQ (log.count (Event::begin), 1);
    EXPECT_EQ (log.count (Event::end), 1);
    EXPECT_EQ (log.events.back().kind, Event::end);

    // A double-click: two press-release gestures, then the reset as a third.
    startAt (0.2);
    pointer.click (kCentre);
    pointer.click (kCentre, harness::kLeft, 50);
    EXPECT_FLOAT_EQ (feedback.convertFrom0to1 (feedback.getValue()), 50.0f);
    EXPECT_EQ (log.count (Event::begin), 3);
    EXPECT_EQ (log.count (Event::end), 3);
    // The two clicks open and close gestures without moving anything, so the single value in the
    // log comes from the reset.
    EXPECT_EQ (log.count (Event::value), 1);

    // A press in the corner of the square is not the knob's.
    startAt (0.2);
    pointer.to ({ 4, 4 }, {}, 1000);
    pointer.to ({ 4, 4 }, harness::kLeft);
    // Both points lie outside the circle, about 133 and 101 pixels from the centre, so neither the
    // press nor the move with the button held may reach the knob.
    pointer.to ({ 60, 4 }, harness::kLeft);
    pointer.to ({ 60, 4 }, {});
    EXPECT_TRUE (log.events.empty());
}

TEST_F (KnobTest, HitTestIsTheCircleInsideTheRing)
{
    // r = 196 * 222 / 512 = 84.98
    const struct
    {
        int x, y;
        bool inside;
    } cases[] {
        { 98, 98, true },
        { 98 + 84, 98, true },
        { 98 + 86, 98, false },
        { 98, 98 - 84, true },
        { 98, 98 + 86, false },
        { 98 + 60, 98 + 60, true },
        { 98 - 61, 98 - 61, false },
        { 2, 2, false },
        { kSide - 3, kSide - 3, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (knob.hitTest (c.x, c.y), c.inside) << c.x << "," << c.y;

    // The corner of the square belongs to what lies behind.
    EXPECT_EQ (window.getComponentAt (3, 3), &window);
    EXPECT_EQ (window.getComponentAt (98, 98), &knob);
}

TEST_F (KnobTest, DisabledKnobIgnoresInputButFinishesADrag)
{
    startAt (0.5);
    knob.setEnabled (false);

    knob.mouseDown (harness::mouse (knob, kCentre, harness::kLeft));
    EXPECT_FALSE (knob.isDragging());
    knob.mouseDrag (harness::mouse (knob, kCentre + juce::Point<float> (50, 0), harness::kLeft, 1, true));
    knob.mouseUp (harness::mouse (knob, kCentre, harness::kLeft));
    knob.mouseWheelMove (harness::mouse (knob, kCentre, {}), harness::wheel (0, 1));
    // A disabled knob does not consume the key, so it stays available to other components.
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    knob.mouseDoubleClick (harness::mouse (knob, kCentre, harness::kLeft, 2));

    EXPECT_TRUE (log.events.empty());
    EXPECT_NEAR (feedback.getValue(), 0.5, 1e-6);
    EXPECT_TRUE (knob.getAccessibilityHandler()->getValueInterface()->isReadOnly());

    // A drag under way when the knob is disabled still ends its gesture at the release.
    knob.setEnabled (true);
    knob.mouseDown (harness::mouse (knob, kCentre, harness::kLeft));
    // Disabling blocks new gestures but must not swallow the release, or the host would be left
    // with a begin that has no end.
    knob.setEnabled (false);
    knob.mouseUp (harness::mouse (knob, kCentre, harness::kLeft));
    EXPECT_FALSE (knob.isDragging());
    EXPECT_EQ (log.count (Event::begin), 1);
    EXPECT_EQ (log.count (Event::end), 1);
}

TEST_F (KnobTest, AccessibleAsASliderWithTypedValues)
{
    auto& output = harness::param (processor, "output");
    TBKnob outputKnob (*assets, output, fmtDb, makeValueParser (false));
    // JUCE gives a component an accessibility handler only while it is in a window, so the knob is
    // added before the handler is asked for.
    window.addAndMakeVisible (outputKnob);
    outputKnob.setBounds (0, 0, 100, 100);

    auto* handler = outputKnob.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "Output");
    EXPECT_EQ (knob.getAccessibilityHandler()->getTitle(), "Feedback");

    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    const auto range = value->getRange();
    ASSERT_TRUE (range.isValid());
    // Assistive tools see the parameter's own unit, decibels with a 0.1 step, rather than the
    // normalised 0 to 1.
    EXPECT_DOUBLE_EQ (range.getMinimumValue(), -12.0);
    EXPECT_DOUBLE_EQ (range.getMaximumValue(), 12.0);
    EXPECT_NEAR (range.getInterval(), 0.1, 1e-6);

    HostLog outputLog (output);
    // The rows run in order on one knob, so the rejected "loud" expects the -3.0 left by the row
    // before it. The minus sign's literal is split from "3 dB" because a hex escape takes in all
    // the hex digits that follow, and the 3 would become part of it.
    const struct
    {
        const char* text;
        float expected;
    } typed[] {
        { "3.14", 3.1f }, // snapped to the 0.1 dB step
        { "-20", -12.0f }, // clamped
        { "+6 dB", 6.0f },
        { "\xe2\x88\x92"
          "3 dB",
          -3.0f }, // U+2212 minus
        { "loud", -3.0f }, // not a value: nothing happens
    };
    for (const auto& t : typed)
    {
        SCOPED_TRACE (t.text);
        value->setValueAsString (juce::String::fromUTF8 (t.text));
        EXPECT_NEAR (outputKnob.getValue(), t.expected, 1e-5);
        EXPECT_NEAR (value->getCurrentValue(), t.expected, 1e-5);
    }
    // Five texts were typed and one was refused, which leaves four gestures.
    EXPECT_TRUE (outputLog.isCompleteGestures (4));
    EXPECT_EQ (value->getCurrentValueAsString(), juce::String::fromUTF8 ("\xe2\x88\x92"
                                                                         "3.0 dB"));

    // A number set directly is snapped like typed text: 5.57 becomes 5.6. This comes after the
    // gesture count, so it does not add to it.
    value->setValue (5.57);
    EXPECT_NEAR (outputKnob.getValue(), 5.6f, 1e-5);

    EXPECT_EQ (knob.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(), "50%");
}
} // namespace
