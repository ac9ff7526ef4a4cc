#include "processor/DesignThread.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

namespace
{
constexpr int kSlotRetryMs = 4;

std::atomic<std::uint64_t> designsMade { 0 };
} // namespace

std::uint64_t DesignThread::designsInProcess() noexcept { return designsMade.load(); }

// The same count for a host that loaded the plug-in's module (the host tests).
#if defined(_WIN32)
extern "C" __declspec(dllexport) std::uint64_t tambrel_designs_made() noexcept
#else
extern "C" __attribute__ ((visibility ("default"))) std::uint64_t tambrel_designs_made() noexcept
#endif
{
    return DesignThread::designsInProcess();
}

DesignThread::DesignThread (tbmd::FirExchange& exchangeToUse, tbmd::MediumDesigner& designerToUse, double rateHz,
                            std::uint64_t requestsSeen, std::function<void()> onWakeToRun)
    : juce::Thread ("TBMD design"), exchange (exchangeToUse), designer (designerToUse), sampleRateHz (rateHz),
      initialSeen (requestsSeen), onWake (std::move (onWakeToRun)), designed (requestsSeen),
      curveDrawnFor (exchangeToUse.installedDesign())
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
        if (onWake)
            onWake();
        const auto now = exchange.requestCount();
        if (now == seen)
        {
            if (! drawInstalledCurve())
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
        designsMade.fetch_add (1, std::memory_order_relaxed);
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
    return true;
}

bool DesignThread::drawInstalledCurve()
{
    // Only the FIR the loops fade to is drawn: while a knob turns many designs never are.
    // Only this thread rewrites slots, so the FIR stays as it is while it is read here.
    const auto number = exchange.installedDesign();
    if (number == curveDrawnFor)
        return false;
    curveDrawnFor = number;
    const auto* fir = exchange.designed (number);
    if (fir == nullptr || ! fir->valid)
        return false;
    std::array<float, tbmd::kCurvePoints> curve {}, sideCurve {};
    designer.responseDb (*fir, sampleRateHz, curve.data());
    const auto* sideFir = exchange.sideOf (fir, 1);
    if (sideFir != fir)
        sideDesigner.responseDb (*sideFir, sampleRateHz, sideCurve.data());
    exchange.publishCurve (curve.data(), sampleRateHz, sideFir != fir ? sideCurve.data() : nullptr);
    return true;
}
