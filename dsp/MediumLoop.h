// The per-channel feedback loop that runs a FIR. Plain C++17.
#pragma once

#include "dsp/DriftLine.h"
#include "dsp/MediumFir.h"
#include "dsp/detail/ResidentMemory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tbmd
{

// What a loop is told to use.
struct LoopSetting
{
    const MediumFir* fir = nullptr;
    float loopGain = 0.5f;
};

namespace detail
{
struct LoopEngine;
struct LoopProbe;
} // namespace detail

// Per-channel feedback delay through the medium. Holds plain pointers to FIRs it does
// not own; nothing allocates after prepare(). When lineDelay is at least one block, the
// FIR outputs of a whole block are computed ahead by FFT convolution; the result matches
// the per-sample dot product to float rounding.
class MediumLoop
{
public:
    MediumLoop();
    ~MediumLoop();
    MediumLoop (MediumLoop&&) noexcept;
    MediumLoop& operator= (MediumLoop&&) noexcept;

    // Sizes the line and drops any installed FIR, so the next setTarget installs directly.
    void prepare (double sampleRate, int maxDelaySamples, int firLength);
    // Clears the line and DC state; the newest FIR it was given becomes current at once (with
    // the line silent there is nothing to fade from), and no fade or ramp is left running.
    void reset();
    // Lets go of both FIRs and clears the line, as prepare does; the next setTarget installs directly.
    void release();
    // Clears the line and the DC blocker but keeps the FIRs, fade, waiting setting, gain ramp and
    // block clock: the loop as it would be after silence as long as the line.
    void silence();
    // With a silent line and silent input: moves the fade, waiting setting, gain ramp and
    // block clock on by numSamples as process would, skipping the zeros it would return.
    void skipSilent (int numSamples);
    // Installs at once when nothing is installed, else crossfades over crossfadeSamples. During
    // a running fade the setting waits for that fade to end and fades in from the next block
    // start of the FFT convolution (starting mid-block would convolve that block once more); a
    // newer call replaces a waiting setting. A fade is never cut short, so the output never
    // steps back to a FIR it was leaving, however often settings arrive.
    void setTarget (const LoopSetting& setting, int crossfadeSamples);
    // Ramps the loop gain linearly over rampSamples (a waiting setting takes the new gain too).
    void setFeedback (float newGain, int rampSamples);
    // Freeze: over fadeSamples the loop's output fades to the line read periodSamples back, at
    // unity, and the input fades out of the line, so what is in the loop repeats unchanged; off,
    // the same fade back. The period is taken when the hold starts. FIR fades and gain ramps go
    // on underneath, so changes made while frozen are heard on release.
    void setFreeze (bool on, int fadeSamples, int periodSamples);
    // A hold runs or fades.
    bool isHolding() const { return holding; }
    // Drift for the next block of numSamples (see DriftLine).
    void setDrift (const DriftBlock& block, int numSamples) { drift.setBlock (block, numSamples); }
    // Takes the leader's FIRs, crossfade position, waiting setting and gain ramp, so both loops run in step
    // from here on; the line is kept.
    void followFirs (const MediumLoop& leader);
    // FIR output at the present write position.
    float dotFor (const MediumFir* fir) const;
    // The FIRs this loop reads or will read: current, the one fading in, the waiting one
    // (null where there is none).
    std::array<const MediumFir*, 3> firsRead() const
    {
        return { current.fir, crossfading ? pending.fir : nullptr, hasQueued ? queued.fir : nullptr };
    }
    // One sample in, wet sample out.
    float process (float input);
    void process (const float* input, float* output, int numSamples);
    // Ping-pong: the two loops cross-coupled, each line written with the other side's echo;
    // the input enters the left line, so echo k arrives on the left when k is odd.
    static void processCrossed (MediumLoop& left, MediumLoop& right, const float* input, float* leftOut,
                                float* rightOut, int numSamples);
    // Between Dual and Ping-pong: each line is written with its own input and echo (weight 0),
    // with the crossed ones (weight 1, monoIn entering the left), or a blend; the weight moves
    // by `step` each sample from `weight`, held between 0 and 1.
    static void processBlended (MediumLoop& left, MediumLoop& right, const float* leftIn, const float* rightIn,
                                const float* monoIn, float* leftOut, float* rightOut, int numSamples, float weight,
                                float step);
    // After followFirs: the same fade and ramp with other FIRs in their places (current, fading
    // in, waiting, as firsRead gives them), e.g. the other side's FIRs of the same designs.
    void useFirs (const std::array<const MediumFir*, 3>& firs);

    // The FIR in force (null when none is installed), the one fading in and the waiting one
    // (null when there is none).
    const MediumFir* currentFir() const { return current.fir; }
    const MediumFir* fadingInFir() const { return crossfading ? pending.fir : nullptr; }
    const MediumFir* waitingFir() const { return hasQueued ? queued.fir : nullptr; }
    bool isCrossfading() const { return crossfading; }
    bool hasWaiting() const { return hasQueued; }
    // Loop gain applied to the present sample, and the one a ramp or fade heads for.
    float loopGain() const { return gain; }
    float targetLoopGain() const { return targetGain; }
    // reset() calls so far, the guard's included.
    std::uint64_t resetCount() const { return resets; }
    // Same FIRs, fade position, waiting setting and gain ramp as `other`.
    bool inStepWith (const MediumLoop& other) const;
    // The same fade position, waiting setting and gain ramp as `other`, whatever FIRs each reads.
    bool inTimeWith (const MediumLoop& other) const;

private:
    friend struct detail::LoopProbe;
    float firOutput (const MediumFir* fir);
    float finishSample (float input, float d, float dp);
    void firOutputs (float& d, float& dp);
    bool loopSample (float d, float dp, float& out);
    void writeSample (float value);
    // One sample of two coupled loops: each output (0 where the guard cleared the loop) and
    // whether the loop still runs.
    struct PairStep
    {
        float left = 0.0f, right = 0.0f;
        bool leftRuns = false, rightRuns = false;
    };
    static PairStep stepPair (MediumLoop& left, MediumLoop& right);
    void startFade (const LoopSetting& setting, std::int32_t length);
    void endFade();
    void startQueuedFade();
    int runBlock (const float* input, float* output, int count, const float* cur, const float* pen);

    double sampleRate = 48000.0;
    std::int32_t mask = 0;
    std::int32_t lineSize = 0;
    std::int32_t writePos = 0;
    // The delay line stored twice, so every FIR window is contiguous.
    std::vector<float, detail::ResidentAllocator<float>> line;
    LoopSetting current;
    LoopSetting pending;
    bool crossfading = false;
    std::int32_t crossfadeLength = 1;
    std::int32_t crossfadeCount = 0;
    // Setting that fades in when the running fade ends, and that fade's length.
    LoopSetting queued;
    bool hasQueued = false;
    std::int32_t queuedLength = 1;
    // Samples written since the last reset, or the leader's count after followFirs: a waiting
    // setting starts when it is a multiple of the convolution block, so loops in step stay so.
    std::uint32_t blockClock = 0;
    float dcCoeff = 0.0f;
    float dcPrevIn = 0.0f;
    float dcPrevOut = 0.0f;
    float gain = 0.0f;
    float targetGain = 0.0f;
    float gainStep = 0.0f;
    std::int32_t rampLeft = 0;
    std::uint64_t resets = 0;

    // Freeze: holding while on or fading; holdPos runs 0..holdLength along the fade.
    bool holding = false;
    bool holdOn = false;
    std::int32_t holdPos = 0;
    std::int32_t holdLength = 1;
    std::int32_t holdPeriod = 1;
    // The share of the input let into the line this sample.
    float inputGate = 1.0f;
    float holdSample (float w);

    DriftLine drift;

    std::unique_ptr<detail::LoopEngine> engine;
};

} // namespace tbmd
