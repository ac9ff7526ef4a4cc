// Ducking of the echoes by the input's level. Plain C++17.
#pragma once

#include <cstdint>
#include <vector>

namespace tbmd
{
namespace detail
{
struct DuckerProbe;
} // namespace detail

// Follows the input's level and gives the gain the echoes take: above the threshold, the
// echoes go down by as many dB as the input is above it (at most kMaxReductionDb), times the
// amount; attack and release are one-pole time constants on the gain, so it never steps.
class Ducker
{
public:
    static constexpr float kThresholdDb = -40.0f;
    static constexpr float kMaxReductionDb = 30.0f;
    static constexpr double kAttackSeconds = 0.01;
    static constexpr double kReleaseSeconds = 0.12;

    void prepare (double sampleRateHz);
    void reset();
    // Gains for numSamples samples of input (right may be null for one channel); the amount
    // (0 to 1) moves linearly from amountStart to amountEnd over the run.
    void process (const float* left, const float* right, float amountStart, float amountEnd, float* gains,
                  int numSamples);
    // The gain is 1 and stays so while the amount is 0.
    bool atRest() const { return gain == 1.0f; }
    // The level is far below the threshold and the gain has come as close to 1 as it gets (a
    // release in float can stop short of 1): silent input leaves the gain where it is.
    bool idle() const;
    // numSamples of silent input while idle: only the level and the target's timing move.
    void skipSilent (int numSamples);

private:
    friend struct detail::DuckerProbe;
    // While the amount stays 0 and the gain has settled, the level is not followed sample by
    // sample (a chain of dependent steps, about a fifth of the plug-in's time at the defaults):
    // the detector's input is kept, and the level is worked out from it when it is needed.
    bool settled() const;
    void keepInput (const float* left, const float* right, int numSamples);
    void catchUp();
    void advanceCountdown (int numSamples);

    bool mayKeep = true;
    std::vector<float> kept; // the detector's input, a ring of about a second
    std::size_t keptPos = 0;
    std::int64_t keptCount = 0; // samples kept and not yet followed
    float keptBound = 0.0f; // the level cannot be above this while samples are kept
    float detectAttack = 0.0f, detectRelease = 0.0f;
    float gainAttack = 0.0f, gainRelease = 0.0f;
    float level = 0.0f;
    float gain = 1.0f;
    float heldTarget = 1.0f;
    int targetCountdown = 0;
};

} // namespace tbmd
