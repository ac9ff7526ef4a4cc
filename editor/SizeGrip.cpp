/*
 * Resizes the enclosing plug-in editor by dragging. mouseDown() records the editor's width and the
 * pointer's position, and mouseDrag() works out the size from that start, not from the previous
 * step, so rounding does not build up.
 */
#include "editor/SizeGrip.h"

#include "editor/Assets.h"
#include "editor/WindowSize.h"

namespace
{
constexpr float kStrokeThickness = 3.0f;
constexpr float kStrokeInset = 3.0f;
constexpr float kIdleAlpha = 0.75f;
// Start of each diagonal stroke as a fraction of the grip's size: 5/17, 10/17 and 15/17.
constexpr float kStrokeFractions[] { 0.29411763f, 0.58823526f, 0.8823529f };
} // namespace

SizeGrip::SizeGrip() = default;
SizeGrip::~SizeGrip() = default;

void SizeGrip::mouseEnter (const juce::MouseEvent&) { repaint(); }
void SizeGrip::mouseExit (const juce::MouseEvent&) { repaint(); }

juce::Point<int> SizeGrip::screenPositionOf (const juce::MouseEvent& e) const
{
    const auto* source = e.eventComponent != nullptr ? e.eventComponent : this;
    // The grip can move as the editor resizes, which would shift local coordinates under a still
    // pointer; screen coordinates stay put.
    return source->localPointToGlobal (e.position).roundToInt();
}

void SizeGrip::mouseDown (const juce::MouseEvent& e)
{
    editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Without an editor above it, dragging stays false and later drag events are ignored.
    if (editor == nullptr)
        return;

    dragging = true;
    startWidth = editor->getWidth();
    dragStart = screenPositionOf (e);
    repaint();
}

void SizeGrip::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || editor == nullptr)
        return;

    const auto delta = screenPositionOf (e) - dragStart;
    const int width = windowSize::gripWidth (startWidth, delta.x, delta.y);
    editor->setSize (width, windowSize::gripHeight (width));
}

void SizeGrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void SizeGrip::paint (juce::Graphics& g)
{
    g.setColour ((isMouseOver() || dragging) ? kAqua : kMuted.withAlpha (kIdleAlpha));

    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // On a 34 px square grip, 10/17 gives a stroke from (20, 31) to (31, 20).
    for (const float k : kStrokeFractions)
        g.drawLine (w * k, h - kStrokeInset, w - kStrokeInset, h * k, kStrokeThickness);
}
