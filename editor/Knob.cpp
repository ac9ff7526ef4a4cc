/*
 * Turns drags, wheel moves, keys and typed text into parameter changes and draws the resulting
 * position. The input handlers leave value and normalised alone: they send a real value through
 * the attachment, and its callback, parameterChanged, stores both and repaints, so changes from
 * the host take the same path. A drag opens a gesture in mouseDown and closes it in mouseUp. The
 * dragging flag marks that gesture as open, and send reads it to choose between joining the
 * gesture and making a complete one.
 */
#include "editor/Knob.h"

#include "editor/Assets.h"

namespace
{
constexpr float kStartAngle = -2.3561945f; // -135 degrees from 12 o'clock
constexpr float kSweep = 4.712389f; // 270 degrees
constexpr double kDragPerUnit = 0.004; // 250 units sweep the range
constexpr double kFineDragPerUnit = 0.0004;

// Draws one layer of the skin; art without a drawable is skipped, so the other layers still
// appear.
void drawArt (juce::Graphics& g, const Art& art, const juce::AffineTransform& t = {})
{
    if (art.drawable != nullptr)
        art.drawable->draw (g, 1.0f, t);
}
} // namespace

// Gives assistive technology the knob's value in real units. Both setters go through setFromText,
// so numbers are parsed, clamped and snapped like typed text; the parser therefore has to accept a
// plain number without a unit.
class TBKnob::Val : public juce::AccessibilityValueInterface
{
public:
    explicit Val (TBKnob& k) : knob (&k) {}

    bool isReadOnly() const override { return ! knob->isEnabled(); }
    double getCurrentValue() const override { return knob->value; }
    juce::String getCurrentValueAsString() const override { return knob->format (knob->value); }
    void setValue (double newValue) override { knob->setFromText (juce::String (newValue)); }
    void setValueAsString (const juce::String& text) override { knob->setFromText (text); }

    AccessibleValueRange getRange() const override
    {
        const auto& range = knob->parameter.getNormalisableRange();
        return { { range.start, range.end }, range.interval };
    }

private:
    TBKnob* knob;
};

TBKnob::TBKnob (Assets& a, juce::RangedAudioParameter& p, Formatter f, Parser pr)
    : assets (a), parameter (p), format (std::move (f)), parse (std::move (pr)),
      attachment (
          p, [this] (float v) { parameterChanged (v); }, nullptr)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle (parameter.getName (64));
    // Runs parameterChanged at once, so value and normalised match the parameter before the first
    // paint. onChange is still empty here, so its owner hears only of later changes.
    attachment.sendInitialUpdate();
}

TBKnob::~TBKnob() = default;

void TBKnob::parameterChanged (float newValue)
{
    value = newValue;
    normalised = parameter.convertTo0to1 (newValue);
    // During a drag dragValue keeps the unsnapped position. Taking over the snapped one would
    // stall slow drags on a stepped parameter: with steps of 0.1, a move of one unit adds 0.004
    // and would be rounded away each time.
    if (! dragging)
        dragValue = normalised;
    repaint();
    if (onChange)
        onChange();
}

void TBKnob::sendNormalised (double newNormalised)
{
    const auto clamped = juce::jlimit (0.0, 1.0, newNormalised);
    send (parameter.convertFrom0to1 ((float) clamped));
}

void TBKnob::send (float realValue)
{
    // Wheel or keys while a press holds a gesture open: the value joins that gesture, as
    // hosts must not see nested gestures.
    if (dragging)
    {
        // Moves the drag's running position along, so the next mouse move continues from this
        // value instead of jumping back.
        dragValue = parameter.convertTo0to1 (realValue);
        attachment.setValueAsPartOfGesture (realValue);
    }
    else
    {
        attachment.setValueAsCompleteGesture (realValue);
    }
}

void TBKnob::setFromText (const juce::String& text)
{
    // A missing parser counts as a failed parse: the parameter keeps its value and no gesture is
    // sent.
    const auto parsed = parse ? parse (text) : std::optional<float> {};
    if (! parsed.has_value())
        return;

    const auto& range = parameter.getNormalisableRange();
    const auto clamped = juce::jlimit (range.start, range.end, *parsed);
    send (range.snapToLegalValue (clamped));
}

void TBKnob::mouseEnter (const juce::MouseEvent&) { repaint(); }
void TBKnob::mouseExit (const juce::MouseEvent&) { repaint(); }

void TBKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! e.mods.isLeftButtonDown())
        return;

    dragging = true;
    dragValue = normalised;
    lastDragPos = e.position;
    attachment.beginGesture();
    repaint();
}

void TBKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Screen y grows downwards, so it is subtracted: moving right or up raises the value. 10 units
    // right and 5 up give 10 - (-5) = 15, which adds 0.06 at normal speed.
    const auto delta = (e.position.x - lastDragPos.x) - (e.position.y - lastDragPos.y);
    lastDragPos = e.position;

    // Clamp the running value so a reversal past either end acts at once.
    dragValue = juce::jlimit (0.0, 1.0, dragValue + delta * (e.mods.isShiftDown() ? kFineDragPerUnit : kDragPerUnit));
    attachment.setValueAsPartOfGesture (parameter.convertFrom0to1 ((float) dragValue));
}

void TBKnob::mouseUp (const juce::MouseEvent&)
{
    // Ends the gesture even if the knob was disabled mid-drag.
    if (! dragging)
        return;

    dragging = false;
    attachment.endGesture();
    repaint();
}

void TBKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    // The default is stored normalised, while send takes real units.
    send (parameter.convertFrom0to1 (parameter.getDefaultValue()));
}

void TBKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    // The stronger axis wins, so sideways scrolling works too. A zero delta is dropped before it
    // can send an empty gesture to the host.
    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    // Undoes the system's reversed scrolling, so the knob follows the physical wheel direction.
    if (wheel.isReversed)
        delta = -delta;

    sendNormalised (normalised + delta * (e.mods.isShiftDown() ? 0.02 : 0.2));
}

bool TBKnob::hitTest (int x, int y)
{
    const auto w = (float) getWidth();
    const auto dx = (float) x - w / 2.0f;
    const auto dy = (float) y - (float) getHeight() / 2.0f;
    // The active area is a circle of radius 222 in the 512-unit artwork, so a knob 256 pixels wide
    // reacts within 111 pixels of its centre. Clicks in the corners go to what lies behind.
    const auto r = w * 222.0f / 512.0f;
    return dx * dx + dy * dy <= r * r;
}

void TBKnob::enablementChanged() { repaint(); }

void TBKnob::paint (juce::Graphics& g)
{
    // From here on coordinates are in the 512 x 512 space of the artwork. Only the width sets the
    // scale, so the component should be square.
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / 512.0f));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (assets.knobFace.isValid())
        g.drawImage (assets.knobFace, 86, 86, 340, 340, 205, 199, 841, 854);
    if (assets.knobRing.isValid())
        g.drawImage (assets.knobRing, 38, 38, 436, 436, 52, 47, 1144, 1156);

    // The pointer art points up at angle 0, which is the middle of the range: -135 + 270 * 0.5 = 0
    // degrees.
    const auto angle = kStartAngle + kSweep * normalised;

    // Below about 0.8 degrees of sweep the arc is left out, because its rounded caps would show as
    // a dot at the minimum.
    if (normalised > 0.003f)
    {
        const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
        const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

        juce::Path arc;
        arc.addCentredArc (256.0f, 256.0f, 211.0f, 211.0f, 0.0f, kStartAngle, angle, true);
        g.setColour (juce::Colour (0x7a23aab4));
        g.strokePath (arc, juce::PathStrokeType (19.0f, joint, cap));
        g.setColour (juce::Colour (0xff6bfff6));
        g.strokePath (arc, juce::PathStrokeType (10.0f, joint, cap));

        juce::Path inner;
        inner.addCentredArc (256.0f, 256.0f, 209.0f, 209.0f, 0.0f, kStartAngle, angle, true);
        g.setColour (juce::Colour (0xd9c4fff9));
        g.strokePath (inner, juce::PathStrokeType (2.0f, joint, cap));
    }

    drawArt (g, assets.knobTickRing);
    drawArt (g, assets.knobPointerUp, juce::AffineTransform::rotation (angle, 256.0f, 256.0f));

    // One state layer at most, in order of priority: disabled hides dragging, and dragging hides
    // hover. Focus is separate and can lie on top of either of the last two.
    if (! isEnabled())
        drawArt (g, assets.knobStateDisabled);
    else if (dragging)
        drawArt (g, assets.knobStateDragging);
    else if (isMouseOver (false))
        drawArt (g, assets.knobStateHover);

    if (isEnabled() && hasKeyboardFocus (false))
        drawArt (g, assets.knobStateFocus);
}

// Returning false passes the key on to the parent, which happens for unknown keys and while
// disabled. Shift makes the arrow steps ten times finer but does not affect the page keys.
bool TBKnob::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    const auto code = key.getKeyCode();
    const double step = key.getModifiers().isShiftDown() ? 0.001 : 0.01;

    double delta = 0.0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        delta = step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        delta = -step;
    else if (code == juce::KeyPress::pageUpKey)
        delta = 0.1;
    else if (code == juce::KeyPress::pageDownKey)
        delta = -0.1;
    else
        return false;

    sendNormalised (normalised + delta);
    return true;
}

void TBKnob::focusGained (FocusChangeType) { repaint(); }
void TBKnob::focusLost (FocusChangeType) { repaint(); }

std::unique_ptr<juce::AccessibilityHandler> TBKnob::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider,
                                                         juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces {
                                                             std::make_unique<Val> (*this) });
}
