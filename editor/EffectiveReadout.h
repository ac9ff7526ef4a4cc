#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Assets;
class MediumDelayProcessor;

// Shows the delay the audio path really uses, with a warning while the request is clamped.
// Polls the processor at 20 Hz and repaints only when what it shows would change.
class EffectiveReadout : public juce::Component, private juce::Timer
{
public:
    EffectiveReadout (Assets& assets, MediumDelayProcessor& processor);
    ~EffectiveReadout() override;

    double getShownMs() const noexcept { return shownMs; }
    int getShownLimit() const noexcept { return shownLimit; }

    // One poll of the processor; true when the display changed.
    bool poll();

    static juce::String timeText (double ms);
    static juce::String limitText (int limit);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    Assets& assets;
    MediumDelayProcessor& processor;
    double shownMs = -1.0;
    int shownLimit = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectiveReadout)
};
