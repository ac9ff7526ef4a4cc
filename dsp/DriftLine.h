// Drift's short moving delay, run inside the loop after the FIR. Plain C++17.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tbmd
{

// At 100 % the echoes' timing swings over this much: from Time to Time + 2 ms and back.
inline constexpr double kDriftSwingMs = 2.0;

// One block of drift: the amount (0 to 1) at its start and end, and the phase (in cycles) of
// the movement at its start and its step per sample.
struct DriftBlock
{
    float amountFrom = 0.0f;
    float amountTo = 0.0f;
    double phase = 0.0;
    double cyclesPerSample = 0.0;
};

// The delay is amount * swing * (1 - cos phase) / 2, never less than zero: the echoes only come
// later, so the FIR's own read position (and its block-ahead convolution) stays as designed.
// Read by Lagrange interpolation, so a moving delay adds no steps.
class DriftLine
{
public:
    // Sizes the line; nothing allocates afterwards.
    void prepare (double sampleRate);
    // Forgets what passed; the line is left out until the next block with drift.
    void reset();
    // The block to come; with no drift at either end the line is left out.
    void setBlock (const DriftBlock& block, int numSamples);
    bool active() const { return running; }
    // Zeros in place of what passed, as a long silence leaves it.
    void silence() { std::fill (ring.begin(), ring.end(), 0.0f); }
    // Samples of silence skipped: the zeros stand for them, so a start of drift meanwhile has
    // nothing to fill.
    void skipSilent()
    {
        if (running)
            fresh = false;
    }

    // One sample in, the sample `delay` samples back out.
    inline float process (float x)
    {
        if (fresh)
        {
            // The first sample after a pause stands for what came before it.
            std::fill (ring.begin(), ring.end(), x);
            fresh = false;
        }
        ring[static_cast<std::size_t> (pos)] = x;
        const float delay = amount * halfSwing * static_cast<float> (1.0 - cosine);
        amount += amountStep;
        const double c = cosine * stepCos - sine * stepSin;
        sine = sine * stepCos + cosine * stepSin;
        cosine = c;

        // Six-point Lagrange, centred on the delay where the line allows (nodes whole - 2 to
        // whole + 3): its error on audio stays far below what a 24-bit file resolves.
        const auto whole = static_cast<std::int32_t> (delay);
        const std::int32_t first = whole > 1 ? whole - 2 : 0;
        const float t = delay - static_cast<float> (first);
        float d[kNodes], before[kNodes], after[kNodes];
        for (int j = 0; j < kNodes; ++j)
            d[j] = t - static_cast<float> (j);
        before[0] = after[kNodes - 1] = 1.0f;
        for (int j = 1; j < kNodes; ++j)
        {
            before[j] = before[j - 1] * d[j - 1];
            after[kNodes - 1 - j] = after[kNodes - j] * d[kNodes - j];
        }
        float y = 0.0f;
        for (int k = 0; k < kNodes; ++k)
            y += ring[static_cast<std::size_t> ((pos - first - k) & mask)]
                 * (before[k] * after[k] * kInverseDenominators[k]);
        pos = (pos + 1) & mask;
        return y;
    }

    static constexpr int kNodes = 6;

private:
    // 1 / prod (k - j) over j != k, for nodes 0 to 5.
    static constexpr float kInverseDenominators[kNodes] { -1.0f / 120.0f, 1.0f / 24.0f,  -1.0f / 12.0f,
                                                          1.0f / 12.0f,   -1.0f / 24.0f, 1.0f / 120.0f };
    std::vector<float> ring;
    std::int32_t mask = 0;
    std::int32_t pos = 0;
    float halfSwing = 0.0f;
    float amount = 0.0f, amountStep = 0.0f;
    // The movement's phase as a rotating unit vector, in double: its steps join the next
    // block's start without a seam.
    double cosine = 1.0, sine = 0.0, stepCos = 1.0, stepSin = 0.0;
    bool running = false;
    bool fresh = true;
};

} // namespace tbmd
