#include "dsp/MediumDsp.h"
#include "dsp/detail/LoopEngine.h"
#include "dsp/detail/Probes.h"
#include "dsp/detail/SimdKernels.h"

#include <algorithm>
#include <cmath>

namespace tbmd
{
namespace
{
constexpr double kMinusTwoPiDcCutoff = -125.66370614359172; // -2 pi * 20 Hz
constexpr float kDenormalFloor = 1e-25f;
constexpr float kBlowUpLimit = 1e6f;

// Weight of the incoming FIR at fade position t in (0, 1]: smoothstep, flat at both ends, so
// fades that follow one another join without a corner in the output.
inline float fadeWeight (float t) { return t * t * (3.0f - 2.0f * t); }
} // namespace

MediumLoop::MediumLoop() : engine (std::make_unique<detail::LoopEngine>()) {}
MediumLoop::~MediumLoop() = default;
MediumLoop::MediumLoop (MediumLoop&&) noexcept = default;
MediumLoop& MediumLoop::operator= (MediumLoop&&) noexcept = default;

void MediumLoop::prepare (double newSampleRate, int maxDelaySamples, int firLength)
{
    sampleRate = newSampleRate;
    const long needed = static_cast<long> (maxDelaySamples) + firLength + 2;
    std::int32_t size = 1;
    while (size < needed)
        size <<= 1;
    lineSize = size;
    mask = size - 1;
    decltype (line)().swap (line); // the old line goes back before the new one is mapped
    line.assign (2 * static_cast<std::size_t> (size), 0.0f);
    dcCoeff = static_cast<float> (std::exp (kMinusTwoPiDcCutoff / newSampleRate));
    engine->prepare (newSampleRate, size);
    drift.prepare (newSampleRate);
    holding = holdOn = false;
    inputGate = 1.0f;
    // A FIR from an earlier run may live in a slot that is about to be rewritten.
    release();
}

void MediumLoop::release()
{
    current = {};
    pending = {};
    queued = {};
    hasQueued = false;
    crossfading = false;
    reset();
}

void MediumLoop::reset()
{
    ++resets;
    std::fill (line.begin(), line.end(), 0.0f);
    engine->forget();
    drift.reset();
    writePos = 0;
    dcPrevIn = 0.0f;
    dcPrevOut = 0.0f;
    // With the line silent there is nothing to fade from: the newest setting takes over, so
    // a fade or a waiting setting is never lost.
    if (hasQueued)
    {
        current = queued;
        targetGain = queued.loopGain;
    }
    else if (crossfading)
        current = pending;
    crossfading = false;
    crossfadeCount = 0;
    pending = {};
    queued = {};
    hasQueued = false;
    blockClock = 0;
    gain = targetGain;
    rampLeft = 0;
}

void MediumLoop::silence()
{
    std::fill (line.begin(), line.end(), 0.0f);
    engine->forget();
    drift.silence();
    dcPrevIn = 0.0f;
    dcPrevOut = 0.0f;
}

void MediumLoop::skipSilent (int numSamples)
{
    const std::int32_t blockMask = engine->blockMask;
    int left = numSamples;
    while (left > 0)
    {
        // The same stops as process: a waiting setting starts on a block of the clock.
        const auto sinceClockBlock = static_cast<std::int32_t> (blockClock & static_cast<std::uint32_t> (blockMask));
        if (hasQueued && ! crossfading && sinceClockBlock == 0)
            startQueuedFade();
        int run = left;
        if (hasQueued)
            run = std::min (run, crossfading ? crossfadeLength - crossfadeCount : blockMask + 1 - sinceClockBlock);
        if (current.fir != nullptr)
        {
            // Sample by sample while it ramps, so the gain lands on the same float.
            for (int k = std::min (run, static_cast<int> (rampLeft)); k > 0; --k)
            {
                --rampLeft;
                gain = rampLeft == 0 ? targetGain : gain + gainStep;
            }
            if (crossfading)
            {
                crossfadeCount += std::min (run, static_cast<int> (crossfadeLength - crossfadeCount));
                if (crossfadeCount >= crossfadeLength)
                    endFade();
            }
        }
        writePos = (writePos + run) & mask;
        blockClock += static_cast<std::uint32_t> (run);
        left -= run;
    }
    // Every spectrum since the line was silenced is of zeros.
    engine->forget();
    drift.skipSilent();
}

void MediumLoop::setTarget (const LoopSetting& setting, int crossfadeSamples)
{
    if (current.fir == nullptr)
    {
        engine->keepOnly (nullptr);
        current = setting;
        gain = targetGain = setting.loopGain;
        crossfading = false;
        queued = {};
        hasQueued = false;
        rampLeft = 0;
        return;
    }
    const std::int32_t n = crossfadeSamples >= 2 ? crossfadeSamples : 1;
    if (crossfading || hasQueued)
    {
        // Restarting the fade would jump the output back to the FIR it is leaving: a step at
        // every arrival while a knob moves. The newest setting waits for the fade instead.
        queued = setting;
        queuedLength = n;
        hasQueued = true;
        return;
    }
    startFade (setting, n);
}

void MediumLoop::startFade (const LoopSetting& setting, std::int32_t length)
{
    // Block outputs of earlier FIRs go: their slots may since hold other FIRs.
    engine->keepOnly (current.fir);
    pending = setting;
    crossfadeLength = length;
    crossfadeCount = 0;
    crossfading = true;
    targetGain = setting.loopGain;
    gainStep = (setting.loopGain - gain) / static_cast<float> (length);
    rampLeft = length;
}

void MediumLoop::endFade()
{
    current = pending;
    crossfading = false;
}

void MediumLoop::startQueuedFade()
{
    const LoopSetting next = queued;
    queued = {};
    hasQueued = false;
    startFade (next, queuedLength);
}

void MediumLoop::setFeedback (float newGain, int rampSamples)
{
    const std::int32_t n = rampSamples >= 2 ? rampSamples : 1;
    if (hasQueued)
        queued.loopGain = newGain;
    targetGain = newGain;
    rampLeft = n;
    gainStep = (newGain - gain) / static_cast<float> (n);
}

void MediumLoop::setFreeze (bool on, int fadeSamples, int periodSamples)
{
    if (on && ! holding)
    {
        holding = true;
        holdPos = 0;
        holdLength = std::max (fadeSamples, 1);
        holdPeriod = std::clamp (periodSamples, 1, lineSize - 1);
    }
    holdOn = on;
}

// The loop's output while a hold runs: the line one period back, at unity, without the FIR,
// gain or DC blocker, so it neither decays nor grows; faded against the running loop.
inline float MediumLoop::holdSample (float w)
{
    if (holdOn)
        holdPos = std::min (holdPos + 1, holdLength);
    else
        --holdPos;
    const float f = fadeWeight (static_cast<float> (holdPos) / static_cast<float> (holdLength));
    inputGate = 1.0f - f;
    if (holdPos <= 0)
    {
        holding = false;
        inputGate = 1.0f;
        return w;
    }
    const float held = line[static_cast<std::size_t> ((writePos - holdPeriod) & mask)];
    return f == 1.0f ? held : w * (1.0f - f) + held * f;
}

void MediumLoop::followFirs (const MediumLoop& leader)
{
    // Block outputs made for this loop's own FIRs belong to them only.
    engine->keepOnly (nullptr);
    current = leader.current;
    pending = leader.pending;
    crossfading = leader.crossfading;
    crossfadeLength = leader.crossfadeLength;
    crossfadeCount = leader.crossfadeCount;
    queued = leader.queued;
    hasQueued = leader.hasQueued;
    queuedLength = leader.queuedLength;
    blockClock = leader.blockClock;
    gain = leader.gain;
    targetGain = leader.targetGain;
    gainStep = leader.gainStep;
    rampLeft = leader.rampLeft;
    holding = leader.holding;
    holdOn = leader.holdOn;
    holdPos = leader.holdPos;
    holdLength = leader.holdLength;
    holdPeriod = leader.holdPeriod;
    inputGate = leader.inputGate;
}

bool MediumLoop::inStepWith (const MediumLoop& other) const
{
    return inTimeWith (other) && firsRead() == other.firsRead();
}

bool MediumLoop::inTimeWith (const MediumLoop& other) const
{
    return (current.fir == nullptr) == (other.current.fir == nullptr) && crossfading == other.crossfading
           && (! crossfading || crossfadeCount == other.crossfadeCount) && hasQueued == other.hasQueued
           && gain == other.gain && targetGain == other.targetGain && rampLeft == other.rampLeft;
}

float MediumLoop::dotFor (const MediumFir* fir) const
{
    const auto length = static_cast<std::int32_t> (fir->reversedTaps.size());
    const std::int32_t start = (writePos + 1 - (fir->lineDelay + length)) & mask;
    return detail::dotProduct (fir->reversedTaps.data(), line.data() + start, length);
}

float MediumLoop::firOutput (const MediumFir* fir)
{
    detail::LoopEngine& e = *engine;
    const std::int32_t index = writePos & e.blockMask;
    for (const auto& lane : e.lanes)
        if (lane.fir == fir && lane.stamp == e.stamp)
            return lane.direct ? dotFor (fir) : lane.out[index];

    // First use of this FIR in this block (a block start, or a new FIR mid-block): the
    // block's outputs depend only on samples written before the block began.
    const MediumFir* other = fir == current.fir ? (crossfading ? pending.fir : nullptr) : current.fir;
    detail::ConvolutionLane& lane = e.laneToFill (other);
    lane.fir = fir;
    lane.stamp = e.stamp;
    lane.direct = ! (e.active && e.convolveBlock (*fir, lane.out.get()));
    return lane.direct ? dotFor (fir) : lane.out[index];
}

// Everything of one sample after the FIR outputs: gain ramp, crossfade, DC blocker, flush,
// guard and write-back. d is the current FIR's output, dp the pending one's (read only
// while crossfading).
inline float MediumLoop::finishSample (float input, float d, float dp)
{
    float w = 0.0f;
    if (! loopSample (d, dp, w))
        return 0.0f;
    writeSample (input * inputGate + w);
    return w;
}

// finishSample up to the write-back: the loop's output in w, or false when the guard cleared it.
inline bool MediumLoop::loopSample (float d, float dp, float& out)
{
    float v = 0.0f;
    if (current.fir != nullptr)
    {
        if (rampLeft > 0)
        {
            --rampLeft;
            gain = rampLeft == 0 ? targetGain : gain + gainStep;
        }
        if (crossfading)
        {
            const std::int32_t n = crossfadeCount + 1;
            const float w = fadeWeight (static_cast<float> (n) * (1.0f / static_cast<float> (crossfadeLength)));
            d = d * (1.0f - w) + dp * w;
            crossfadeCount = n;
            if (n >= crossfadeLength)
                endFade();
        }
        v = d * gain;
    }

    // One pole, one zero at DC: 20 Hz cut-off, unity gain at Nyquist.
    const float a = dcCoeff;
    const float g = (1.0f + a) * 0.5f;
    const float y = a * dcPrevOut + (v - dcPrevIn) * g;
    dcPrevIn = v;
    dcPrevOut = y;

    const float w = std::fabs (y) < kDenormalFloor ? 0.0f : y;
    if (std::isnan (w) || std::fabs (w) > kBlowUpLimit)
    {
        reset();
        return false;
    }
    out = w;
    if (drift.active())
        out = drift.process (out);
    if (holding)
        out = holdSample (out);
    return true;
}

inline void MediumLoop::writeSample (float value)
{
    line[writePos] = line[writePos + lineSize] = value;
    writePos = (writePos + 1) & mask;
    ++blockClock;
}

inline void MediumLoop::firOutputs (float& d, float& dp)
{
    if (engine->active && (writePos & engine->blockMask) == 0)
        engine->beginBlock (line.data(), writePos, mask);
    if (hasQueued && ! crossfading && (blockClock & engine->blockMask) == 0)
        startQueuedFade();

    if (current.fir != nullptr)
    {
        d = firOutput (current.fir);
        if (crossfading)
            dp = pending.fir == current.fir ? d : firOutput (pending.fir);
    }
}

float MediumLoop::process (float input)
{
    float d = 0.0f, dp = 0.0f;
    firOutputs (d, dp);
    return finishSample (input, d, dp);
}

// Both loops' outputs, before either line is written: the FIRs read nothing newer than one
// sample back, so each line can then take the other side's echo.
inline MediumLoop::PairStep MediumLoop::stepPair (MediumLoop& left, MediumLoop& right)
{
    float dl = 0.0f, dpl = 0.0f, dr = 0.0f, dpr = 0.0f;
    left.firOutputs (dl, dpl);
    right.firOutputs (dr, dpr);
    PairStep w;
    w.leftRuns = left.loopSample (dl, dpl, w.left);
    w.rightRuns = right.loopSample (dr, dpr, w.right);
    return w;
}

void MediumLoop::processCrossed (MediumLoop& left, MediumLoop& right, const float* input, float* leftOut,
                                 float* rightOut, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = stepPair (left, right);
        if (w.leftRuns)
            left.writeSample (input[i] * left.inputGate + w.right);
        if (w.rightRuns)
            right.writeSample (w.left);
        leftOut[i] = w.left;
        rightOut[i] = w.right;
    }
}

