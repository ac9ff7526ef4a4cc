/*
 * Draws the bypass badge and turns clicks, toggle keys and accessibility presses into one call to
 * toggle(). That call only writes the parameter; the attachment's callback then updates the drawn
 * state, so host automation and user input take the same path back to the screen.
 */
#include "editor/BypassButton.h"

#include "editor/Assets.h"
#include "editor/FocusOutline.h"
#include "editor/PopupClick.h"
#include "editor/ToggleAccessibility.h"

BypassButton::BypassButton (Assets& a, juce::RangedAudioParameter& p)
    : assets (a), attachment (
                      p,
                      [this] (float v) {
                          // Exactly 0.5 counts as not bypassed.
                          bypassed = v > 0.5f;
                          repaint();
                          notifyToggleChanged (*this);
                      },
                      nullptr)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle ("Bypass");
    // Sends the parameter's present value through the callback; without it the badge would look
    // off until the first change.
    attachment.sendInitialUpdate();
}

BypassButton::~BypassButton() = default;

// Written as one complete gesture, so the host sees a single begin, change and end.
void BypassButton::toggle() { attachment.setValueAsCompleteGesture (bypassed ? 0.0f : 1.0f); }

void BypassButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void BypassButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void BypassButton::mouseUp (const juce::MouseEvent& e)
{
    if (isPopupMenuClick (e.mods))
        return;
    // Acting on release lets the user cancel by dragging off the badge before letting go.
    if (getLocalBounds().toFloat().contains (e.position))
        toggle();
}

void BypassButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto c = h * 0.5f;

    assets.badge.drawInto (g, { w, h });

    // The clamp keeps the size from going negative when the button is under 6 pixels wide or high.
    const juce::Rectangle<float> inner (3.0f, 3.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f));
    if (bypassed)
    {
        g.setColour (kAmber.withAlpha (0.1f));
        g.fillRoundedRectangle (inner, c);
        g.setColour (kAmber.withAlpha (0.28f));
        g.fillEllipse (23.0f, c - 15.0f, 30.0f, 30.0f);
    }
    else if (hover)
    {
        g.setColour (kAqua.withAlpha (0.07f));
        g.fillRoundedRectangle (inner, c);
    }

    // Centred on x = 38, like the 30-pixel glow above: 30 + 8 = 23 + 15.
    const juce::Rectangle<float> lamp (30.0f, c - 8.0f, 16.0f, 16.0f);
    g.setColour (bypassed ? kAmber : juce::Colour (0xff0c2a30));
    g.fillEllipse (lamp);
    g.setColour (bypassed ? kAmber.brighter (0.4f) : kAquaDim);
    g.drawEllipse (lamp, 1.6f);

    g.setFont (Assets::font (assets.serif, 27.0f));
    g.setColour (bypassed ? kAmber : kChampagne);
    g.drawSingleLineText (bypassed ? "BYPASSED" : "BYPASS", juce::roundToInt (w * 0.5f + 16.0f),
                          juce::roundToInt (h * 0.5f + 9.0f), juce::Justification::horizontallyCentred);

    if (hasKeyboardFocus (false))
        drawFocusOutline (g, { 1.0f, 1.0f, w - 2.0f, h - 2.0f }, c);
}

bool BypassButton::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent components.
    if (! isToggleKey (key))
        return false;
    toggle();
    return true;
}

void BypassButton::focusGained (FocusChangeType) { repaint(); }
void BypassButton::focusLost (FocusChangeType) { repaint(); }

std::unique_ptr<juce::AccessibilityHandler> BypassButton::createAccessibilityHandler()
{
    return std::make_unique<ToggleAccessibilityHandler> (
        *this, [this] { return bypassed; }, [this] { toggle(); });
}
