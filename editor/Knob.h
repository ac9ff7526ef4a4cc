#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class Assets;

// Skinned rotary control for one continuous parameter. Every change goes through the
// attachment, so the host sees one gesture per drag and one per wheel step, key or reset.
class TBKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    using Formatter = std::function<juce::String (float)>;
    using Parser = std::function<std::optional<float> (const juce::String&)>;

    TBKnob (Assets& assets, juce::RangedAudioParameter& parameter, Formatter format, Parser parse);
    ~TBKnob() override;

    // Parses, clamps and snaps typed text, then sends it as one complete gesture.
    void setFromText (const juce::String& text);

    juce::String getValueText() const { return format (value); }
    float getValue() const noexcept { return value; }
    float getNormalised() const noexcept { return normalised; }
    bool isDragging() const noexcept { return dragging; }
    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }
    Assets& getAssets() const noexcept { return assets; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Called after every parameter change the knob receives.
    std::function<void()> onChange;

private:
    class Val;

    void parameterChanged (float newValue);
    void sendNormalised (double newNormalised);
    void send (float realValue);

    Assets& assets;
    juce::RangedAudioParameter& parameter;
    Formatter format;
    Parser parse;
    juce::ParameterAttachment attachment;
    float value = 0.0f;
    float normalised = 0.0f;
    double dragValue = 0.0;
    bool dragging = false;
    juce::Point<float> lastDragPos;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TBKnob)
};
