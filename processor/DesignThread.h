#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include <semaphore.h>

#include "dsp/MediumDsp.h"

// Designs FIRs for the latest request off the audio thread and offers them through the slots.
// It sleeps until woken: an idle instance costs nothing.
class DesignThread : public juce::Thread
{
public:
    // States of a FIR slot. Only this thread writes a slot, and only while it is Designing.
    enum SlotState : std::int32_t
    {
        Free = 0,
        Designing = 1,
        Ready = 2,
        InUse = 3
    };

    static constexpr int kNumSlots = 4;
    static constexpr int kStopTimeoutMs = 2000;

    // What the thread shares with its owner, all owned by the owner and outliving the thread.
    struct Shared
    {
        std::array<tbmd::MediumFir, kNumSlots>& slots;
        std::array<std::atomic<std::int32_t>, kNumSlots>& slotState;
        std::atomic<std::int32_t>& pendingSlot;
        const std::atomic<std::uint64_t>& requests;
        // The requested delay, and the requested medium; both read after the counter.
        const std::atomic<double>& delaySamples;
        std::function<tbmd::BubblyParams()> medium;
        // Keeps the medium's parts between designs; only this thread uses it while it runs.
        tbmd::MediumDesigner& designer;
        double sampleRateHz;
        // Called with each FIR offered, after the hand-over.
        std::function<void (const tbmd::MediumFir&)> publishCurve;
    };

    // requestsSeen: the request count already covered by the FIR in force when the thread
    // is made, so a request posted before the thread first runs is still designed.
    DesignThread (Shared sharedWithOwner, std::uint64_t requestsSeen);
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

    Shared shared;
    const std::uint64_t initialSeen;
    sem_t wakeup;
    std::atomic<bool> wakePosted { false };
    std::atomic<std::uint64_t> designed;
    juce::WaitableEvent designDone;
};
