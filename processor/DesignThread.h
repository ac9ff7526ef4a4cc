#pragma once

#include "processor/MediumDelayProcessor.h"

// Designs FIRs for the latest request off the audio thread and offers them through the slots.
class MediumDelayProcessor::DesignThread : public juce::Thread
{
public:
    explicit DesignThread (MediumDelayProcessor& ownerToUse);
    void run() override;

private:
    // True if a slot was claimed (and so the request handled); false to retry later.
    bool designOnce();

    MediumDelayProcessor& owner;
};
