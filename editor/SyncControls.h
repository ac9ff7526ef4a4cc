#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Assets;

// Sliding two-way switch for a switch or a two-item choice: the thumb sits left for the first
// value and right for the second, the current value's word on the free side. Shows only what
// the parameter reports back.
class SlideSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Words
    {
        juce::String title, first, second;
        float heightPx = 24.0f; // of the word's font, in component pixels
        bool describes = false; // the word is the value's name: screen readers hear it as the description
    };

    SlideSwitch (Assets& assets, juce::RangedAudioParameter& parameter, Words words);
    ~SlideSwitch() override;

    bool isOn() const noexcept { return on; }
    void toggle();

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Called with the new state after every change of the parameter.
    std::function<void (bool)> onChange;

private:
    Assets& assets;
    juce::RangedAudioParameter& parameter;
    const Words words; // before the attachment, whose callback reads it
    juce::ParameterAttachment attachment;
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlideSwitch)
};

// The on/off switch for "sync".
class SyncSwitch : public SlideSwitch
{
public:
    SyncSwitch (Assets& a, juce::RangedAudioParameter& p) : SlideSwitch (a, p, { "Sync", "OFF", "ON", 24.0f }) {}
};

// Drop-down field for the "note" choice, with its own popup menu.
class NoteBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    NoteBox (Assets& assets, juce::AudioParameterChoice& parameter, juce::LookAndFeel& lookAndFeel);
    ~NoteBox() override;

    int getIndex() const noexcept { return index; }
    void openMenu();
    juce::PopupMenu createMenu() const;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void select (int newIndex);

    Assets& assets;
    juce::AudioParameterChoice& parameter;
    juce::LookAndFeel& lookAndFeel;
    juce::ParameterAttachment attachment;
    int index = 5;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteBox)
};
