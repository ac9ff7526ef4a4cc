#include "processor/DesignThread.h"

#include <new>

namespace
{
constexpr int kPollMs = 4;
constexpr int kCurveReadTries = 8;
} // namespace

tbmd::BubblyParams mediumFor (double depthM, double sizeMm, double gasFraction)
{
    constexpr double kSpread = 0.35;
    constexpr double kDamping = 0.2;
    return { depthM, sizeMm, gasFraction, kSpread, kDamping };
}

MediumDelayProcessor::DesignThread::DesignThread (MediumDelayProcessor& ownerToUse, std::uint64_t requestsSeen)
    : juce::Thread ("TBMD design"), owner (ownerToUse), initialSeen (requestsSeen)
{
}

void MediumDelayProcessor::DesignThread::run()
{
    auto seen = initialSeen;

    while (! threadShouldExit())
    {
        const auto now = owner.designRequests.load();
        if (now == seen || ! designOnce())
        {
            wait (kPollMs);
            continue;
        }
        seen = now; // a request that came in meanwhile is designed next pass, with the newest values
    }
}

bool MediumDelayProcessor::DesignThread::designOnce()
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

    if (! fir.valid)
    {
        owner.slotState[(size_t) slot].exchange (Free);
        return true;
    }

    owner.publishCurve (fir);
    owner.slotState[(size_t) slot].exchange (Ready);
    const auto superseded = owner.pendingSlot.exchange (slot);
    if (superseded >= 0)
        owner.slotState[(size_t) superseded].exchange (Free);
    return true;
}

void MediumDelayProcessor::stopDesignThread()
{
    if (designThread != nullptr)
    {
        designThread->stopThread (kThreadStopTimeoutMs);
        designThread.reset();
    }
}

void MediumDelayProcessor::publishCurve (const tbmd::MediumFir& fir)
{
    std::array<float, kCurvePoints> values {};
    designer.responseDb (fir, sampleRate, values.data());

    curveSeq.fetch_add (1); // odd: being written
    for (size_t i = 0; i < values.size(); ++i)
        curveDb[i].store (values[i]);
    curveSampleRate.store (sampleRate);
    curveSeq.fetch_add (1); // even again
}

bool MediumDelayProcessor::readCurveDb (float* destination, double* sampleRateOut) const
{
    for (int attempt = 0; attempt < kCurveReadTries; ++attempt)
    {
        const auto before = curveSeq.load();
        if (before == 0)
            return false;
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
    const auto& loop = loops[0];
    const tbmd::MediumFir* current = loop.current.fir;
    const tbmd::MediumFir* pending = loop.crossfading ? loop.pending.fir : nullptr;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto* slot = &slots[i];
        if (slot != current && slot != pending && slotState[i].load() == InUse)
            slotState[i].exchange (Free);
    }
}
