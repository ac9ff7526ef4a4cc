#include "dsp/Ducker.h"

#include <algorithm>
#include <cmath>

namespace tbmd
{
namespace
{
// The level detector: fast enough to catch a note's start, slow enough to ride over the
// cycles of a low note.
constexpr double kDetectAttackSeconds = 0.002;
constexpr double kDetectReleaseSeconds = 0.04;
// Closer to 1 than this, the gain is 1: a one-pole approach in float may stop an ulp short.
constexpr float kRestDistance = 1e-6f;
// The gain the level asks for is worked out every this many samples (a power, the costly
// part); the gain's own one-pole, tens of milliseconds long, smooths the steps away.
constexpr int kTargetInterval = 8;
// A level this far below the threshold (-120 dBFS) is silence to the ducker.
constexpr float kIdleLevel = 1e-6f;

float onePole (double seconds, double sampleRateHz)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRateHz)));
}
} // namespace

void Ducker::prepare (double sampleRateHz)
{
    detectAttack = onePole (kDetectAttackSeconds, sampleRateHz);
    detectRelease = onePole (kDetectReleaseSeconds, sampleRateHz);
    gainAttack = onePole (kAttackSeconds, sampleRateHz);
    gainRelease = onePole (kReleaseSeconds, sampleRateHz);
    reset();
}

void Ducker::reset()
{
    level = 0.0f;
    gain = 1.0f;
    heldTarget = 1.0f;
    targetCountdown = 0;
}

bool Ducker::idle() const
{
    // The same step as process takes towards a target of 1.
    const float next = gain + (1.0f - gain) * (1.0f < gain ? gainAttack : gainRelease);
    return heldTarget == 1.0f && level <= kIdleLevel && (next == gain || gain == 1.0f);
}

void Ducker::skipSilent (int numSamples)
{
    if (numSamples <= 0)
        return;
    level = 0.0f;
    // process counts down once a sample and starts again at kTargetInterval after reaching 0.
    const int countdown = std::max (targetCountdown, 1);
    targetCountdown = (countdown - 1 - numSamples % kTargetInterval + kTargetInterval) % kTargetInterval + 1;
}

void Ducker::process (const float* left, const float* right, float amountStart, float amountEnd, float* gains,
                      int numSamples)
{
    const float threshold = std::pow (10.0f, 0.05f * kThresholdDb);
    const float floorGain = std::pow (10.0f, -0.05f * kMaxReductionDb);
    const float amountStep = numSamples > 0 ? (amountEnd - amountStart) / static_cast<float> (numSamples) : 0.0f;
    float env = level;
    float g = gain;
    float target = heldTarget;
    int untilTarget = targetCountdown;
    for (int i = 0; i < numSamples; ++i)
    {
        const float in = right != nullptr ? std::max (std::fabs (left[i]), std::fabs (right[i])) : std::fabs (left[i]);
        // Both steps worked out and one picked: a branch here is guessed wrong about every other
        // sample on noise, and a looked-up coefficient lengthens the chain from sample to sample.
        const float rise = in - env;
        const float attacked = env + rise * detectAttack;
        const float released = env + rise * detectRelease;
        env = in > env ? attacked : released;

        if (--untilTarget <= 0)
        {
            untilTarget = kTargetInterval;
            const float amount = amountStart + amountStep * static_cast<float> (i + 1);
            target = env > threshold && amount > 0.0f ? std::pow (std::max (threshold / env, floorGain), amount) : 1.0f;
        }

        const float towards = target - g;
        const float down = g + towards * gainAttack;
        const float up = g + towards * gainRelease;
        g = target < g ? down : up;
        if (std::fabs (1.0f - g) < kRestDistance && target == 1.0f)
            g = 1.0f;
        gains[i] = g;
    }
    level = env < 1e-20f ? 0.0f : env;
    gain = g;
    heldTarget = target;
    targetCountdown = untilTarget;
}

} // namespace tbmd
