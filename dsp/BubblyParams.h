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
};

} // namespace tbmd
