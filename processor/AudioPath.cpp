#include "processor/MediumDelayProcessor.h"

#include "dsp/detail/SimdKernels.h"

#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace
{
constexpr double kSmoothingSeconds = 0.02;
constexpr double kCrossfadeSeconds = 0.03;
constexpr double kFeedbackRampSeconds = 0.02;
constexpr double kMaxDelaySeconds = 2.0;
constexpr float kMaxLoopGain = 0.95f;
constexpr float kHalfPi = 1.5707964f;
constexpr int kMinBlock = 64;
// Off-line, a block waits this long at most for the FIR it asked for.
constexpr int kOfflineDesignWaitMs = 10000;

// Changes below these never cause a redesign.
constexpr double kDelayTolerance = 0.02;
constexpr double kSizeTolerance = 1e-5;
constexpr double kFizzTolerance = 1e-8;
constexpr double kDepthTolerance = 1e-5;
constexpr double kSpreadTolerance = 1e-5;
constexpr double kTemperatureTolerance = 1e-4;
constexpr double kPressureDepthTolerance = 1e-4;

// Stereo mode items.
constexpr int kPingPong = 1;
// A change of stereo mode crosses the loops over this long, so the lines take no step.
constexpr double kModeFadeSeconds = 0.02;

// Input and echoes at or below this (-160 dBFS) count as silence for resting.
constexpr float kRestLevel = 1e-8f;

// Largest |x[i]|; NaN when any is NaN or infinite.
float peakLevel (const float* x, int n)
{
    const int vectorPart = n & ~7;
    float peak = vectorPart > 0 ? tbmd::detail::peakMagnitude (x, vectorPart) : 0.0f;
    for (int i = vectorPart; i < n; ++i)
        peak = std::isfinite (x[i]) ? std::max (peak, std::fabs (x[i])) : std::numeric_limits<float>::quiet_NaN();
    return peak;
}
// Freeze fades the hold in and out over this long.
constexpr double kFreezeFadeSeconds = 0.05;
// Drift's amount and side offset glide over this long, slow enough that the moving delay
// never steps.
constexpr double kDriftGlideSeconds = 0.2;
// At Spread 100 % the right side's drift runs a quarter cycle after the left's.
constexpr double kDriftSpreadCycles = 0.25;
} // namespace

