/*
 * Shows one switch parameter as a lit badge and drives it from mouse, keyboard and accessibility.
 * The attachment's callback keeps on equal to the parameter, while pressed and flashing are local
 * states that light the badge as well. A momentary mouse press opens a gesture that release
 * closes, so pressed is true just while that gesture is open. Latching buttons and key taps go
 * through click, which sends its whole gesture in one call.
 */
#include "editor/LiveButton.h"

#include "editor/Assets.h"
#include "editor/FocusOutline.h"
#include "editor/PopupClick.h"
#include "editor/ToggleAccessibility.h"

namespace
{
// A key tap lights the button this long: a press too short to see otherwise.
constexpr int kFlashMs = 150;
constexpr float kTextHeightPx = 19.0f;
constexpr float kLampPx = 14.0f;
constexpr float kTextMarginPx = 8.0f;
} // namespace

LiveButton::LiveButton (Assets& a, juce::RangedAudioParameter& p, const juce::String& t, Action act)
    : assets (a), attachment (
                      p,
                      [this] (float v) {
                          // The parameter arrives as a float, so anything above 0.5 counts as on.
                          on = v > 0.5f;
                          repaint();
                          notifyToggleChanged (*this);
                      },
                      nullptr),
      text (t), action (act)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle (p.getName (100));
    attachment.sendInitialUpdate();
}

LiveButton::~LiveButton()
{
    stopTimer();
    // If the button is destroyed while held, this returns the parameter to 0 and ends the gesture;
    // otherwise the host would keep both open.
    release();
}

void LiveButton::click()
{
    if (action == Action::latching)
    {
        attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f);
        return;
    }
    // The parameter is back at 0 before this returns, so without flashing the tap would leave
    // nothing to see.
    attachment.beginGesture();
    attachment.setValueAsPartOfGesture (1.0f);
    attachment.setValueAsPartOfGesture (0.0f);
    attachment.endGesture();
    flashing = true;
    repaint();
    // Restarts a running countdown, so a second tap during the flash prolongs it.
    startTimer (kFlashMs);
}

void LiveButton::timerCallback()
{
    stopTimer();
    flashing = false;
    repaint();
}

void LiveButton::release()
{
    // Makes release harmless without a press, as on the mouse-up of a popup click or in the
    // destructor.
    if (! pressed)
        return;
    pressed = false;
    attachment.setValueAsPartOfGesture (0.0f);
    attachment.endGesture();
    repaint();
}

void LiveButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void LiveButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void LiveButton::mouseDown (const juce::MouseEvent& e)
{
    // A latching button waits for mouseUp. The pressed check stops a second mouse button from
    // opening another gesture.
    if (action != Action::momentary || isPopupMenuClick (e.mods) || pressed)
        return;
    pressed = true;
    attachment.beginGesture();
    attachment.setValueAsPartOfGesture (1.0f);
    repaint();
}

void LiveButton::mouseUp (const juce::MouseEvent& e)
{
    if (action == Action::momentary)
    {
        // Releases wherever the pointer ends up, as the press has already set the parameter to 1.
        release();
        return;
    }
    // A latching button toggles on release inside its bounds, so sliding off before letting go
    // cancels the click.
    if (! isPopupMenuClick (e.mods) && getLocalBounds().toFloat().contains (e.position))
        click();
}

void LiveButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto c = h * 0.5f;
    const bool lit = isLit();

    assets.badge.drawInto (g, { w, h });

    const juce::Rectangle<float> inner (3.0f, 3.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f));
    if (lit)
    {
        g.setColour (kAqua.withAlpha (0.14f));
        g.fillRoundedRectangle (inner, c);
    }
    else if (hover)
    {
        g.setColour (kAqua.withAlpha (0.07f));
        g.fillRoundedRectangle (inner, c);
    }

    // The lamp sits 2 pixels right of the centre of the badge's round left end. At a height of 40,
    // c is 20, the lamp spans 15 to 29 and the text area starts at 33.
    const float lampX = c - kLampPx * 0.5f + 2.0f;
    const juce::Rectangle<float> lamp (lampX, c - kLampPx * 0.5f, kLampPx, kLampPx);
    if (lit)
    {
        g.setColour (kAqua.withAlpha (0.3f));
        g.fillEllipse (lamp.expanded (7.0f));
    }
    g.setColour (lit ? kAqua : juce::Colour (0xff0c2a30));
    g.fillEllipse (lamp);
    g.setColour (lit ? kAqua.brighter (0.4f) : kAquaDim);
    g.drawEllipse (lamp, 1.4f);

    g.setFont (Assets::font (assets.sans, kTextHeightPx));
    g.setColour (lit ? kAqua : kChampagne);
    const float textLeft = lamp.getRight() + 4.0f;
    g.drawText (text, juce::Rectangle<float> (textLeft, 0.0f, juce::jmax (0.0f, w - textLeft - kTextMarginPx), h),
                juce::Justification::centred, false);

    if (hasKeyboardFocus (false))
        drawFocusOutline (g, { 1.0f, 1.0f, w - 2.0f, h - 2.0f }, c);
}

bool LiveButton::keyPressed (const juce::KeyPress& key)
{
    if (! isToggleKey (key))
        return false;
    click();
    return true;
}

void LiveButton::focusGained (FocusChangeType) { repaint(); }
void LiveButton::focusLost (FocusChangeType) { repaint(); }

std::unique_ptr<juce::AccessibilityHandler> LiveButton::createAccessibilityHandler()
{
    // A latching button reports its on state as a toggle; a momentary one has no lasting state to
    // report, so it offers only a press.
    if (action == Action::latching)
        return std::make_unique<ToggleAccessibilityHandler> (
            *this, [this] { return on; }, [this] { click(); });
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions {}.addAction (juce::AccessibilityActionType::press, [this] { click(); }));
}
