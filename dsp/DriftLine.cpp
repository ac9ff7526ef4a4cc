/*
 * Sets up the moving delay between runs of samples: prepare sizes the ring, and setBlock then
 * turns each block's amount and phase into the steps that process adds per sample.
 */
#include "dsp/DriftLine.h"

#include "dsp/detail/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace tbmd
{
void DriftLine::prepare (double sampleRate)
{
    // At 48 kHz the swing is 96 samples; with the 6 nodes that makes 102, so the ring gets 128, a
    // power of two that mask can wrap.
    const double swing = kDriftSwingMs * 0.001 * sampleRate;
    std::int32_t size = 1;
    while (size < static_cast<std::int32_t> (std::ceil (swing)) + kNodes)
        size <<= 1;
    ring.assign (static_cast<std::size_t> (size), 0.0f);
    mask = size - 1;
    halfSwing = static_cast<float> (0.5 * swing);
    reset();
}

void DriftLine::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    pos = 0;
    running = false;
    fresh = true;
}

void DriftLine::setBlock (const DriftBlock& block, int numSamples)
{
    const bool was = running;
    running = block.amountFrom != 0.0f || block.amountTo != 0.0f;
    if (! running)
        return;
    if (! was)
        fresh = true;
    amount = block.amountFrom;
    amountStep = numSamples > 0 ? (block.amountTo - block.amountFrom) / static_cast<float> (numSamples) : 0.0f;
    const double angle = detail::kTwoPi * block.phase;
    const double step = detail::kTwoPi * block.cyclesPerSample;
    cosine = std::cos (angle);
    sine = std::sin (angle);
    stepCos = std::cos (step);
    stepSin = std::sin (step);
}

} // namespace tbmd
