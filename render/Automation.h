#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Automation lanes as a DAW draws them: per lane, points in time order, a straight line between
// two points, the last value held after the last point and nothing before the first (the
// parameter keeps its set value there). Two points at one time make a step.
class AutomationLanes
{
public:
    struct Point
    {
        double seconds = 0.0;
        double value = 0.0;
    };

    // Adds a point to a lane (lanes are numbered by the caller); false, and nothing added, if
    // it comes before the lane's last point.
    bool add (int lane, Point point);

    // Places the points on the sample grid; call before the per-sample queries.
    void setSampleRate (double sampleRateHz);

    bool isEmpty() const noexcept { return lanes.empty(); }
    const std::vector<int>& laneIds() const noexcept { return ids; }

    // The lane's value at a sample position, or nothing before its first point.
    std::optional<double> valueAt (int lane, std::int64_t position) const;

    // How long a block starting at position may be so that it ends at the next point and, where
    // a lane is moving, lasts at most rampBlock samples.
    std::int64_t blockLength (std::int64_t position, std::int64_t maxLength, std::int64_t rampBlock) const;

private:
    struct Lane
    {
        int id = 0;
        std::vector<Point> points;
        std::vector<std::int64_t> samples; // the points' positions
    };

    const Lane* find (int lane) const;

    std::vector<Lane> lanes;
    std::vector<int> ids;
};
