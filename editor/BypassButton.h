/*
 * Declares a two-state button that keeps a copy of its parameter's state for painting and
 * accessibility, and writes changes back through a parameter attachment.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class Assets;

// Lit badge for "bypass". The look follows the parameter, never the click itself.
class BypassButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    BypassButton (Assets& assets, juce::RangedAudioParameter& parameter);
    ~BypassButton() override;

    bool isBypassed() const noexcept { return bypassed; }
    bool isHovered() const noexcept { return hover; }
    void toggle();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    // Not owned; it must outlive the button, which paints from it.
    Assets& assets;
    // Initialised before the flags its callback writes, so the first update is requested in the
    // constructor's body, when both flags are set.
    juce::ParameterAttachment attachment;
    bool bypassed = false;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassButton)
};