void MediumLoop::processBlended (MediumLoop& left, MediumLoop& right, const float* leftIn, const float* rightIn,
                                 const float* monoIn, float* leftOut, float* rightOut, int numSamples, float weight,
                                 float step)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float crossed = std::clamp (weight + step * static_cast<float> (i + 1), 0.0f, 1.0f);
        const auto w = stepPair (left, right);
        if (w.leftRuns)
            left.writeSample ((1.0f - crossed) * (leftIn[i] * left.inputGate + w.left)
                              + crossed * (monoIn[i] * left.inputGate + w.right));
        if (w.rightRuns)
            right.writeSample ((1.0f - crossed) * (rightIn[i] * right.inputGate + w.right) + crossed * w.left);
        leftOut[i] = w.left;
        rightOut[i] = w.right;
    }
}

void MediumLoop::useFirs (const std::array<const MediumFir*, 3>& firs)
{
    engine->keepOnly (nullptr);
    current.fir = firs[0];
    if (crossfading)
        pending.fir = firs[1];
    if (hasQueued)
        queued.fir = firs[2];
}

void MediumLoop::process (const float* input, float* output, int numSamples)
{
    detail::LoopEngine& e = *engine;
    int i = 0;
    while (i < numSamples)
    {
        // Inside a block whose outputs are ready, run to the block's end without looking
        // the FIRs up per sample; block starts, direct-form FIRs and FIRs not yet convolved
        // for this block take the general path.
        const std::int32_t index = writePos & e.blockMask;
        const float* cur = e.active && index != 0 && current.fir != nullptr ? e.blockOutputs (current.fir) : nullptr;
        const float* pen = crossfading && pending.fir != current.fir ? e.blockOutputs (pending.fir) : cur;
        const std::int32_t sinceClockBlock = static_cast<std::int32_t> (blockClock
                                                                        & static_cast<std::uint32_t> (e.blockMask));
        if (cur == nullptr || pen == nullptr || holding || (hasQueued && ! crossfading && sinceClockBlock == 0))
        {
            output[i] = process (input[i]);
            ++i;
            continue;
        }

        int run = std::min (numSamples - i, e.blockSize - index);
        if (hasQueued) // stop where the waiting setting may start
            run = std::min (run, crossfading ? crossfadeLength - crossfadeCount : e.blockSize - sinceClockBlock);
        i += runBlock (input + i, output + i, run, cur + index, pen + index);
    }
}

