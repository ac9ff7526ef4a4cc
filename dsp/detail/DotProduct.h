// Single-precision dot product used by the loop, dispatched once to the widest unit present.
#pragma once

namespace tbmd::detail
{

// Sum of a[i] * b[i] for i < n; n must be a multiple of 4. Unaligned pointers are fine.
float dotProduct(const float* a, const float* b, int n);

}  // namespace tbmd::detail
