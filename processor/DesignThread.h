#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include <semaphore.h>

#include "dsp/FirExchange.h"
#include "dsp/MediumDsp.h"

// Designs FIRs for the latest request off the audio thread and offers them through the exchange.
// It sleeps until woken: an idle instance costs nothing.
class DesignThread : public juce::Thread
{
public:
    static constexpr int kStopTimeoutMs = 2000;

    // requestsSeen: the request count already covered by the FIR in force when the thread
    // is made, so a request posted before the thread first runs is still designed.
    // The exchange and the designer are the owner's and outlive the thread; only this thread
    // uses the designer while it runs.
    // onWake, if given, runs on this thread each time it wakes, before it looks for work: a
    // hand-off the audio thread may not make itself (wake() is all it may call).
    DesignThread (tbmd::FirExchange& exchange, tbmd::MediumDesigner& designer, double sampleRateHz,
                  std::uint64_t requestsSeen, std::function<void()> onWake = {});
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
    // The request count the designs made so far cover. Safe on the audio thread.
    std::uint64_t designedUpTo() const noexcept { return designed.load(); }

    // Designs made by every design thread in this process.
    static std::uint64_t designsInProcess() noexcept;

private:
    // Designs for the request count `request` (its values, or newer ones). True if a slot was
    // claimed (and so the request handled); false to retry later.
    bool designOnce (std::uint64_t request);
    // Draws the curve of the FIR the audio thread installed last, once. True if it drew one.
    bool drawInstalledCurve();
    // Sleeps until woken, or at most timeoutMs when that is not negative.
    void sleep (int timeoutMs);

    tbmd::FirExchange& exchange;
    tbmd::MediumDesigner& designer;
    // The right side's medium, when Spread parts it from the left's; this thread's own.
    tbmd::MediumDesigner sideDesigner;
    const double sampleRateHz;
    const std::uint64_t initialSeen;
    const std::function<void()> onWake;
    sem_t wakeup;
    std::atomic<bool> wakePosted { false };
    std::atomic<std::uint64_t> designed;
    std::uint64_t curveDrawnFor = 0;
    juce::WaitableEvent designDone;
};
