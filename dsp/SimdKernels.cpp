#include "dsp/detail/SimdKernels.h"

#include <immintrin.h>

#include <algorithm>

namespace tbmd::detail
{

// Four accumulators hide the add latency; SSE2 is the x86-64 baseline.
float dotProductSse2(const float* a, const float* b, int n)
{
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(), acc3 = _mm_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
        acc2 = _mm_add_ps(acc2, _mm_mul_ps(_mm_loadu_ps(a + i + 8), _mm_loadu_ps(b + i + 8)));
        acc3 = _mm_add_ps(acc3, _mm_mul_ps(_mm_loadu_ps(a + i + 12), _mm_loadu_ps(b + i + 12)));
    }
    for (; i < n; i += 4)
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    const __m128 sum = _mm_add_ps(_mm_add_ps(acc0, acc1), _mm_add_ps(acc2, acc3));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

void spectralProductSumSse2(const float* const* g, const float* const* x, int count, float* y, int stride)
{
    // Eight bins at a time, kept in registers across all partitions.
    for (int k = 0; k < stride; k += 8)
    {
        __m128 re0 = _mm_setzero_ps(), re1 = _mm_setzero_ps(), im0 = _mm_setzero_ps(), im1 = _mm_setzero_ps();
        for (int p = 0; p < count; ++p)
        {
            const float* gr = g[p] + k;
            const float* gi = gr + stride;
            const float* xr = x[p] + k;
            const float* xi = xr + stride;
            const __m128 gr0 = _mm_loadu_ps(gr), gr1 = _mm_loadu_ps(gr + 4);
            const __m128 gi0 = _mm_loadu_ps(gi), gi1 = _mm_loadu_ps(gi + 4);
            const __m128 xr0 = _mm_loadu_ps(xr), xr1 = _mm_loadu_ps(xr + 4);
            const __m128 xi0 = _mm_loadu_ps(xi), xi1 = _mm_loadu_ps(xi + 4);
            re0 = _mm_add_ps(re0, _mm_sub_ps(_mm_mul_ps(gr0, xr0), _mm_mul_ps(gi0, xi0)));
            re1 = _mm_add_ps(re1, _mm_sub_ps(_mm_mul_ps(gr1, xr1), _mm_mul_ps(gi1, xi1)));
            im0 = _mm_add_ps(im0, _mm_add_ps(_mm_mul_ps(gr0, xi0), _mm_mul_ps(gi0, xr0)));
            im1 = _mm_add_ps(im1, _mm_add_ps(_mm_mul_ps(gr1, xi1), _mm_mul_ps(gi1, xr1)));
        }
        _mm_storeu_ps(y + k, re0);
        _mm_storeu_ps(y + k + 4, re1);
        _mm_storeu_ps(y + stride + k, im0);
        _mm_storeu_ps(y + stride + k + 4, im1);
    }
}

float peakMagnitude(const float* x, int n)
{
    // x * 0 is NaN exactly for NaN and infinities; max discards NaN, so carry it separately.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak0 = _mm_setzero_ps(), peak1 = _mm_setzero_ps(), probe = _mm_setzero_ps();
    for (int i = 0; i < n; i += 8)
    {
        const __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(x + i + 4);
        peak0 = _mm_max_ps(peak0, _mm_and_ps(a, absMask));
        peak1 = _mm_max_ps(peak1, _mm_and_ps(b, absMask));
        probe = _mm_add_ps(probe, _mm_add_ps(_mm_mul_ps(a, _mm_setzero_ps()), _mm_mul_ps(b, _mm_setzero_ps())));
    }
    alignas(16) float lanes[4], probes[4];
    _mm_store_ps(lanes, _mm_max_ps(peak0, peak1));
    _mm_store_ps(probes, probe);
    const float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    return peak + (probes[0] + probes[1] + probes[2] + probes[3]);
}

namespace
{
__attribute__((target("avx2,fma"))) float dotProductAvx2(const float* a, const float* b, int n)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32)
    {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
    }
    for (; i + 8 <= n; i += 8)
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    const __m256 sum8 = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
    __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(sum8), _mm256_extractf128_ps(sum8, 1));
    for (; i < n; i += 4)
        sum4 = _mm_fmadd_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i), sum4);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum4);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

__attribute__((target("avx2,fma"))) void spectralProductSumAvx2(const float* const* g, const float* const* x, int count,
                                                                 float* y, int stride)
{
    int k = 0;
    for (; k + 16 <= stride; k += 16)
    {
        __m256 re0 = _mm256_setzero_ps(), re1 = _mm256_setzero_ps(), im0 = _mm256_setzero_ps(), im1 = _mm256_setzero_ps();
        for (int p = 0; p < count; ++p)
        {
            const float* gr = g[p] + k;
            const float* gi = gr + stride;
            const float* xr = x[p] + k;
            const float* xi = xr + stride;
            const __m256 gr0 = _mm256_loadu_ps(gr), gr1 = _mm256_loadu_ps(gr + 8);
            const __m256 gi0 = _mm256_loadu_ps(gi), gi1 = _mm256_loadu_ps(gi + 8);
            const __m256 xr0 = _mm256_loadu_ps(xr), xr1 = _mm256_loadu_ps(xr + 8);
            const __m256 xi0 = _mm256_loadu_ps(xi), xi1 = _mm256_loadu_ps(xi + 8);
            re0 = _mm256_fmadd_ps(gr0, xr0, _mm256_fnmadd_ps(gi0, xi0, re0));
            re1 = _mm256_fmadd_ps(gr1, xr1, _mm256_fnmadd_ps(gi1, xi1, re1));
            im0 = _mm256_fmadd_ps(gr0, xi0, _mm256_fmadd_ps(gi0, xr0, im0));
            im1 = _mm256_fmadd_ps(gr1, xi1, _mm256_fmadd_ps(gi1, xr1, im1));
        }
        _mm256_storeu_ps(y + k, re0);
        _mm256_storeu_ps(y + k + 8, re1);
        _mm256_storeu_ps(y + stride + k, im0);
        _mm256_storeu_ps(y + stride + k + 8, im1);
    }
    for (; k < stride; k += 8)
    {
        __m256 re = _mm256_setzero_ps(), im = _mm256_setzero_ps();
        for (int p = 0; p < count; ++p)
        {
            const __m256 gr = _mm256_loadu_ps(g[p] + k), gi = _mm256_loadu_ps(g[p] + stride + k);
            const __m256 xr = _mm256_loadu_ps(x[p] + k), xi = _mm256_loadu_ps(x[p] + stride + k);
            re = _mm256_fmadd_ps(gr, xr, _mm256_fnmadd_ps(gi, xi, re));
            im = _mm256_fmadd_ps(gr, xi, _mm256_fmadd_ps(gi, xr, im));
        }
        _mm256_storeu_ps(y + k, re);
        _mm256_storeu_ps(y + stride + k, im);
    }
}

struct Kernels
{
    float (*dot)(const float*, const float*, int);
    void (*spectral)(const float* const*, const float* const*, int, float*, int);
};

Kernels chooseKernels()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return {dotProductAvx2, spectralProductSumAvx2};
    return {dotProductSse2, spectralProductSumSse2};
}

// Chosen at load time, so the audio thread never meets a first-use guard.
const Kernels kKernels = chooseKernels();
}  // namespace

float dotProduct(const float* a, const float* b, int n)
{
    return kKernels.dot(a, b, n);
}

void spectralProductSum(const float* const* g, const float* const* x, int count, float* y, int stride)
{
    kKernels.spectral(g, x, count, y, stride);
}

}  // namespace tbmd::detail
