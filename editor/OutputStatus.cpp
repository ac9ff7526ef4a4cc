/*
 * Keeps one shared probe and a label that polls it: the label is visible exactly while a probe
 * exists and answers false, and its timer runs only if the probe was set before the label was
 * built.
 */
#include "editor/OutputStatus.h"

#include "editor/Assets.h"

namespace outputStatus
{
namespace
{
constexpr int kCheckIntervalMs = 500;
const juce::Colour kBannerBackground { 0xe0101c22 };

std::function<bool()>& probe()
{
    static std::function<bool()> instance;
    return instance;
}
} // namespace

void setProbe (std::function<bool()> newProbe) { probe() = std::move (newProbe); }

bool hasProbe() { return static_cast<bool> (probe()); }

// The order matters: calling an empty std::function throws, so the probe is asked only once it is
// known to exist.
bool outputOpen() { return ! hasProbe() || probe()(); }

Banner::Banner()
{
    setText ("No audio output open: choose a device under Options, \"Audio/MIDI Settings...\"",
             juce::dontSendNotification);
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, kAmber);
    setColour (juce::Label::backgroundColourId, kBannerBackground);
    setInterceptsMouseClicks (false, false);
    refresh();
    if (hasProbe())
        startTimer (kCheckIntervalMs);
}

void Banner::refresh() { setVisible (! outputOpen()); }
} // namespace outputStatus
