#pragma once

#include "processor/MediumDelayProcessor.h"

// The medium a FIR is designed for: the three values the knobs set, with the bubble
// spread and damping the plug-in always uses.
tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction);

// Designs FIRs for the latest request off the audio thread and offers them through the slots.
class MediumDelayProcessor::DesignThread : public juce::Thread
{
public:
    // requestsSeen: the request count already covered by the FIR in force when the thread
    // is made, so a request posted before the thread first runs is still designed.
    DesignThread (MediumDelayProcessor& ownerToUse, std::uint64_t requestsSeen);
    void run() override;

private:
    // True if a slot was claimed (and so the request handled); false to retry later.
    bool designOnce();

    MediumDelayProcessor& owner;
    const std::uint64_t initialSeen;
};
