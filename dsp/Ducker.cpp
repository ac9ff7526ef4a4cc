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
// The level is flushed to 0 below this at the end of a run.
constexpr float kLevelFloor = 1e-20f;
constexpr double kKeptSeconds = 1.0;

float onePole (double seconds, double sampleRateHz)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRateHz)));
}
} // namespace

void Ducker::prepare (double sampleRateHz)
{
    // A second is 25 release time constants: a level followed from further back is the same float.
    std::size_t size = 1;
    while (static_cast<double> (size) < kKeptSeconds * sampleRateHz)
        size *= 2;
    kept.assign (size, 0.0f);
    detectAttack = onePole (kDetectAttackSeconds, sampleRateHz);
    detectRelease = onePole (kDetectReleaseSeconds, sampleRateHz);
    gainAttack = onePole (kAttackSeconds, sampleRateHz);
    gainRelease = onePole (kReleaseSeconds, sampleRateHz);
    reset();
}

void Ducker::reset()
{
    keptPos = 0;
    keptCount = 0;
    keptBound = 0.0f;
    level = 0.0f;
    gain = 1.0f;
    heldTarget = 1.0f;
    targetCountdown = 0;
}

bool Ducker::settled() const
{
    // The same step as process takes towards a target of 1, and its snap to 1.
    const float next = gain + (1.0f - gain) * (1.0f < gain ? gainAttack : gainRelease);
    return heldTarget == 1.0f && (gain == 1.0f || (next == gain && ! (std::fabs (1.0f - gain) < kRestDistance)));
}

bool Ducker::idle() const { return settled() && (keptCount > 0 ? keptBound : level) <= kIdleLevel; }

void Ducker::advanceCountdown (int numSamples)
{
    // process counts down once a sample and starts again at kTargetInterval after reaching 0.
    const int countdown = std::max (targetCountdown, 1);
    targetCountdown = (countdown - 1 - numSamples % kTargetInterval + kTargetInterval) % kTargetInterval + 1;
}

void Ducker::skipSilent (int numSamples)
{
    if (numSamples <= 0)
        return;
    keptCount = 0;
    level = 0.0f;
    advanceCountdown (numSamples);
}

void Ducker::keepInput (const float* left, const float* right, int numSamples)
{
    if (keptCount == 0)
        keptBound = level;
    const std::size_t mask = kept.size() - 1;
    float peak = 0.0f;
    int i = 0;
    while (i < numSamples)
    {
        const int run = static_cast<int> (
            std::min<std::size_t> (static_cast<std::size_t> (numSamples - i), kept.size() - keptPos));
        float* to = kept.data() + keptPos;
        if (right != nullptr)
            for (int k = 0; k < run; ++k)
                to[k] = std::max (std::fabs (left[i + k]), std::fabs (right[i + k]));
        else
            for (int k = 0; k < run; ++k)
                to[k] = std::fabs (left[i + k]);
        for (int k = 0; k < run; ++k)
            peak = std::max (peak, to[k]);
        keptPos = (keptPos + static_cast<std::size_t> (run)) & mask;
        i += run;
    }
    keptCount += numSamples;
    // The level rises no higher than the input and falls at least as fast as the release.
    const auto release = static_cast<float> (std::pow (1.0 - static_cast<double> (detectRelease), numSamples));
    keptBound = std::max (peak, keptBound * release);
}

void Ducker::catchUp()
{
    if (keptCount == 0)
        return;
    const auto size = static_cast<std::int64_t> (kept.size());
    // Older input than the ring holds no longer shows in the level's float.
    float env = keptCount > size ? 0.0f : level;
    const std::int64_t count = std::min (keptCount, size);
    const std::size_t mask = kept.size() - 1;
    std::size_t at = (keptPos + kept.size() - static_cast<std::size_t> (count)) & mask;
    for (std::int64_t n = 0; n < count; ++n, at = (at + 1) & mask)
    {
        const float in = kept[at];
        const float rise = in - env;
        const float attacked = env + rise * detectAttack;
        const float released = env + rise * detectRelease;
        env = in > env ? attacked : released;
    }
    level = env < kLevelFloor ? 0.0f : env;
    keptCount = 0;
}

void Ducker::process (const float* left, const float* right, float amountStart, float amountEnd, float* gains,
                      int numSamples)
{
    if (numSamples <= 0)
        return;
    if (amountStart == 0.0f && amountEnd == 0.0f && mayKeep && settled() && ! kept.empty())
    {
        // The target stays 1 and the gain where it is; only the level would move.
        keepInput (left, right, numSamples);
        advanceCountdown (numSamples);
        std::fill (gains, gains + numSamples, gain);
        return;
    }
    catchUp();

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
    level = env < kLevelFloor ? 0.0f : env;
    gain = g;
    heldTarget = target;
    targetCountdown = untilTarget;
}

} // namespace tbmd

#include "dsp/detail/Probes.h"

namespace tbmd
{
namespace detail
{
struct DuckerProbe
{
    static void followLevelAlways (Ducker& ducker) { ducker.mayKeep = false; }
};
} // namespace detail

void probe::followLevelAlways (Ducker& ducker) { detail::DuckerProbe::followLevelAlways (ducker); }
} // namespace tbmd
