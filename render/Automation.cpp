/*
 * Holds automation points per lane and works out a lane's value at a sample position, in straight
 * lines between points. Points are added in seconds, setSampleRate turns them into sample
 * positions, and valueAt and blockLength then search those positions.
 */
#include "Automation.h"

#include <algorithm>
#include <cmath>

namespace
{
// Points later than this (about 2900 years at 100 kHz) are never reached; keeps llround in range.
constexpr double kFarAwaySamples = 9.0e15;
} // namespace

// A point earlier than the lane's last is refused, which keeps the lane sorted for the binary
// searches. Equal times are accepted and make a step.
bool AutomationLanes::add (int lane, Point point)
{
    auto it = std::find_if (lanes.begin(), lanes.end(), [lane] (const Lane& l) { return l.id == lane; });
    if (it == lanes.end())
    {
        lanes.push_back ({ lane, {}, {} });
        ids.push_back (lane);
        it = lanes.end() - 1;
    }
    if (! it->points.empty() && point.seconds < it->points.back().seconds)
        return false;
    it->points.push_back (point);
    return true;
}

// Call after the last add: points added later have no sample position until this runs again.
void AutomationLanes::setSampleRate (double sampleRateHz)
{
    for (auto& lane : lanes)
    {
        lane.samples.clear();
        for (const auto& p : lane.points)
            lane.samples.push_back (std::llround (std::min (p.seconds * sampleRateHz, kFarAwaySamples)));
    }
}

const AutomationLanes::Lane* AutomationLanes::find (int lane) const
{
    for (const auto& l : lanes)
        if (l.id == lane)
            return &l;
    return nullptr;
}

std::optional<double> AutomationLanes::valueAt (int lane, std::int64_t position) const
{
    const auto* l = find (lane);
    if (l == nullptr || l->samples.empty() || position < l->samples.front())
        return std::nullopt;

    // the last point at or before the position: after a step, the value it steps to
    const auto next = std::upper_bound (l->samples.begin(), l->samples.end(), position);
    // The position is not before the first point, so next is past the beginning and this cannot
    // underflow.
    const auto i = (size_t) (next - l->samples.begin()) - 1;
    if (next == l->samples.end())
        return l->points[i].value;

    // The end lies strictly after the position, so the division is never by zero, even at a step.
    const auto start = l->samples[i], end = l->samples[i + 1];
    const double t = (double) (position - start) / (double) (end - start);
    return l->points[i].value + t * (l->points[i + 1].value - l->points[i].value);
}

std::int64_t AutomationLanes::blockLength (std::int64_t position, std::int64_t maxLength, std::int64_t rampBlock) const
{
    std::int64_t length = maxLength;
    for (const auto& l : lanes)
    {
        const auto next = std::upper_bound (l.samples.begin(), l.samples.end(), position);
        if (next == l.samples.end())
            continue;
        // Stops the block at the next point. With 100 samples to go, a maximum of 512 and a
        // rampBlock of 32, the length is 32 on a slope and 100 on a flat stretch.
        length = std::min (length, *next - position);
        const auto i = next - l.samples.begin();
        const bool moving = i > 0 && l.points[(size_t) i].value != l.points[(size_t) i - 1].value;
        if (moving)
            length = std::min (length, rampBlock);
    }
    return std::max<std::int64_t> (length, 1);
}
