#include "processor/DesignThread.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

namespace
{
constexpr int kSlotRetryMs = 4;
} // namespace

DesignThread::DesignThread (Shared sharedWithOwner, std::uint64_t requestsSeen)
    : juce::Thread ("TBMD design"), shared (std::move (sharedWithOwner)), initialSeen (requestsSeen), designed (requestsSeen)
{
    sem_init (&wakeup, 0, 0);
}

DesignThread::~DesignThread()
{
    stop (kStopTimeoutMs);
    sem_destroy (&wakeup);
}

void DesignThread::wake() noexcept
{
    if (! wakePosted.exchange (true))
        sem_post (&wakeup);
}

void DesignThread::stop (int timeoutMs)
{
    signalThreadShouldExit();
    sem_post (&wakeup);
    stopThread (timeoutMs);
}

void DesignThread::sleep (int timeoutMs)
{
    if (timeoutMs < 0)
    {
        while (sem_wait (&wakeup) != 0 && errno == EINTR)
        {
        }
        return;
    }

    timespec until {};
    clock_gettime (CLOCK_REALTIME, &until);
    until.tv_nsec += (long) timeoutMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (sem_timedwait (&wakeup, &until) != 0 && errno == EINTR)
    {
    }
}

void DesignThread::run()
{
    auto seen = initialSeen;

    while (! threadShouldExit())
    {
        // Cleared before the counter is read: a request posted after this line posts again,
        // and one posted before it is seen in the count.
        wakePosted.store (false);
        const auto now = shared.requests.load();
        if (now == seen)
        {
            sleep (-1);
            continue;
        }
        if (! designOnce (now))
        {
            sleep (kSlotRetryMs);
            continue;
        }
        seen = now; // a request that came in meanwhile is designed next pass, with the newest values
    }
}

bool DesignThread::waitForDesign (std::uint64_t request, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (designed.load() < request)
    {
        if (! isThreadRunning() || juce::Time::getMillisecondCounter() >= deadline)
            return false;
        wake();
        designDone.wait (kSlotRetryMs);
    }
    return true;
}

bool DesignThread::designOnce (std::uint64_t request)
{
    int slot = -1;
    for (int i = 0; i < kNumSlots && slot < 0; ++i)
    {
        auto expected = static_cast<std::int32_t> (Free);
        if (shared.slotState[(size_t) i].compare_exchange_strong (expected, Designing))
            slot = i;
    }
    if (slot < 0)
        return false;

    auto& fir = shared.slots[(size_t) slot];
    const auto medium = shared.medium();

    try
    {
        fir = shared.designer.design (medium, shared.sampleRateHz, shared.delaySamples.load());
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: give the slot back and try the same request again later.
        fir = tbmd::MediumFir {};
        shared.slotState[(size_t) slot].exchange (Free);
        return false;
    }

    const bool valid = fir.valid;
    if (! valid)
        shared.slotState[(size_t) slot].exchange (Free);
    else
    {
        shared.slotState[(size_t) slot].exchange (Ready);
        const auto superseded = shared.pendingSlot.exchange (slot);
        if (superseded >= 0)
            shared.slotState[(size_t) superseded].exchange (Free);
    }

    designed.store (request);
    designDone.signal();

    // The curve comes after the hand-over so it adds nothing to a knob's latency. Only this
    // thread rewrites slots, so the offered FIR stays as it is while it is read here.
    if (valid)
        shared.publishCurve (fir);
    return true;
}
