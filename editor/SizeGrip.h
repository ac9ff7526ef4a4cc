#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The handle in the panel's bottom-right corner that scales the editor window by dragging.
// Content sets its cursor, title, tooltip and bounds.
class SizeGrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    SizeGrip();
    ~SizeGrip() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isDragging() const noexcept { return dragging; }

private:
    // Screen position of an event, unrounded until the end so the grip's scaling does not
    // quantise the drag.
    juce::Point<int> screenPositionOf (const juce::MouseEvent&) const;

    juce::AudioProcessorEditor* editor = nullptr;
    int startWidth = 0;
    bool dragging = false;
    juce::Point<int> dragStart;

    JUCE_DECLARE_NON_COPYABLE (SizeGrip)
};
