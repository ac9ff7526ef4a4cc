/*
 * Drives one bypass button through mouse, keyboard, accessibility and host automation, and checks
 * after each that the button and its parameter agree. A log attached to the parameter separates
 * the two directions: a user action must reach the host as a complete gesture, while a change from
 * the host must move the button without starting one. The look is checked by rendering the button
 * and comparing pixels.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/BypassButton.h"

using harness::HostLog;

namespace
{
// Member order matters: the button refers to the assets and the parameter, the window to the
// button and the log to the parameter. Members are built from top to bottom and destroyed in
// reverse, so each outlives its users.
struct BypassButtonTest : ::testing::Test
{
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::RangedAudioParameter& bypass = harness::param (processor, "bypass");
    BypassButton button { *assets, bypass };
    harness::Window window { button, 280, 50 };
    HostLog log { bypass };

    bool parameterOn() const { return bypass.getValue() > 0.5f; }
};

TEST_F (BypassButtonTest, ClickReleasedInsideToggles)
{
    // The rows share one button and run in order: the first turns bypass on, the second turns it
    // off again, and the rest must leave it off.
    const struct
    {
        const char* name;
        juce::ModifierKeys mods;
        juce::Point<float> release;
        bool toggles;
    } cases[] {
        { "click", harness::kLeft, { 140, 25 }, true },
        { "click again", harness::kLeft, { 270, 45 }, true },
        { "released outside", harness::kLeft, { 300, 25 }, false },
        { "released left of it", harness::kLeft, { -1, 25 }, false },
        { "right click", harness::kRight, { 140, 25 }, false },
        { "Ctrl click", harness::kLeftCtrl, { 140, 25 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool before = button.isBypassed();
        log.clear();
        // The release is sent without a press before it, so its position and modifiers are what
        // decide the outcome.
        button.mouseUp (harness::mouse (button, c.release, c.mods));
        EXPECT_EQ (button.isBypassed(), c.toggles ? ! before : before);
        EXPECT_EQ (parameterOn(), button.isBypassed());
        EXPECT_TRUE (log.isCompleteGestures (c.toggles ? 1 : 0));
    }
}

TEST_F (BypassButtonTest, KeysAndAccessibilityToggle)
{
    using KP = juce::KeyPress;
    EXPECT_TRUE (button.keyPressed (KP (KP::spaceKey)));
    EXPECT_TRUE (button.isBypassed());
    EXPECT_TRUE (button.keyPressed (KP (KP::returnKey)));
    EXPECT_FALSE (button.isBypassed());
    // False tells the caller that the key was not used, so it can be offered to another component.
    EXPECT_FALSE (button.keyPressed (KP (KP::downKey)));
    EXPECT_FALSE (button.keyPressed (KP ('b')));

    auto* handler = button.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Bypass");
    EXPECT_EQ (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getCurrentState().isCheckable());
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (button.isBypassed());
    // Space, Return and the accessibility press make three gestures; the two refused keys add
    // none.
    EXPECT_TRUE (log.isCompleteGestures (3));
    EXPECT_TRUE (button.getWantsKeyboardFocus());
    EXPECT_FALSE (button.getMouseClickGrabsKeyboardFocus());
}

TEST_F (BypassButtonTest, HostAutomationChangesTheLook)
{
    // The lamp at (38, 25): dark when live, amber when bypassed.
    const auto lamp = [this] { return harness::render (button).getPixelAt (38, 25); };
    const auto live = lamp();
    EXPECT_EQ (live, juce::Colour (0xff0c2a30));

    harness::automate (bypass, 1.0f);
    EXPECT_TRUE (button.isBypassed());
    EXPECT_EQ (lamp(), kAmber);
    EXPECT_EQ (log.count (HostLog::Event::begin), 0) << "the button only follows automation";
    // The one event is the value change made by the automation itself.
    EXPECT_EQ (log.events.size(), 1u);

    // Hovering a bypassed button changes nothing visible; hovering a live one does.
    const auto bypassedLook = harness::render (button);
    button.mouseEnter (harness::mouse (button, { 140, 25 }, {}));
    EXPECT_TRUE (button.isHovered());
    const auto hoveredBypassed = harness::render (button);
    bool same = true;
    // Both loop conditions test `same`, so the comparison stops at the first pixel that differs.
    for (int y = 0; y < 50 && same; ++y)
        for (int x = 0; x < 280 && same; ++x)
            same = bypassedLook.getPixelAt (x, y) == hoveredBypassed.getPixelAt (x, y);
    EXPECT_TRUE (same);

    harness::automate (bypass, 0.0f);
    const auto hoveredLive = harness::render (button);
    button.mouseExit (harness::mouse (button, { 400, 25 }, {}));
    EXPECT_FALSE (button.isHovered());
    // The hovered picture was taken before the mouse left, and the second is rendered now, so the
    // two differ by the hover alone.
    EXPECT_NE (hoveredLive.getPixelAt (140, 8), harness::render (button).getPixelAt (140, 8));
    EXPECT_EQ (lamp(), live);
}
} // namespace
