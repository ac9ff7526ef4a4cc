// Single-precision kernels of the loop, dispatched once to the best instruction set present.
#pragma once

#include <cstdint>

namespace tbmd::detail
{

// Sum of a[i] * b[i] for i < n; n must be a multiple of 4. Unaligned pointers are fine.
float dotProduct (const float* a, const float* b, int n);

// y = sum over p < count of g[p] * x[p], complex, bin by bin. Each operand is a split
// spectrum: `stride` real parts followed by `stride` imaginary parts; stride is a multiple of 8.
void spectralProductSum (const float* const* g, const float* const* x, int count, float* y, int stride);

// Largest |x[i]| for i < n (n a multiple of 8); NaN when any x[i] is NaN or infinite.
float peakMagnitude (const float* x, int n);

// The Highway target (HWY_AVX2, HWY_NEON, …) the kernels run on now.
std::int64_t kernelTarget();

} // namespace tbmd::detail
