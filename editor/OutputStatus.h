#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Whether the Standalone has an audio output open. The Standalone sets a probe when it starts;
// in a plug-in host there is none, and the editor shows nothing.
namespace outputStatus
{
// probe: true while an audio output is open; asked on the message thread. An empty function
// removes the probe.
void setProbe (std::function<bool()> probe);
bool hasProbe();
// False only when a probe is set and reports no output open.
bool outputOpen();

// A line along the bottom of the editor while no audio output is open, so the Standalone does
// not run silently without saying why.
class Banner : public juce::Label, private juce::Timer
{
public:
    Banner();

    // Shows or hides the line for the probe's current answer (the timer does this twice a second).
    void refresh();

private:
    void timerCallback() override { refresh(); }
};
} // namespace outputStatus
