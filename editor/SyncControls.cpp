/*
 * Draws and drives the sliding two-way switch and the note drop-down, each tied to a plug-in
 * parameter through a juce::ParameterAttachment. Clicks, keys, the wheel and screen-reader presses
 * lead to a write to the attachment, not to the local state. The change comes back through the
 * attachment's callback, which stores the value and repaints, so host automation and user input
 * share one path. Each constructor ends with sendInitialUpdate(), which fills the local state from
 * the parameter before the first paint.
 */
#include "editor/SyncControls.h"

#include "editor/Assets.h"
#include "editor/FocusOutline.h"
#include "editor/PopupClick.h"
#include "editor/ToggleAccessibility.h"

//==============================================================================
SlideSwitch::SlideSwitch (Assets& a, juce::RangedAudioParameter& p, Words w)
    : assets (a), parameter (p), words (std::move (w)), attachment (
                                                            p,
                                                            [this] (float v) {
                                                                // v is in the parameter's own units, 0 or 1 for a
                                                                // switch or two-item choice, so 0.5 parts the two.
                                                                on = v > 0.5f;
                                                                if (words.describes)
                                                                    setDescription (on ? words.second : words.first);
                                                                repaint();
                                                                // Must follow the update of `on`, which the
                                                                // accessibility handler reads when asked for the
                                                                // state.
                                                                notifyToggleChanged (*this);
                                                                // Still empty during the constructor's initial
                                                                // update, so an owner takes the starting state from
                                                                // isOn().
                                                                if (onChange)
                                                                    onChange (on);
                                                            },
                                                            nullptr)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle (words.title);
    // Called in the body because `on` is declared after the attachment and has its initial false
    // by now.
    attachment.sendInitialUpdate();
}

SlideSwitch::~SlideSwitch() = default;

// Requests the opposite of the last reported value; `on` itself changes only in the callback. The
// complete gesture brackets the change with the begin and end that hosts expect when recording
// automation.
void SlideSwitch::toggle() { attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f); }

void SlideSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (isPopupMenuClick (e.mods))
        return;
    // Letting go outside the switch cancels the click.
    if (getLocalBounds().toFloat().contains (e.position))
        toggle();
}

void SlideSwitch::paint (juce::Graphics& g)
{
    // The track art is 160 x 64, scaled to the width and centred in the height.
    const auto w = (float) getWidth();
    // Art pixels to component pixels: an 80 x 40 switch has s = 0.5, a track of 80 x 32 and top =
    // 4.
    const auto s = w / 160.0f;
    const auto top = ((float) getHeight() - 64.0f * s) / 2.0f;

    (on ? assets.switchTrackOn : assets.switchTrackOff).drawInto (g, { 0.0f, top, 160.0f * s, 64.0f * s });

    // The two thumb centres mirror each other, 31 art pixels from either end. At s = 0.5 the thumb
    // centre is at x = 64.5 when on and 15.5 when off.
    const auto cx = (on ? 129.0f : 31.0f) * s;
    const auto cy = top + 30.0f * s;
    assets.switchThumb.drawInto (g, { cx - 26.0f * s, cy - 26.0f * s, 52.0f * s, 52.0f * s });

    // The word sits on the side away from the thumb, its capitals centred on the thumb's
    // centre line (DejaVu's cap height is 0.626 of the font height).
    constexpr float kWordCentre = 108.0f; // from the track's far end, in art pixels
    g.setFont (Assets::font (assets.sans, words.heightPx));
    g.setColour (kText);
    const auto wordX = on ? w - kWordCentre * s : kWordCentre * s;
    // The font height is in component pixels and does not scale with s. At 24 px the baseline lies
    // 0.313 * 24 + 1.4, about 8.9 px, below the thumb's centre.
    const auto baseline = cy + 0.313f * words.heightPx + 1.4f;
    g.drawSingleLineText (on ? words.second : words.first, juce::roundToInt (wordX), juce::roundToInt (baseline),
                          juce::Justification::horizontallyCentred);

    if (hasKeyboardFocus (false))
        drawFocusOutline (g, { 1.0f, 1.0f, w - 2.0f, (float) getHeight() - 2.0f }, (float) getHeight() / 2.0f);
}

bool SlideSwitch::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets the key travel on to the parent component.
    if (! isToggleKey (key))
        return false;
    toggle();
    return true;
}

