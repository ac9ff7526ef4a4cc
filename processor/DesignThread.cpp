#include "processor/DesignThread.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>

namespace
{
constexpr int kSlotRetryMs = 4;
constexpr int kCurveReadTries = 8;
} // namespace

tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction)
{
    constexpr double kSpread = 0.35;
    constexpr double kDamping = 0.2;
    return { depthM, sizeMm, gasFraction, kSpread, kDamping };
}

MediumDelayProcessor::DesignThread::DesignThread (MediumDelayProcessor& ownerToUse, std::uint64_t requestsSeen)
    : juce::Thread ("TBMD design"), owner (ownerToUse), initialSeen (requestsSeen), designed (requestsSeen)
{
    sem_init (&wakeup, 0, 0);
}

MediumDelayProcessor::DesignThread::~DesignThread()
{
    stop (kThreadStopTimeoutMs);
    sem_destroy (&wakeup);
}

void MediumDelayProcessor::DesignThread::wake() noexcept
{
    if (! wakePosted.exchange (true))
        sem_post (&wakeup);
}

void MediumDelayProcessor::DesignThread::stop (int timeoutMs)
{
    signalThreadShouldExit();
    sem_post (&wakeup);
    stopThread (timeoutMs);
}

void MediumDelayProcessor::DesignThread::sleep (int timeoutMs)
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

void MediumDelayProcessor::DesignThread::run()
{
    auto seen = initialSeen;

    while (! threadShouldExit())
    {
        // Cleared before the counter is read: a request posted after this line posts again,
        // and one posted before it is seen in the count.
        wakePosted.store (false);
        const auto now = owner.designRequests.load();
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

bool MediumDelayProcessor::DesignThread::waitForDesign (std::uint64_t request, int timeoutMs)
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

bool MediumDelayProcessor::DesignThread::designOnce (std::uint64_t request)
{
    int slot = -1;
    for (int i = 0; i < kNumSlots && slot < 0; ++i)
    {
        auto expected = static_cast<std::int32_t> (Free);
        if (owner.slotState[(size_t) i].compare_exchange_strong (expected, Designing))
            slot = i;
    }
    if (slot < 0)
        return false;

    auto& fir = owner.slots[(size_t) slot];
    const auto medium = mediumFor (owner.designDepth.load(), owner.designSizeMm.load(), owner.designGasFraction.load());

    try
    {
        fir = owner.designer.design (medium, owner.sampleRate, owner.designDelaySamples.load());
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: give the slot back and try the same request again later.
        fir = tbmd::MediumFir {};
        owner.slotState[(size_t) slot].exchange (Free);
        return false;
    }

    const bool valid = fir.valid;
    if (! valid)
        owner.slotState[(size_t) slot].exchange (Free);
    else
    {
        owner.slotState[(size_t) slot].exchange (Ready);
        const auto superseded = owner.pendingSlot.exchange (slot);
        if (superseded >= 0)
            owner.slotState[(size_t) superseded].exchange (Free);
    }

    designed.store (request);
    designDone.signal();

    // The curve comes after the hand-over so it adds nothing to a knob's latency. Only this
    // thread rewrites slots, so the offered FIR stays as it is while it is read here.
    if (valid)
        owner.publishCurve (fir);
    return true;
}

void MediumDelayProcessor::stopDesignThread()
{
    if (designThread != nullptr)
    {
        designThread->stop (kThreadStopTimeoutMs);
        designThread.reset();
    }
}

void MediumDelayProcessor::publishCurve (const tbmd::MediumFir& fir)
{
    std::array<float, kCurvePoints> values {};
    designer.responseDb (fir, sampleRate, values.data());
    publishCurveValues (values, sampleRate);
}

void MediumDelayProcessor::publishCurveValues (const std::array<float, kCurvePoints>& values, double rateHz)
{
    curveSeq.fetch_add (1); // odd: being written
    for (size_t i = 0; i < values.size(); ++i)
        curveDb[i].store (values[i]);
    curveSampleRate.store (rateHz);
    curveSeq.fetch_add (1); // even again
}

bool MediumDelayProcessor::readCurveDb (float* destination, double* sampleRateOut) const
{
    for (int attempt = 0; attempt < kCurveReadTries; ++attempt)
    {
        const auto before = curveSeq.load();
        if (before == 0)
        {
            // Nothing designed yet: the default medium's curve.
            const auto& values = defaultCurve();
            std::copy (values.begin(), values.end(), destination);
            if (sampleRateOut != nullptr)
                *sampleRateOut = defaultCurveRateHz();
            return true;
        }
        if ((before & 1) != 0)
            continue;

        for (size_t i = 0; i < curveDb.size(); ++i)
            destination[i] = curveDb[i].load();
        const double rate = curveSampleRate.load();

        if (curveSeq.load() == before)
        {
            if (sampleRateOut != nullptr)
                *sampleRateOut = rate;
            return true;
        }
    }
    return false;
}

void MediumDelayProcessor::freeUnusedSlots()
{
    // A slot stays in use while any loop reads it: the loops can part ways when the guard
    // clears one of them mid-fade, and an idle loop holds none.
    const auto readByALoop = [this] (const tbmd::MediumFir* slot) {
        for (const auto& loop : loops)
            if (loop.current.fir == slot || (loop.crossfading && loop.pending.fir == slot)
                || (loop.hasQueued && loop.queued.fir == slot))
                return true;
        return false;
    };

    for (size_t i = 0; i < slots.size(); ++i)
        if (slotState[i].load() == InUse && ! readByALoop (&slots[i]))
            slotState[i].exchange (Free);
}

bool MediumDelayProcessor::loopsReadOnlySlotsInUse() const
{
    for (const auto& loop : loops)
        for (const auto* fir : { loop.current.fir, loop.crossfading ? loop.pending.fir : nullptr,
                                 loop.hasQueued ? loop.queued.fir : nullptr })
            if (fir != nullptr && slotState[(size_t) (fir - slots.data())].load() != InUse)
                return false;
    return true;
}

bool MediumDelayProcessor::loopsInStep() const
{
    const auto& a = loops[0];
    const auto& b = loops[1];
    return a.current.fir == b.current.fir && a.crossfading == b.crossfading
           && (! a.crossfading || (a.pending.fir == b.pending.fir && a.crossfadeCount == b.crossfadeCount))
           && a.hasQueued == b.hasQueued && (! a.hasQueued || a.queued.fir == b.queued.fir)
           && a.gain == b.gain && a.targetGain == b.targetGain && a.rampLeft == b.rampLeft;
}
