#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Assets;
class TBKnob;

// Value plate under a knob; a click turns it into a one-line editor whose Return
// commits through the knob's text parser. Escape or focus loss discard the text.
class ReadoutField : public juce::Component, public juce::SettableTooltipClient
{
public:
    ReadoutField (Assets& assets, TBKnob& knob);
    ~ReadoutField() override;

    void beginEdit();
    void finish();

    bool isEditing() const noexcept { return textEditor != nullptr; }
    juce::TextEditor* getTextEditor() const noexcept { return textEditor.get(); }

    // Font the value text is drawn with: mono 30, shrunk so the text fits 0.86 of the width.
    juce::Font fittedFont (const juce::String& text) const;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;

private:
    // While typing, a press anywhere outside the readout discards the text, also on
    // controls that never take the keyboard focus (and so cause no focus loss).
    struct OutsidePressWatcher : juce::MouseListener
    {
        explicit OutsidePressWatcher (ReadoutField& r) : readout (r) {}
        void mouseDown (const juce::MouseEvent& e) override;
        ReadoutField& readout;
    };

    void closeEditor();
    void stopWatching();

    Assets& assets;
    TBKnob& knob;
    std::unique_ptr<juce::TextEditor> textEditor;
    OutsidePressWatcher outsidePresses { *this };
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadoutField)
};