void SlideSwitch::focusGained (FocusChangeType) { repaint(); }
void SlideSwitch::focusLost (FocusChangeType) { repaint(); }

std::unique_ptr<juce::AccessibilityHandler> SlideSwitch::createAccessibilityHandler()
{
    // The state is read afresh on each query, and a press takes the same route as a click.
    return std::make_unique<ToggleAccessibilityHandler> (
        *this, [this] { return on; }, [this] { toggle(); });
}

//==============================================================================
NoteBox::NoteBox (Assets& a, juce::AudioParameterChoice& p, juce::LookAndFeel& lf)
    : assets (a), parameter (p), lookAndFeel (lf), attachment (
                                                       p,
                                                       [this] (float v) {
                                                           index = juce::roundToInt (v);
                                                           repaint();
                                                       },
                                                       nullptr)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle ("Note");
    attachment.sendInitialUpdate();
}

NoteBox::~NoteBox() = default;

// Clamps, so callers may pass index - 1 or index + 1 unchecked: with 12 choices, 12 becomes 11. An
// empty list gives last = -1, which jmax lifts to 0 to keep the limits in order.
void NoteBox::select (int newIndex)
{
    const auto last = parameter.choices.size() - 1;
    attachment.setValueAsCompleteGesture ((float) juce::jlimit (0, juce::jmax (0, last), newIndex));
}

juce::PopupMenu NoteBox::createMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    // Item IDs start at 1 because a menu result of 0 means it was dismissed; openMenu() subtracts
    // the 1 again.
    for (int i = 0; i < parameter.choices.size(); ++i)
        menu.addItem (i + 1, parameter.choices[i], true, i == index);
    return menu;
}

void NoteBox::openMenu()
{
    // Checked here too because the screen-reader press calls this directly.
    if (! isEnabled())
        return;
    // Returns at once and the choice arrives later. The SafePointer turns null if the box is
    // deleted while the menu is open.
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                                [safe = juce::Component::SafePointer<NoteBox> (this)] (int result) {
                                    if (result > 0)
                                        if (auto* box = safe.getComponent())
                                            box->select (result - 1);
                                });
}

void NoteBox::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled() || isPopupMenuClick (e.mods))
        return;
    if (getLocalBounds().toFloat().contains (e.position))
        openMenu();
}

void NoteBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A purely horizontal movement has deltaY 0 and would otherwise count as a step down the list.
    // Each remaining event moves one step, whatever its size.
    if (! isEnabled() || wheel.deltaY == 0.0f)
        return;
    // Wheel up walks back through the list.
    select (wheel.deltaY > 0.0f ? index - 1 : index + 1);
}

void NoteBox::enablementChanged() { repaint(); }

void NoteBox::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    assets.noteBacking.drawInto (g, { w, h });

    const auto count = parameter.choices.size();
    // With no choices, count - 1 would be -1, an invalid upper limit for jlimit.
    if (count > 0)
    {
        g.setFont (Assets::font (assets.mono, 29.0f));
        g.setColour (enabled ? kText : juce::Colour (0xffb7c7c8));
        // The text and chevron sit at fixed component pixels; only the backing and the outline
        // follow the box's size.
        g.drawSingleLineText (parameter.choices[juce::jlimit (0, count - 1, index)], 65, 33,
                              juce::Justification::horizontallyCentred);
    }

    assets.chevron.drawInto (g, { 137.0f, 18.0f, 20.0f, 15.0f }, enabled ? 1.0f : 0.6f);

    if (enabled && hasKeyboardFocus (false))
    {
        g.setColour (kAqua);
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 9.0f, 2.0f);
    }
}

bool NoteBox::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    // Up and down count as handled even at the ends of the list, so they do not pass to the parent
    // there.
    const auto code = key.getKeyCode();
    if (isToggleKey (key))
        openMenu();
    else if (code == juce::KeyPress::upKey)
        select (index - 1);
    else if (code == juce::KeyPress::downKey)
        select (index + 1);
    else
        return false;
    return true;
}

void NoteBox::focusGained (FocusChangeType) { repaint(); }
void NoteBox::focusLost (FocusChangeType) { repaint(); }

std::unique_ptr<juce::AccessibilityHandler> NoteBox::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions {}.addAction (juce::AccessibilityActionType::press, [this] { openMenu(); }));
}
