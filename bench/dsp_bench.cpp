// Cost of the medium DSP: FIR design and response curve (design thread), and the
// per-channel loop (audio thread) at the common sample rates.
#include "dsp/MediumDsp.h"
#include "dsp/detail/Probes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace tbmd;

constexpr int kBlock = 512;

void rateArgs (benchmark::internal::Benchmark* b)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
        b->Arg (rate);
}

void BM_DesignFir (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    benchmark::DoNotOptimize (designBubblyFir (BubblyParams {}, rate, 0.25 * rate)); // plans the block transforms once
    for (auto _ : state)
        benchmark::DoNotOptimize (designBubblyFir (BubblyParams {}, rate, 0.25 * rate));
}
BENCHMARK (BM_DesignFir)->Apply (rateArgs)->Unit (benchmark::kMillisecond);

void BM_ResponseCurve (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const MediumFir fir = designBubblyFir (BubblyParams {}, rate, 0.25 * rate);
    std::array<float, kCurvePoints> curve {};
    for (auto _ : state)
    {
        responseDb (fir, rate, curve.data());
        benchmark::DoNotOptimize (curve.data());
    }
}
BENCHMARK (BM_ResponseCurve)->Apply (rateArgs)->Unit (benchmark::kMillisecond);

// Design plus curve the one-off way: what each change cost before the designer kept its parts.
void BM_DesignAndCurve (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    std::array<float, kCurvePoints> curve {};
    benchmark::DoNotOptimize (designBubblyFir (BubblyParams {}, rate, 0.25 * rate));
    for (auto _ : state)
    {
        const MediumFir fir = designBubblyFir (BubblyParams {}, rate, 0.25 * rate);
        responseDb (fir, rate, curve.data());
        benchmark::DoNotOptimize (curve.data());
    }
}
BENCHMARK (BM_DesignAndCurve)->Apply (rateArgs)->Unit (benchmark::kMillisecond);

// The design thread's designer when only Time moves: the medium's parts are reused.
void BM_DesignerTimeChange (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    MediumDesigner designer;
    benchmark::DoNotOptimize (designer.design (BubblyParams {}, rate, 0.25 * rate));
    bool longer = false;
    for (auto _ : state)
    {
        longer = ! longer;
        benchmark::DoNotOptimize (designer.design (BubblyParams {}, rate, (longer ? 0.3 : 0.25) * rate));
    }
}
BENCHMARK (BM_DesignerTimeChange)->Apply (rateArgs)->Unit (benchmark::kMillisecond);

// Design plus curve when the medium changes every time: nothing but the rate's parts is reused.
void BM_DesignerAnyChange (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const BubblyParams media[] = { BubblyParams {}, BubblyParams { 0.6, 1.2, 0.0005, 0.35, 0.2 } };
    MediumDesigner designer;
    std::array<float, kCurvePoints> curve {};
    benchmark::DoNotOptimize (designer.design (media[1], rate, 0.25 * rate));
    int which = 0;
    for (auto _ : state)
    {
        which = 1 - which;
        const MediumFir fir = designer.design (media[which], rate, 0.25 * rate);
        designer.responseDb (fir, rate, curve.data());
        benchmark::DoNotOptimize (curve.data());
    }
}
BENCHMARK (BM_DesignerAnyChange)->Apply (rateArgs)->Unit (benchmark::kMillisecond);

void BM_DesignerCurve (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    MediumDesigner designer;
    const MediumFir fir = designer.design (BubblyParams {}, rate, 0.25 * rate);
    std::array<float, kCurvePoints> curve {};
    for (auto _ : state)
    {
        designer.responseDb (fir, rate, curve.data());
        benchmark::DoNotOptimize (curve.data());
    }
}
BENCHMARK (BM_DesignerCurve)->Apply (rateArgs)->Unit (benchmark::kMillisecond);

enum class Form
{
    direct,
    block
};

