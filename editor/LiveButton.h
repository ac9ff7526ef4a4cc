#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class Assets;

// Lit badge of the Live group. A latching one (FREEZE) toggles its switch parameter and is lit
// while it is on; a momentary one (TAP) sets its parameter to 1 on press and back to 0 on
// release inside one gesture, and is lit while pressed and briefly after a key tap.
class LiveButton : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    enum class Action
    {
        latching,
        momentary
    };

    LiveButton (Assets& assets, juce::RangedAudioParameter& parameter, const juce::String& text, Action action);
    ~LiveButton() override;

    bool isLit() const noexcept { return on || pressed || flashing; }
    // A whole press and release (keyboard, accessibility); a latching button toggles.
    void click();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void timerCallback() override;
    void release();

    Assets& assets;
    juce::ParameterAttachment attachment;
    const juce::String text;
    const Action action;
    bool on = false;
    bool pressed = false;
    bool flashing = false;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveButton)
};
