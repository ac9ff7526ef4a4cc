/*
 * Turns latched presses into a tempo time by averaging the sample distances between the blocks
 * that pick them up.
 */
#include "processor/TapTempo.h"

#include <algorithm>
#include <cmath>

void TapTempo::prepare (double sampleRateHz, double minMs, double maxMs) noexcept
{
    sampleRate = sampleRateHz;
    lowestMs = minMs;
    highestMs = maxMs;
    position = 0;
    lastTap = -1;
    numIntervals = 0;
    nextInterval = 0;
}

std::optional<double> TapTempo::takeBlock (int numSamples) noexcept
{
    // Taken before advancing, so a press is timed at the start of this block.
    const auto now = position;
    position += std::max (numSamples, 0);

    const auto pressed = presses.load (std::memory_order_acquire);
    if (pressed == pressesTaken)
        return std::nullopt;
    pressesTaken = pressed;

    const auto maxGap = static_cast<std::int64_t> (std::ceil (kMaxGapSeconds * sampleRate));
    const bool counting = lastTap >= 0 && now - lastTap < maxGap;
    if (! counting)
    {
        lastTap = now;
        numIntervals = 0;
        nextInterval = 0;
        return std::nullopt;
    }

    // Once full, the oldest interval is overwritten; order does not matter to a mean.
    intervals[(size_t) nextInterval] = now - lastTap;
    nextInterval = (nextInterval + 1) % kMaxIntervals;
    numIntervals = std::min (numIntervals + 1, kMaxIntervals);
    lastTap = now;

    std::int64_t sum = 0;
    for (int i = 0; i < numIntervals; ++i)
        sum += intervals[(size_t) i];
    // At 48 kHz, intervals of 21600, 24000 and 26400 samples average 24000, giving 500 ms.
    const double ms = 1000.0 * static_cast<double> (sum) / numIntervals / sampleRate;
    return std::clamp (ms, lowestMs, highestMs);
}