float MediumDelayProcessor::outputGain() const
{
    const float db = rawOutput->load (std::memory_order_relaxed);
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

MediumDelayProcessor::DelayInForce MediumDelayProcessor::delayInForce (double bpm) const
{
    // Held between the shortest designable delay and two seconds.
    const double requested = currentTimeMs (bpm) * sampleRate / 1000.0;
    const double lower = tbmd::minTimeSamples (sampleRate) + 2.0;
    const double upper = kMaxDelaySeconds * sampleRate;
    const int limit = requested < lower - 1e-9 ? -1 : (requested > upper + 1e-9 ? 1 : 0);
    return { requested < lower ? lower : std::min (requested, upper), limit };
}

tbmd::BubblyParams MediumDelayProcessor::currentMedium() const
{
    return mediumFor (lastDepth, lastSize, lastFizz, lastTemperature, lastPressureDepth);
}

void MediumDelayProcessor::prepareToPlay (double newSampleRate, int newMaxBlock)
{
    stopDesignThread();

    // Outside the rates the medium is designed for, the audio passes through untouched.
    if (! tbmd::isSupportedSampleRate (newSampleRate))
    {
        prepared = false;
        return;
    }

    sampleRate = newSampleRate;
    maxBlock = std::max (newMaxBlock, kMinBlock);
    const auto& timeRange = *params::find (params::kTime);
    tapTempo.prepare (sampleRate, timeRange.minValue, timeRange.maxValue);

    for (auto* v : { &bypassRamp, &dryCopy, &dryRamp, &wetRamp, &duckGains })
        v->assign ((size_t) maxBlock, 0.0f);
    wetBuffer.assign (2 * (size_t) maxBlock, 0.0f);

    lastDelaySamples = delayInForce (kDefaultBpm).samples;
    lastSize = rawSize->load (std::memory_order_relaxed);
    lastFizz = rawFizz->load (std::memory_order_relaxed) / 100.0;
    lastDepth = rawDepth->load (std::memory_order_relaxed);
    lastSpread = rawSpread->load (std::memory_order_relaxed) / 100.0;
    lastTemperature = rawTemperature->load (std::memory_order_relaxed);
    lastPressureDepth = rawPressureDepth->load (std::memory_order_relaxed);
    firExchange.restart ({ lastDelaySamples, currentMedium(), lastSpread });

    // The first FIR and its curve are designed beside the loops' memory being made resident:
    // each takes milliseconds on a first prepare, and with two cores they overlap.
    std::exception_ptr designFailure;
    tbmd::MediumFir first, firstSide;
    const auto designFirst = [this, &designFailure, &first, &firstSide] {
        try
        {
            const auto medium = currentMedium();
            first = designer.design (medium, sampleRate, lastDelaySamples);
            if (lastSpread > 0.0)
                firstSide = designer.design (tbmd::sideMedium (medium, lastSpread), sampleRate, lastDelaySamples);
            publishCurve (first, firstSide);
        }
        catch (...)
        {
            designFailure = std::current_exception();
        }
    };
    std::thread designing;
    try
    {
        designing = std::thread (designFirst);
    }
    catch (const std::system_error&)
    {
        designFirst(); // no thread to be had: one after the other
    }

    const int maxDelaySamples = (int) std::ceil (kMaxDelaySeconds * sampleRate) + 2;
    for (auto& loop : loops)
        loop.prepare (sampleRate, maxDelaySamples, tbmd::firLengthFor (sampleRate));
    // As far back as any FIR can read.
    restAfterSamples = maxDelaySamples + tbmd::firLengthFor (sampleRate) + 2;
    resting = false;
    quietSamples = 0;

    if (designing.joinable())
        designing.join();
    if (designFailure != nullptr)
        std::rethrow_exception (designFailure);
    const auto& installed = firExchange.installFirst (std::move (first), std::move (firstSide));

    lastFeedback = rawFeedback->load (std::memory_order_relaxed) / 100.0f;
    for (int i = 0; i < loopCount; ++i)
    {
        loops[(size_t) i].reset();
        loops[(size_t) i].setTarget ({ firExchange.sideOf (&installed, i), std::min (lastFeedback, kMaxLoopGain) }, 1);
    }
    sidesApart.store (loops[0].currentFir() != loops[1].currentFir(), std::memory_order_relaxed);
    resetFadeSchedule();
    designWanted = false;

    for (auto* s : { &dryGain, &wetGain, &outGain, &bypassMix })
        s->reset (sampleRate, kSmoothingSeconds);
    bypassMix.setCurrentAndTargetValue (isOn (rawBypass->load (std::memory_order_relaxed)) ? 1.0f : 0.0f);
    lastMixPercent = rawMix->load (std::memory_order_relaxed);
    const float theta = lastMixPercent / 100.0f * kHalfPi;
    dryGain.setCurrentAndTargetValue (std::cos (theta));
    wetGain.setCurrentAndTargetValue (std::sin (theta));
    lastOutputDb = rawOutput->load (std::memory_order_relaxed);
    outGain.setCurrentAndTargetValue (outputGain());
    for (auto* s : { &wetWidth, &duckAmount })
        s->reset (sampleRate, kSmoothingSeconds);
    wetWidth.setCurrentAndTargetValue (rawWidth->load (std::memory_order_relaxed) / 100.0f);
    duckAmount.setCurrentAndTargetValue (rawDuck->load (std::memory_order_relaxed) / 100.0f);
    ducker.prepare (sampleRate);
    pingPongBlend = juce::roundToInt (rawStereo->load (std::memory_order_relaxed)) == kPingPong ? 1.0f : 0.0f;
    frozen = isOn (rawFreeze->load (std::memory_order_relaxed));
    if (frozen)
        for (auto& loop : loops)
            loop.setFreeze (true, 1, (int) std::lround (lastDelaySamples));
    for (auto* s : { &driftAmount, &driftOffset })
        s->reset (sampleRate, kDriftGlideSeconds);
    driftAmount.setCurrentAndTargetValue (rawDrift->load (std::memory_order_relaxed) / 100.0f);
    driftOffset.setCurrentAndTargetValue ((float) (lastSpread * kDriftSpreadCycles));
    driftPhase = 0.0;

    designThread = std::make_unique<DesignThread> (firExchange, designer, sampleRate, firExchange.requestCount(),
                                                   [this] { announceTaps(); });
    designThread->startThread (juce::Thread::Priority::normal);

    prepared = true;
}

void MediumDelayProcessor::releaseResources()
{
    stopDesignThread();
    designer = tbmd::MediumDesigner {};
    prepared = false;
}

void MediumDelayProcessor::reset()
{
    for (auto& loop : loops)
        loop.reset();
    quietSamples = 0;
    ducker.reset();
    resetFadeSchedule();
    driftPhase = 0.0;
}

void MediumDelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void MediumDelayProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void MediumDelayProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    for (int c = 2; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    double bpm = kDefaultBpm;
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto hostBpm = position->getBpm())
                bpm = *hostBpm;
    lastBlockBpm.store (bpm, std::memory_order_relaxed);
    followTaps (numSamples);

    const auto inForce = delayInForce (bpm);
    const double delaySamples = inForce.samples;
    delayLimit.store (inForce.limit, std::memory_order_relaxed);
    effectiveDelayMs.store (1000.0 * delaySamples / sampleRate, std::memory_order_relaxed);

    // Design request. The values are followed every block, but a design is asked for only
    // when the loops can take it (FadeSchedule: no fade runs, or the running fade ends or a
    // waiting FIR starts within this block). A FIR arriving earlier would only wait for the
    // running fade and be replaced.
    const double size = rawSize->load (std::memory_order_relaxed);
    const double fizz = rawFizz->load (std::memory_order_relaxed) / 100.0;
    const double depth = rawDepth->load (std::memory_order_relaxed);
    const double spread = rawSpread->load (std::memory_order_relaxed) / 100.0;
    const double temperature = rawTemperature->load (std::memory_order_relaxed);
    const double pressureDepth = rawPressureDepth->load (std::memory_order_relaxed);
    if (std::abs (delaySamples - lastDelaySamples) > kDelayTolerance || std::abs (size - lastSize) > kSizeTolerance
        || std::abs (fizz - lastFizz) > kFizzTolerance || std::abs (depth - lastDepth) > kDepthTolerance
        || std::abs (spread - lastSpread) > kSpreadTolerance
        || std::abs (temperature - lastTemperature) > kTemperatureTolerance
        || std::abs (pressureDepth - lastPressureDepth) > kPressureDepthTolerance)
    {
        lastDelaySamples = delaySamples;
        lastSize = size;
        lastFizz = fizz;
        lastDepth = depth;
        lastSpread = spread;
        lastTemperature = temperature;
        lastPressureDepth = pressureDepth;
        designWanted = true;
    }
    // Off-line the newest values replace a waiting FIR, as they did when every block asked,
    // so renders stay sample for sample. In real time one design runs at a time and a waiting
    // FIR is kept: about one design per fade while a knob turns.
    const bool offline = isNonRealtime();
    if (designWanted && fadeSchedule.canStartWithin (loops[0], numSamples)
        && (offline
            || (! loops[0].hasWaiting() && firExchange.pendingIndex() < 0
                && designThread->designedUpTo() >= firExchange.requestCount())))
    {
        designWanted = false;
        firExchange.postRequest ({ lastDelaySamples, currentMedium(), lastSpread });
        designThread->wake();
    }

    // Off-line renders depend only on the audio and the parameter values: a block that asked
    // for a FIR takes it up in this very block, however long the design takes.
    if (offline)
        designThread->waitForDesign (firExchange.requestCount(), kOfflineDesignWaitMs);

    // A mono block runs loop 0 only; loop 1 lets go of its FIRs (once) so it never holds a
    // slot that the design thread may rewrite, and comes back in step with loop 0 (FIRs, fade
    // and gain ramp) when stereo returns. After prepareToPlay loop 1 always holds a FIR, so
    // holding none means it is idle.
    const bool stereo = numChannels >= 2;
    if (! stereo && loops[1].currentFir() != nullptr)
        loops[1].release();
    else if (stereo && loops[1].currentFir() == nullptr)
        followLoop (1, 0);
    const int activeLoops = stereo ? loopCount : 1;

    // FIR pick-up.
    if (const auto* picked = firExchange.pickUp())
    {
        const float gain = std::min (lastFeedback < 0.0f ? 0.5f : lastFeedback, kMaxLoopGain);
        for (int i = 0; i < activeLoops; ++i)
            loops[(size_t) i].setTarget ({ firExchange.sideOf (picked, i), gain },
                                         (int) (sampleRate * kCrossfadeSeconds));
        fadeSchedule.targetSet();
    }

    freeUnusedSlots();

    const float feedback = std::min (rawFeedback->load (std::memory_order_relaxed) / 100.0f, kMaxLoopGain);
    if (! (feedback == lastFeedback))
    {
        lastFeedback = feedback;
        for (int i = 0; i < activeLoops; ++i)
            loops[(size_t) i].setFeedback (feedback, (int) (sampleRate * kFeedbackRampSeconds));
    }

    // Freeze holds one period of the delay in force when it starts.
    const bool freeze = isOn (rawFreeze->load (std::memory_order_relaxed));
    if (freeze != frozen)
    {
        frozen = freeze;
        for (auto& loop : loops)
            loop.setFreeze (freeze, (int) (sampleRate * kFreezeFadeSeconds), (int) std::lround (delaySamples));
    }
    driftAmount.setTargetValue (rawDrift->load (std::memory_order_relaxed) / 100.0f);
    driftOffset.setTargetValue ((float) (spread * kDriftSpreadCycles));
    // A hold counts its fade sample by sample: it runs awake.
    if (resting && (loops[0].isHolding() || loops[1].isHolding()))
        resting = false;

    // The sine, cosine and power only when their value moved.
    const float mixPercent = rawMix->load (std::memory_order_relaxed);
    if (! (mixPercent == lastMixPercent))
    {
        lastMixPercent = mixPercent;
        const float theta = mixPercent / 100.0f * kHalfPi;
        dryGain.setTargetValue (std::cos (theta));
        wetGain.setTargetValue (std::sin (theta));
    }
    const float outputDb = rawOutput->load (std::memory_order_relaxed);
    if (! (outputDb == lastOutputDb))
    {
        lastOutputDb = outputDb;
        outGain.setTargetValue (outputGain());
    }
    bypassMix.setTargetValue (bypassed || isOn (rawBypass->load (std::memory_order_relaxed)) ? 1.0f : 0.0f);
    wetWidth.setTargetValue (rawWidth->load (std::memory_order_relaxed) / 100.0f);
    duckAmount.setTargetValue (rawDuck->load (std::memory_order_relaxed) / 100.0f);

    // On a mono bus there is no other side to bounce to: Ping-pong runs as Dual.
    const bool pingPong = stereo && juce::roundToInt (rawStereo->load (std::memory_order_relaxed)) == kPingPong;
    const float modeTarget = pingPong ? 1.0f : 0.0f;
    if (! stereo)
        pingPongBlend = 0.0f;

    const int processedChannels = std::min (numChannels, 2);
    float inputPeak = 0.0f;
    for (int c = 0; c < processedChannels; ++c)
    {
        const float peak = peakLevel (buffer.getReadPointer (c), numSamples);
        inputPeak = std::isnan (peak) || peak > inputPeak ? peak : inputPeak;
    }
    const bool quietInput = inputPeak <= kRestLevel; // NaN is not quiet
    if (resting && ! quietInput)
        resting = false; // the lines are silent and in step: the echoes start as if it never rested
    bool quiet = quietInput;

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int n = std::min (numSamples - start, maxBlock);
        const bool crossed = stereo && (pingPong || pingPongBlend != 0.0f);
        const float modeStep = (pingPong ? 1.0f : -1.0f) / (float) (sampleRate * kModeFadeSeconds);

        // Drift's phase and glides move on while resting too.
        setDrift (n);

        if (resting)
        {
            // Silent lines and input: every echo would be 0; only the clocks move.
            for (int c = 0; c < processedChannels; ++c)
                loops[(size_t) c].skipSilent (n);
            if (crossed && pingPongBlend != modeTarget)
                pingPongBlend = juce::jlimit (0.0f, 1.0f, pingPongBlend + modeStep * (float) n);
            if (wetWidth.isSmoothing())
                for (int i = 0; i < n; ++i)
                    wetWidth.getNextValue();
            duckAmount.skip (n);
            ducker.skipSilent (n);
            if (inputPeak == 0.0f)
            {
                for (auto* s : { &outGain, &dryGain, &wetGain, &bypassMix })
                    if (s->isSmoothing())
                        for (int i = 0; i < n; ++i)
                            s->getNextValue();
            }
            else
            {
                std::fill (wetBuffer.begin(), wetBuffer.end(), 0.0f);
                mixWet (buffer, start, n, processedChannels);
            }
            continue;
        }

        const std::array<std::uint64_t, 2> resetsBefore { loops[0].resetCount(), loops[1].resetCount() };
        if (crossed)
        {
            // The input enters the left side, summed to mono at the level of a centred source.
            const float* left = buffer.getReadPointer (0, start);
            const float* right = buffer.getReadPointer (1, start);
            for (int i = 0; i < n; ++i)
                dryCopy[(size_t) i] = (left[i] + right[i]) * 0.5f;
            if (pingPongBlend == modeTarget)
                tbmd::MediumLoop::processCrossed (loops[0], loops[1], dryCopy.data(), wetBuffer.data(),
                                                  wetBuffer.data() + maxBlock, n);
            else
            {
                tbmd::MediumLoop::processBlended (loops[0], loops[1], left, right, dryCopy.data(), wetBuffer.data(),
                                                  wetBuffer.data() + maxBlock, n, pingPongBlend, modeStep);
                pingPongBlend = juce::jlimit (0.0f, 1.0f, pingPongBlend + modeStep * (float) n);
            }
        }
        else
        {
            for (int c = 0; c < processedChannels; ++c)
                loops[(size_t) c].process (buffer.getReadPointer (c, start), wetBuffer.data() + c * maxBlock, n);
        }

        // What the loops wrote back is the input plus these: both quiet means quiet lines.
        if (quiet)
            for (int c = 0; c < processedChannels && quiet; ++c)
                quiet = peakLevel (wetBuffer.data() + c * maxBlock, n) <= kRestLevel;

        shapeWet (buffer, start, n, processedChannels);
        mixWet (buffer, start, n, processedChannels);

        // The guard clears a runaway loop and drops its fade; the other loop's FIRs, fade and
        // gain then hold for both again, so the channels keep one echo time and share slots.
        if (processedChannels == 2)
        {
            const bool cleared0 = loops[0].resetCount() != resetsBefore[0];
            const bool cleared1 = loops[1].resetCount() != resetsBefore[1];
            if (cleared1 && ! cleared0)
                followLoop (1, 0);
            else if (cleared0 && ! cleared1)
                followLoop (0, 1);
        }
    }

    // Once nothing the lines hold can be heard, even through the longest delay, the loops rest.
    if (! resting && processedChannels > 0)
    {
        quietSamples = quiet ? quietSamples + numSamples : 0;
        const bool holding = loops[0].isHolding() || loops[1].isHolding();
        if (restAllowed && quietSamples >= restAfterSamples && ducker.idle() && ! holding)
        {
            for (int c = 0; c < processedChannels; ++c)
                loops[(size_t) c].silence();
            resting = true;
        }
    }
    if (processedChannels > 0)
    {
        fadeSchedule.advance (numSamples);
        // The curve follows the FIR the loops fade to or run, not every FIR handed over: one
        // waiting may still be replaced.
        const auto* newest = loops[0].fadingInFir() != nullptr ? loops[0].fadingInFir() : loops[0].currentFir();
        if (firExchange.markInstalled (newest))
            designThread->wake();
    }
    sidesApart.store (stereo && loops[0].currentFir() != loops[1].currentFir(), std::memory_order_relaxed);
}

