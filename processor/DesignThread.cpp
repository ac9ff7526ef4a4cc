#include "processor/DesignThread.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <new>

namespace
{
constexpr int kSlotRetryMs = 4;
} // namespace

DesignThread::DesignThread (tbmd::FirExchange& exchangeToUse, tbmd::MediumDesigner& designerToUse, double rateHz,
                            std::uint64_t requestsSeen)
    : juce::Thread ("TBMD design"), exchange (exchangeToUse), designer (designerToUse), sampleRateHz (rateHz),
      initialSeen (requestsSeen), designed (requestsSeen)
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
        {}
        return;
    }

    timespec until {};
    clock_gettime (CLOCK_REALTIME, &until);
    until.tv_nsec += (long) timeoutMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    while (sem_timedwait (&wakeup, &until) != 0 && errno == EINTR)
    {}
}

void DesignThread::run()
{
    auto seen = initialSeen;

    while (! threadShouldExit())
    {
        // Cleared before the counter is read: a request posted after this line posts again,
        // and one posted before it is seen in the count.
        wakePosted.store (false);
        const auto now = exchange.requestCount();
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
    const int slot = exchange.claim();
    if (slot < 0)
        return false;

    auto& fir = exchange.slot (slot);
    auto& sideFir = exchange.sideSlot (slot);
    const auto wanted = exchange.request();

    try
    {
        fir = designer.design (wanted.medium, sampleRateHz, wanted.delaySamples);
        sideFir = wanted.sideSpread > 0.0 ? sideDesigner.design (tbmd::sideMedium (wanted.medium, wanted.sideSpread),
                                                                 sampleRateHz, wanted.delaySamples)
                                          : tbmd::MediumFir {};
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: give the slot back and try the same request again later.
        fir = tbmd::MediumFir {};
        sideFir = tbmd::MediumFir {};
        exchange.abandon (slot);
        return false;
    }

    const bool valid = fir.valid;
    if (valid)
        exchange.offer (slot);
    else
        exchange.abandon (slot);

    designed.store (request);
    designDone.signal();

    // The curve comes after the hand-over so it adds nothing to a knob's latency. Only this
    // thread rewrites slots, so the offered FIR stays as it is while it is read here.
    if (valid)
    {
        std::array<float, tbmd::kCurvePoints> curve {}, sideCurve {};
        designer.responseDb (fir, sampleRateHz, curve.data());
        if (sideFir.valid)
            sideDesigner.responseDb (sideFir, sampleRateHz, sideCurve.data());
        exchange.publishCurve (curve.data(), sampleRateHz, sideFir.valid ? sideCurve.data() : nullptr);
    }
    return true;
}
