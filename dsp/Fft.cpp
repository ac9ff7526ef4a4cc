/*
 * An in-place radix-2 FFT: elements are swapped into bit-reversed order, then butterflies of
 * doubling length combine them. The size must be a power of two. Only the inverse divides by n, so
 * forward then inverse gives the data back.
 */
#include "dsp/detail/BubblyK.h"
#include "dsp/detail/MathConstants.h"
#include "dsp/detail/Probes.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tbmd
{

void fft (std::vector<std::complex<double>>& data, bool inverse)
{
    const std::size_t n = data.size();
    if (n >= 2)
    {
        // j is i with its bits reversed, counted up by carrying from the top bit down: for n = 8
        // it runs 4, 2, 6, 1, 5, 3, 7. The test i < j swaps each pair once.
        for (std::size_t i = 1, j = 0; i < n; ++i)
        {
            std::size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j |= bit;
            if (i < j)
                std::swap (data[i], data[j]);
        }

        const double sign = inverse ? 1.0 : -1.0;
        std::vector<std::complex<double>> twiddle (n / 2);
        for (std::size_t j = 0; j < n / 2; ++j)
        {
            const double angle = detail::kTwoPi * static_cast<double> (j) / static_cast<double> (n);
            twiddle[j] = { std::cos (angle), sign * std::sin (angle) };
        }

        for (std::size_t length = 2; length <= n; length <<= 1)
        {
            const std::size_t half = length / 2;
            const std::size_t step = n / length;
            for (std::size_t start = 0; start < n; start += length)
            {
                for (std::size_t j = 0; j < half; ++j)
                {
                    const std::complex<double> u = data[start + j];
                    // One table serves every length: at length 4 of n = 8, step is 2 and entries 0
                    // and 2 are used.
                    const std::complex<double> v = data[start + j + half] * twiddle[j * step];
                    data[start + j] = u + v;
                    data[start + j + half] = u - v;
                }
            }
        }
    }

    if (inverse)
    {
        const double scale = static_cast<double> (n);
        for (auto& x : data)
            x /= scale;
    }
}

void probe::fft (std::vector<std::complex<double>>& data, bool inverse) { tbmd::fft (data, inverse); }

} // namespace tbmd
