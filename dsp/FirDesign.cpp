/*
 * Turns a bubbly medium and a wanted delay into FIR taps. The delay is first split into whole
 * samples and a fraction; the medium's propagation factor is then sampled over frequency and
 * transformed back to time, cut to length and faded at both ends. A second transform finds the
 * peak response, which sets the final scaling. valid is set only once the taps are complete, so a
 * rejected rate or delay returns before that, and preparePartitions comes last because it takes
 * the finished design.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/MathConstants.h"
#include "dsp/detail/BubblyK.h"
#include "dsp/detail/DesignParts.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace tbmd
{
namespace
{
constexpr double kFirSeconds = 0.04;
constexpr double kGridSeconds = 0.17; // frequency grid fine enough for 170 ms of response
constexpr std::size_t kMinGridSize = 8192;
constexpr double kTaperStart = 0.95; // of Nyquist: raised-cosine fall to 0 at Nyquist
constexpr double kTaperWidth = 0.05;
constexpr double kFadeInSeconds = 0.00017;
constexpr int kMinFadeIn = 4;
constexpr double kFadeOutSeconds = 0.002;
constexpr int kMinFadeOut = 16;
} // namespace

namespace detail
{
// The smallest power of two, as fft needs, that covers kGridSeconds, but at least kMinGridSize. 96
// kHz asks for about 16320 points and gets 16384.
std::size_t designGridSize (double sampleRate)
{
    const auto wanted = static_cast<std::size_t> (kGridSeconds * sampleRate);
    std::size_t n = 1;
    while (n < wanted)
        n <<= 1;
    return n >= kMinGridSize + 1 ? n : kMinGridSize;
}

// A five-point central difference, h = 2*pi*10 rad/s.
double groupSlownessAt1kHz (const BubblyK& k)
{
    // The points lie 10 and 20 Hz either side of 1 kHz, and the divisor is 12 h.
    const double plus2 = k (6408.849013323177).real();
    const double plus1 = k (6346.017160251382).real();
    const double minus1 = k (6220.35345410779).real();
    const double minus2 = k (6157.5216010359945).real();
    return (8.0 * plus1 - plus2 - 8.0 * minus1 + minus2) / 753.9822368615503;
}

// At 48 kHz the fall starts at 22800 Hz and passes 0.5 at 23400. Above Nyquist the cosine would
// rise again, so f must stay at or below it.
double bandEdgeTaper (double f, double sampleRate)
{
    const double nyquist = sampleRate / 2.0;
    const double taperStart = kTaperStart * nyquist;
    const double taperWidth = kTaperWidth * nyquist;
    return f <= taperStart ? 1.0 : (std::cos ((f - taperStart) * detail::kPi / taperWidth) + 1.0) * 0.5;
}

int fadeInSamples (double sampleRate)
{
    return std::max (static_cast<int> (std::lround (kFadeInSeconds * sampleRate)), kMinFadeIn);
}

int fadeOutSamples (double sampleRate)
{
    return std::max (static_cast<int> (std::lround (kFadeOutSeconds * sampleRate)), kMinFadeOut);
}

// The half-sample offset keeps the gain off exact 0 and 1: a length of 4 gives about 0.04, 0.31,
// 0.69 and 0.96.
double fadeGain (int i, int length) { return 0.5 * (1.0 - std::cos (detail::kPi * (i + 0.5) / length)); }
} // namespace detail

// Rounds up to a multiple of 4: at 22050 Hz, 882 taps become 884.
int firLengthFor (double sampleRate) { return 4 * static_cast<int> (std::ceil (sampleRate * kFirSeconds * 0.25)); }

int preSamplesFor (double sampleRate) { return static_cast<int> (std::lround (sampleRate * detail::kLeadInSeconds)); }

// The smallest whole delay placeDelay accepts, as it needs at least one sample beyond the lead-in.
int minTimeSamples (double sampleRate) { return preSamplesFor (sampleRate) + 1; }

bool detail::placeDelay (MediumFir& fir, double sampleRate, double delaySamples)
{
    if (! isSupportedSampleRate (sampleRate))
        return false;
    const long pre = std::lround (kLeadInSeconds * sampleRate);
    const double rest = delaySamples - static_cast<double> (pre);
    // Written as a negated comparison so that a NaN delay is refused too.
    if (! (rest >= 1.0))
        return false;
    fir.preSamples = static_cast<std::int32_t> (pre);
    // With a lead-in of 48 samples, a delay of 100.25 leaves 52 for the line and 0.25 for the taps
    // to realise.
    fir.lineDelay = static_cast<std::int32_t> (std::floor (rest));
    fir.fraction = rest - fir.lineDelay;
    return true;
}

MediumFir designBubblyFir (const BubblyParams& params, double sampleRate, double delaySamples)
{
    MediumFir fir;
    if (! detail::placeDelay (fir, sampleRate, delaySamples))
        return fir;
    const long pre = fir.preSamples;

    const int length = firLengthFor (sampleRate);

    const std::size_t n = detail::designGridSize (sampleRate);
    const BubblyK wavenumber (params);
    const double slowness = detail::groupSlownessAt1kHz (wavenumber);

    // Propagation factor exp(-i k depth) with the 1 kHz group delay replaced by pre + fraction.
    std::vector<std::complex<double>> spectrum (n);
    for (std::size_t l = 0; l <= n / 2; ++l)
    {
        const double f = sampleRate * static_cast<double> (l) / static_cast<double> (n);
        const double omega = detail::kTwoPi * f;
        const std::complex<double> k = wavenumber (omega);
        const double taper = detail::bandEdgeTaper (f, sampleRate);
        // A growing component (Im k > 0) is held at unity.
        const double magnitude = std::exp (std::min (k.imag(), 0.0) * params.depthM) * taper;
        // l * pre reduced modulo n exactly, so the linear phase stays accurate at high bins.
        const auto wrapped = static_cast<double> ((static_cast<std::uint64_t> (l) * static_cast<std::uint64_t> (pre))
                                                  % n);
        // Taking omega * slowness out of k removes the medium's own 1 kHz delay. What remains is
        // its dispersion around pre + fraction; lineDelay is not part of the taps.
        const double phase = -detail::kTwoPi * (wrapped + static_cast<double> (l) * fir.fraction)
                                 / static_cast<double> (n)
                             - (k.real() - omega * slowness) * params.depthM;
        spectrum[l] = { magnitude * std::cos (phase), magnitude * std::sin (phase) };
    }
    // A real response needs real values at 0 and Nyquist and conjugate mirrored bins between, so
    // the imaginary parts dropped after the inverse are only rounding.
    spectrum[0].imag (0.0);
    spectrum[n / 2].imag (0.0);
    for (std::size_t l = n / 2 + 1; l < n; ++l)
        spectrum[l] = std::conj (spectrum[n - l]);

    fft (spectrum, true);

    double energyIn = 0.0, energyAll = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = spectrum[i].real();
        energyAll += x * x;
        if (i < static_cast<std::size_t> (length))
            energyIn += x * x;
    }
    // The share of energy beyond the kept length: 1 % gives -20 dB. The floors keep the logarithm
    // finite when nothing is lost.
    fir.truncationDb = 10.0 * std::log10 (std::max (energyAll - energyIn, 1e-300) / std::max (energyAll, 1e-300));

    std::vector<double> h (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        h[i] = spectrum[i].real();

    const int fadeIn = detail::fadeInSamples (sampleRate);
    for (int i = 0; i < fadeIn; ++i)
        h[i] *= detail::fadeGain (i, fadeIn);
    const int fadeOut = detail::fadeOutSamples (sampleRate);
    // j counts back from the end, so the last tap is reduced most.
    for (int j = 0; j < fadeOut; ++j)
        h[length - 1 - j] *= detail::fadeGain (j, fadeOut);

    // Cutting and fading can lift the response above 1 in places; never let one pass amplify.
    std::fill (spectrum.begin(), spectrum.end(), std::complex<double>());
    for (int i = 0; i < length; ++i)
        spectrum[i] = h[i];
    fft (spectrum, false);
    double peak = 0.0;
    for (std::size_t l = 0; l <= n / 2; ++l)
    {
        const double m = std::abs (spectrum[l]);
        if (m > peak)
            peak = m;
    }
    fir.peakGain = peak;
    // A peak of 1.25 gives 0.8; a response already at or below 1 is not raised.
    fir.normGain = peak > 1.0 ? 1.0 / peak : 1.0;

    fir.taps.resize (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        fir.taps[i] = static_cast<float> (h[i] * fir.normGain);
    // Reversed, the taps line up with samples stored oldest first, so a convolution becomes a
    // plain forward dot product.
    fir.reversedTaps.assign (fir.taps.rbegin(), fir.taps.rend());
    fir.valid = true;
    preparePartitions (fir, sampleRate);
    return fir;
}

} // namespace tbmd
