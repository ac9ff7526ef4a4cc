// Physical description of the bubbly medium. Plain C++17.
#pragma once

namespace tbmd
{

// Physical description of the medium.
struct BubblyParams
{
    double depthM = 0.4; // distance each echo travels, m
    double sizeMm = 1.0; // median bubble radius, mm
    double gasFraction = 0.0003; // share of the volume that is gas (not per cent)
    double spread = 0.35; // standard deviation of ln(radius)
    double damping = 0.2; // loss factor of each bubble oscillator
    double temperatureC = 20.0; // the water's temperature, degC
    double belowSurfaceM = 0.0; // depth of the bubbles below the surface: ambient pressure, m
};

// The medium the right side hears at a spread of 0 to 1: bubbles up to twice as large (the gap
// in the response an octave lower) and a path up to 30 % longer. The FIR design aligns both
// sides at their 1 kHz group delay, so the echo times stay together.
inline BubblyParams sideMedium (const BubblyParams& medium, double spread)
{
    constexpr double kSizeRatioAtFull = 2.0;
    constexpr double kDepthRatioAtFull = 1.3;
    BubblyParams side = medium;
    side.sizeMm = medium.sizeMm * (1.0 + (kSizeRatioAtFull - 1.0) * spread);
    side.depthM = medium.depthM * (1.0 + (kDepthRatioAtFull - 1.0) * spread);
    return side;
}

} // namespace tbmd
