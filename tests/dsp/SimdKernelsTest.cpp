// The loop's kernels against double-precision sums, on every instruction set they were
// compiled for that this machine runs.
#include "dsp/detail/SimdKernels.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace tbmd
{
namespace
{
// A fixed seed repeats the same values, so each instruction set is tested on the same input.
std::vector<float> randomFloats (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (float& x : v)
        x = u (rng);
    return v;
}

// Highway's fixture restricts dispatch to the target given as the parameter while a test runs; the
// macro below makes one instance per target.
class SimdKernels : public hwy::TestWithParamTarget
{};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P (SimdKernels);

// If dispatch ignored the forced target, the other tests would quietly check one instruction set
// again and again.
TEST_P (SimdKernels, RunOnTheForcedTarget)
{
    EXPECT_EQ (detail::kernelTarget(), GetParam()) << hwy::TargetName (GetParam());
}

TEST_P (SimdKernels, DotProductMatchesDoubleSum)
{
    // All are multiples of 4 but most are not multiples of 8, so wider vectors are left with a
    // remainder.
    for (int n : { 4, 12, 28, 36, 60, 1764, 7680 })
        for (int offset : { 0, 1, 3 }) // the line window starts anywhere
        {
            const std::vector<float> a = randomFloats (static_cast<std::size_t> (n), 1);
            const std::vector<float> b = randomFloats (static_cast<std::size_t> (n + offset), 2);
            double exact = 0.0, magnitude = 0.0;
            for (int i = 0; i < n; ++i)
            {
                exact += static_cast<double> (a[i]) * b[i + offset];
                magnitude += std::fabs (static_cast<double> (a[i]) * b[i + offset]);
            }
            // The tolerance follows the sum of magnitudes, not the result: terms of both signs can
            // cancel to nearly 0 while their rounding errors remain.
            EXPECT_NEAR (detail::dotProduct (a.data(), b.data() + offset, n), exact, 1e-6 * magnitude)
                << n << " +" << offset;
        }
}

TEST_P (SimdKernels, SpectralProductSumMatchesComplexArithmetic)
{
    // Each spectrum holds stride real parts, then stride imaginary parts: with stride 8, bin 3 is
    // at 3 and 11.
    for (int stride : { 8, 24, 136, 520 })
        for (int count : { 1, 3, 16 })
        {
            std::vector<std::vector<float>> g, x;
            std::vector<const float*> gp, xp;
            for (int p = 0; p < count; ++p)
            {
                g.push_back (randomFloats (2 * static_cast<std::size_t> (stride), 10 + p));
                x.push_back (randomFloats (2 * static_cast<std::size_t> (stride), 50 + p));
            }
            for (int p = 0; p < count; ++p)
            {
                gp.push_back (g[p].data());
                xp.push_back (x[p].data());
            }
            // The kernel must overwrite y, not add to it; a leftover 99 would miss the tolerance
            // by far.
            std::vector<float> y (2 * static_cast<std::size_t> (stride), 99.0f);
            detail::spectralProductSum (gp.data(), xp.data(), count, y.data(), stride);
            for (int k = 0; k < stride; ++k)
            {
                std::complex<double> exact = 0.0;
                for (int p = 0; p < count; ++p)
                    exact += std::complex<double> (g[p][k], g[p][stride + k])
                             * std::complex<double> (x[p][k], x[p][stride + k]);
                ASSERT_NEAR (y[k], exact.real(), 1e-5 * count) << stride << "/" << count << " bin " << k;
                ASSERT_NEAR (y[stride + k], exact.imag(), 1e-5 * count) << stride << "/" << count << " bin " << k;
            }
        }
}

TEST_P (SimdKernels, PeakMagnitudeIsTheLargestAndNanForAnyNonFiniteValue)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (int n : { 8, 24, 40, 264 })
    {
        std::vector<float> x = randomFloats (static_cast<std::size_t> (n), 7);
        double largest = 0.0;
        for (float v : x)
            largest = std::max (largest, std::fabs (static_cast<double> (v)));
        // Equality can be exact, since the peak is one of the inputs with its sign dropped and
        // nothing is rounded.
        EXPECT_EQ (detail::peakMagnitude (x.data(), n), static_cast<float> (largest)) << n;
        // For n = 8 these are 0, 5 and 7; for n = 264 they are 0, 133 and 263.
        for (int at : { 0, n / 2 + 1, n - 1 }) // in the wide vectors and in the last bins
        {
            std::vector<float> loud = x;
            // Larger in magnitude than the random values, which stay within 1, and negative, so a
            // maximum taken without the absolute value would miss it.
            loud[static_cast<std::size_t> (at)] = -3.5f;
            EXPECT_EQ (detail::peakMagnitude (loud.data(), n), 3.5f) << n << " at " << at;
            // Infinity must come back as NaN too. A plain maximum would return infinity, and could
            // lose a NaN because comparisons with it are false.
            for (float bad : { std::numeric_limits<float>::quiet_NaN(), kInf, -kInf })
            {
                std::vector<float> broken = x;
                broken[static_cast<std::size_t> (at)] = bad;
                EXPECT_TRUE (std::isnan (detail::peakMagnitude (broken.data(), n))) << n << " at " << at << ": " << bad;
            }
        }
    }
}

} // namespace
} // namespace tbmd