void MediumDelayProcessor::followTaps (int numSamples)
{
    if (tapCancelled.exchange (false, std::memory_order_acq_rel))
        tappedMs.store (-1.0, std::memory_order_relaxed);

    // Time and Sync as they are between the message thread's writes of a tapped time.
    const auto endedBefore = tapWritesEnded.load (std::memory_order_acquire);
    const auto begunBefore = tapWritesBegun.load (std::memory_order_acquire);
    const float time = rawTime->load (std::memory_order_acquire);
    const bool sync = isOn (rawSync->load (std::memory_order_acquire));
    const bool quiet = begunBefore == endedBefore && tapWritesBegun.load (std::memory_order_acquire) == begunBefore;

    if (quiet && tappedMs.load (std::memory_order_relaxed) >= 0.0)
    {
        // Once written, the parameters hold the tapped time: any other Time, or Sync turned
        // on, is the user's and ends it. Before that, Time as it was, and Sync as it was or
        // off, keep it.
        if (endedBefore != tapWritesSeen)
        {
            tapWritesSeen = endedBefore;
            tapHeldTime = tapWrittenTime.load (std::memory_order_acquire);
            tapHeldSync = false;
        }
        if (! (time == tapHeldTime && (sync == tapHeldSync || ! sync)))
            tappedMs.store (-1.0, std::memory_order_relaxed);
    }

    if (const auto tapped = tapTempo.takeBlock (numSamples))
    {
        if (tappedMs.load (std::memory_order_relaxed) < 0.0)
        {
            tapHeldTime = time;
            tapHeldSync = sync;
            tapWritesSeen = endedBefore;
        }
        tappedMs.store (*tapped, std::memory_order_relaxed);
        tapsSet.fetch_add (1, std::memory_order_release);
        designThread->wake();
    }
}

