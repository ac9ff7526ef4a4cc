#include "processor/FadeSchedule.h"

#include <algorithm>

void FadeSchedule::reset (const tbmd::MediumLoop& loop, int fadeSamples, int convolutionBlock)
{
    known = true;
    fadeLength = std::max (fadeSamples, 1);
    block = std::max (convolutionBlock, 1);
    fadeLeft = 0;
    waiting = false;
    clock = 0;
    resets = loop.resetCount();
}

std::int64_t FadeSchedule::waitingStartsAfter() const
{
    // The fade ends after fadeLeft samples; the waiting FIR starts at the next block boundary
    // of the loop's clock from there.
    const std::uint32_t end = clock + static_cast<std::uint32_t> (fadeLeft);
    const std::uint32_t b = static_cast<std::uint32_t> (block);
    return fadeLeft + static_cast<std::int64_t> ((b - end % b) % b);
}

bool FadeSchedule::canStartWithin (const tbmd::MediumLoop& loop, int numSamples)
{
    if (known
        && (loop.resetCount() != resets || loop.isCrossfading() != (fadeLeft > 0) || loop.hasWaiting() != waiting))
        known = false;
    if (! known)
        return true;
    if (fadeLeft == 0 && ! waiting)
        return true; // starts at once
    // A FIR given when the fade ends would start at once instead of at the block boundary, so
    // one is given in the block where the fade ends too (a later one may replace it).
    if (fadeLeft > 0 && fadeLeft <= numSamples)
        return true;
    return waitingStartsAfter() < numSamples;
}

void FadeSchedule::targetSet()
{
    if (fadeLeft > 0 || waiting)
        waiting = true;
    else
        fadeLeft = fadeLength;
}

void FadeSchedule::advance (int numSamples)
{
    if (! known || numSamples <= 0)
        return;
    std::int64_t left = numSamples;
    if (waiting)
    {
        const auto start = waitingStartsAfter();
        if (start < left)
        {
            waiting = false;
            fadeLeft = static_cast<std::int32_t> (std::max<std::int64_t> (fadeLength - (left - start), 0));
            left = 0;
        }
    }
    if (left > 0)
        fadeLeft = static_cast<std::int32_t> (std::max<std::int64_t> (fadeLeft - left, 0));
    clock += static_cast<std::uint32_t> (numSamples);
}
