// Both instruction-set paths of the loop's kernels against double-precision sums.
#include "dsp/detail/SimdKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace tbmd
{
namespace
{
std::vector<float> randomFloats(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

TEST(SimdKernels, DotProductMatchesDoubleSum)
{
    using Dot = float (*)(const float*, const float*, int);
    for (Dot dot : {Dot(detail::dotProduct), Dot(detail::dotProductSse2)})
        for (int n : {4, 12, 36, 1764, 7680})
            for (int offset : {0, 1, 3})  // the line window starts anywhere
            {
                const std::vector<float> a = randomFloats(static_cast<std::size_t>(n), 1);
                const std::vector<float> b = randomFloats(static_cast<std::size_t>(n + offset), 2);
                double exact = 0.0, magnitude = 0.0;
                for (int i = 0; i < n; ++i)
                {
                    exact += static_cast<double>(a[i]) * b[i + offset];
                    magnitude += std::fabs(static_cast<double>(a[i]) * b[i + offset]);
                }
                EXPECT_NEAR(dot(a.data(), b.data() + offset, n), exact, 1e-6 * magnitude) << n << " +" << offset;
            }
}

TEST(SimdKernels, SpectralProductSumMatchesComplexArithmetic)
{
    using Sum = void (*)(const float* const*, const float* const*, int, float*, int);
    for (Sum sum : {Sum(detail::spectralProductSum), Sum(detail::spectralProductSumSse2)})
        for (int stride : {8, 136, 520})
            for (int count : {1, 3, 16})
            {
                std::vector<std::vector<float>> g, x;
                std::vector<const float*> gp, xp;
                for (int p = 0; p < count; ++p)
                {
                    g.push_back(randomFloats(2 * static_cast<std::size_t>(stride), 10 + p));
                    x.push_back(randomFloats(2 * static_cast<std::size_t>(stride), 50 + p));
                }
                for (int p = 0; p < count; ++p)
                {
                    gp.push_back(g[p].data());
                    xp.push_back(x[p].data());
                }
                std::vector<float> y(2 * static_cast<std::size_t>(stride), 99.0f);
                sum(gp.data(), xp.data(), count, y.data(), stride);
                for (int k = 0; k < stride; ++k)
                {
                    std::complex<double> exact = 0.0;
                    for (int p = 0; p < count; ++p)
                        exact += std::complex<double>(g[p][k], g[p][stride + k]) * std::complex<double>(x[p][k], x[p][stride + k]);
                    ASSERT_NEAR(y[k], exact.real(), 1e-5 * count) << stride << "/" << count << " bin " << k;
                    ASSERT_NEAR(y[stride + k], exact.imag(), 1e-5 * count) << stride << "/" << count << " bin " << k;
                }
            }
}

}  // namespace
}  // namespace tbmd