// finishSample for a run of samples whose FIR outputs are ready, with the state held in
// locals: the line is written through a float pointer, which would otherwise force every
// float member back to memory each sample. Returns the samples consumed; stops early when
// the guard clears the loop.
int MediumLoop::runBlock (const float* input, float* output, int count, const float* cur, const float* pen)
{
    // The crossfade does not depend on the loop's state, so it is mixed ahead in one
    // vectorisable pass with the same arithmetic as finishSample.
    const std::int32_t fadeLeft = crossfading ? crossfadeLength - crossfadeCount : 0;
    if (fadeLeft > 0)
    {
        float* mixed = engine->fadeMix.get();
        const int fadeRun = std::min (count, static_cast<int> (fadeLeft));
        const std::int32_t first = crossfadeCount + 1;
        const float step = 1.0f / static_cast<float> (crossfadeLength);
        for (int k = 0; k < fadeRun; ++k)
        {
            const float w = fadeWeight (static_cast<float> (first + k) * step);
            mixed[k] = cur[k] * (1.0f - w) + pen[k] * w;
        }
        std::copy (pen + fadeRun, pen + count, mixed + fadeRun);
        cur = mixed;
    }

    float* const samples = line.data();
    const std::int32_t size = lineSize;
    const std::int32_t wrap = mask;
    const float a = dcCoeff;
    const float g = (1.0f + a) * 0.5f;
    const float target = targetGain;
    const float step = gainStep;
    std::int32_t pos = writePos;
    std::int32_t ramp = rampLeft;
    float loopGain = gain;
    float prevIn = dcPrevIn;
    float prevOut = dcPrevOut;

    const bool drifting = drift.active();
    int k = 0;
    bool blewUp = false;
    for (; k < count; ++k)
    {
        if (ramp > 0)
        {
            --ramp;
            loopGain = ramp == 0 ? target : loopGain + step;
        }
        const float v = cur[k] * loopGain;
        const float y = a * prevOut + (v - prevIn) * g;
        prevIn = v;
        prevOut = y;
        const float w = std::fabs (y) < kDenormalFloor ? 0.0f : y;
        if (std::isnan (w) || std::fabs (w) > kBlowUpLimit)
        {
            blewUp = true;
            break;
        }
        const float o = drifting ? drift.process (w) : w;
        samples[pos] = samples[pos + size] = input[k] + o;
        pos = (pos + 1) & wrap;
        output[k] = o;
    }

    const int consumed = blewUp ? k + 1 : count;
    writePos = pos;
    blockClock += static_cast<std::uint32_t> (blewUp ? k : count);
    rampLeft = ramp;
    gain = loopGain;
    dcPrevIn = prevIn;
    dcPrevOut = prevOut;
    if (fadeLeft > 0)
    {
        crossfadeCount += std::min (consumed, static_cast<int> (fadeLeft));
        if (consumed >= fadeLeft)
            endFade();
    }
    if (blewUp)
    {
        reset();
        output[k] = 0.0f;
    }
    return consumed;
}

} // namespace tbmd

namespace tbmd
{
namespace detail
{
struct LoopProbe
{
    static void useDirectForm (MediumLoop& loop)
    {
        loop.engine->enabled = false;
        loop.engine->active = false;
        loop.engine->forget();
    }
    static std::uint64_t blocksConvolved (const MediumLoop& loop) { return loop.engine->blocksConvolved; }
    static probe::LoopLine line (const MediumLoop& loop)
    {
        return { loop.line.data(), loop.line.size(), loop.lineSize, loop.mask, loop.writePos };
    }
    static probe::LoopFade fade (const MediumLoop& loop) { return { loop.crossfadeLength, loop.rampLeft }; }
};
} // namespace detail

void probe::useDirectForm (MediumLoop& loop) { detail::LoopProbe::useDirectForm (loop); }

std::uint64_t probe::blocksConvolved (const MediumLoop& loop) { return detail::LoopProbe::blocksConvolved (loop); }

probe::LoopLine probe::line (const MediumLoop& loop) { return detail::LoopProbe::line (loop); }

probe::LoopFade probe::fade (const MediumLoop& loop) { return detail::LoopProbe::fade (loop); }
} // namespace tbmd
