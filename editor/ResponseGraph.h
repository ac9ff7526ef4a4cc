#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "dsp/MediumDsp.h"

class Assets;
class MediumDelayProcessor;

// Magnitude response of one repeat, 20 Hz to 20 kHz against 0 to -90 dB. Polls the
// processor at 30 Hz and repaints only when a curve or its sample rate changed. When the two
// sides' media differ, the right side's curve is drawn too, in a second colour with an L/R key.
class ResponseGraph : public juce::Component, private juce::Timer
{
public:
    ResponseGraph (Assets& assets, MediumDelayProcessor& processor);
    ~ResponseGraph() override;

    // One poll of the processor; true when a different curve (or pair of curves) was taken.
    bool poll();

    bool hasCurveData() const noexcept { return hasCurve; }
    const std::array<float, tbmd::kCurvePoints>& getCurve() const noexcept { return curve; }
    bool showsBothSides() const noexcept { return bothSides; }
    const std::array<float, tbmd::kCurvePoints>& getRightCurve() const noexcept { return rightCurve; }
    double getCurveSampleRate() const noexcept { return curveSampleRate; }

    // Plot geometry for a component of the given width, in its own coordinates.
    static juce::Rectangle<float> plotArea (float width);
    static float xForFrequency (juce::Rectangle<float> plot, double hz);
    // Levels outside -96..+3 dB are pinned to those ends before mapping.
    static float yForLevel (juce::Rectangle<float> plot, float db);

    void paint (juce::Graphics&) override;

    static inline const juce::Colour kRightColour { 0xffe2c58d };

protected:
    // Where the curves come from: the processor. Tests stand in for it.
    virtual bool readSide (int side, float* destination, double* sampleRateOut) const;
    virtual bool sidesDiffer() const;

private:
    void timerCallback() override;

    Assets& assets;
    MediumDelayProcessor& processor;
    std::array<float, tbmd::kCurvePoints> curve;
    std::array<float, tbmd::kCurvePoints> rightCurve;
    double curveSampleRate = 0.0;
    bool hasCurve = false;
    bool bothSides = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseGraph)
};
