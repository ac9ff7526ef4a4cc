// The loop's single-precision kernels, written once: Highway compiles this file again for
// each instruction set (SSSE3, SSE4, AVX2, AVX-512 on x86-64; NEON, SVE, SVE2 on arm64; plain
// C++ as the last resort) and the best one this machine runs is picked at load time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/SimdKernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "dsp/detail/SimdKernels.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace tbmd::detail::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Four accumulators hide the add latency. Tails shorter than a vector go one by one: a
// capped vector (CappedTag) can have no lanes at all on SVE.
float DotProductKernel (const float* a, const float* b, int n)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const auto count = static_cast<std::size_t> (n);
    auto acc0 = hn::Zero (d), acc1 = hn::Zero (d), acc2 = hn::Zero (d), acc3 = hn::Zero (d);
    std::size_t i = 0;
    for (; i + 4 * lanes <= count; i += 4 * lanes)
    {
        acc0 = hn::MulAdd (hn::LoadU (d, a + i), hn::LoadU (d, b + i), acc0);
        acc1 = hn::MulAdd (hn::LoadU (d, a + i + lanes), hn::LoadU (d, b + i + lanes), acc1);
        acc2 = hn::MulAdd (hn::LoadU (d, a + i + 2 * lanes), hn::LoadU (d, b + i + 2 * lanes), acc2);
        acc3 = hn::MulAdd (hn::LoadU (d, a + i + 3 * lanes), hn::LoadU (d, b + i + 3 * lanes), acc3);
    }
    for (; i + lanes <= count; i += lanes)
        acc0 = hn::MulAdd (hn::LoadU (d, a + i), hn::LoadU (d, b + i), acc0);
    float rest = 0.0f;
    for (; i < count; ++i)
        rest += a[i] * b[i];
    const auto sum = hn::Add (hn::Add (acc0, acc1), hn::Add (acc2, acc3));
    return hn::GetLane (hn::SumOfLanes (d, sum)) + rest;
}

void SpectralProductSumKernel (const float* const* g, const float* const* x, int count, float* y, int stride)
{
    // Whole vectors of bins, each kept in registers across all partitions; the last bins
    // (stride is only a multiple of 8) one by one.
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const auto bins = static_cast<std::size_t> (stride);
    std::size_t k = 0;
    for (; k + 2 * lanes <= bins; k += 2 * lanes)
    {
        auto re0 = hn::Zero (d), re1 = hn::Zero (d), im0 = hn::Zero (d), im1 = hn::Zero (d);
        for (int p = 0; p < count; ++p)
        {
            const float* gr = g[p] + k;
            const float* gi = gr + bins;
            const float* xr = x[p] + k;
            const float* xi = xr + bins;
            const auto gr0 = hn::LoadU (d, gr), gr1 = hn::LoadU (d, gr + lanes);
            const auto gi0 = hn::LoadU (d, gi), gi1 = hn::LoadU (d, gi + lanes);
            const auto xr0 = hn::LoadU (d, xr), xr1 = hn::LoadU (d, xr + lanes);
            const auto xi0 = hn::LoadU (d, xi), xi1 = hn::LoadU (d, xi + lanes);
            re0 = hn::MulAdd (gr0, xr0, hn::NegMulAdd (gi0, xi0, re0));
            re1 = hn::MulAdd (gr1, xr1, hn::NegMulAdd (gi1, xi1, re1));
            im0 = hn::MulAdd (gr0, xi0, hn::MulAdd (gi0, xr0, im0));
            im1 = hn::MulAdd (gr1, xi1, hn::MulAdd (gi1, xr1, im1));
        }
        hn::StoreU (re0, d, y + k);
        hn::StoreU (re1, d, y + k + lanes);
        hn::StoreU (im0, d, y + bins + k);
        hn::StoreU (im1, d, y + bins + k + lanes);
    }
    // The rest in vectors of at most 8 (stride is a multiple of 8): with 16 lanes the last 8
    // bins would otherwise go one by one, and cost as much as all the others.
    const hn::CappedTag<float, 8> d8;
    const std::size_t lanes8 = hn::Lanes (d8);
    for (; lanes8 > 0 && k + lanes8 <= bins; k += lanes8)
    {
        auto re = hn::Zero (d8), im = hn::Zero (d8);
        for (int p = 0; p < count; ++p)
        {
            const auto gr = hn::LoadU (d8, g[p] + k), gi = hn::LoadU (d8, g[p] + bins + k);
            const auto xr = hn::LoadU (d8, x[p] + k), xi = hn::LoadU (d8, x[p] + bins + k);
            re = hn::MulAdd (gr, xr, hn::NegMulAdd (gi, xi, re));
            im = hn::MulAdd (gr, xi, hn::MulAdd (gi, xr, im));
        }
        hn::StoreU (re, d8, y + k);
        hn::StoreU (im, d8, y + bins + k);
    }
    for (; k < bins; ++k)
    {
        float re = 0.0f, im = 0.0f;
        for (int p = 0; p < count; ++p)
        {
            const float gr = g[p][k], gi = g[p][bins + k], xr = x[p][k], xi = x[p][bins + k];
            re += gr * xr - gi * xi;
            im += gr * xi + gi * xr;
        }
        y[k] = re;
        y[bins + k] = im;
    }
}

float PeakMagnitudeKernel (const float* x, int n)
{
    // x * 0 is NaN exactly for NaN and infinities; Max may drop a NaN, so carry it separately.
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    const auto count = static_cast<std::size_t> (n);
    const auto zero = hn::Zero (d);
    auto peak = zero, probe = zero;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        const auto v = hn::LoadU (d, x + i);
        peak = hn::Max (peak, hn::Abs (v));
        probe = hn::Add (probe, hn::Mul (v, zero));
    }
    float restPeak = 0.0f, restProbe = 0.0f;
    for (; i < count; ++i)
    {
        restPeak = std::max (restPeak, std::fabs (x[i]));
        restProbe += x[i] * 0.0f;
    }
    return std::max (hn::GetLane (hn::MaxOfLanes (d, peak)), restPeak) + hn::GetLane (hn::SumOfLanes (d, probe))
           + restProbe;
}

std::int64_t KernelTargetKernel() { return HWY_TARGET; }

} // namespace tbmd::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tbmd::detail
{
HWY_EXPORT (DotProductKernel);
HWY_EXPORT (SpectralProductSumKernel);
HWY_EXPORT (PeakMagnitudeKernel);
HWY_EXPORT (KernelTargetKernel);

namespace
{
// Chosen at load time, so the audio thread never meets Highway's first-call dispatch.
[[maybe_unused]] const bool kTargetChosen = [] {
    hwy::GetChosenTarget().Update (hwy::SupportedTargets());
    return true;
}();
} // namespace

float dotProduct (const float* a, const float* b, int n) { return HWY_DYNAMIC_DISPATCH (DotProductKernel) (a, b, n); }

void spectralProductSum (const float* const* g, const float* const* x, int count, float* y, int stride)
{
    HWY_DYNAMIC_DISPATCH (SpectralProductSumKernel) (g, x, count, y, stride);
}

float peakMagnitude (const float* x, int n) { return HWY_DYNAMIC_DISPATCH (PeakMagnitudeKernel) (x, n); }

std::int64_t kernelTarget() { return HWY_DYNAMIC_DISPATCH (KernelTargetKernel)(); }

} // namespace tbmd::detail
#endif // HWY_ONCE