struct LoopRig
{
    LoopRig (double rate, Form form)
        : sampleRate (rate), firA (designBubblyFir (BubblyParams {}, rate, 0.25 * rate)),
          firB (designBubblyFir (BubblyParams { 0.6, 1.2, 0.0005, 0.35, 0.2 }, rate, 0.3 * rate)),
          firC (designBubblyFir (BubblyParams { 0.3, 0.8, 0.0002, 0.35, 0.2 }, rate, 0.2 * rate)), input (kBlock),
          output (kBlock)
    {
        if (form == Form::direct)
            probe::useDirectForm (loop);
        loop.prepare (rate, static_cast<int> (std::ceil (2.0 * rate)) + 2, firLengthFor (rate));
        loop.setTarget ({ &firA, 0.9f }, 1);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (float& x : input)
            x = noise (rng);
        // Fill the line so the steady state is measured, not an empty start.
        for (int i = 0; i < static_cast<int> (rate) / kBlock; ++i)
            loop.process (input.data(), output.data(), kBlock);
    }

    void finish (benchmark::State& state) const
    {
        const double samples = static_cast<double> (state.iterations()) * kBlock;
        state.counters["per_sample"] = benchmark::Counter (samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // CPU time per second of stereo audio, i.e. the share of one core.
        state.counters["stereo_cpu_per_s"] = benchmark::Counter (samples / (2.0 * sampleRate),
                                                                 benchmark::Counter::kIsRate
                                                                     | benchmark::Counter::kInvert);
    }

    double sampleRate;
    MediumFir firA, firB, firC;
    MediumLoop loop;
    std::vector<float> input, output;
};

template <Form form>
void BM_LoopSteady (benchmark::State& state)
{
    LoopRig rig (static_cast<double> (state.range (0)), form);
    for (auto _ : state)
    {
        rig.loop.process (rig.input.data(), rig.output.data(), kBlock);
        benchmark::DoNotOptimize (rig.output.data());
    }
    rig.finish (state);
}
BENCHMARK_TEMPLATE (BM_LoopSteady, Form::direct)->Apply (rateArgs);
BENCHMARK_TEMPLATE (BM_LoopSteady, Form::block)->Apply (rateArgs);

// A new FIR every block, as while a knob turns: fades follow one another, each between two
// different FIRs, so every sample takes two FIR outputs.
template <Form form>
void BM_LoopCrossfading (benchmark::State& state)
{
    LoopRig rig (static_cast<double> (state.range (0)), form);
    const int fade = static_cast<int> (rig.sampleRate * 0.03);
    const MediumFir* firs[] = { &rig.firA, &rig.firB, &rig.firC };
    for (auto _ : state)
    {
        const MediumFir* next = firs[0];
        for (const MediumFir* fir : firs)
            if (fir != rig.loop.currentFir() && fir != rig.loop.fadingInFir())
                next = fir;
        rig.loop.setTarget ({ next, 0.9f }, fade);
        rig.loop.process (rig.input.data(), rig.output.data(), kBlock);
        benchmark::DoNotOptimize (rig.output.data());
    }
    rig.finish (state);
}
BENCHMARK_TEMPLATE (BM_LoopCrossfading, Form::direct)->Apply (rateArgs);
BENCHMARK_TEMPLATE (BM_LoopCrossfading, Form::block)->Apply (rateArgs);

// The steady block loop with Drift at 100 %, 0.5 Hz: the moving delay after the FIR.
void BM_LoopDrift (benchmark::State& state)
{
    LoopRig rig (static_cast<double> (state.range (0)), Form::block);
    const double step = 0.5 / rig.sampleRate;
    double phase = 0.0;
    for (auto _ : state)
    {
        rig.loop.setDrift ({ 1.0f, 1.0f, phase, step }, kBlock);
        phase = std::fmod (phase + step * kBlock, 1.0);
        rig.loop.process (rig.input.data(), rig.output.data(), kBlock);
        benchmark::DoNotOptimize (rig.output.data());
    }
    rig.finish (state);
}
BENCHMARK (BM_LoopDrift)->Apply (rateArgs);

// The steady block loop held by Freeze: the FIR loop runs on underneath, sample by sample.
void BM_LoopFrozen (benchmark::State& state)
{
    LoopRig rig (static_cast<double> (state.range (0)), Form::block);
    rig.loop.setFreeze (true, 1, static_cast<int> (0.25 * rig.sampleRate));
    for (auto _ : state)
    {
        rig.loop.process (rig.input.data(), rig.output.data(), kBlock);
        benchmark::DoNotOptimize (rig.output.data());
    }
    rig.finish (state);
}
BENCHMARK (BM_LoopFrozen)->Apply (rateArgs);

} // namespace
