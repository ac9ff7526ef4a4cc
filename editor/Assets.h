#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Colours painted in code rather than taken from the art.
inline const juce::Colour kText { 0xffeaf6f5 };
inline const juce::Colour kMuted { 0xffa8c0c2 };
inline const juce::Colour kAqua { 0xff67ffff };
inline const juce::Colour kAquaDim { 0xff1b777f };
inline const juce::Colour kChampagne { 0xffe2c58d };
inline const juce::Colour kAmber { 0xffffb547 };
inline const juce::Colour kBackground { 0xff03181d };

// One decoded vector drawing with its natural size (the SVG's viewBox, a constant in code).
struct Art
{
    std::unique_ptr<juce::Drawable> drawable;
    float width = 1.0f;
    float height = 1.0f;

    // Stretches the drawing to fill target exactly (each axis on its own); draws nothing
    // when the drawing is missing.
    void drawInto (juce::Graphics& g, juce::Rectangle<float> target, float opacity = 1.0f) const;
};

// The embedded art and typefaces, decoded once and shared read-only by every open editor
// through juce::SharedResourcePointer<Assets>.
class Assets
{
public:
    Assets();
    ~Assets();

    // Bitmaps.
    const juce::Image chassis;
    const juce::Image knobFace;
    const juce::Image knobRing;

    // Drawings, in decoding order.
    const Art knobTickRing;
    const Art knobPointerUp;
    const Art knobStateHover;
    const Art knobStateDragging;
    const Art knobStateFocus;
    const Art knobStateDisabled;
    const Art switchTrackOff;
    const Art switchTrackOn;
    const Art switchThumb;
    const Art chevron;
    const Art noteBacking;
    const Art key;
    const Art badge;
    const Art separator;
    const Art readout;
    const Art graphPanel;
    const Art title;
    const Art brand;
    const Art labelTime;
    const Art labelFeedback;
    const Art labelMix;
    const Art labelOutput;
    const Art labelDepth;
    const Art labelBubbleSize;
    const Art labelFizz;
    const Art labelSync;
    const Art labelNote;
    const Art labelResponseHeading;
    const Art labelStereo;
    const Art labelSpread;
    const Art labelWidth;
    const Art labelDuck;
    const Art labelWater;
    const Art labelTemperature;
    const Art labelBelowSurface;
    const Art labelLive;
    const Art labelDrift;
    const Art labelDriftRate;

    // Typefaces: DejaVu Sans, DejaVu Sans Mono, DejaVu Serif.
    const juce::Typeface::Ptr sans;
    const juce::Typeface::Ptr mono;
    const juce::Typeface::Ptr serif;

    // A font of the typeface whose height is `height` pixels (not points).
    static juce::Font font (const juce::Typeface::Ptr& typeface, float height);

    // How many Assets objects exist now, and how many were ever decoded (for tests of sharing).
    static int liveCount() noexcept;
    static int decodeCount() noexcept;

    JUCE_DECLARE_NON_COPYABLE (Assets)
};
