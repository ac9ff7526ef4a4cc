#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "dsp/MediumDsp.h"

class Assets;
class MediumDelayProcessor;

// Magnitude response of one repeat, 20 Hz to 20 kHz against 0 to -90 dB. Polls the
// processor at 30 Hz and repaints only when the curve or its sample rate changed.
class ResponseGraph : public juce::Component, private juce::Timer
{
public:
    ResponseGraph (Assets& assets, MediumDelayProcessor& processor);
    ~ResponseGraph() override;

    // One poll of the processor; true when a different curve was taken.
    bool poll();

    bool hasCurveData() const noexcept { return hasCurve; }
    const std::array<float, tbmd::kCurvePoints>& getCurve() const noexcept { return curve; }
    double getCurveSampleRate() const noexcept { return curveSampleRate; }

    // Plot geometry for a component of the given width, in its own coordinates.
    static juce::Rectangle<float> plotArea (float width);
    static float xForFrequency (juce::Rectangle<float> plot, double hz);
    // Levels outside -96..+3 dB are pinned to those ends before mapping.
    static float yForLevel (juce::Rectangle<float> plot, float db);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    Assets& assets;
    MediumDelayProcessor& processor;
    std::array<float, tbmd::kCurvePoints> curve;
    double curveSampleRate = 0.0;
    bool hasCurve = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseGraph)
};
