// Whole-plug-in cost per host block, and how long a moved knob takes to reach the sound.
#include "processor/MediumDelayProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kFadeSeconds = 0.03; // the loops' crossfade

juce::AudioBuffer<float> noiseBlock (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (7);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    return buffer;
}

// Reports how many times faster than real time a block is processed ("x_realtime"); its
// inverse is the share of one core that a stereo instance takes.
void processBlocks (benchmark::State& state, bool moveKnob)
{
    const double sampleRate = static_cast<double> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    MediumDelayProcessor processor;
    processor.prepareToPlay (sampleRate, kBlock);
    auto input = noiseBlock (2, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    auto* depth = processor.apvts.getParameter ("depth");
    float position = 0.3f;
    std::uint64_t requestsSeen = processor.exchange().requestCount();

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (input, true);
        if (moveKnob)
        {
            // Wait (untimed) for the FIR the last block asked for, so that a block picks up a
            // new FIR as soon as the loops can take one (a design is asked for only then):
            // fades back to back, a knob turning at real-time pace.
            const bool asked = processor.exchange().requestCount() != requestsSeen;
            requestsSeen = processor.exchange().requestCount();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (50);
            while (asked && processor.exchange().pendingIndex() < 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            position = position > 0.8f ? 0.3f : position + 0.002f;
            depth->setValueNotifyingHost (position);
        }
        state.ResumeTiming();
        processor.process (buffer, false);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double blockSeconds = kBlock / sampleRate;
    state.counters["x_realtime"] = benchmark::Counter (blockSeconds * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
    processor.releaseResources();
}

void BM_ProcessSteady (benchmark::State& state) { processBlocks (state, false); }

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// A resting instance (silent input, its tail long gone) against an active one on noise, both at
// the defaults, alternating runs of blocks, by thread CPU time: "rest_over_active" is the ratio,
// "rest_us" and "active_us" the CPU time per block of each.
void BM_ProcessResting (benchmark::State& state)
{
    constexpr int kBlocksPerRun = 64;
    const double sampleRate = static_cast<double> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    MediumDelayProcessor resting, active;
    resting.prepareToPlay (sampleRate, kBlock);
    active.prepareToPlay (sampleRate, kBlock);
    const auto input = noiseBlock (2, kBlock);
    juce::AudioBuffer<float> silent (2, kBlock);
    std::vector<juce::AudioBuffer<float>> buffers (kBlocksPerRun, juce::AudioBuffer<float> (2, kBlock));
    silent.clear();
    for (int b = 0; b < 10000 && ! resting.isResting(); ++b)
        resting.process (silent, false);
    if (! resting.isResting())
    {
        state.SkipWithError ("the instance never came to rest");
        return;
    }

    double restSeconds = 0.0, activeSeconds = 0.0;
    for (auto _ : state)
    {
        for (auto& b : buffers)
            b.makeCopyOf (input, true);
        const double t0 = threadCpuSeconds();
        for (int b = 0; b < kBlocksPerRun; ++b)
            resting.process (silent, false);
        const double t1 = threadCpuSeconds();
        for (auto& b : buffers)
            active.process (b, false);
        const double t2 = threadCpuSeconds();
        restSeconds += t1 - t0;
        activeSeconds += t2 - t1;
        benchmark::DoNotOptimize (buffers.back().getReadPointer (0));
    }
    const double blocks = static_cast<double> (state.iterations()) * kBlocksPerRun;
    state.counters["rest_over_active"] = restSeconds / activeSeconds;
    state.counters["rest_us"] = 1e6 * restSeconds / blocks;
    state.counters["active_us"] = 1e6 * activeSeconds / blocks;
    resting.releaseResources();
    active.releaseResources();
}
void BM_ProcessKnobMoving (benchmark::State& state) { processBlocks (state, true); }

// Steady stereo noise at 48 kHz through a processor with some controls set, as in a session.
void processWithControls (benchmark::State& state, const std::vector<std::pair<const char*, float>>& controls)
{
    constexpr double kRateHz = 48000.0;
    juce::ScopedJuceInitialiser_GUI juce;
    MediumDelayProcessor processor;
    for (const auto& [id, plainValue] : controls)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }
    processor.prepareToPlay (kRateHz, kBlock);
    auto input = noiseBlock (2, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();
        processor.process (buffer, false);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (kBlock / kRateHz * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
    processor.releaseResources();
}

// Drift and Freeze against the plain loop (argument: 0 plain, 1 Drift 100 %, 2 Freeze held from
// the first block on, then 3 to 5 the same in Ping-pong).
void BM_ProcessLiveControls (benchmark::State& state)
{
    const auto setting = state.range (0);
    std::vector<std::pair<const char*, float>> controls;
    if (setting >= 3)
        controls.emplace_back ("stereo", 1.0f);
    if (setting % 3 == 1)
        controls.emplace_back ("drift", 100.0f);
    if (setting % 3 == 2)
        controls.emplace_back ("freeze", 1.0f);
    processWithControls (state, controls);
}

// The stereo controls against Dual (argument: 0 Dual, 1 Ping-pong, 2 Spread 100 %, 3 Duck 100 %,
// 4 Width 150 %, 5 all four).
void BM_ProcessStereoControls (benchmark::State& state)
{
    const auto setting = state.range (0);
    std::vector<std::pair<const char*, float>> controls;
    if (setting == 1 || setting == 5)
        controls.emplace_back ("stereo", 1.0f);
    if (setting == 2 || setting == 5)
        controls.emplace_back ("spread", 100.0f);
    if (setting == 3 || setting == 5)
        controls.emplace_back ("duck", 100.0f);
    if (setting == 4 || setting == 5)
        controls.emplace_back ("width", 150.0f);
    processWithControls (state, controls);
}

// Wall time from a parameter change to the block that starts the crossfade to its FIR:
// the request block, the design thread's wake-up and design, and the next block's pick-up.
// The parameter moves between two normalised positions.
void changeToCrossfade (benchmark::State& state, const char* parameterId, float low, float high)
{
    const double sampleRate = static_cast<double> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    MediumDelayProcessor processor;
    processor.prepareToPlay (sampleRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    auto* parameter = processor.apvts.getParameter (parameterId);
    bool up = false;

    // Untimed blocks before each change let the last fade end, so the change is asked for in
    // its own block (a design is asked for only when the loops can take it).
    const int settleBlocks = static_cast<int> (std::ceil (kFadeSeconds * sampleRate / kBlock)) + 1;

    for (auto _ : state)
    {
        for (int i = 0; i < settleBlocks; ++i)
            processor.process (buffer, false);
        up = ! up;
        parameter->setValueNotifyingHost (up ? high : low);
        const auto start = std::chrono::steady_clock::now();
        processor.process (buffer, false); // posts the request
        // Poll at a block rate a host would have at this buffer size, until a pick-up.
        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (200));
            if (processor.exchange().pendingIndex() >= 0)
            {
                processor.process (buffer, false);
                break;
            }
        }
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (elapsed);
    }
    processor.releaseResources();
}

// Time alone: the medium's parts are reused. Depth: the medium is designed again.
void BM_ChangeToCrossfadeLatency (benchmark::State& state) { changeToCrossfade (state, "time", 0.4f, 0.6f); }
void BM_DepthChangeToCrossfadeLatency (benchmark::State& state) { changeToCrossfade (state, "depth", 0.4f, 0.6f); }

// The rates every figure is measured at.
void atEveryRate (benchmark::internal::Benchmark* b)
{
    for (const int rateHz : { 44100, 48000, 96000, 192000 })
        b->Arg (rateHz);
}
} // namespace

BENCHMARK (BM_ProcessSteady)->Apply (atEveryRate)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessResting)->Apply (atEveryRate)->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessStereoControls)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessLiveControls)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
// Each waits (untimed) for a design.
BENCHMARK (BM_ProcessKnobMoving)->Apply (atEveryRate)->Iterations (300)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ChangeToCrossfadeLatency)
    ->Apply (atEveryRate)
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DepthChangeToCrossfadeLatency)
    ->Apply (atEveryRate)
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
