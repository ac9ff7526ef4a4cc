#pragma once

#include "processor/MediumDelayProcessor.h"

#include <semaphore.h>

// The medium a FIR is designed for: the three values the knobs set, with the bubble
// spread and damping the plug-in always uses.
tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction);

// Designs FIRs for the latest request off the audio thread and offers them through the slots.
// It sleeps until woken: an idle instance costs nothing.
class MediumDelayProcessor::DesignThread : public juce::Thread
{
public:
    // requestsSeen: the request count already covered by the FIR in force when the thread
    // is made, so a request posted before the thread first runs is still designed.
    DesignThread (MediumDelayProcessor& ownerToUse, std::uint64_t requestsSeen);
    ~DesignThread() override;

    void run() override;

    // Tells the thread a request was posted. Safe on the audio thread: an atomic flag and at
    // most one sem_post per burst of requests, which never blocks, locks or allocates.
    void wake() noexcept;

    // Asks the thread to end and waits for it, at most timeoutMs.
    void stop (int timeoutMs);

    // Blocks until a design has covered request count `request` (or none can be had within
    // timeoutMs). For off-line processing only: it waits.
    bool waitForDesign (std::uint64_t request, int timeoutMs);

private:
    // Designs for the request count `request` (its values, or newer ones). True if a slot was
    // claimed (and so the request handled); false to retry later.
    bool designOnce (std::uint64_t request);
    // Sleeps until woken, or at most timeoutMs when that is not negative.
    void sleep (int timeoutMs);

    MediumDelayProcessor& owner;
    const std::uint64_t initialSeen;
    sem_t wakeup;
    std::atomic<bool> wakePosted { false };
    std::atomic<std::uint64_t> designed;
    juce::WaitableEvent designDone;
};
