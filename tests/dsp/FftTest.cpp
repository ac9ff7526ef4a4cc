/*
 * Checks the in-place complex FFT against a directly summed DFT, by a round trip and on an
 * impulse. Passing false runs the forward transform, unscaled; true runs the inverse, which
 * includes the 1/n factor. All lengths used are powers of two, counting 1.
 */
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace tbmd
{
namespace
{
using Signal = std::vector<std::complex<double>>;

Signal randomSignal (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    Signal x (n);
    for (auto& v : x)
        v = { u (rng), u (rng) };
    return x;
}

double maxDifference (const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

TEST (Fft, MatchesDirectDftBothWays)
{
    for (std::size_t n : { 2u, 4u, 16u, 128u })
    {
        const Signal x = randomSignal (n, static_cast<unsigned> (n));
        Signal forward (n), inverse (n);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t m = 0; m < n; ++m)
            {
                // Whole turns are dropped before the angle is formed, which keeps it accurate: for
                // n = 128 and k = m = 127, 16129 % 128 leaves 1.
                const double angle = test::kTwoPi * static_cast<double> ((k * m) % n) / static_cast<double> (n);
                forward[k] += x[m] * std::polar (1.0, -angle);
                inverse[k] += x[m] * std::polar (1.0, angle) / static_cast<double> (n);
            }
        Signal y = x;
        probe::fft (y, false);
        // Unscaled forward sums grow with n, so their tolerance does too; the inverse is already
        // divided by n.
        EXPECT_LT (maxDifference (y, forward), 1e-12 * static_cast<double> (n)) << n;
        y = x;
        probe::fft (y, true);
        EXPECT_LT (maxDifference (y, inverse), 1e-12) << n;
    }
}

TEST (Fft, RoundTripReturnsTheInput)
{
    for (std::size_t n : { 1u, 2u, 1024u, 32768u })
    {
        const Signal x = randomSignal (n, 7u);
        Signal y = x;
        probe::fft (y, false);
        probe::fft (y, true);
        EXPECT_LT (maxDifference (y, x), 1e-13) << n;
    }
}

TEST (Fft, ImpulseTransformsToAllOnes)
{
    Signal x (8192);
    x[0] = 1.0;
    probe::fft (x, false);
    for (const auto& v : x)
    {
        // Every bin sums only x[0] times 1, so exact values are required. ASSERT stops at the
        // first bad bin instead of reporting thousands.
        ASSERT_EQ (v.real(), 1.0);
        ASSERT_EQ (v.imag(), 0.0);
    }
}

} // namespace
} // namespace tbmd
