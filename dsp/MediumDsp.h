// Medium DSP of Tambrel: the bubbly-liquid model, the FIR of one trip through it,
// the per-channel feedback loop that runs that FIR, and the one-repeat response curve.
// Plain C++17, no framework dependency.
#pragma once

#include "dsp/detail/ResidentMemory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tbmd
{

// Physical description of the medium.
struct BubblyParams
{
    double depthM = 0.4;          // distance each echo travels, m
    double sizeMm = 1.0;          // median bubble radius, mm
    double gasFraction = 0.0003;  // share of the volume that is gas (not per cent)
    double spread = 0.35;         // standard deviation of ln(radius)
    double damping = 0.2;         // loss factor of each bubble oscillator
};

// One designed FIR: the sound of one trip, carrying the whole echo delay together
// with the loop's integer read delay `lineDelay`.
struct MediumFir
{
    std::vector<float> taps;          // tap n applies at delay lineDelay + n
    std::vector<float> reversedTaps;  // taps in reverse order, as the loop reads them
    std::int32_t preSamples = 0;      // lead-in before the reference arrival
    std::int32_t lineDelay = 0;       // integer delay realised by the loop's read position
    double fraction = 0.0;            // fractional delay built into the taps, [0, 1)
    double peakGain = 1.0;            // peak magnitude of the windowed spectrum before scaling
    double normGain = 1.0;            // factor applied to the taps
    double truncationDb = -300.0;     // energy beyond the window, informational
    bool valid = false;

    // Spectra of the taps cut into blocks, for the loop's block convolution; filled by
    // designBubblyFir, or by preparePartitions for a FIR built by hand. Empty (blockSize 0)
    // when the FIR runs in direct form.
    std::int32_t blockSize = 0;         // block length B the spectra were made for
    std::int32_t partitionOffset = 0;   // lineDelay mod B: leading zeros before taps[0]
    std::int32_t partitionCount = 0;
    std::vector<float> partitionSpectra;
};

// Sample rates the medium is designed for; outside them the plug-in passes audio through dry.
inline constexpr double kMinSampleRateHz = 8000.0;
inline constexpr double kMaxSampleRateHz = 768000.0;
inline bool isSupportedSampleRate(double sampleRateHz)
{
    return sampleRateHz >= kMinSampleRateHz && sampleRateHz <= kMaxSampleRateHz;
}

// 40 ms rounded up to a multiple of 4 samples.
int firLengthFor(double sampleRate);
// The 12 ms lead-in inside the taps.
int preSamplesFor(double sampleRate);
// Smallest total delay a FIR can be designed for.
int minTimeSamples(double sampleRate);

// Designs the FIR of one trip for a total echo delay of delaySamples (fractional allowed).
// Returns an invalid FIR when the delay leaves less than one sample after the lead-in, or
// when the rate is outside the supported range.
// Allocates; never call it on the audio thread.
MediumFir designBubblyFir(const BubblyParams& params, double sampleRate, double delaySamples);

// Block length of the loop's FFT convolution at this rate; FIRs whose lineDelay is shorter
// run in direct form.
int loopBlockSizeFor(double sampleRate);
// Computes the partition spectra of a FIR for a loop at this rate (designBubblyFir does this
// itself; a FIR built or edited by hand needs it after its taps and lineDelay are final).
// Allocates and plans transforms: never on the audio thread.
void preparePartitions(MediumFir& fir, double sampleRate);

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
}  // namespace detail

// Per-channel feedback delay through the medium. Holds plain pointers to FIRs it does
// not own; nothing allocates after prepare(). When lineDelay is at least one block, the
// FIR outputs of a whole block are computed ahead by FFT convolution; the result matches
// the per-sample dot product to float rounding.
class MediumLoop
{
public:
    MediumLoop();
    ~MediumLoop();
    MediumLoop(MediumLoop&&) noexcept;
    MediumLoop& operator=(MediumLoop&&) noexcept;

    // Sizes the line and drops any installed FIR, so the next setTarget installs directly.
    void prepare(double sampleRate, int maxDelaySamples, int firLength);
    // Clears the line and DC state; the newest FIR it was given becomes current at once (with
    // the line silent there is nothing to fade from), and no fade or ramp is left running.
    void reset();
    // Lets go of both FIRs and clears the line, as prepare does; the next setTarget installs directly.
    void release();
    // Installs at once when nothing is installed, else crossfades over crossfadeSamples. During
    // a running fade the setting waits for that fade to end and fades in from the next block
    // start of the FFT convolution (starting mid-block would convolve that block once more); a
    // newer call replaces a waiting setting. A fade is never cut short, so the output never
    // steps back to a FIR it was leaving, however often settings arrive.
    void setTarget(const LoopSetting& setting, int crossfadeSamples);
    // Ramps the loop gain linearly over rampSamples (a waiting setting takes the new gain too).
    void setFeedback(float newGain, int rampSamples);
    // Takes the leader's FIRs, crossfade position, waiting setting and gain ramp, so both loops run in step
    // from here on; the line is kept.
    void followFirs(const MediumLoop& leader);
    // FIR output at the present write position.
    float dotFor(const MediumFir* fir) const;
    // The FIRs this loop reads or will read: current, the one fading in, the waiting one
    // (null where there is none).
    std::array<const MediumFir*, 3> firsRead() const
    {
        return {current.fir, crossfading ? pending.fir : nullptr, hasQueued ? queued.fir : nullptr};
    }
    // One sample in, wet sample out.
    float process(float input);
    void process(const float* input, float* output, int numSamples);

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
    bool inStepWith(const MediumLoop& other) const;

private:
    friend struct detail::LoopProbe;
    float firOutput(const MediumFir* fir);
    float finishSample(float input, float d, float dp);
    void startFade(const LoopSetting& setting, std::int32_t length);
    void endFade();
    void startQueuedFade();
    int runBlock(const float* input, float* output, int count, const float* cur, const float* pen);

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

    std::unique_ptr<detail::LoopEngine> engine;
};

constexpr int kCurvePoints = 256;

// Frequency of curve point i (0 … 255), log-spaced from 20 Hz.
double curveFrequencyHz(int i, double sampleRate);
// Magnitude of one pass through the loop at unit gain (FIR times DC blocker), in dB,
// at the kCurvePoints curve frequencies; floors at -120 dB.
void responseDb(const MediumFir& fir, double sampleRate, float* out);

// Designs FIRs and curves as designBubblyFir and responseDb do (the same taps and values to
// rounding), keeping what depends only on the rate (grid, windows, transform plans) and only
// on the medium (the wavenumber over the grid) for the next design: when only the delay
// changes, a design is one phase ramp and two transforms. One designer per thread; it
// allocates while designing, so never on the audio thread.
class MediumDesigner
{
public:
    MediumDesigner();
    ~MediumDesigner();
    MediumDesigner(MediumDesigner&&) noexcept;
    MediumDesigner& operator=(MediumDesigner&&) noexcept;

    MediumFir design(const BubblyParams& params, double sampleRate, double delaySamples);
    void responseDb(const MediumFir& fir, double sampleRate, float* out);

private:
    struct RateParts;
    struct MediumParts;
    RateParts& partsForRate(double sampleRate);
    const MediumParts& partsForMedium(const BubblyParams& params, const RateParts& rate);

    std::unique_ptr<RateParts> rate;
    std::unique_ptr<MediumParts> medium;
};

}  // namespace tbmd