void MediumDelayProcessor::shapeWet (const juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    if (channels == 0)
        return;
    float* left = wetBuffer.data();
    float* right = wetBuffer.data() + maxBlock;

    // Mid/side on the echoes; at 100 % (and not moving) the wet is left exactly as it is.
    if (channels == 2 && (wetWidth.isSmoothing() || wetWidth.getTargetValue() != 1.0f))
    {
        for (int i = 0; i < n; ++i)
        {
            const float w = wetWidth.getNextValue();
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f * w;
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    // The detector always follows the input, so turning Duck up acts on the level in force.
    const float amountStart = duckAmount.getCurrentValue();
    duckAmount.skip (n);
    const float amountEnd = duckAmount.getCurrentValue();
    ducker.process (buffer.getReadPointer (0, start), channels == 2 ? buffer.getReadPointer (1, start) : nullptr,
                    amountStart, amountEnd, duckGains.data(), n);
    if (amountStart == 0.0f && amountEnd == 0.0f && ducker.atRest())
        return;
    for (int c = 0; c < channels; ++c)
    {
        float* wet = wetBuffer.data() + c * maxBlock;
        for (int i = 0; i < n; ++i)
            wet[i] *= duckGains[(size_t) i];
    }
}

void MediumDelayProcessor::mixWet (juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    const bool still = ! outGain.isSmoothing() && ! dryGain.isSmoothing() && ! wetGain.isSmoothing()
                       && ! bypassMix.isSmoothing();
    if (still && bypassMix.getCurrentValue() == 1.0f)
        return; // the dry input as it is
    if (still && bypassMix.getCurrentValue() == 0.0f)
    {
        // The same products as the ramps give when they hold still.
        const float o = outGain.getCurrentValue();
        const float dry = dryGain.getCurrentValue() * o;
        const float wetLevel = o * wetGain.getCurrentValue();
        for (int c = 0; c < channels; ++c)
        {
            float* x = buffer.getWritePointer (c, start);
            const float* wet = wetBuffer.data() + c * maxBlock;
            for (int i = 0; i < n; ++i)
                x[i] = x[i] * dry + wet[i] * wetLevel;
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float o = outGain.getNextValue();
        dryRamp[(size_t) i] = dryGain.getNextValue() * o;
        wetRamp[(size_t) i] = o * wetGain.getNextValue();
        bypassRamp[(size_t) i] = bypassMix.getNextValue();
    }
    for (int c = 0; c < channels; ++c)
    {
        float* x = buffer.getWritePointer (c, start);
        const float* wet = wetBuffer.data() + c * maxBlock;
        for (int i = 0; i < n; ++i)
        {
            const float b = bypassRamp[(size_t) i];
            x[i] = b * x[i] + (1.0f - b) * (x[i] * dryRamp[(size_t) i] + wet[i] * wetRamp[(size_t) i]);
        }
    }
}

void MediumDelayProcessor::setDrift (int n)
{
    const double cyclesPerSample = rawDriftRate->load (std::memory_order_relaxed) / sampleRate;
    const float amountFrom = driftAmount.getCurrentValue();
    driftAmount.skip (n);
    const float amountTo = driftAmount.getCurrentValue();
    const float offsetFrom = driftOffset.getCurrentValue();
    driftOffset.skip (n);
    const float offsetTo = driftOffset.getCurrentValue();
    // The phase runs on while there is no drift, so it depends on the sample count alone.
    const double phase = driftPhase;
    driftPhase = std::fmod (driftPhase + cyclesPerSample * n, 1.0);
    if (amountFrom == 0.0f && amountTo == 0.0f)
    {
        for (auto& loop : loops)
            loop.setDrift ({}, n);
        return;
    }
    loops[0].setDrift ({ amountFrom, amountTo, phase, cyclesPerSample }, n);
    // A moving offset bends the right side's phase step, so its phase never jumps.
    loops[1].setDrift ({ amountFrom, amountTo, phase + offsetFrom, cyclesPerSample + (offsetTo - offsetFrom) / n }, n);
}

void MediumDelayProcessor::resetFadeSchedule()
{
    fadeSchedule.reset (loops[0], (int) (sampleRate * kCrossfadeSeconds), tbmd::loopBlockSizeFor (sampleRate));
}
